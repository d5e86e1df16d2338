// Every system call that crosses the device boundary, as one process-wide
// table. The module fills it from the system; nothing else goes through it
// (events, waits, threads, heap, files and the registry are called directly).
#pragma once
#include <windows.h>

#include <setupapi.h>
#include <winusb.h>

struct UsbOsApi {
  // kernel32, for device handles only.
  HANDLE(WINAPI* CreateFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) = nullptr;
  BOOL(WINAPI* CloseHandle)(HANDLE) = nullptr;
  BOOL(WINAPI* DeviceIoControl)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD,
                                LPOVERLAPPED) = nullptr;
  BOOL(WINAPI* ReadFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;
  BOOL(WINAPI* GetOverlappedResult)(HANDLE, LPOVERLAPPED, LPDWORD, BOOL) = nullptr;
  BOOL(WINAPI* CancelIoEx)(HANDLE, LPOVERLAPPED) = nullptr;
  DWORD(WINAPI* QueryDosDeviceW)(LPCWSTR, LPWSTR, DWORD) = nullptr;

  // setupapi, device-interface enumeration.
  HDEVINFO(WINAPI* SetupDiGetClassDevsW)(const GUID*, PCWSTR, HWND, DWORD) = nullptr;
  BOOL(WINAPI* SetupDiEnumDeviceInfo)(HDEVINFO, DWORD, PSP_DEVINFO_DATA) = nullptr;
  BOOL(WINAPI* SetupDiEnumDeviceInterfaces)(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD,
                                            PSP_DEVICE_INTERFACE_DATA) = nullptr;
  BOOL(WINAPI* SetupDiGetDeviceInterfaceDetailW)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
                                                 PSP_DEVICE_INTERFACE_DETAIL_DATA_W, DWORD,
                                                 PDWORD, PSP_DEVINFO_DATA) = nullptr;
  BOOL(WINAPI* SetupDiDestroyDeviceInfoList)(HDEVINFO) = nullptr;

  // WinUsb.dll, loaded at the first WinUSB open (UsbOsLoadWinUsb).
  BOOL(WINAPI* WinUsb_Initialize)(HANDLE, PWINUSB_INTERFACE_HANDLE) = nullptr;
  BOOL(WINAPI* WinUsb_Free)(WINUSB_INTERFACE_HANDLE) = nullptr;
  BOOL(WINAPI* WinUsb_GetOverlappedResult)(WINUSB_INTERFACE_HANDLE, LPOVERLAPPED, LPDWORD, BOOL) = nullptr;
  BOOL(WINAPI* WinUsb_AbortPipe)(WINUSB_INTERFACE_HANDLE, UCHAR) = nullptr;
  BOOL(WINAPI* WinUsb_ResetPipe)(WINUSB_INTERFACE_HANDLE, UCHAR) = nullptr;
  BOOL(WINAPI* WinUsb_ControlTransfer)(WINUSB_INTERFACE_HANDLE, WINUSB_SETUP_PACKET, PUCHAR, ULONG,
                                       PULONG, LPOVERLAPPED) = nullptr;
  BOOL(WINAPI* WinUsb_ReadPipe)(WINUSB_INTERFACE_HANDLE, UCHAR, PUCHAR, ULONG, PULONG,
                                LPOVERLAPPED) = nullptr;
  BOOL(WINAPI* WinUsb_WritePipe)(WINUSB_INTERFACE_HANDLE, UCHAR, PUCHAR, ULONG, PULONG,
                                 LPOVERLAPPED) = nullptr;
  BOOL(WINAPI* WinUsb_SetPipePolicy)(WINUSB_INTERFACE_HANDLE, UCHAR, ULONG, ULONG, PVOID) = nullptr;
  BOOL(WINAPI* WinUsb_GetDescriptor)(WINUSB_INTERFACE_HANDLE, UCHAR, UCHAR, USHORT, PUCHAR, ULONG,
                                     PULONG) = nullptr;

  // hid.dll, loaded when the guide adapter opens (UsbOsLoadHid).
  BOOLEAN(WINAPI* HidD_SetOutputReport)(HANDLE, PVOID, ULONG) = nullptr;
  BOOLEAN(WINAPI* HidD_GetInputReport)(HANDLE, PVOID, ULONG) = nullptr;

  // True when every WinUSB entry point is present.
  bool HasWinUsb() const;
};

// The table in force.
const UsbOsApi& UsbOs();

// Loads WinUsb.dll once per process (it stays loaded) and makes sure the
// table in force has every WinUSB entry point. S_OK, or the HRESULT of the
// missing library or entry point; safe when cameras open at once.
HRESULT UsbOsLoadWinUsb();
// The same for hid.dll's two report calls.
HRESULT UsbOsLoadHid();
