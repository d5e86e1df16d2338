// Bulk frame reading: several overlapped reads in flight, each completed
// block checked by OnGrabPacket, every exit draining the reads first.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/LogFlags.h"
#include "core/ProcessFlags.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "device/UsbOsApi.h"

namespace {

// Longest wait for aborted or leftover reads in one round; Drain also compares the block timeout
// with it to decide whether reads must be aborted at once.
constexpr DWORD DRAIN_WAIT_MS = 5000;
// The three LINE_ values are only labels in the error log: they tell whether starting a read,
// waiting for it or collecting its result failed.
constexpr int LINE_START = 2700;
constexpr int LINE_TIMEOUT = 2740;
constexpr int LINE_COMPLETE = 2773;
constexpr DWORD RECOVER_INTERVAL_MS = 30000;

void GrabError(DWORD err, int line) {
  if (LogErrorOn()) LogMessage("grab: err = %u, line = %d", static_cast<unsigned>(err), line);
}

}  // namespace

// The state of one UsbGrabFrame call.
struct CUsb::GrabCall {
  CUsb& usb;
  HANDLE cancel;
  // Applies to each wait for a block, not to the whole frame, so a slow frame may take many times
  // this long. It may be INFINITE.
  DWORD wait;
  bool capped;
  void* extra;
  GrabContext ctx = {};
  OVERLAPPED ov[USB_MAX_READS] = {};
  // True from the moment a read is accepted until its end has been seen. The system may still
  // write to the buffer and its OVERLAPPED while it is set, so no exit may leave one set.
  bool pending[USB_MAX_READS] = {};
  // Byte counts by buffer index. ctx.transferred points here, which is how OnGrabPacket learns the
  // length, so the GrabCall must stay where it is during the call.
  uint32_t xfer[USB_MAX_READS] = {};
  std::vector<uint32_t> order{};  // order[k]: the buffer of the k-th outstanding block
  // Used length of order. Entries from ctx.done up to issued are the blocks still awaited, oldest
  // first.
  uint32_t issued = 0;
  int retries = 0;
  bool drainAborted = false;

  int Run();
  bool Start(uint32_t i, DWORD* err);
  bool Result(uint32_t i, DWORD* bytes);
  DWORD WaitBlock(uint32_t b);
  int TimeOut();
  int ErrorPath(DWORD err, int line);
  int Drain(int result);
  int FinalDrain(int result);
  void CancelPending();
  bool WaitAll(DWORD ms);
};

// Issues one read into buffer i and appends it to order. A refused read returns false with the
// error in err and takes no place in order, so positions keep matching blocks of the frame.
bool CUsb::GrabCall::Start(uint32_t i, DWORD* err) {
  ov[i] = {};
  ov[i].hEvent = usb.events[i].get();
  ResetEvent(ov[i].hEvent);
  xfer[i] = 0;
  if (Switches.SlowGrab != -1) Sleep(static_cast<DWORD>(Switches.SlowGrab));
  const UsbOsApi& os = UsbOs();
  BOOL ok;
  if (usb.kernelDriver) {
    ok = os.ReadFile(usb.deviceHandle, usb.buffers[i].get(), ctx.blockSize, nullptr, &ov[i]);
  } else if (usb.winUsbHandle) {
    ok = os.WinUsb_ReadPipe(usb.winUsbHandle, usb.endpoint | 0x80, usb.buffers[i].get(),
                            ctx.blockSize, nullptr, &ov[i]);
  } else {
    *err = ERROR_INVALID_HANDLE;
    return false;
  }
  // A read that completes at once is treated like a pending one: its event is signalled, and the
  // byte count is fetched later through Result.
  if (!ok && GetLastError() != ERROR_IO_PENDING) {
    *err = GetLastError();
    return false;
  }
  pending[i] = true;
  order[issued++] = i;
  return true;
}

// Asks without waiting, as the block's event has already been signalled.
bool CUsb::GrabCall::Result(uint32_t i, DWORD* bytes) {
  const UsbOsApi& os = UsbOs();
  if (usb.kernelDriver) return os.GetOverlappedResult(usb.deviceHandle, &ov[i], bytes, FALSE);
  return os.WinUsb_GetOverlappedResult(usb.winUsbHandle, &ov[i], bytes, FALSE);
}

