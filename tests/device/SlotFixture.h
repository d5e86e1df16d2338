// A model class of any transport family, open on a simulated camera, for
// tests of the slots and shared bodies.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "tests/device/SimFixture.h"

template <class Family>
class SimModel : public Family {
 public:
  SimModel(const std::wstring& id, const ModelDescriptor* d, uint8_t blockMode = 0)
      : Family(&resIndex, 0x3C000, 1, d, nullptr, id.c_str(), 4, blockMode) {}
  uint8_t resIndex = 0;
};

class SlotTest : public SimTest {
 protected:
  // Opened with a non-zero session word, so every scramble is exercised;
  // the journal starts empty.
  template <class Family = CUsb>
  std::unique_ptr<SimModel<Family>> Open(const ModelDescriptor* d = nullptr, uint16_t revision = 0x0100,
                                         uint8_t blockMode = 0) {
    SimDeviceConfig c;
    c.revision = revision;
    dev_ = &Plug(c);
    auto usb = std::make_unique<SimModel<Family>>(dev_->WinUsbId(), d, blockMode);
    usb->sessionWord = 0x5A17;
    usb->hrUsb = usb->bOpenUSB(false, false);
    EXPECT_EQ(usb->hrUsb, S_OK);
    Journal().Clear();
    return usb;
  }
  SimFirmware& Fw() { return dev_->firmware; }
  // What the firmware made of the requests, without the request lines.
  std::vector<std::string> Decoded() const {
    std::vector<std::string> out;
    for (const std::string& s : Sequence(SimBus::Get().Journal())) {
      if (s.rfind("VenReq", 0) != 0) out.push_back(s);
    }
    return out;
  }
  // The requests as they went out.
  std::vector<std::string> Requests() const { return SimBus::Get().Journal().Lines("VenReq"); }

  SimDevice* dev_ = nullptr;
};

// A descriptor with these flags and one 1024 x 768 resolution.
inline ModelDescriptor DescriptorWith(ModelFlags flags) {
  ModelDescriptor d = {};
  d.name = L"SIM";
  d.flags = flags;
  d.previewCount = 1;
  d.resolutions[0] = {1024, 768};
  return d;
}
