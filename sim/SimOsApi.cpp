// The simulated system calls behind the device seam.
#include <cstddef>
#include <cstring>

#include "device/UsbOsTable.h"
#include "device/UsbProtocol.h"
#include "sim/SimBus.h"
#include "sim/SimOverlapped.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;


// The one interface class the simulated set-up calls know: a query for another class finds no
// cameras.
const GUID kInterfaceGuid = {0x05476310, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

SimBus& Bus() { return SimBus::Get(); }
void Note(const std::string& text) { Bus().Journal().Add(text); }

BOOL Fail(DWORD err) {
  SetLastError(err);
  return FALSE;
}

// A read queued on a pipe: the engine completes it later.
BOOL Queued(DWORD err) { return Fail(err); }

// Overlapped calls always complete at once but report ERROR_IO_PENDING, so
// callers must wait for the result as they would on a real device.
BOOL Complete(LPOVERLAPPED ov, DWORD err, DWORD bytes, LPDWORD returned) {
  // Without an OVERLAPPED the call is synchronous: the byte count and the error go straight to the
  // caller.
  if (!ov) {
    if (returned) *returned = bytes;
    return err ? Fail(err) : TRUE;
  }
  // A failure is stored in the OVERLAPPED as well, so the caller first sees ERROR_IO_PENDING and
  // learns the real error when it asks for the result.
  SimCompleteOverlapped(ov, err, bytes);
  return Fail(ERROR_IO_PENDING);
}

// Shared by the file and WinUSB result calls. Both call it without the bus lock, which matters
// because it may block: a wait under that lock would hold up the other seam calls that need it.
BOOL OverlappedResult(LPOVERLAPPED ov, LPDWORD bytes, BOOL wait) {
  if (!ov) return Fail(ERROR_INVALID_PARAMETER);
  if (ov->Internal == SIM_PENDING) {
    // A wait needs an event to wait on, so a pending request without one is reported as incomplete
    // even when wait is set.
    if (!wait || !ov->hEvent) return Fail(ERROR_IO_INCOMPLETE);
    WaitForSingleObject(ov->hEvent, INFINITE);
  }
  // The count is handed out before the error check, so a failed or cancelled transfer still tells
  // how many bytes it moved.
  if (bytes) *bytes = static_cast<DWORD>(ov->InternalHigh);
  // A failed request holds its Win32 error in Internal together with SIM_ERROR_BIT; masking that
  // bit off gives the error code back.
  if (ov->Internal & SIM_ERROR_BIT) return Fail(static_cast<DWORD>(ov->Internal & ~SIM_ERROR_BIT));
  return TRUE;
}

HANDLE WINAPI SimCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                             DWORD disposition, DWORD flags, HANDLE) {
  Lock lock(Bus().Mutex());
  const std::string name = SimNarrow(path ? path : L"");
  auto fail = [&](DWORD err) {
    Note(SimFormat("CreateFileW %s err=%lu", name.c_str(), err));
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  };
  // The path must be opened for both reading and writing and must already exist; other
  // combinations are refused so that a wrong open call shows up in the journal.
  if (!path || access != (GENERIC_READ | GENERIC_WRITE) || disposition != OPEN_EXISTING) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  std::shared_ptr<SimDevice> dev = Bus().FindPath(path);
  if (!dev) return fail(ERROR_FILE_NOT_FOUND);
  if (dev->createFileError) return fail(dev->createFileError);
  const DWORD shareTaken = dev->Config().hid ? FILE_SHARE_READ : 0;
  // One open handle per device at a time, and the share mode must match exactly: FILE_SHARE_READ
  // for a HID adapter, 0 for the rest.
  if (dev->openHandles > 0 || share != shareTaken) return fail(ERROR_ACCESS_DENIED);
  // An unnamed event serves as the handle, which gives a unique value that CloseHandle can release
  // later.
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!h) return fail(ERROR_NOT_ENOUGH_MEMORY);
  // Windows paths ignore case, so the comparison does too. The result is kept with the handle and
  // decides later whether it takes I/O control codes or WinUSB calls.
  const bool kernel = _wcsicmp(dev->KernelPath().c_str(), path) == 0;
  Bus().handles.push_back({h, {dev, kernel, (flags & FILE_FLAG_OVERLAPPED) != 0}});
  ++dev->openHandles;
  Note(SimFormat("CreateFileW %s%s", name.c_str(),
                 flags & FILE_FLAG_OVERLAPPED ? " overlapped" : ""));
  return h;
}