// Keeps idle buffers filled with reads and takes the blocks strictly in the order issued, since a
// block's place in the frame follows from ctx.done alone. A bad block restarts the frame within
// the retry limit. Each return before the last goes through Drain, FinalDrain, TimeOut or
// ErrorPath, so reads in flight are ended first.
int CUsb::GrabCall::Run() {
  const int limit = static_cast<int>(usb.GetGrabRetry() * (usb.blockMode ? 3 : 1));
  while (static_cast<uint32_t>(ctx.done) < ctx.count) {
    for (uint32_t i = 0; i < usb.reads && issued < ctx.count; ++i) {
      if (pending[i]) continue;
      DWORD err = 0;
      if (!Start(i, &err)) return ErrorPath(err, LINE_START);
    }
    const uint32_t b = order[ctx.done];
    const DWORD w = WaitBlock(b);
    // The cancel event has the lower index in the wait, so it wins when a block completes at the
    // same moment.
    if (w == WAIT_OBJECT_0) return Drain(GRAB_NONE);
    if (w == WAIT_TIMEOUT) return TimeOut();
    if (w != WAIT_OBJECT_0 + 1) {
      usb.AbortPipe();
      return FinalDrain(GRAB_FAILED);
    }
    pending[b] = false;
    DWORD n = 0;
    if (!Result(b, &n)) return ErrorPath(GetLastError(), LINE_COMPLETE);
    xfer[b] = n;
    // Any completed read refills the budget, so ErrorPath reaches RecoverUsbLink only after reads
    // + 1 pipe resets with no completion between them. With 4 reads that is 5 resets.
    usb.reopenBudget = static_cast<int32_t>(usb.reads) + 1;
    // Empty transfers are legal, for instance as the last block of a frame that is a multiple of
    // the block size, but they are not counted as packets.
    if (n) ++usb.packetCount;
    if (usb.OnGrabPacket(&ctx, b, extra)) continue;
    ++usb.badPacketCount;
    // With a limit of 1 the first bad block restarts the frame and the second ends the call.
    if (retries >= limit) {
      if (LogErrorOn()) LogMessage("%s: retry give up, %d >= %d", "UsbGrabFrame", retries, limit);
      return Drain(GRAB_NONE);
    }
    ++usb.retryCount;
    ++retries;
    if (LogInfoOn()) LogMessage("%s: retry = %d", "UsbGrabFrame", retries);
    // The reads still in flight become the first blocks of a new attempt.
    const uint32_t next = static_cast<uint32_t>(ctx.done) + 1;
    // Example: done = 2 and issued = 6 make next = 3, so order[3..5] move to places 0..2 and
    // issued becomes 3. The bad block is dropped, and its idle buffer is read again as a later
    // block.
    std::copy(order.begin() + next, order.begin() + issued, order.begin());
    issued -= next;
    ctx.done = 0;
    if (usb.blockMode) usb.Calc2630(&ctx);
  }
  return GRAB_FRAME;
}

// WAIT_OBJECT_0 for the cancel event, WAIT_OBJECT_0 + 1 for block b.
DWORD CUsb::GrabCall::WaitBlock(uint32_t b) {
  if (cancel) {
    const HANDLE both[2] = {cancel, ov[b].hEvent};
    return WaitForMultipleObjects(2, both, FALSE, wait);
  }
  const DWORD w = WaitForSingleObject(ov[b].hEvent, wait);
  return w == WAIT_OBJECT_0 ? WAIT_OBJECT_0 + 1 : w;
}

// A capped wait reports GRAB_NO_PACKET, so the caller can tell a silent camera from an ordinary
// timeout. The pipe is aborted before it is reset, with pauses between the steps.
int CUsb::GrabCall::TimeOut() {
  GrabError(GetLastError(), LINE_TIMEOUT);
  const int result = capped ? GRAB_NO_PACKET : GRAB_NONE;
  usb.AbortPipe();
  Sleep(20);
  usb.ResetPipe();
  Sleep(30);
  if (result == GRAB_NONE) return Drain(result);
  usb.AbortPipe();
  return FinalDrain(result);
}

