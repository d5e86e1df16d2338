/*
 * Carries out requests fetched from a relay control device on the simulated camera and sends back
 * a status and data for them. Attach opens the device, Start launches the thread running Serve,
 * and Dispatch hands each request to its handler. Opens and closes are answered on that thread,
 * while a started transfer stays in pending_ until Finish answers it, normally from a thread pool
 * callback. mutex_ guards files_ and pending_, which both sides use.
 */
#include "tools/RelayHost.h"

#include <cstring>

#include "core/EventHandle.h"
#include "device/UsbOsApi.h"
#include "sim/SimBus.h"

namespace {

// The largest message one fetch can bring: the request header and its data.
constexpr DWORD kNextSize = sizeof(RelayRequest) + RELAY_MAX_DATA;

const UsbOsApi& Sim() { return SimOsTable(); }

// A manual-reset event for one overlapped call.
EventHandle ManualEvent() {
  EventHandle e;
  e.create(true);
  return e;
}

}  // namespace

// Turns a Win32 error into the NTSTATUS that an answer carries. An error not in the table becomes
// 0xC0000001, so an unknown failure still reads as a failure.
LONG RelayStatusOf(DWORD error) {
  static const struct {
    DWORD error;
    LONG status;
  } kTable[] = {
      {ERROR_SUCCESS, 0},
      {ERROR_INVALID_FUNCTION, LONG(0xC0000010)},     // STATUS_INVALID_DEVICE_REQUEST
      {ERROR_FILE_NOT_FOUND, LONG(0xC0000034)},       // STATUS_OBJECT_NAME_NOT_FOUND
      {ERROR_ACCESS_DENIED, LONG(0xC0000022)},        // STATUS_ACCESS_DENIED
      {ERROR_INVALID_HANDLE, LONG(0xC0000008)},       // STATUS_INVALID_HANDLE
      {ERROR_NOT_ENOUGH_MEMORY, LONG(0xC0000017)},    // STATUS_NO_MEMORY
      {ERROR_GEN_FAILURE, LONG(0xC0000001)},          // STATUS_UNSUCCESSFUL
      {ERROR_INVALID_PARAMETER, LONG(0xC000000D)},    // STATUS_INVALID_PARAMETER
      {ERROR_INSUFFICIENT_BUFFER, LONG(0xC0000023)},  // STATUS_BUFFER_TOO_SMALL
      {ERROR_SEM_TIMEOUT, LONG(0xC00000B5)},          // STATUS_IO_TIMEOUT
      {ERROR_NOT_SUPPORTED, LONG(0xC00000BB)},        // STATUS_NOT_SUPPORTED
      {ERROR_OPERATION_ABORTED, LONG(0xC0000120)},    // STATUS_CANCELLED
      {ERROR_DEVICE_NOT_CONNECTED, LONG(0xC000009D)}, // STATUS_DEVICE_NOT_CONNECTED
      {ERROR_NOT_FOUND, LONG(0xC0000225)},            // STATUS_NOT_FOUND
  };
  for (const auto& e : kTable) {
    if (e.error == error) return e.status;
  }
  return LONG(0xC0000001);
}

// A read or I/O control the simulated camera completes later.
struct RelayHost::Pending {
  RelayHost* host;
  uint32_t id;
  HANDLE file;
  // The running call holds pointers to ov and buffer, so the record lives on the heap and must not
  // move or be freed before the call ends.
  OVERLAPPED ov = {};
  EventHandle done = ManualEvent();
  // Stays null when no pool wait could be registered; Finish then has nothing to unregister.
  HANDLE wait = nullptr;
  std::vector<uint8_t> buffer;
};