BOOL WINAPI SimCloseHandle(HANDLE h) {
  Lock lock(Bus().Mutex());
  auto& list = Bus().handles;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first != h) continue;
    // The open count drops before the erase, since the iterator is no longer valid after it. With
    // the count back at 0 the device can be opened again.
    --it->second.device->openHandles;
    list.erase(it);
    CloseHandle(h);
    Note("CloseHandle");
    return TRUE;
  }
  Note("CloseHandle unknown");
  return Fail(ERROR_INVALID_HANDLE);
}

BOOL WINAPI SimDeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                               DWORD outSize, LPDWORD returned, LPOVERLAPPED ov) {
  Lock lock(Bus().Mutex());
  SimBus::DeviceHandle* dh = Bus().FindHandle(h);
  if (!dh) return Fail(ERROR_INVALID_HANDLE);
  Note(SimFormat("DeviceIoControl 0x%06lX in=%lu out=%lu", code, inSize, outSize));
  if (!dh->kernel) return Fail(ERROR_INVALID_FUNCTION);
  // A handle opened with FILE_FLAG_OVERLAPPED needs an OVERLAPPED on each call, so a synchronous
  // call on one is refused and journalled.
  if (dh->overlapped && !ov) {
    Note("reject DeviceIoControl without OVERLAPPED");
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // The driver still answers for a camera that went away; the camera does not.
  if (!dh->device->plugged && code != IOCTL_QUILLON_LINK_STATE) {
    return Complete(ov, ERROR_GEN_FAILURE, 0, returned);
  }
  if (code == IOCTL_QUILLON_READ_PIPE) {
    uint32_t index = 0;
    if (inSize != 4 || !ov) return Fail(ERROR_INVALID_PARAMETER);
    memcpy(&index, in, 4);
    // The 4-byte input is a pipe index, which KernelPipe turns into an IN address: 0 gives 0x81
    // and 1 gives 0x82. The handle goes along so that CancelIoEx can find the reads queued through
    // it.
    return Queued(dh->device->bulk.StartRead(SimDevice::KernelPipe(index), h,
                                             static_cast<uint8_t*>(out), outSize, ov));
  }
  DWORD n = 0;
  const DWORD err = dh->device->Ioctl(code, in, inSize, out, outSize, &n);
  // n stays 0 unless Ioctl sets it, and an error travels through Complete too, so an overlapped
  // caller meets it at the result call.
  return Complete(ov, err, n, returned);
}

BOOL WINAPI SimReadFile(HANDLE h, LPVOID buffer, DWORD size, LPDWORD, LPOVERLAPPED ov) {
  Lock lock(Bus().Mutex());
  SimBus::DeviceHandle* dh = Bus().FindHandle(h);
  if (!dh) return Fail(ERROR_INVALID_HANDLE);
  Note(SimFormat("ReadFile %lu", size));
  if (!dh->kernel || !dh->overlapped || !ov) return Fail(ERROR_INVALID_PARAMETER);
  SimBulk& bulk = dh->device->bulk;
  // ReadFile names no pipe, so the read goes to the one the bulk engine is configured to stream
  // on.
  return Queued(bulk.StartRead(bulk.BulkPipe(), h, static_cast<uint8_t*>(buffer), size, ov));
}

BOOL WINAPI SimGetOverlappedResult(HANDLE, LPOVERLAPPED ov, LPDWORD bytes, BOOL wait) {
  Note(SimFormat("GetOverlappedResult wait=%d", wait));
  // The handle is not looked up: the state of the request lives in the OVERLAPPED alone, so a
  // result can still be fetched after the handle is closed.
  return OverlappedResult(ov, bytes, wait);
}

BOOL WINAPI SimCancelIoEx(HANDLE h, LPOVERLAPPED ov) {
  Lock lock(Bus().Mutex());
  SimBus::DeviceHandle* dh = Bus().FindHandle(h);
  if (!dh) return Fail(ERROR_INVALID_HANDLE);
  Note("CancelIoEx");
  // ERROR_NOT_FOUND tells the caller that no matching read was pending, for example because it had
  // already completed.
  return dh->device->bulk.Cancel(h, ov) ? TRUE : Fail(ERROR_NOT_FOUND);
}

// Appends text and its terminator.
void Append(std::wstring& out, const std::wstring& text) {
  out += text;
  out += L'\0';
}

// Works in two modes. Without a name it lists the device names, one after another; with a name it
// returns that device's target, and fails with ERROR_FILE_NOT_FOUND when no plugged kernel-driver
// camera has it.
DWORD WINAPI SimQueryDosDeviceW(LPCWSTR name, LPWSTR target, DWORD size) {
  Lock lock(Bus().Mutex());
  Note("QueryDosDeviceW " + SimNarrow(name ? name : L"(all)"));
  std::wstring list;
  if (!name) {
    // Two ordinary names come first, so a caller has to pick the cameras out of a mixed list.
    Append(list, L"C:");
    Append(list, L"NUL");
    for (const auto& d : Bus().Plugged()) {
      if (d->Config().kernel) Append(list, L"quillon-" + d->KernelId());
    }
  } else {
    for (const auto& d : Bus().Plugged()) {
      if (d->Config().kernel && _wcsicmp(name, (L"quillon-" + d->KernelId()).c_str()) == 0) {
        Append(list, L"\\Device\\Quillon" + std::to_wstring(d->Config().kernelIndex));
      }
    }
    if (list.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
  }
  // The extra terminator ends the list as a multi-string. With no cameras, "C:" and "NUL" take 3 +
  // 4 characters and this one makes 8.
  list += L'\0';
  // Both size and the returned length count characters, not bytes. A buffer that is too small gets
  // nothing, and the caller is expected to retry with a larger one.
  if (!target || list.size() > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(target, list.data(), list.size() * sizeof(wchar_t));
  return static_cast<DWORD>(list.size());
}

HDEVINFO WINAPI SimSetupDiGetClassDevsW(const GUID* guid, PCWSTR, HWND, DWORD flags) {
  Lock lock(Bus().Mutex());
  Note(SimFormat("SetupDiGetClassDevsW 0x%lX", flags));
  // The paths are copied now, so cameras plugged or unplugged during an enumeration do not shift
  // its indexes. The caller owns the snapshot until it calls SetupDiDestroyDeviceInfoList.
  auto* snap = new SimBus::Snapshot;
  // An unknown class gives an empty set, not an error, and the enumeration then ends at its first
  // step.
  if (guid && IsEqualGUID(*guid, kInterfaceGuid)) {
    for (const auto& d : Bus().Plugged()) {
      if (d->Config().winUsb) snap->paths.push_back(d->WinUsbPath());
    }
  }
  return static_cast<HDEVINFO>(snap);
}

SimBus::Snapshot* SnapshotOf(HDEVINFO h) {
  // Screens out null and INVALID_HANDLE_VALUE; other values are used as pointers as they stand, so
  // a handle must not be used after it is destroyed.
  return h && h != INVALID_HANDLE_VALUE ? static_cast<SimBus::Snapshot*>(h) : nullptr;
}

BOOL WINAPI SimSetupDiEnumDeviceInfo(HDEVINFO h, DWORD index, PSP_DEVINFO_DATA data) {
  Note(SimFormat("SetupDiEnumDeviceInfo %lu", index));
  SimBus::Snapshot* snap = SnapshotOf(h);
  if (!snap) return Fail(ERROR_INVALID_HANDLE);
  if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  if (index >= snap->paths.size()) return Fail(ERROR_NO_MORE_ITEMS);
  data->DevInst = index + 1;
  // Reserved links the record back to its path. It is the index plus 1, so that a zeroed record,
  // which holds 0, can be told from the first device.
  data->Reserved = index + 1;
  return TRUE;
}

// Each device has one interface of the class: with a device given, only
// member 0 exists; without one, the members are every device's interface.
BOOL WINAPI SimSetupDiEnumDeviceInterfaces(HDEVINFO h, PSP_DEVINFO_DATA device, const GUID* guid,
                                           DWORD index, PSP_DEVICE_INTERFACE_DATA data) {
  Note(SimFormat("SetupDiEnumDeviceInterfaces %lu", index));
  SimBus::Snapshot* snap = SnapshotOf(h);
  if (!snap) return Fail(ERROR_INVALID_HANDLE);
  if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    return Fail(ERROR_INVALID_USER_BUFFER);
  }
  if (device && (device->cbSize != sizeof(SP_DEVINFO_DATA) || device->Reserved == 0 ||
                 device->Reserved > snap->paths.size())) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // Turns both ways of enumerating into one path index. A device with Reserved 2 gives path 1 for
  // index 0; a higher index gives paths.size(), which the next check reports as
  // ERROR_NO_MORE_ITEMS.
  const size_t path = device ? (index == 0 ? device->Reserved - 1 : snap->paths.size()) : index;
  if (!guid || !IsEqualGUID(*guid, kInterfaceGuid) || path >= snap->paths.size()) {
    return Fail(ERROR_NO_MORE_ITEMS);
  }
  data->InterfaceClassGuid = kInterfaceGuid;
  data->Flags = SPINT_ACTIVE;
  data->Reserved = path + 1;
  return TRUE;
}

BOOL WINAPI SimSetupDiGetDeviceInterfaceDetailW(HDEVINFO h, PSP_DEVICE_INTERFACE_DATA data,
                                                PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail,
                                                DWORD size, PDWORD required, PSP_DEVINFO_DATA) {
  Note(SimFormat("SetupDiGetDeviceInterfaceDetailW %lu", size));
  SimBus::Snapshot* snap = SnapshotOf(h);
  if (!snap) return Fail(ERROR_INVALID_HANDLE);
  if (!data || data->Reserved == 0 || data->Reserved > snap->paths.size()) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::wstring& path = snap->paths[data->Reserved - 1];
  // The size is the fixed part up to DevicePath plus the path and its terminator in bytes.
  const DWORD need = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                        (path.size() + 1) * sizeof(wchar_t));
  // Set before the buffer is checked, because callers first ask with no buffer and size 0, take
  // ERROR_INSUFFICIENT_BUFFER as the expected answer and allocate this many bytes.
  if (required) *required = need;
  if (!detail) return Fail(size ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER);
  // cbSize holds the size of the fixed structure, not of the whole buffer; the buffer's size comes
  // in the separate argument.
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
    return Fail(ERROR_INVALID_USER_BUFFER);
  }
  if (size < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
  memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
  return TRUE;
}

BOOL WINAPI SimSetupDiDestroyDeviceInfoList(HDEVINFO h) {
  Note("SetupDiDestroyDeviceInfoList");
  SimBus::Snapshot* snap = SnapshotOf(h);
  if (!snap) return Fail(ERROR_INVALID_HANDLE);
  delete snap;
  return TRUE;
}

BOOL WINAPI SimWinUsbInitialize(HANDLE h, PWINUSB_INTERFACE_HANDLE out) {
  Lock lock(Bus().Mutex());
  SimBus::DeviceHandle* dh = Bus().FindHandle(h);
  if (!dh || !out) return Fail(ERROR_INVALID_HANDLE);
  SimDevice& dev = *dh->device;
  // WinUSB works on handles opened with FILE_FLAG_OVERLAPPED, and a kernel-driver handle has no
  // WinUSB interface behind it.
  if (dh->kernel || !dh->overlapped) {
    Note("WinUsb_Initialize err=87");
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (dev.winUsbInitError) {
    Note(SimFormat("WinUsb_Initialize err=%lu", dev.winUsbInitError));
    return Fail(dev.winUsbInitError);
  }
  // The interface handle is a second event, distinct from the file handle, so passing one where
  // the other belongs fails the lookup.
  HANDLE token = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!token) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  Bus().winUsb.push_back({token, dh->device});
  ++dev.winUsbHandles;
  *out = token;
  Note("WinUsb_Initialize");
  return TRUE;
}

BOOL WINAPI SimWinUsbFree(WINUSB_INTERFACE_HANDLE h) {
  Lock lock(Bus().Mutex());
  auto& list = Bus().winUsb;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first != h) continue;
    // Releases the interface handle alone; the file handle it was made from stays open and needs
    // its own CloseHandle.
    --it->second->winUsbHandles;
    list.erase(it);
    CloseHandle(h);
    Note("WinUsb_Free");
    return TRUE;
  }
  Note("WinUsb_Free unknown");
  return Fail(ERROR_INVALID_HANDLE);
}