// Goes from the mildest remedy to the strongest: an aborted read just ends the grab, a lost link
// is reported, then the pipe is reset while the budget lasts, and only after that is link recovery
// tried.
int CUsb::GrabCall::ErrorPath(DWORD err, int line) {
  GrabError(err, line);
  if (err == ERROR_OPERATION_ABORTED) return Drain(GRAB_NONE);
  if (usb.CheckUsbLink(err)) {
    usb.AbortPipe();
    return FinalDrain(GRAB_LINK_LOST);
  }
  if (usb.reopenBudget > 0) {
    --usb.reopenBudget;
    usb.AbortPipe();
    Sleep(20);
    usb.ResetPipe();
    Sleep(50);
    // The link is tested again because its state may have changed during the reset and the pauses.
    if (!usb.CheckUsbLink(err)) return Drain(GRAB_NONE);
    usb.AbortPipe();
    return FinalDrain(GRAB_LINK_LOST);
  }
  const int result = usb.RecoverUsbLink(err) ? GRAB_LINK_BACK : GRAB_FAILED;
  usb.AbortPipe();
  return FinalDrain(result);
}

// Lets the reads in flight complete; a stop aborts them.
int CUsb::GrabCall::Drain(int result) {
  // Each round rebuilds the handle list from the reads still pending and retires one of them; the
  // data of drained reads is dropped. The given result is returned only if all of them end without
  // a stop, timeout or wait error.
  for (;;) {
    HANDLE handles[USB_MAX_READS + 1];
    uint32_t which[USB_MAX_READS];
    DWORD n = 0;
    if (cancel) handles[n++] = cancel;
    const DWORD first = n;
    for (uint32_t i = 0; i < usb.reads; ++i) {
      if (!pending[i]) continue;
      which[n - first] = i;
      handles[n++] = ov[i].hEvent;
    }
    if (n == first) return result;
    // With a long or INFINITE wait, as in trigger mode, the reads might never end by themselves,
    // so they are aborted once up front.
    if (wait > DRAIN_WAIT_MS && !drainAborted) {
      usb.AbortPipe();
      drainAborted = true;
    }
    const DWORD w = WaitForMultipleObjects(n, handles, FALSE, wait);
    if (cancel && w == WAIT_OBJECT_0) {
      usb.AbortPipe();
      return FinalDrain(GRAB_NONE);
    }
    if (w >= WAIT_OBJECT_0 + first && w < WAIT_OBJECT_0 + n) {
      // With a cancel handle first is 1, so a wait result of WAIT_OBJECT_0 + 2 means which[1].
      pending[which[w - WAIT_OBJECT_0 - first]] = false;
      continue;
    }
    usb.AbortPipe();
    return FinalDrain(GRAB_FAILED);
  }
}

// True when no read is left in flight. On a timeout or a failed wait the pending flags stay as
// they are, so the next round waits for the same reads again.
bool CUsb::GrabCall::WaitAll(DWORD ms) {
  HANDLE handles[USB_MAX_READS];
  DWORD n = 0;
  for (uint32_t i = 0; i < usb.reads; ++i) {
    if (pending[i]) handles[n++] = ov[i].hEvent;
  }
  if (n == 0) return true;
  const DWORD w = WaitForMultipleObjects(n, handles, TRUE, ms);
  if (w >= WAIT_OBJECT_0 + n) return false;
  std::fill(std::begin(pending), std::end(pending), false);
  return true;
}

void CUsb::GrabCall::CancelPending() {
  // Only the kernel driver path cancels by OVERLAPPED record; the WinUSB path relies on AbortPipe.
  if (!usb.kernelDriver) return;
  for (uint32_t i = 0; i < usb.reads; ++i) {
    if (pending[i]) UsbOs().CancelIoEx(usb.deviceHandle, &ov[i]);
  }
}

// Returns only when no read is in flight, so no OVERLAPPED record or buffer
// is written after the call: reads that do not end in time are aborted and
// waited for again.
int CUsb::GrabCall::FinalDrain(int result) {
  if (WaitAll(DRAIN_WAIT_MS)) return result;
  for (;;) {
    usb.AbortPipe();
    CancelPending();
    // The caller's result is replaced by GRAB_FAILED once the reads needed this second abort.
    if (WaitAll(DRAIN_WAIT_MS)) return GRAB_FAILED;
  }
}

