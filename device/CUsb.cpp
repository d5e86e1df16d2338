/*
 * Brings one camera's USB link up and takes it down again, through WinUSB or through a kernel
 * driver depending on the form of the device id. bOpenUSB opens the handle, allocates an event and
 * a buffer for each outstanding read, polls the self-check and, if asked, sends the run requests.
 * PostOpenHandle reads the device revision during the open, because the later start and stop
 * requests choose their form by it. CloseUSB goes the other way: stop requests first, while the
 * handle still works, then buffers, then handles.
 */
#include "device/CUsb.h"

#include <malloc.h>

#include <algorithm>

#include <cwchar>
#include <random>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "device/SessionMask.h"
#include "device/UsbOsApi.h"

namespace {

// 100 ns units between 1601 and 1970.
constexpr uint64_t FILETIME_UNIX_EPOCH = 116444736000000000ull;

uint16_t NewSessionWord() {
  // Device logging pins the session word to 0; otherwise it comes from the clock.
  if (LogFlags & LOG_DEVICE) return 0;
  return TimeSeededWord();
}

void LogInfo(const char* name) {
  if (LogInfoOn()) LogMessage("%s", name);
}

}  // namespace

uint16_t TimeSeededWord() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const uint64_t t = (uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) - FILETIME_UNIX_EPOCH;
  std::mt19937 twister(static_cast<uint32_t>(t));
  return static_cast<uint16_t>(twister());
}

void CUsb::AlignedFree::operator()(uint8_t* p) const { _aligned_free(p); }

void CUsb::EventClose::operator()(HANDLE h) const { ::CloseHandle(h); }

// The clamped member, not the parameter, feeds reopenBudget: asking for 30 reads gives 26 reads
// and a budget of 27. This relies on reads being declared before reopenBudget in the class.
CUsb::CUsb(uint8_t* resolutionIndex, uint32_t blockSize, uint8_t endpoint,
           const ModelDescriptor* descriptor, Implcfg* settings, const wchar_t* deviceId,
           uint32_t reads, uint8_t blockMode)
    : descriptor(descriptor),
      blockSize(blockSize),
      reads(reads < USB_MAX_READS ? reads : USB_MAX_READS),
      endpoint(endpoint),
      blockMode(blockMode),
      resolutionIndex(resolutionIndex),
      settings(settings),
      sessionWord(NewSessionWord()),
      reopenBudget(static_cast<int32_t>(this->reads) + 1) {
  // Copying at most MAX_PATH - 1 characters leaves the last element at its initial zero, so a
  // longer id is cut but still terminated.
  if (deviceId) wcsncpy(this->deviceId, deviceId, MAX_PATH - 1);
  if (LogInfoOn()) LogMessage("%s: %ls", "CUsb", this->deviceId);
}

CUsb::~CUsb() {
  // Virtual calls made from a base destructor reach CUsb's own bSysInit and bSysFini. A model with
  // its own stop sequence therefore has to be closed before it is destroyed; this call then finds
  // the handle already closed.
  CUsb::CloseUSB();
  if (LogInfoOn()) {
    LogMessage(
        "%s: vid = 0x%04hx, pid = 0x%04hx, hrusb = 0x%08x, revision = 0x%04x, packet = %u, "
        "nopackettimeout = %d",
        "~CUsb", vid, pid, static_cast<unsigned>(hrUsb), revision, packetCount, nopackettimeout);
  }
}

uint16_t CUsb::Mask() const { return SessionMask(sessionWord); }

bool CUsb::ParseUsbPath(const wchar_t* path, uint16_t* vid, uint16_t* pid) {
  if (!path || !vid || !pid) return false;
  unsigned short v = 0, p = 0;
  // The literal text is matched case-sensitively, hence two patterns; a mix such as "USB#vid_"
  // fails both. "vid_1234&pid_00ab" gives 0x1234 and 0x00AB. The outputs stay untouched on
  // failure.
  if (swscanf(path, L"\\\\?\\usb#vid_%04hx&pid_%04hx", &v, &p) != 2 &&
      swscanf(path, L"\\\\?\\USB#VID_%04hx&PID_%04hx", &v, &p) != 2) {
    return false;
  }
  if (v == 0 || p == 0) return false;
  *vid = v;
  *pid = p;
  return true;
}