BOOL WINAPI SimWinUsbGetOverlappedResult(WINUSB_INTERFACE_HANDLE, LPOVERLAPPED ov, LPDWORD bytes,
                                         BOOL wait) {
  Note(SimFormat("WinUsb_GetOverlappedResult wait=%d", wait));
  return OverlappedResult(ov, bytes, wait);
}

// The device behind a WinUSB handle, or null after Fail.
SimDevice* WinUsbDevice(WINUSB_INTERFACE_HANDLE h) {
  SimDevice* dev = Bus().FindWinUsb(h);
  if (!dev) SetLastError(ERROR_INVALID_HANDLE);
  return dev;
}

BOOL WINAPI SimWinUsbAbortPipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe) {
  Lock lock(Bus().Mutex());
  SimDevice* dev = WinUsbDevice(h);
  if (!dev) return FALSE;
  Note(SimFormat("WinUsb_AbortPipe 0x%02X", pipe));
  dev->bulk.Abort(pipe);
  return TRUE;
}

BOOL WINAPI SimWinUsbResetPipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe) {
  Lock lock(Bus().Mutex());
  SimDevice* dev = WinUsbDevice(h);
  if (!dev) return FALSE;
  Note(SimFormat("WinUsb_ResetPipe 0x%02X", pipe));
  dev->bulk.Reset(pipe);
  return TRUE;
}

