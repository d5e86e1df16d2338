// A camera object for the pages: exposure state a test sets and reads, and
// a record of the setters the page called. What it does not override
// answers as the camera object does today.
#pragma once
#include <utility>
#include <vector>

#include "core/BaseImpl.h"

namespace pagetest {

struct ExposureState {
  uint32_t timeMin = 244, timeMax = 2000000, timeDef = 33333;
  uint16_t gainMin = 100, gainMax = 5000, gainDef = 100;
  int32_t autoExpo = 0;
  uint16_t target = 120;
  uint32_t time = 33333;
  uint32_t realTime = 33333;
  uint16_t gain = 200;
  bool rangesFail = false;   // the ranges answer E_NOTIMPL
  bool gettersFail = false;  // the state getters answer E_NOTIMPL
};

struct SizeState {
  std::vector<std::pair<int32_t, int32_t>> sizes = {{2592, 1944}, {1280, 960}, {640, 480}};
  uint32_t previewIndex = 0;
  uint32_t stillIndex = 0;
  uint32_t stillCount = 2;
};

class PageCamera final : public BaseImpl {
 public:
  PageCamera();

  ExposureState state;
  SizeState size;
  std::vector<uint32_t> previewPuts, stillPuts;
  std::vector<std::pair<uint32_t, int32_t>> options;    // put_Option calls
  std::vector<std::pair<uint32_t, uint16_t>> aeLimits;  // put_AeMaxTimeGain calls
  std::vector<int32_t> autoExpoPuts;
  std::vector<uint32_t> timePuts;
  NotifyCallback expoCallback = nullptr;
  uint32_t expoContext = 0;

  HRESULT STDMETHODCALLTYPE get_ExpoTimeRange(uint32_t *minimum, uint32_t *maximum,
                                              uint32_t *def) override;
  HRESULT STDMETHODCALLTYPE get_ExpoGainRange(uint16_t *minimum, uint16_t *maximum,
                                              uint16_t *def) override;
  HRESULT STDMETHODCALLTYPE put_ExpoCallback(NotifyCallback callback, uint32_t context) override;
  HRESULT STDMETHODCALLTYPE get_AutoExpoEnable(int32_t *enable) override;
  HRESULT STDMETHODCALLTYPE put_AutoExpoEnable(int32_t enable) override;
  HRESULT STDMETHODCALLTYPE get_AutoExpoTarget(uint16_t *target) override;
  HRESULT STDMETHODCALLTYPE put_AutoExpoTarget(uint16_t target) override;
  HRESULT STDMETHODCALLTYPE get_ExpoTime(uint32_t *microseconds) override;
  HRESULT STDMETHODCALLTYPE put_ExpoTime(uint32_t microseconds) override;
  HRESULT STDMETHODCALLTYPE get_ExpoGain(uint16_t *gain) override;
  HRESULT STDMETHODCALLTYPE put_ExpoGain(uint16_t gain) override;
  HRESULT STDMETHODCALLTYPE get_RealExpoTime(uint32_t *microseconds) override;
  HRESULT STDMETHODCALLTYPE put_AeMaxTimeGain(uint32_t maxTime, uint16_t maxGain) override;
  HRESULT STDMETHODCALLTYPE put_Option(uint32_t option, int32_t value) override;

  HRESULT STDMETHODCALLTYPE get_PreviewSizeIndex(uint32_t *index) override;
  HRESULT STDMETHODCALLTYPE put_PreviewSizeIndex(uint32_t index) override;
  HRESULT STDMETHODCALLTYPE get_PreviewSizeAt(uint32_t index, int32_t *w, int32_t *h) override;
  HRESULT STDMETHODCALLTYPE get_StillSizeIndex(uint32_t *index) override;
  HRESULT STDMETHODCALLTYPE put_StillSizeIndex(uint32_t index) override;
  uint32_t STDMETHODCALLTYPE get_StillSizeCount() override { return size.stillCount; }

  HRESULT STDMETHODCALLTYPE get_DefaultColorMatrix(double *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DefaultWBGain(int32_t *) override { return E_NOTIMPL; }
  void STDMETHODCALLTYPE Destroy() override { delete this; }
  void STDMETHODCALLTYPE ConvertRawFrame(void *, int32_t, int32_t, uint8_t) override {}
  void STDMETHODCALLTYPE ProcessRawFrame(void *, uint8_t, void *, void *, const RECT *, uint8_t,
                                         bool) override {}
  int32_t STDMETHODCALLTYPE StartCamera(uint32_t) override { return -1; }
  void STDMETHODCALLTYPE StopCamera() override {}
  void STDMETHODCALLTYPE SwitchStillSize(uint32_t, bool) override {}
  void STDMETHODCALLTYPE GrabStillFrame(StillGrabResult *, void *, void *, uint32_t, HANDLE,
                                        int32_t, int32_t, int32_t, int32_t, uint32_t) override {}

 private:
  ~PageCamera() = default;
};

// Owns a PageCamera and ends it with Destroy.
struct PageCameraHolder {
  PageCameraHolder() : camera(new PageCamera()) {}
  ~PageCameraHolder() { camera->Destroy(); }
  PageCameraHolder(const PageCameraHolder &) = delete;
  PageCameraHolder &operator=(const PageCameraHolder &) = delete;
  PageCamera *camera;
  IUnknown *unknown() const { return static_cast<IQuillon *>(camera); }
};

}  // namespace pagetest