HRESULT CUsb::OpenInternalHandle() {
  LogInfo("OpenInternalHandle");
  // A handle still open from an earlier open is released first: it would
  // leak and keep the device from opening again.
  if (IsOpen() || winUsbHandle) CloseInternalHandle();
  lastRecoverTick = 0;
  linkLost = 0;
  HRESULT hr = E_FAIL;
  if (deviceId[0] == L'\\') {
    hr = OpenWinUsbPath();
  } else {
    hr = OpenKernelPath();
  }
  // Both open paths return on an error without cleaning up, so a device handle whose WinUSB set-up
  // failed is released here.
  if (hr != S_OK) CloseInternalHandle();
  return hr;
}

namespace {

// CreateFileW as every device path is opened; logs the failure.
HANDLE OpenDevice(const wchar_t* path, HRESULT* hr) {
  // Share mode 0 makes the open exclusive: a second open fails while this handle lives.
  HANDLE h = UsbOs().CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED, nullptr);
  if (h != INVALID_HANDLE_VALUE) return h;
  // The error code is taken before logging, which could overwrite it.
  const DWORD err = GetLastError();
  if (LogErrorOn()) LogMessage("%s: err, %u", "OpenInternalHandle", static_cast<unsigned>(err));
  *hr = err ? HRESULT_FROM_WIN32(err) : E_FAIL;
  return INVALID_HANDLE_VALUE;
}

}  // namespace

HRESULT CUsb::OpenWinUsbPath() {
  if (!ParseUsbPath(deviceId, &vid, &pid)) return E_FAIL;
  wchar_t path[MAX_PATH + 64];
  swprintf(path, sizeof path / sizeof path[0], L"%ls#%ls", deviceId, QUILLON_INTERFACE_GUID_TEXT);
  HRESULT hr = E_FAIL;
  deviceHandle = OpenDevice(path, &hr);
  if (!IsOpen()) return hr;
  kernelDriver = 0;
  hr = UsbOsLoadWinUsb();
  if (FAILED(hr)) {
    if (LogErrorOn()) LogMessage("%s: WinUsb.dll, 0x%08x", "OpenInternalHandle", unsigned(hr));
    return hr;
  }
  if (!UsbOs().WinUsb_Initialize(deviceHandle, &winUsbHandle)) {
    winUsbHandle = nullptr;
    const DWORD err = GetLastError();
    return err ? HRESULT_FROM_WIN32(err) : E_FAIL;
  }
  UCHAR rawIo = TRUE;
  // Bit 7 marks the IN direction, so endpoint 2 becomes pipe 0x82.
  UsbOs().WinUsb_SetPipePolicy(winUsbHandle, endpoint | 0x80, PIPE_POLICY_RAW_IO, 1, &rawIo);
  PostOpenHandle();
  return S_OK;
}

HRESULT CUsb::OpenKernelPath() {
  unsigned index = 0;
  unsigned short p = 0;
  // The id must look like "3-00ab", an index and a hexadecimal product id. The index is parsed
  // only to check the form; the whole id goes into the path. The vendor id comes later, from the
  // descriptor.
  if (deviceId[0] == L'\0' || swscanf(deviceId, L"%u-%04hx", &index, &p) != 2) return E_FAIL;
  pid = p;
  wchar_t path[MAX_PATH + 16];
  swprintf(path, sizeof path / sizeof path[0], L"%ls%ls", QUILLON_KERNEL_PREFIX, deviceId);
  HRESULT hr = E_FAIL;
  deviceHandle = OpenDevice(path, &hr);
  if (!IsOpen()) return hr;
  kernelDriver = 1;
  PostOpenHandle();
  return S_OK;
}