// Reads one frame of total bytes into frame and returns a GRAB_* result. The caller's buffer must
// hold total bytes; after anything but GRAB_FRAME it may be partly overwritten.
int CUsb::UsbGrabFrame(uint8_t* frame, HANDLE cancel, uint32_t blockSize, uint32_t total,
                       DWORD timeoutMs, uint32_t blockCount, void* extra) {
  if (!frame || !IsOpen() || blockSize == 0 || blockSize > this->blockSize || reads == 0 ||
      !buffers[reads - 1] || !events[reads - 1]) {
    return GRAB_FAILED;
  }
  GrabCall call{*this, cancel, timeoutMs, false, extra};
  // Outside trigger mode a silent camera is noticed sooner by shortening the wait. In trigger mode
  // long silence is normal, so the caller's timeout stands.
  if (nopackettimeout != 0 && triggerMode == 0) {
    call.wait = std::min<DWORD>(timeoutMs, static_cast<DWORD>(nopackettimeout));
    call.capped = true;
  }
  GrabContext& ctx = call.ctx;
  ctx.frame = frame;
  ctx.total = total;
  ctx.blockSize = blockSize;
  ctx.transferred = call.xfer;
  if (blockMode) {
    Calc2630(&ctx);
  } else {
    // The last block carries the remainder, which may be 0. With blocks of 262144 bytes, a total
    // of 1000000 gives 4 blocks ending in 213568 bytes; a total of 524288 gives 3, the last one
    // empty.
    ctx.count = blockCount ? blockCount : total / blockSize + 1;
    ctx.remainder = total % blockSize;
    // Blocks that would be placed beyond the frame are refused.
    if (uint64_t(ctx.count - 1) * blockSize + ctx.remainder > total) return GRAB_FAILED;
  }
  call.order.resize(ctx.count + USB_MAX_READS);
  return call.Run();
}

// Accepts a block only if its length is exactly the expected one and it fits in the frame, then
// copies it to done * blockSize. A refused block is neither copied nor counted, and Run decides on
// a restart.
bool CUsb::OnGrabPacket(GrabContext* ctx, uint32_t buffer, void*) {
  const uint32_t done = static_cast<uint32_t>(ctx->done);
  const uint32_t expected = done + 1 == ctx->count ? ctx->remainder : ctx->blockSize;
  const uint32_t returned = ctx->transferred[buffer];
  const uint64_t at = uint64_t(done) * ctx->blockSize;
  if (expected != returned || at + expected > ctx->total) {
    if (LogErrorOn()) {
      LogMessage("%s: bad, nReaded = %u, nLength = %u, nReturned = %u", "OnGrabPacket", done + 1,
                 expected, returned);
    }
    return false;
  }
  memcpy(ctx->frame + at, buffers[buffer].get(), expected);
  const LONG now = InterlockedIncrement(&ctx->done);
  if (LogFrameOn()) {
    LogMessage("%s: ok, nReaded = %u, nLength = %u, nReturned = %u", "OnGrabPacket",
               static_cast<unsigned>(now), expected, returned);
  }
  return true;
}

// Sets the block count and kind from the total, and runs again at each restart. With blocks of
// 0x40000, a total of 0x90000 leaves 0x10000, a multiple of 0x4000, and gives 3 blocks; 0x91000
// leaves 0x11000 and gives 4.
void CUsb::Calc2630(GrabContext* ctx) {
  const uint32_t bs = ctx->blockSize;
  ctx->remainder = ctx->total % bs;
  ctx->count = ctx->total / bs + 1;
  ctx->offset = 0;
  const char* form;
  if (ctx->remainder == 0) {
    ctx->kind = GRAB_KIND_MULTIPLE;
    form = "%s: a, nBlockNum = %u";
  } else if (ctx->remainder % 0x4000 == 0) {
    ctx->kind = GRAB_KIND_REMAINDER_4000;
    form = "%s: b, nBlockNum = %u";
  } else {
    ctx->kind = GRAB_KIND_OTHER;
    ctx->count = ctx->total / bs + 2;
    form = "%s: c, nBlockNum = %u";
  }
  if (LogFrameOn()) LogMessage(form, "Calc2630", ctx->count);
}

// Restarts allowed per frame; Run triples the number in block mode.
uint32_t CUsb::GetGrabRetry() { return 1; }

