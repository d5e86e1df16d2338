#include "tests/pages/PageCamera.h"

#include "tests/camera/TestCamera.h"

namespace pagetest {

PageCamera::PageCamera()
    : BaseImpl(FullFrameBufferSize(cameratest::kTestDescriptor.flags,
                                   cameratest::kTestResolutions[0].width,
                                   cameratest::kTestResolutions[0].height),
               1, &cameratest::kTestDescriptor, nullptr, cameratest::kTestResolutions) {}

HRESULT STDMETHODCALLTYPE PageCamera::get_ExpoTimeRange(uint32_t *minimum, uint32_t *maximum,
                                                        uint32_t *def) {
  if (state.rangesFail) return E_NOTIMPL;
  *minimum = state.timeMin;
  *maximum = state.timeMax;
  *def = state.timeDef;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_ExpoGainRange(uint16_t *minimum, uint16_t *maximum,
                                                        uint16_t *def) {
  if (state.rangesFail) return E_NOTIMPL;
  *minimum = state.gainMin;
  *maximum = state.gainMax;
  *def = state.gainDef;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::put_ExpoCallback(NotifyCallback callback, uint32_t context) {
  expoCallback = callback;
  expoContext = context;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_AutoExpoEnable(int32_t *enable) {
  if (state.gettersFail) return E_NOTIMPL;
  *enable = state.autoExpo;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::put_AutoExpoEnable(int32_t enable) {
  autoExpoPuts.push_back(enable);
  state.autoExpo = enable;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_AutoExpoTarget(uint16_t *target) {
  if (state.gettersFail) return E_NOTIMPL;
  *target = state.target;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::put_AutoExpoTarget(uint16_t target) {
  state.target = target;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_ExpoTime(uint32_t *microseconds) {
  if (state.gettersFail) return E_NOTIMPL;
  *microseconds = state.time;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::put_ExpoTime(uint32_t microseconds) {
  timePuts.push_back(microseconds);
  state.time = state.realTime = microseconds;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_ExpoGain(uint16_t *gain) {
  if (state.gettersFail) return E_NOTIMPL;
  *gain = state.gain;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::put_ExpoGain(uint16_t gain) {
  state.gain = gain;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_RealExpoTime(uint32_t *microseconds) {
  if (state.gettersFail) return E_NOTIMPL;
  *microseconds = state.realTime;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::put_AeMaxTimeGain(uint32_t maxTime, uint16_t maxGain) {
  aeLimits.emplace_back(maxTime, maxGain);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::put_Option(uint32_t option, int32_t value) {
  options.emplace_back(option, value);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_PreviewSizeIndex(uint32_t *index) {
  *index = size.previewIndex;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::put_PreviewSizeIndex(uint32_t index) {
  previewPuts.push_back(index);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_PreviewSizeAt(uint32_t index, int32_t *w, int32_t *h) {
  if (index >= size.sizes.size()) return E_INVALIDARG;
  *w = size.sizes[index].first;
  *h = size.sizes[index].second;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::get_StillSizeIndex(uint32_t *index) {
  *index = size.stillIndex;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PageCamera::put_StillSizeIndex(uint32_t index) {
  stillPuts.push_back(index);
  return S_OK;
}

}  // namespace pagetest