std::unique_ptr<RelayHost> RelayHost::Attach(DWORD* error) {
  HANDLE control = CreateFileW(L"\\\\.\\" RELAY_CONTROL_LINK, GENERIC_READ | GENERIC_WRITE, 0,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (control == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return nullptr;
  }
  // From here the destructor closes the control handle and the event, also when attaching fails
  // below.
  std::unique_ptr<RelayHost> host(new RelayHost(control));
  DWORD n = 0;
  *error = host->stop_ ? host->Control(RELAY_IOCTL_ATTACH, nullptr, 0, nullptr, 0, &n)
                       : GetLastError();
  if (*error) return nullptr;
  return host;
}

RelayHost::RelayHost(HANDLE control)
    : control_(control), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

RelayHost::~RelayHost() {
  // The serving thread ends first, so no new file or transfer can appear while the rest is torn
  // down. Camera handles are closed after the wait for transfers, and the control handle last
  // because late answers still go through it.
  if (stop_) SetEvent(stop_);
  if (thread_.joinable()) thread_.join();
  // Ends what the cameras still hold; their answers go out as they end.
  std::vector<HANDLE> files;
  {
    // The handles are copied out so the mutex is free during the cancels and the wait: Finish
    // needs it to remove its record.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& f : files_) {
      if (f.second.handle) files.push_back(f.second.handle);
    }
  }
  for (HANDLE h : files) Sim().CancelIoEx(h, nullptr);
  // Waits about 5 s at most (500 rounds of 10 ms), then goes on whether or not the list is empty.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (pending_.empty()) break;
    }
    Sleep(10);
  }
  for (HANDLE h : files) Sim().CloseHandle(h);
  CloseHandle(control_);
  if (stop_) CloseHandle(stop_);
}

// Makes an overlapped call look synchronous and returns 0 or a Win32 error. Each call has its own
// event and OVERLAPPED, so pool threads can send answers while Serve has a fetch outstanding on
// the same handle.
DWORD RelayHost::Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD* returned) {
  EventHandle done = ManualEvent();
  OVERLAPPED ov = {};
  ov.hEvent = done.get();
  *returned = 0;
  if (!done) return GetLastError();
  if (DeviceIoControl(control_, code, const_cast<void*>(in), inSize, out, outSize, returned, &ov)) {
    return 0;
  }
  // Only a pending call is waited for; the wait also keeps the local OVERLAPPED alive until the
  // call has ended.
  if (GetLastError() != ERROR_IO_PENDING) return GetLastError();
  return GetOverlappedResult(control_, &ov, returned, TRUE) ? 0 : GetLastError();
}

DWORD RelayHost::Plug(uint32_t slot, uint16_t pid) {
  const RelayPlug plug = {slot, pid};
  DWORD n = 0;
  return Control(RELAY_IOCTL_PLUG, &plug, sizeof plug, nullptr, 0, &n);
}

DWORD RelayHost::Unplug(uint32_t slot) {
  const RelayPlug plug = {slot, 0};
  DWORD n = 0;
  return Control(RELAY_IOCTL_UNPLUG, &plug, sizeof plug, nullptr, 0, &n);
}

void RelayHost::Start(std::vector<std::wstring> kernelPaths) {
  // Set before the thread starts, since Create reads it there without the lock. A request's slot
  // is the index into this list.
  paths_ = std::move(kernelPaths);
  thread_ = std::thread([this] { Serve(); });
}

void RelayHost::Serve() {
  std::vector<uint8_t> buffer(kNextSize);
  EventHandle done = ManualEvent();
  for (;;) {
    OVERLAPPED ov = {};
    ov.hEvent = done.get();
    DWORD n = 0;
    if (!DeviceIoControl(control_, RELAY_IOCTL_NEXT, nullptr, 0, buffer.data(), kNextSize, &n,
                         &ov)) {
      if (GetLastError() != ERROR_IO_PENDING) return;
      // The request comes first: when both are signalled the wait reports the lowest index, so a
      // fetched request is still served before stopping.
      HANDLE both[] = {done.get(), stop_};
      if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(control_, &ov);
        // A cancel only asks. The call may still write to ov and buffer, both local to this
        // function, so its end is awaited before returning.
        GetOverlappedResult(control_, &ov, &n, TRUE);
        return;
      }
      if (!GetOverlappedResult(control_, &ov, &n, TRUE)) return;
    }
    RelayRequest r;
    if (n < sizeof r) continue;
    memcpy(&r, buffer.data(), sizeof r);
    // n is at least the header size here, so the subtraction cannot wrap. The check keeps handlers
    // from being told of more data than arrived.
    if (r.inSize > n - sizeof r) continue;
    Dispatch(r, buffer.data() + sizeof r);
  }
}

