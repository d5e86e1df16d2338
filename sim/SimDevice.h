// One simulated camera: its identity, the paths it appears on, its open
// state, the kernel driver's I/O control side and its firmware.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/SimBulk.h"
#include "sim/SimFirmware.h"
#include "sim/SimJournal.h"

struct SimDeviceConfig {
  uint16_t vid = 0x1618;
  uint16_t pid = 0x0A1B;
  uint16_t revision = 0x0100;
  std::wstring serial = L"SIM0001";
  bool winUsb = true;       // a WinUSB device interface
  bool upperCase = false;   // its path in the upper-case form
  // What its interface path ends in after the last '#'; empty: the camera
  // class identifier.
  std::wstring interfaceSuffix;
  // A HID guide adapter: opened shared for reading, driven by HID reports
  // on its ST4 port.
  bool hid = false;
  bool kernel = false;      // a kernel-driver device name
  uint32_t kernelIndex = 0;
};

class SimDevice {
 public:
  SimDevice(const SimDeviceConfig& config, SimJournal& journal);
  // The bulk IN pipe frames stream on unless configured otherwise, and the
  // pipe a kernel-driver pipe index names.
  static constexpr uint8_t BULK_PIPE = 0x81;
  static uint8_t KernelPipe(uint32_t index) { return static_cast<uint8_t>(0x80 | (index + 1)); }

  const SimDeviceConfig& Config() const { return config_; }
  // Device ids as enumeration hands them to the transport, and the paths
  // the transport opens for them; empty when the device is not on a path.
  std::wstring WinUsbId() const;
  std::wstring WinUsbPath() const;
  std::wstring KernelId() const;
  std::wstring KernelPath() const;

  void Descriptor(uint8_t out[18]) const;
  // The kernel driver's I/O control codes; 0 or the Win32 error.
  DWORD Ioctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
              DWORD* returned);

  SimFirmware firmware;
  // Set from the engine thread too (an unplug fault).
  std::atomic<bool> plugged{true};
  std::atomic<uint8_t> linkLost{0};
  SimBulk bulk;

  // Faults of the device itself.
  DWORD createFileError = 0;
  DWORD winUsbInitError = 0;
  bool descriptorFails = false;
  // IOCTL_QUILLON_GET_INTERFACE answer; set to 1 by the interface set-up.
  int32_t interfaceState = 1;
  DWORD hidReportError = 0;  // every HID report fails with it
  uint32_t failIoctl = 0;  // this I/O control code fails with ERROR_GEN_FAILURE

  // State the seam keeps.
  int openHandles = 0;
  int winUsbHandles = 0;
  std::vector<std::string> pipePolicies;
  // The bytes each OUT pipe was written last, by pipe address.
  std::map<uint8_t, std::vector<uint8_t>> pipeWrites;

 private:
  DWORD VendorRequest(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
  SimDeviceConfig config_;
  SimJournal& journal_;
};
