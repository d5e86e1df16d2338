/*
 * Keeps the process-wide table of device-related system calls and hands out the one in force.
 * Kernel32 and SetupAPI entries are bound in the table's initialiser, while the WinUSB and HID
 * entries stay null until a load function resolves them from their DLLs. A load must therefore
 * succeed before those entries are called. Each DLL has its own one-time guard and stored result,
 * so later callers get the first outcome again. If another table is in force, the load functions
 * load nothing and only check that its entries are present.
 */
#include "device/UsbOsApi.h"

#include "device/UsbOsTable.h"

namespace {

// WinUSB entries are filled by UsbOsLoadWinUsb.
UsbOsApi systemTable = {
    .CreateFileW = ::CreateFileW,
    .CloseHandle = ::CloseHandle,
    .DeviceIoControl = ::DeviceIoControl,
    .ReadFile = ::ReadFile,
    .GetOverlappedResult = ::GetOverlappedResult,
    .CancelIoEx = ::CancelIoEx,
    .QueryDosDeviceW = ::QueryDosDeviceW,
    .SetupDiGetClassDevsW = ::SetupDiGetClassDevsW,
    .SetupDiEnumDeviceInfo = ::SetupDiEnumDeviceInfo,
    .SetupDiEnumDeviceInterfaces = ::SetupDiEnumDeviceInterfaces,
    .SetupDiGetDeviceInterfaceDetailW = ::SetupDiGetDeviceInterfaceDetailW,
    .SetupDiDestroyDeviceInfoList = ::SetupDiDestroyDeviceInfoList,
};

INIT_ONCE winUsbOnce = INIT_ONCE_STATIC_INIT;
HRESULT winUsbResult = E_FAIL;

// Fn is deduced from the table field, so the address takes the signature declared there and
// nothing checks it against the export. A missing export leaves out null.
template <typename Fn>
bool Resolve(HMODULE lib, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
  return out != nullptr;
}

// A library loaded for the rest of the process, or null with the reason.
HMODULE LoadKept(const wchar_t* name, HRESULT* result) {
  HMODULE lib = LoadLibraryW(name);
  if (!lib) {
    // HRESULT_FROM_WIN32(0) is S_OK, so a zero error code is replaced; otherwise a failed load
    // would read as success.
    const DWORD err = GetLastError();
    *result = HRESULT_FROM_WIN32(err ? err : ERROR_MOD_NOT_FOUND);
  }
  return lib;
}

// Returns TRUE on failure too: that completes the one-time guard, so a failed load is remembered
// in winUsbResult and not tried again.
BOOL CALLBACK LoadWinUsbOnce(PINIT_ONCE, PVOID, PVOID*) {
  HMODULE lib = LoadKept(L"WinUsb.dll", &winUsbResult);
  if (!lib) return TRUE;
  // Entries are gathered in a local table first, so one missing export leaves all the WinUSB
  // entries of systemTable null rather than some of them set.
  UsbOsApi t{};
  bool ok = Resolve(lib, "WinUsb_Initialize", t.WinUsb_Initialize);
  // Resolve stands left of && so that it runs even after an earlier lookup failed.
  ok = Resolve(lib, "WinUsb_Free", t.WinUsb_Free) && ok;
  ok = Resolve(lib, "WinUsb_GetOverlappedResult", t.WinUsb_GetOverlappedResult) && ok;
  ok = Resolve(lib, "WinUsb_AbortPipe", t.WinUsb_AbortPipe) && ok;
  ok = Resolve(lib, "WinUsb_ResetPipe", t.WinUsb_ResetPipe) && ok;
  ok = Resolve(lib, "WinUsb_ControlTransfer", t.WinUsb_ControlTransfer) && ok;
  ok = Resolve(lib, "WinUsb_ReadPipe", t.WinUsb_ReadPipe) && ok;
  ok = Resolve(lib, "WinUsb_WritePipe", t.WinUsb_WritePipe) && ok;
  ok = Resolve(lib, "WinUsb_SetPipePolicy", t.WinUsb_SetPipePolicy) && ok;
  ok = Resolve(lib, "WinUsb_GetDescriptor", t.WinUsb_GetDescriptor) && ok;
  if (!ok) {
    winUsbResult = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return TRUE;
  }
  // Only the WinUSB entries change; the others are being read meanwhile.
  systemTable.WinUsb_Initialize = t.WinUsb_Initialize;
  systemTable.WinUsb_Free = t.WinUsb_Free;
  systemTable.WinUsb_GetOverlappedResult = t.WinUsb_GetOverlappedResult;
  systemTable.WinUsb_AbortPipe = t.WinUsb_AbortPipe;
  systemTable.WinUsb_ResetPipe = t.WinUsb_ResetPipe;
  systemTable.WinUsb_ControlTransfer = t.WinUsb_ControlTransfer;
  systemTable.WinUsb_ReadPipe = t.WinUsb_ReadPipe;
  systemTable.WinUsb_WritePipe = t.WinUsb_WritePipe;
  systemTable.WinUsb_SetPipePolicy = t.WinUsb_SetPipePolicy;
  systemTable.WinUsb_GetDescriptor = t.WinUsb_GetDescriptor;
  winUsbResult = S_OK;
  return TRUE;
}

INIT_ONCE hidOnce = INIT_ONCE_STATIC_INIT;
HRESULT hidResult = E_FAIL;

// Works like LoadWinUsbOnce, but with a separate guard and result, so a missing hid.dll does not
// affect WinUSB.
BOOL CALLBACK LoadHidOnce(PINIT_ONCE, PVOID, PVOID*) {
  HMODULE lib = LoadKept(L"hid.dll", &hidResult);
  if (!lib) return TRUE;
  UsbOsApi t{};
  bool ok = Resolve(lib, "HidD_SetOutputReport", t.HidD_SetOutputReport);
  ok = Resolve(lib, "HidD_GetInputReport", t.HidD_GetInputReport) && ok;
  if (!ok) {
    hidResult = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return TRUE;
  }
  systemTable.HidD_SetOutputReport = t.HidD_SetOutputReport;
  systemTable.HidD_GetInputReport = t.HidD_GetInputReport;
  hidResult = S_OK;
  return TRUE;
}

}  // namespace

