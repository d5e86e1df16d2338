/*
 * Finds a HID guide adapter by its USB ids, opens it and exchanges small fixed reports with it.
 * Open is the only way to get an object, and it returns one only once both the device handle and
 * the HID library are ready, which lets Guide and Running use them without checks. The object owns
 * the handle and closes it when destroyed.
 */
#include "core/HidSt4Adapter.h"

#include <new>

#include "core/DeviceList.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "device/UsbOsApi.h"
#include "device/UsbProtocol.h"

namespace {

bool IsAdapterPath(const wchar_t* path) {
  uint16_t vid = 0, pid = 0;
  return CUsb::ParseUsbPath(path, &vid, &pid) && vid == HID_ST4_VID && pid == HID_ST4_PID;
}

}  // namespace

HidSt4Adapter::HidSt4Adapter(std::wstring path, HANDLE file)
    : path_(std::move(path)), file_(file) {}

HidSt4Adapter::~HidSt4Adapter() {
  if (file_ != INVALID_HANDLE_VALUE) UsbOs().CloseHandle(file_);
}

std::unique_ptr<HidSt4Adapter> HidSt4Adapter::Open() {
  std::wstring path;
  VisitCameraInterfacePaths([&](const wchar_t* p) {
    if (!IsAdapterPath(p)) return false;
    path = p;
    return true;
  });
  if (path.empty()) return nullptr;
  // Sharing is read only, so while the adapter is held another open that asks for write access is
  // refused.
  HANDLE file = UsbOs().CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (LogErrorOn()) {
      LogMessage("%s: open, %u", "HidSt4Adapter", static_cast<unsigned>(GetLastError()));
    }
    return nullptr;
  }
  // The adapter owns the handle from here, so every way out closes it.
  std::unique_ptr<HidSt4Adapter> adapter(new (std::nothrow) HidSt4Adapter(std::move(path), file));
  // With no object there is no destructor to close the handle, so it is closed by hand.
  if (!adapter) {
    UsbOs().CloseHandle(file);
    return nullptr;
  }
  // A failure from here on needs no cleanup: returning destroys the adapter, which closes the
  // handle.
  const HRESULT hr = UsbOsLoadHid();
  if (FAILED(hr)) {
    if (LogErrorOn()) LogMessage("%s: hid.dll, 0x%08x", "HidSt4Adapter", static_cast<unsigned>(hr));
    return nullptr;
  }
  return adapter;
}

bool HidSt4Adapter::Guide(int direction, unsigned ms) {
  if (direction < 0 || direction > 3) return false;
  // The time travels low byte first: 300 ms is 0x012C and goes out as 0x2C, 0x01, while 70000 is
  // cut to 65535 and goes out as 0xFF, 0xFF.
  const unsigned held = ms > 0xFFFF ? 0xFFFF : ms;
  St4GuideReport report = {HID_ST4_GUIDE_REPORT, static_cast<uint8_t>(VENREQ_ST4_GUIDE + direction),
                           static_cast<uint8_t>(held & 0xFF), static_cast<uint8_t>(held >> 8)};
  return UsbOs().HidD_SetOutputReport(file_, &report, sizeof report) != FALSE;
}

bool HidSt4Adapter::Running() {
  // HidD_GetInputReport reads the wanted report id from the first byte, so it has to be filled in
  // before the call.
  St4StateReport report = {HID_ST4_STATE_REPORT, 0};
  if (!UsbOs().HidD_GetInputReport(file_, &report, sizeof report)) return false;
  return report.running != 0;
}