void RelayHost::Dispatch(const RelayRequest& r, const uint8_t* data) {
  switch (r.kind) {
    case RELAY_CREATE: return Create(r);
    case RELAY_CLOSE: return Close(r);
    case RELAY_IOCTL:
    case RELAY_READ: return Transfer(r, data);
    // Sends no answer of its own; the cancelled transfer is answered under its own id when it
    // ends.
    case RELAY_CANCEL: return Cancel(r);
    default: return Answer(r.id, ERROR_INVALID_FUNCTION, nullptr, 0, 0);
  }
}

// Returns null with the reason in *error, either an unknown file number or the error its open met.
// The handle stays valid after the lock is released because Close runs on the same thread as the
// callers.
HANDLE RelayHost::FileOf(uint32_t file, DWORD* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = files_.find(file);
  *error = it == files_.end() ? ERROR_INVALID_HANDLE : it->second.refused;
  return it == files_.end() ? nullptr : it->second.handle;
}

void RelayHost::Create(const RelayRequest& r) {
  if (r.slot >= paths_.size()) return Answer(r.id, ERROR_FILE_NOT_FOUND, nullptr, 0, 0);
  // For a create request, code holds the share mode.
  HANDLE h = Sim().CreateFileW(paths_[r.slot].c_str(), GENERIC_READ | GENERIC_WRITE, r.code,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  const DWORD err = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A refused open is recorded too, with a null handle, so later transfers on that file report
    // the original error until it is closed.
    files_[r.file] = {err ? nullptr : h, err};
  }
  Answer(r.id, err, nullptr, 0, 0);
}

void RelayHost::Close(const RelayRequest& r) {
  HANDLE h = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(r.file);
    if (it != files_.end()) {
      h = it->second.handle;
      files_.erase(it);
    }
  }
  // Null for an unknown file or a refused open; the close is answered with success either way.
  if (h) Sim().CloseHandle(h);
  Answer(r.id, 0, nullptr, 0, 0);
}