namespace usbos_internal {
const UsbOsApi* tableInForce = &systemTable;
const UsbOsApi* SystemTable() { return &systemTable; }
}  // namespace usbos_internal

bool UsbOsApi::HasWinUsb() const {
  return WinUsb_Initialize && WinUsb_Free && WinUsb_GetOverlappedResult && WinUsb_AbortPipe &&
         WinUsb_ResetPipe && WinUsb_ControlTransfer && WinUsb_ReadPipe && WinUsb_WritePipe &&
         WinUsb_SetPipePolicy && WinUsb_GetDescriptor;
}

const UsbOsApi& UsbOs() { return *usbos_internal::tableInForce; }

HRESULT UsbOsLoadWinUsb() {
  const UsbOsApi& t = UsbOs();
  // The one-time loader writes only to systemTable, so running it could not fill any other table.
  if (&t == &systemTable) {
    // Threads arriving during the first load wait here until it ends, so winUsbResult is final
    // when read.
    InitOnceExecuteOnce(&winUsbOnce, LoadWinUsbOnce, nullptr, nullptr);
    return winUsbResult;
  }
  return t.HasWinUsb() ? S_OK : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}

HRESULT UsbOsLoadHid() {
  const UsbOsApi& t = UsbOs();
  if (&t == &systemTable) {
    InitOnceExecuteOnce(&hidOnce, LoadHidOnce, nullptr, nullptr);
    return hidResult;
  }
  return t.HidD_SetOutputReport && t.HidD_GetInputReport ? S_OK
                                                         : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}
