// Cameras of the first model on simulated devices that stream, for tests of
// the camera object's operations on a running stream: opened, started with
// an event callback that keeps the codes (so the fill thread processes the
// frames), and their images pulled from the ready queue.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/BaseImpl.h"
#include "device/models/CArvo02300Rezpix.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"
#include "sim/SimSony.h"
#include "tests/device/SimFixture.h"

namespace cameratest {

inline bool WaitFor(const std::function<bool()>& done, DWORD ms = 10000) {
  for (DWORD waited = 0; waited < ms; waited += 5) {
    if (done()) return true;
    Sleep(5);
  }
  return done();
}

// The codes an event callback received, in order.
class EventLog {
 public:
  static void __stdcall Receive(uint32_t code, uint32_t context) {
    EventLog* log = reinterpret_cast<EventLog*>(static_cast<uintptr_t>(context));
    std::lock_guard<std::mutex> lock(log->mutex_);
    log->codes_.push_back(code);
  }
  int Count(uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(codes_.begin(), codes_.end(), code));
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    codes_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<uint32_t> codes_;
};

class StreamingCamera : public SimTest {
 protected:
  struct Device {
    SimDevice* dev = nullptr;
    std::unique_ptr<SimSony> sony;
    ModelDescriptor descriptor = {};
    BaseImpl* camera = nullptr;
    EventLog events;
  };

  void TearDown() override {
    for (auto& d : devices_)
      if (d->camera) d->camera->close();
    devices_.clear();
    SimTest::TearDown();
  }
  // A 1920 x 1200 camera with an 8-bit and a 12-bit format, on a device of
  // its own.
  BaseImpl& Open(const std::wstring& options = L"eeprom=0") {
    auto d = std::make_unique<Device>();
    SimDeviceConfig c;
    c.pid = 0x3723;
    c.serial = L"STREAM" + std::to_wstring(devices_.size());
    d->dev = &Plug(c);
    d->sony = std::make_unique<SimSony>(*d->dev, SimSonyModel::Arvo02300);
    d->descriptor.name = L"VARDENT_CAMERA";
    d->descriptor.flags = CAP_RAW8 | CAP_FRAMEBUFFER | CAP_DEPTH12 | CAP_USB3 | CAP_CMOS;
    d->descriptor.previewCount = 2;
    d->descriptor.stillCount = 2;
    d->descriptor.resolutions[0] = {1920, 1200};
    d->descriptor.resolutions[1] = {960, 600};
    d->camera = CreateArvo02300Rezpix(d->dev->WinUsbId().c_str(),
                                      new Implcfg(L"VARDENT_CAMERA", options.c_str()),
                                      &d->descriptor);
    EXPECT_NE(d->camera, nullptr);
    d->dev->bulk.Configure({1920, 1200, 1, 4});
    d->dev->bulk.SetStreaming(true);
    devices_.push_back(std::move(d));
    return *devices_.back()->camera;
  }
  Device& Of(const BaseImpl& camera) {
    for (auto& d : devices_)
      if (d->camera == &camera) return *d;
    throw std::logic_error("not opened here");
  }
  EventLog& Events(const BaseImpl& camera) { return Of(camera).events; }
  // Started with the event callback and nothing else, as a host that
  // pulls its frames.
  HRESULT Start(BaseImpl& camera) {
    return camera.start(nullptr, nullptr, nullptr, nullptr, nullptr, 0, EventLog::Receive,
                        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&Events(camera))),
                        nullptr, 0, FALSE);
  }
  // One processed image pulled from the ready queue, as an SDK caller
  // pulls after EVENT_IMAGE; waits at most 10 s for one.
  bool PullFrame(BaseImpl& camera) {
    std::vector<uint8_t> image(size_t(1920 * 3) * 1200);
    FrameInfo info = {};
    const DWORD begin = GetTickCount();
    while (camera.PullPreviewFrame(image.data(), 24, 0, &info) != S_OK) {
      if (GetTickCount() - begin > 10000) return false;
      Sleep(2);
    }
    return true;
  }
  // Frames pulled until done, at most limit of them.
  bool PullUntil(BaseImpl& camera, const std::function<bool()>& done, int limit = 20) {
    for (int i = 0; i < limit && !done(); ++i)
      if (!PullFrame(camera)) return false;
    return done();
  }

  std::vector<std::unique_ptr<Device>> devices_;
};

}  // namespace cameratest