void CUsb::PostOpenHandle() {
  LogInfo("PostOpenHandle");
  uint8_t d[DEVICE_DESCRIPTOR_SIZE] = {};
  bool ok = false;
  if (kernelDriver) {
    DWORD got = 0;
    ok = KernelIoctl(IOCTL_QUILLON_GET_DESCRIPTOR, nullptr, 0, d, sizeof d, &got) == ERROR_SUCCESS;
    if (ok) vid = static_cast<uint16_t>(d[8] | d[9] << 8);
  } else if (winUsbHandle) {
    ULONG got = 0;
    ok = UsbOs().WinUsb_GetDescriptor(winUsbHandle, DESCRIPTOR_TYPE_DEVICE, 0, 0, d, sizeof d,
                                      &got) != FALSE;
  }
  // The descriptor is little-endian: bytes 0x02, 0x01 give revision 0x0102. A failed read leaves
  // 0, which the revision comparisons treat as the oldest device.
  revision = ok ? static_cast<uint16_t>(d[12] | d[13] << 8) : 0;
  if (LogInfoOn()) LogMessage("%s: %hu", "bGetRevision", revision);
}

void CUsb::CloseInternalHandle() {
  LogEnter("CloseInternalHandle");
  // The WinUSB handle was made from the device handle, so it goes first. Clearing both makes a
  // repeated call harmless.
  if (winUsbHandle) {
    UsbOs().WinUsb_Free(winUsbHandle);
    winUsbHandle = nullptr;
  }
  if (IsOpen()) {
    UsbOs().CloseHandle(deviceHandle);
    deviceHandle = INVALID_HANDLE_VALUE;
  }
  LogLeave("CloseInternalHandle");
}

// A failure returns with the objects made so far still held; bOpenUSB frees them.
HRESULT CUsb::CreateTransferObjects() {
  if (descriptor && (descriptor->flags & CAP_EVENT_HARDWARE)) {
    eventPipeEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  }
  for (uint32_t i = 0; i < reads; ++i) {
    events[i].reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!events[i]) return E_OUTOFMEMORY;
  }
  for (uint32_t i = 0; i < reads; ++i) {
    buffers[i].reset(static_cast<uint8_t*>(_aligned_malloc(blockSize, USB_BUFFER_ALIGN)));
    if (!buffers[i]) return E_OUTOFMEMORY;
  }
  return S_OK;
}

void CUsb::FreeTransferObjects() {
  eventPipeEvent.reset();
  // Goes over the whole array, not just the slots in use. No read may still be in flight, since it
  // would write into freed memory.
  for (uint32_t i = 0; i < USB_MAX_READS; ++i) {
    events[i].reset();
    buffers[i].reset();
  }
}

HRESULT CUsb::bOpenUSB(bool sysInit, bool setInterface) {
  LogInfo("bOpenUSB");
  reopenBudget = static_cast<int32_t>(reads) + 1;
  HRESULT hr = OpenInternalHandle();
  if (!IsOpen()) return FAILED(hr) ? hr : E_FAIL;
  hr = CreateTransferObjects();
  if (FAILED(hr)) {
    FreeTransferObjects();
    CloseInternalHandle();
    return hr;
  }
  hr = bSelfCheck();
  // From here on a failure leaves the handle and buffers in place until CloseUSB.
  if (FAILED(hr)) return hr;
  const bool usb3 = descriptor && (descriptor->flags & CAP_USB3);
  if (setInterface && kernelDriver && !usb3) {
    hr = SetInterface();
    if (FAILED(hr)) return hr;
  }
  if (!sysInit) return S_OK;
  hr = bSysInit(1);
  // Older revisions are done after one run request; from REVISION_OUT_FORM on, the states sent are
  // 1, 0, 1.
  if (FAILED(hr) || revision < REVISION_OUT_FORM) return hr;
  hr = bSysInit(0);
  if (FAILED(hr)) return hr;
  return bSysInit(1);
}