BOOL WINAPI SimWinUsbControlTransfer(WINUSB_INTERFACE_HANDLE h, WINUSB_SETUP_PACKET setup,
                                     PUCHAR buffer, ULONG length, PULONG transferred,
                                     LPOVERLAPPED ov) {
  Lock lock(Bus().Mutex());
  SimDevice* dev = WinUsbDevice(h);
  if (!dev) return FALSE;
  Note(SimFormat("WinUsb_ControlTransfer 0x%02X", setup.RequestType));
  const bool in = setup.RequestType == VENDOR_REQUEST_IN;
  // The length in the packet must equal the buffer length, and a data stage needs a buffer. The
  // firmware's handlers rely on this when they write through c.data after checking c.length.
  if ((!in && setup.RequestType != VENDOR_REQUEST_OUT) || setup.Length != length ||
      (length && !buffer)) {
    Note("reject setup packet");
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // An unplugged camera fails the call at once and leaves the OVERLAPPED untouched, so there is no
  // result to wait for.
  if (!dev->plugged) return Fail(ERROR_GEN_FAILURE);
  SimControl c;
  c.in = in;
  c.request = setup.Request;
  c.value = setup.Value;
  c.index = setup.Index;
  c.data = buffer;
  c.length = length;
  const DWORD err = dev->firmware.Control(c);
  return Complete(ov, err, c.transferred, transferred);
}

// Only overlapped reads are simulated.
BOOL WINAPI SimWinUsbReadPipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe, PUCHAR buffer, ULONG length,
                              PULONG, LPOVERLAPPED ov) {
  Lock lock(Bus().Mutex());
  SimDevice* dev = WinUsbDevice(h);
  if (!dev) return FALSE;
  Note(SimFormat("WinUsb_ReadPipe 0x%02X %lu", pipe, length));
  if (!ov) return Fail(ERROR_NOT_SUPPORTED);
  // The WinUSB handle is recorded as the owner of the read, which stays pending until the bulk
  // engine completes it or the pipe is aborted.
  return Queued(dev->bulk.StartRead(pipe, h, buffer, length, ov));
}

