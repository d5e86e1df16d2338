// A camera object over a fixed descriptor, completing the per-model slots
// the way a model does, for tests that need no device.
#pragma once
#include "core/BaseImpl.h"

namespace cameratest {

extern const ResolutionEntry kTestResolutions[4];
// Three preview and two still resolutions; two share the width 1280.
extern const ModelDescriptor kTestDescriptor;

class TestCamera final : public BaseImpl {
 public:
  // Takes the store over; null is allowed.
  explicit TestCamera(Implcfg* settings = nullptr, uint32_t previewIndex = 1,
                      const ModelDescriptor* descriptor = &kTestDescriptor);

  HRESULT STDMETHODCALLTYPE get_ExpoTimeRange(uint32_t* minimum, uint32_t* maximum,
                                              uint32_t* def) override;
  HRESULT STDMETHODCALLTYPE get_ExpoGainRange(uint16_t* minimum, uint16_t* maximum,
                                              uint16_t* def) override;
  HRESULT STDMETHODCALLTYPE get_DefaultColorMatrix(double* matrix) override;
  HRESULT STDMETHODCALLTYPE get_DefaultWBGain(int32_t* gains) override;

  void STDMETHODCALLTYPE Destroy() override { delete this; }
  void STDMETHODCALLTYPE ConvertRawFrame(void*, int32_t, int32_t, uint8_t) override {}
  void STDMETHODCALLTYPE ProcessRawFrame(void*, uint8_t, void*, void*, const RECT*, uint8_t,
                                         bool) override {}
  int32_t STDMETHODCALLTYPE StartCamera(uint32_t index) override {
    return static_cast<int32_t>(index) + 100;
  }
  void STDMETHODCALLTYPE StopCamera() override {}
  void STDMETHODCALLTYPE SwitchStillSize(uint32_t, bool) override {}
  void STDMETHODCALLTYPE GrabStillFrame(StillGrabResult* result, void*, void*, uint32_t, HANDLE,
                                        int32_t, int32_t, int32_t, int32_t,
                                        uint32_t index) override {
    if (result) result->result = static_cast<int32_t>(index);
  }

  // Incremented by every destruction.
  static int destroyed;

 private:
  ~TestCamera() { ++destroyed; }
};

}  // namespace cameratest