void RelayHost::Transfer(const RelayRequest& r, const uint8_t* data) {
  DWORD refused = 0;
  HANDLE h = FileOf(r.file, &refused);
  if (!h) return Answer(r.id, refused, nullptr, 0, 0);
  auto p = std::make_unique<Pending>();
  p->host = this;
  p->id = r.id;
  p->file = h;
  p->ov.hEvent = p->done.get();
  // An I/O control of METHOD_IN_DIRECT also sends its output buffer's
  // bytes (the data of an OUT transfer); an IN transfer fills it.
  const bool inDirect = r.kind == RELAY_IOCTL && (r.code & 3) == METHOD_IN_DIRECT;
  // With inSize 24 and outSize 16, the first 8 bytes are the control input and the 16 after them
  // are copied to the buffer. An outSize above inSize would wrap here, so the next check rejects
  // it before the result is used.
  const uint32_t inSize = inDirect ? r.inSize - r.outSize : r.inSize;
  if (!p->done || (inDirect && r.outSize > r.inSize)) {
    return Answer(r.id, ERROR_INVALID_PARAMETER, nullptr, 0, 0);
  }
  p->buffer.assign(r.outSize, 0);
  if (inDirect && r.outSize) memcpy(p->buffer.data(), data + inSize, r.outSize);
  Pending* raw = p.get();
  {
    // Listed before the call starts, because Finish frees the record through this map and the
    // destructor watches it for transfers still running.
    std::lock_guard<std::mutex> lock(mutex_);
    pending_[r.id] = std::move(p);
  }
  uint8_t* out = raw->buffer.empty() ? nullptr : raw->buffer.data();
  BOOL started;
  if (r.kind == RELAY_READ) {
    started = Sim().ReadFile(h, out, r.outSize, nullptr, &raw->ov);
  } else {
    started = Sim().DeviceIoControl(h, r.code, inSize ? const_cast<uint8_t*>(data) : nullptr,
                                    inSize, out, r.outSize, nullptr, &raw->ov);
  }
  // Immediate success and pending both go on to the event, so Finish is the one place that answers
  // a started transfer.
  if (!started && GetLastError() != ERROR_IO_PENDING) {
    const DWORD err = GetLastError();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.erase(r.id);
    }
    return Answer(r.id, err, nullptr, 0, 0);
  }
  {
    // The callback can fire before raw->wait is stored. Holding the mutex makes Finish wait for it
    // before reading that field or freeing the record.
    std::lock_guard<std::mutex> lock(mutex_);
    if (RegisterWaitForSingleObject(&raw->wait, raw->done.get(), Completed, raw, INFINITE,
                                    WT_EXECUTEONLYONCE)) {
      return;
    }
    raw->wait = nullptr;
  }
  // Without a pool wait the request is answered here, once it ends.
  WaitForSingleObject(raw->done.get(), INFINITE);
  Finish(raw);
}

VOID CALLBACK RelayHost::Completed(PVOID context, BOOLEAN) {
  Pending* p = static_cast<Pending*>(context);
  p->host->Finish(p);
}

void RelayHost::Finish(Pending* p) {
  DWORD n = 0;
  const DWORD err = Sim().GetOverlappedResult(p->file, &p->ov, &n, FALSE) ? 0 : GetLastError();
  // Limits the count to the buffer, since Answer copies that many bytes from it.
  if (n > p->buffer.size()) n = static_cast<DWORD>(p->buffer.size());
  // Answered while the record is still listed: its buffer must be alive for the copy, and the
  // destructor keeps waiting until the answer has gone out.
  Answer(p->id, err, p->buffer.data(), n, n);
  // Declared before the lock so that it is destroyed after it, which frees the record outside the
  // mutex.
  std::unique_ptr<Pending> gone;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pending_.find(p->id);
  if (it == pending_.end()) return;
  gone = std::move(it->second);
  pending_.erase(it);
  // UnregisterWait does not wait for running callbacks, so it can be called from within this one.
  if (gone->wait) UnregisterWait(gone->wait);
}

void RelayHost::Cancel(const RelayRequest& r) {
  // Under the lock, so the record cannot end and be reused meanwhile.
  std::lock_guard<std::mutex> lock(mutex_);
  // An id no longer listed belongs to a transfer that has already been answered, and the cancel
  // does nothing.
  auto it = pending_.find(r.id);
  if (it != pending_.end()) Sim().CancelIoEx(it->second->file, &it->second->ov);
}

// Sends the header and size bytes of data as one message; done is the transferred count given in
// the header. Runs on the serving thread or a pool thread. With size 0, data may be null.
void RelayHost::Answer(uint32_t id, DWORD error, const void* data, uint32_t size,
                       uint32_t done) {
  std::vector<uint8_t> message(sizeof(RelayAnswer) + size);
  RelayAnswer a = {id, RelayStatusOf(error), done};
  memcpy(message.data(), &a, sizeof a);
  if (size) memcpy(message.data() + sizeof a, data, size);
  DWORD n = 0;
  Control(RELAY_IOCTL_ANSWER, message.data(), static_cast<DWORD>(message.size()), nullptr, 0, &n);
}