HRESULT CUsb::SetInterface() {
  int32_t answer = 0;
  DWORD got = 0;
  if (KernelIoctl(IOCTL_QUILLON_GET_INTERFACE, nullptr, 0, &answer, sizeof answer, &got) !=
          ERROR_SUCCESS ||
      answer < 0) {
    return E_FAIL;
  }
  // Only an answer of 0 leads to the two set calls, and a failure of either does not stop the
  // open.
  if (answer > 0) return S_OK;
  if (LogInfoOn()) LogMessage("%s: %u", "SetInterface", 1u);
  const uint8_t setting[2] = {0x00, 0x01};
  KernelIoctl(IOCTL_QUILLON_SET_INTERFACE, setting, sizeof setting, nullptr, 0, &got);
  Sleep(30);
  const uint32_t mode = 1;
  KernelIoctl(IOCTL_QUILLON_SET_MODE, &mode, sizeof mode, nullptr, 0, &got);
  return S_OK;
}

HRESULT CUsb::SelfCheckPoll(uint16_t wIndex, uint32_t length,
                            bool (*ready)(const uint8_t* answer, uint32_t got)) {
  const DWORD start = GetTickCount();
  for (;;) {
    uint8_t answer[SELFCHECK_MAX_ANSWER] = {};
    uint32_t got = 0;
    const HRESULT hr = VenReq({1, VENREQ_SELFCHECK, sessionWord, wIndex}, answer,
                              std::min<uint32_t>(length, sizeof answer), &got);
    // A failed request ends the poll at once; only answers that ready rejects are retried.
    if (FAILED(hr)) return hr;
    if (ready(answer, got)) {
      Sleep(10);
      return S_OK;
    }
    Sleep(SELFCHECK_POLL_MS);
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps. The test
    // follows the sleep, so with instant answers about eleven requests go out before it gives up
    // near 2200 ms.
    if (GetTickCount() - start > SELFCHECK_TIMEOUT_MS) break;
  }
  if (LogInfoOn()) LogMessage("%s: fail", "bSelfCheck");
  return E_ACCESSDENIED;
}

HRESULT CUsb::bSelfCheck() {
  return SelfCheckPoll(0, 2, [](const uint8_t* answer, uint32_t got) {
    // One byte is enough although two are requested.
    return got >= 1 && answer[0] == SELFCHECK_READY;
  });
}

HRESULT CUsb::bSysInit(uint8_t state) {
  if (LogInfoOn()) LogMessage("%s: %u", "bSysInit", unsigned(state));
  return VenCmd(VENREQ_SYSINIT, SYSINIT_INDEX, state);
}

void CUsb::bSysFini() {
  LogEnter("bSysFini");
  if (revision >= REVISION_SYSFINI_OUT) {
    VenCmd(VENREQ_SYSFINI, 0, 0);
  } else {
    // The older form is a read whose answer is discarded.
    uint8_t answer[2] = {};
    VenReq({1, VENREQ_SYSFINI, 0, 0}, answer, sizeof answer, nullptr);
  }
  LogLeave("bSysFini");
}

void CUsb::CloseUSB() {
  LogEnter("CloseUSB");
  if (IsOpen()) {
    // E_UNEXPECTED stands for "not opened", so the stop requests go out only after an open whose
    // result was stored in hrUsb, including a failed one that kept its handle. Their own results
    // are ignored, so the release below happens even when the camera no longer answers.
    if (hrUsb != E_UNEXPECTED) {
      hrUsb = E_UNEXPECTED;
      bSysInit(0);
      bSysFini();
    }
    LogEnter("Close");
    FreeTransferObjects();
    CloseInternalHandle();
    retryCount = packetCount = badPacketCount = 0;
    LogLeave("Close");
  }
  // Also after an open that failed with the handle closed, so the camera
  // can be opened again.
  hrUsb = E_UNEXPECTED;
  LogLeave("CloseUSB");
}
