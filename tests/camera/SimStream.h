// A camera object of the first model over a simulated camera streaming
// full-size frames; tests start, stop and close it themselves.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/ImageBuffer.h"
#include "core/ModelRegistry.h"
#include "pipeline/PlCodes.h"
#include "device/QuillonImpl.h"
#include "device/models/CArvo02300Rezpix.h"
#include "pipeline/control/Implcfg.h"
#include "sim/SimSony.h"
#include "tests/device/SimFixture.h"

// True once done() holds, polled every 5 ms for at most ms.
inline bool WaitUntil(const std::function<bool()>& done, DWORD ms = 10000) {
  for (DWORD waited = 0; waited < ms; waited += 5) {
    if (done()) return true;
    Sleep(5);
  }
  return done();
}

// The test camera: an Arvo02300's flags plus extraFlags, with its two
// preview and still sizes.
inline ModelDescriptor ArvoTestDescriptor(ModelFlags extraFlags) {
  ModelDescriptor d = {};
  d.name = L"VARDENT_CAMERA";
  d.flags = 0x81002041 | extraFlags;
  d.previewCount = 2;
  d.stillCount = 2;
  d.resolutions[0] = {1920, 1200};
  d.resolutions[1] = {960, 600};
  return d;
}

class Stream : public SimTest {
 protected:
  void TearDown() override {
    ResetBus();
    SimTest::TearDown();
  }
  // A simulated camera of the first model on the bus, with its sensor.
  void PlugFirstModel() {
    SimDeviceConfig c;
    c.pid = 0x3723;
    dev_ = &Plug(c);
    sony_ = std::make_unique<SimSony>(*dev_, SimSonyModel::Arvo02300);
  }
  // extraFlags are added to the model's capability flags; factory builds
  // the camera (a model of the first kind).
  BaseImpl& Open(ModelFlags extraFlags = 0, uint32_t maxSpeed = 0,
                 const wchar_t* options = L"eeprom=0",
                 ModelFactory factory = CreateArvo02300Rezpix) {
    PlugFirstModel();
    return Reopen(extraFlags, maxSpeed, options, factory);
  }
  // A new camera object on the simulated camera Open plugged in.
  BaseImpl& Reopen(ModelFlags extraFlags, uint32_t maxSpeed, const wchar_t* options,
                   ModelFactory factory = CreateArvo02300Rezpix) {
    descriptor_ = ArvoTestDescriptor(extraFlags);
    descriptor_.maxSpeed = maxSpeed;
    camera_ = factory(dev_->WinUsbId().c_str(), new Implcfg(L"VARDENT_CAMERA", options),
                      &descriptor_);
    EXPECT_NE(camera_, nullptr);
    dev_->bulk.Configure({1920, 1200, 1, 4});
    dev_->bulk.SetStreaming(true);
    return *camera_;
  }
  HRESULT StartPlain() {
    return camera_->start(nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
                          FALSE);
  }
  // Closes the camera and empties the bus, so a test can open another. The
  // personality goes first: it must not outlive the device the bus frees.
  void ResetBus() {
    if (camera_) camera_->close();
    camera_ = nullptr;
    sony_.reset();
    Bus().Reset();
  }
  size_t ImageBytes() const { return DibStride(1920, 3, 8) * 1200; }

  ModelDescriptor descriptor_ = {};
  SimDevice* dev_ = nullptr;
  std::unique_ptr<SimSony> sony_;
  BaseImpl* camera_ = nullptr;
};

