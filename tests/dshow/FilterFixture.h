// A filter over one simulated camera of the filter tests' model, and the
// camera interfaces of the filter and its pins by QueryInterface.
#pragma once
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <vector>

#include "core/ProcessFlags.h"
#include "dshow/Camera.h"
#include "dshow/CameraPins.h"
#include "tests/device/SimFixture.h"
#include "tests/dshow/FilterCamera.h"
#include "tests/support/TestModels.h"

namespace dshowtest {

using Microsoft::WRL::ComPtr;

class FilterFixture : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    NextProfile = CameraProfile{};
    HostCompatMode = 0;
  }
  void TearDown() override {
    if (filter_) filter_->Release();
    HostCompatMode = 0;
    CoUninitialize();
    SimTest::TearDown();
  }
  void PlugCameras(int n) {
    for (int i = 0; i < n; ++i) {
      SimDeviceConfig c;
      c.pid = model_.pid;
      c.winUsb = false;
      c.kernel = true;
      c.kernelIndex = static_cast<uint32_t>(i);
      Plug(c);
    }
  }
  // Plugs a camera (unless one is) and opens a filter on camera index,
  // holding one reference.
  CCamera* Open(bool rgb = false, uintptr_t index = 0) {
    if (!plugged_) PlugCameras(static_cast<int>(index) + 1);
    plugged_ = true;
    HRESULT hr = E_FAIL;
    filter_ = rgb ? CCamrgb::Create(index, &hr) : CCamera::Create(index, &hr);
    EXPECT_EQ(hr, S_OK);
    if (filter_) filter_->AddRef();
    return filter_;
  }
  FilterCamera& Cam() { return *LastCamera; }
  CCameraPin* Preview() { return filter_->PreviewPin(); }
  CCameraPin* Still() { return filter_->StillPin(); }
  // The filter, then each pin: the objects that answer alike.
  std::vector<IUnknown*> Objects() {
    std::vector<IUnknown*> out = {static_cast<IQuillon*>(filter_)};
    if (Preview()) out.push_back(static_cast<IQuillon*>(Preview()));
    if (Still()) out.push_back(static_cast<IQuillon*>(Still()));
    return out;
  }

  CCamera* filter_ = nullptr;
  bool plugged_ = false;
  const testsupport::TestModel model_ =
      testsupport::RegisterTestModel(CAP_CMOS, FilterCameraFactory);
};

// An interface of an object by QueryInterface; null when it has none.
template <class I>
ComPtr<I> Query(IUnknown* object, REFIID iid) {
  ComPtr<I> out;
  object->QueryInterface(iid, reinterpret_cast<void**>(out.GetAddressOf()));
  return out;
}

}  // namespace dshowtest