// Writes complete at once; the device keeps what each pipe was sent last.
BOOL WINAPI SimWinUsbWritePipe(WINUSB_INTERFACE_HANDLE h, UCHAR pipe, PUCHAR data, ULONG length,
                               PULONG written, LPOVERLAPPED ov) {
  Lock lock(Bus().Mutex());
  SimDevice* dev = WinUsbDevice(h);
  if (!dev) return FALSE;
  Note(SimFormat("WinUsb_WritePipe 0x%02X %lu", pipe, length));
  // Writes are simulated in the synchronous form, so an OVERLAPPED is refused rather than ignored.
  if (ov || (length && !data)) return Fail(ERROR_NOT_SUPPORTED);
  dev->pipeWrites[pipe].assign(data, data + length);
  if (written) *written = length;
  return TRUE;
}

BOOL WINAPI SimWinUsbSetPipePolicy(WINUSB_INTERFACE_HANDLE h, UCHAR pipe, ULONG type,
                                   ULONG length, PVOID value) {
  Lock lock(Bus().Mutex());
  SimDevice* dev = WinUsbDevice(h);
  if (!dev) return FALSE;
  // Reads just the first byte of the value, which is enough for a BOOLEAN policy; a missing value
  // or a length of 0 counts as 0.
  const unsigned v = length >= 1 && value ? *static_cast<UCHAR*>(value) : 0;
  const std::string text = SimFormat("0x%02X %lu %lu v=%u", pipe, type, length, v);
  dev->pipePolicies.push_back(text);
  // Raw I/O is the one policy that changes how the simulated pipe behaves. The others are recorded
  // in pipePolicies and have no further effect.
  if (type == PIPE_POLICY_RAW_IO) dev->bulk.SetRawIo(pipe, v != 0);
  Note("WinUsb_SetPipePolicy " + text);
  return TRUE;
}