HRESULT CUsb::AbortPipe() {
  if (LogInfoOn()) LogMessage("%s", "AbortPipe");
  if (kernelDriver) {
    const uint32_t pipe = 0;
    DWORD got = 0;
    const DWORD err = KernelIoctl(IOCTL_QUILLON_ABORT_PIPE, &pipe, sizeof pipe, nullptr, 0, &got);
    return err ? HRESULT_FROM_WIN32(err) : S_OK;
  }
  if (!winUsbHandle) return E_UNEXPECTED;
  if (UsbOs().WinUsb_AbortPipe(winUsbHandle, endpoint | 0x80)) return S_OK;
  const DWORD err = GetLastError();
  // An error code of 0 would turn into S_OK, so a failed abort without a code becomes E_FAIL.
  return err ? HRESULT_FROM_WIN32(err) : E_FAIL;
}

void CUsb::ResetPipe() {
  if (LogErrorOn()) LogMessage("%s", "ResetPipe");
  if (kernelDriver) {
    const uint32_t pipe = 0;
    DWORD got = 0;
    KernelIoctl(IOCTL_QUILLON_RESET_PIPE, &pipe, sizeof pipe, nullptr, 0, &got);
  } else if (winUsbHandle) {
    UsbOs().WinUsb_ResetPipe(winUsbHandle, endpoint | 0x80);
  }
}

// True when the link is lost. The answer is kept in linkLost, so later calls return at once
// whatever the error. Only ERROR_GEN_FAILURE raises the question: the kernel driver is asked for
// the link state, while on the WinUSB path the error alone is enough.
bool CUsb::CheckUsbLink(DWORD error) {
  if (linkLost) return true;
  if (error != ERROR_GEN_FAILURE) return false;
  if (kernelDriver) {
    uint8_t lost = 0;
    DWORD got = 0;
    if (KernelIoctl(IOCTL_QUILLON_LINK_STATE, nullptr, 0, &lost, sizeof lost, &got) !=
            ERROR_SUCCESS ||
        lost == 0) {
      return false;
    }
  }
  linkLost = 1;
  return true;
}

bool CUsb::RecoverUsbLink(DWORD error) {
  if (!kernelDriver || !linkRecoverEnabled || error != ERROR_GEN_FAILURE) return false;
  const DWORD now = GetTickCount();
  // The unsigned difference stays right when the tick count wraps. The time is stored before the
  // outcome is known, so a failed attempt also uses up the interval.
  if (now - lastRecoverTick <= RECOVER_INTERVAL_MS) return false;
  lastRecoverTick = now;
  Sleep(200);
  return !CheckUsbLink(ERROR_GEN_FAILURE);
}

// Returns the byte count, or a negative HRESULT in the same integer. A null buffer is accepted
// only with length 0.
int32_t CUsb::ReadPipe(uint8_t endpoint, void* buffer, uint32_t length, HANDLE stop) {
  if (!IsOpen()) return E_UNEXPECTED;
  if (length && !buffer) return E_POINTER;
  return kernelDriver ? ReadPipeKernel(endpoint, buffer, length, stop)
                      : ReadPipeWinUsb(endpoint, buffer, length, stop);
}

// Overlapped, so the stop event ends a read the camera never answers.
int32_t CUsb::ReadPipeKernel(uint8_t endpoint, void* buffer, uint32_t length, HANDLE stop) {
  OwnedEvent done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) return E_OUTOFMEMORY;
  OVERLAPPED ov = {};
  ov.hEvent = done.get();
  // The driver is given the endpoint number less 1, so endpoint 2 goes out as pipe 1; the WinUSB
  // path sets the direction bit 0x80 instead.
  const uint32_t pipe = endpoint - 1u;
  const UsbOsApi& os = UsbOs();
  if (!os.DeviceIoControl(deviceHandle, IOCTL_QUILLON_READ_PIPE, const_cast<uint32_t*>(&pipe),
                          sizeof pipe, buffer, length, nullptr, &ov) &&
      GetLastError() != ERROR_IO_PENDING) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  // The read's event comes first, so a read that has finished wins over a stop set at the same
  // time.
  const HANDLE both[2] = {done.get(), stop};
  const DWORD w = stop ? WaitForMultipleObjects(2, both, FALSE, INFINITE)
                       : WaitForSingleObject(done.get(), INFINITE);
  DWORD n = 0;
  if (w != WAIT_OBJECT_0) {
    if (LogInfoOn()) LogMessage("%s: abort pipe = %u", "ReadPipe", unsigned(endpoint));
    os.CancelIoEx(deviceHandle, &ov);
    // Waits for the cancelled read to end, because ov, its event and the pipe number live on this
    // stack frame.
    os.GetOverlappedResult(deviceHandle, &ov, &n, TRUE);
    return E_UNEXPECTED;
  }
  if (!os.GetOverlappedResult(deviceHandle, &ov, &n, FALSE)) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  return static_cast<int32_t>(n);
}

