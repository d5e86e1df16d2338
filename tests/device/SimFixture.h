// Test programs of the device layer run the transport against simulated
// cameras installed under the device seam.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/CUsb.h"
#include "sim/SimBus.h"

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimInstall();
    SimBus::Get().Reset();
  }
  void TearDown() override {
    SimBus::Get().Reset();
    UsbOsSetForTest(nullptr);
  }
  SimBus& Bus() { return SimBus::Get(); }
  SimJournal& Journal() { return SimBus::Get().Journal(); }
  SimDevice& Plug(const SimDeviceConfig& c) { return SimBus::Get().Plug(c); }
};

// The transport alone, as a model class would build it.
class TestUsb : public CUsb {
 public:
  explicit TestUsb(const std::wstring& id, const ModelDescriptor* d = nullptr, uint8_t endpoint = 1,
                   uint32_t reads = 4, uint32_t blockSize = 0x3C000)
      : CUsb(&resIndex, blockSize, endpoint, d, nullptr, id.c_str(), reads, 0) {}
  // As the model's open does: the caller keeps the outcome.
  HRESULT Open(bool sysInit = true, bool setInterface = false) {
    hrUsb = bOpenUSB(sysInit, setInterface);
    return hrUsb;
  }
  // Nothing of an open is left: no handle, event or buffer.
  bool Released() const {
    if (DeviceHandle() != INVALID_HANDLE_VALUE || WinUsbHandle() || EventPipeEvent()) return false;
    for (uint32_t i = 0; i < USB_MAX_READS; ++i) {
      if (Buffer(i) || Event(i)) return false;
    }
    return true;
  }
  uint8_t resIndex = 0;
};

// The journal without the transport lines of each vendor request, which
// the "VenReq" lines stand for, and without the waits for results.
inline std::vector<std::string> Sequence(const SimJournal& j) {
  std::vector<std::string> out;
  for (const SimEntry& e : j.Entries()) {
    if (e.text.rfind("WinUsb_ControlTransfer", 0) == 0) continue;
    if (e.text.rfind("DeviceIoControl 0x222059", 0) == 0) continue;
    if (e.text.rfind("GetOverlappedResult wait=1", 0) == 0) continue;
    out.push_back(e.text);
  }
  return out;
}

inline std::string Hex4(unsigned v) { return SimFormat("0x%04X", v); }