BOOL WINAPI SimWinUsbGetDescriptor(WINUSB_INTERFACE_HANDLE h, UCHAR type, UCHAR index,
                                   USHORT language, PUCHAR buffer, ULONG length,
                                   PULONG transferred) {
  Lock lock(Bus().Mutex());
  SimDevice* dev = WinUsbDevice(h);
  if (!dev) return FALSE;
  Note(SimFormat("WinUsb_GetDescriptor %u %u %u %lu", type, index, language, length));
  if (dev->descriptorFails || !dev->plugged) return Fail(ERROR_GEN_FAILURE);
  if (type != DESCRIPTOR_TYPE_DEVICE || index != 0 || !buffer) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  uint8_t d[DEVICE_DESCRIPTOR_SIZE];
  dev->Descriptor(d);
  // A short buffer gets the start of the descriptor and the call succeeds: a length of 8 returns 8
  // bytes.
  const ULONG n = length < sizeof d ? length : sizeof d;
  memcpy(buffer, d, n);
  if (transferred) *transferred = n;
  return TRUE;
}

std::string HexBytes(const void* data, ULONG length) {
  std::string out;
  for (ULONG i = 0; i < length; ++i) {
    // Each byte brings its own leading space, so the text can follow a call's name directly and is
    // empty for a length of 0.
    out += SimFormat(" %02X", static_cast<const uint8_t*>(data)[i]);
  }
  return out;
}