int32_t CUsb::ReadPipeWinUsb(uint8_t endpoint, void* buffer, uint32_t length, HANDLE stop) {
  if (!winUsbHandle) return E_UNEXPECTED;
  // Every read has an event of its own: the event thread and a caller may
  // read at once, and a shared event would wake a read that has not ended.
  OwnedEvent done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE event = done.get();
  if (!event) return E_OUTOFMEMORY;
  OVERLAPPED ov = {};
  ov.hEvent = event;
  const UsbOsApi& os = UsbOs();
  const UCHAR pipe = endpoint | 0x80;
  ULONG n = 0;
  if (os.WinUsb_ReadPipe(winUsbHandle, pipe, static_cast<PUCHAR>(buffer), length, &n, &ov)) {
    DWORD got = 0;
    os.WinUsb_GetOverlappedResult(winUsbHandle, &ov, &got, TRUE);
    return static_cast<int32_t>(got);
  }
  const DWORD err = GetLastError();
  if (err != ERROR_IO_PENDING) {
    if (LogInfoOn()) LogMessage("%s: err = %u", "ReadPipe", static_cast<unsigned>(err));
    return err == ERROR_INVALID_FUNCTION ? E_INVALIDARG : HRESULT_FROM_WIN32(err);
  }
  const HANDLE both[2] = {event, stop};
  const DWORD w = stop ? WaitForMultipleObjects(2, both, FALSE, INFINITE)
                       : WaitForSingleObject(event, INFINITE);
  DWORD got = 0;
  if (w != WAIT_OBJECT_0) {
    if (LogInfoOn()) LogMessage("%s: abort pipe = %u", "ReadPipe", unsigned(endpoint));
    // Unlike CancelIoEx on the kernel path, this ends all transfers pending on the pipe, another
    // thread's read included.
    os.WinUsb_AbortPipe(winUsbHandle, pipe);
    // The record stays in use until the aborted read has ended.
    os.WinUsb_GetOverlappedResult(winUsbHandle, &ov, &got, TRUE);
    return E_UNEXPECTED;
  }
  if (!os.WinUsb_GetOverlappedResult(winUsbHandle, &ov, &got, FALSE)) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  return static_cast<int32_t>(got);
}

// Blocks until the transfer ends and takes no stop event. Returns the bytes written or a negative
// HRESULT, like ReadPipe.
int32_t CUsb::WritePipe(uint8_t pipe, const void* buffer, uint32_t length) {
  if (!IsOpen()) return E_UNEXPECTED;
  if (length && !buffer) return E_POINTER;
  const UsbOsApi& os = UsbOs();
  void* data = const_cast<void*>(buffer);
  if (kernelDriver) {
    const uint32_t number = pipe;
    DWORD n = 0;
    // The pipe number travels as the request's input and the payload in its output buffer
    // argument.
    if (!os.DeviceIoControl(deviceHandle, IOCTL_QUILLON_WRITE_PIPE, const_cast<uint32_t*>(&number),
                            sizeof number, data, length, &n, nullptr))
      return HRESULT_FROM_WIN32(GetLastError());
    return static_cast<int32_t>(n);
  }
  if (!winUsbHandle) return E_UNEXPECTED;
  ULONG n = 0;
  if (!os.WinUsb_WritePipe(winUsbHandle, pipe, static_cast<PUCHAR>(data), length, &n, nullptr))
    return HRESULT_FROM_WIN32(GetLastError());
  return static_cast<int32_t>(n);
}