// The adapter's ST4 port is the device firmware's: a guide report starts a
// pulse of direction and milliseconds, the state report reads it.
BOOLEAN WINAPI SimHidSetOutputReport(HANDLE h, PVOID data, ULONG length) {
  Lock lock(Bus().Mutex());
  SimBus::DeviceHandle* dh = Bus().FindHandle(h);
  if (!dh || !dh->device->Config().hid) return Fail(ERROR_INVALID_HANDLE);
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  Note("HidD_SetOutputReport" + HexBytes(data, length));
  // Checked after the journal entry, so a report that is made to fail still shows up with its
  // bytes.
  if (dh->device->hidReportError) return Fail(dh->device->hidReportError);
  const auto* r = static_cast<const uint8_t*>(data);
  // The report is four bytes: the report ID, the guide code and the duration. The four codes from
  // VENREQ_ST4_GUIDE on start a pulse; the stop code that the control request accepts is refused
  // here.
  if (length != 4 || r[0] != 0x03 || r[1] < VENREQ_ST4_GUIDE || r[1] > VENREQ_ST4_GUIDE + 3) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  SimFirmware& fw = dh->device->firmware;
  fw.st4Direction = r[1] - VENREQ_ST4_GUIDE;
  // The duration is in milliseconds, low byte first: E8 03 is 1000. It is not built from units of
  // 30 as in the control request.
  fw.st4Ms = r[2] | (r[3] << 8);
  fw.st4Running = true;
  return TRUE;
}

BOOLEAN WINAPI SimHidGetInputReport(HANDLE h, PVOID data, ULONG length) {
  Lock lock(Bus().Mutex());
  SimBus::DeviceHandle* dh = Bus().FindHandle(h);
  if (!dh || !dh->device->Config().hid) return Fail(ERROR_INVALID_HANDLE);
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  auto* r = static_cast<uint8_t*>(data);
  Note(SimFormat("HidD_GetInputReport %lu", length));
  if (dh->device->hidReportError) return Fail(dh->device->hidReportError);
  // The caller puts the report ID in the first byte before the call, and the state comes back in
  // the second.
  if (length != 2 || r[0] != 0x05) return Fail(ERROR_INVALID_PARAMETER);
  r[1] = dh->device->firmware.st4Running ? 1 : 0;
  return TRUE;
}

// Designated initialisers must follow the order in which UsbOsApi declares its members. A member
// left out would be a null pointer, so a new seam call needs an entry here.
const UsbOsApi simTable = {
    .CreateFileW = SimCreateFileW,
    .CloseHandle = SimCloseHandle,
    .DeviceIoControl = SimDeviceIoControl,
    .ReadFile = SimReadFile,
    .GetOverlappedResult = SimGetOverlappedResult,
    .CancelIoEx = SimCancelIoEx,
    .QueryDosDeviceW = SimQueryDosDeviceW,
    .SetupDiGetClassDevsW = SimSetupDiGetClassDevsW,
    .SetupDiEnumDeviceInfo = SimSetupDiEnumDeviceInfo,
    .SetupDiEnumDeviceInterfaces = SimSetupDiEnumDeviceInterfaces,
    .SetupDiGetDeviceInterfaceDetailW = SimSetupDiGetDeviceInterfaceDetailW,
    .SetupDiDestroyDeviceInfoList = SimSetupDiDestroyDeviceInfoList,
    .WinUsb_Initialize = SimWinUsbInitialize,
    .WinUsb_Free = SimWinUsbFree,
    .WinUsb_GetOverlappedResult = SimWinUsbGetOverlappedResult,
    .WinUsb_AbortPipe = SimWinUsbAbortPipe,
    .WinUsb_ResetPipe = SimWinUsbResetPipe,
    .WinUsb_ControlTransfer = SimWinUsbControlTransfer,
    .WinUsb_ReadPipe = SimWinUsbReadPipe,
    .WinUsb_WritePipe = SimWinUsbWritePipe,
    .WinUsb_SetPipePolicy = SimWinUsbSetPipePolicy,
    .WinUsb_GetDescriptor = SimWinUsbGetDescriptor,
    .HidD_SetOutputReport = SimHidSetOutputReport,
    .HidD_GetInputReport = SimHidGetInputReport,
};

}  // namespace

const UsbOsApi& SimOsTable() { return simTable; }

void UsbOsSetForTest(const UsbOsApi* table) {
  // Null puts the real system calls back. The table is kept by address and not copied, so one
  // passed in must live as long as it is in force.
  usbos_internal::tableInForce = table ? table : usbos_internal::SystemTable();
}
