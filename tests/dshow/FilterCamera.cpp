#include "tests/dshow/FilterCamera.h"

#include "pipeline/control/Implcfg.h"

namespace dshowtest {

namespace {
const ResolutionEntry kResolutions[1] = {{1280, 960, 1, 1}};
}  // namespace

std::wstring FilterCamera::lastId;
int FilterCamera::lastWbTempTint = -1;
int FilterCamera::live = 0;
int FilterCamera::closed = 0;
CameraProfile NextProfile;
FilterCamera* LastCamera = nullptr;

FilterCamera::FilterCamera(Implcfg* settings, const ModelDescriptor* descriptor,
                           const CameraProfile& p)
    : BaseImpl(FullFrameBufferSize(descriptor->flags, 1280, 960), p.previewIndex, descriptor,
               settings, kResolutions),
      profile(p) {
  ++live;
}

FilterCamera::~FilterCamera() {
  --live;
  ++closed;
  if (LastCamera == this) LastCamera = nullptr;
}

BaseImpl* FilterCameraFactory(const wchar_t* id, Implcfg* store, const ModelDescriptor* d) {
  FilterCamera::lastId = id;
  FilterCamera::lastWbTempTint = store->wbTempTint;
  LastCamera = new FilterCamera(store, d, NextProfile);
  return LastCamera;
}

uint32_t STDMETHODCALLTYPE FilterCamera::get_PreviewSizeCount() {
  return static_cast<uint32_t>(profile.sizes.size());
}
uint32_t STDMETHODCALLTYPE FilterCamera::get_StillSizeCount() { return profile.stillCount; }

HRESULT STDMETHODCALLTYPE FilterCamera::get_PreviewSizeIndex(uint32_t* index) {
  if (!index) return E_POINTER;
  *index = profile.previewIndex;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::put_PreviewSizeIndex(uint32_t index) {
  if (index >= profile.sizes.size()) return E_INVALIDARG;
  profile.previewIndex = index;
  profile.roiWidth = profile.roiHeight = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_PreviewSizeAt(uint32_t index, int32_t* w, int32_t* h) {
  if (index >= profile.sizes.size()) return E_INVALIDARG;
  *w = profile.sizes[index].first;
  *h = profile.sizes[index].second;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_Roi(uint32_t* x, uint32_t* y, uint32_t* w,
                                                uint32_t* h) {
  if (x) *x = 0;
  if (y) *y = 0;
  const auto& size = profile.sizes[profile.previewIndex];
  if (w) *w = static_cast<uint32_t>(profile.roiWidth ? profile.roiWidth : size.first);
  if (h) *h = static_cast<uint32_t>(profile.roiHeight ? profile.roiHeight : size.second);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_StillSizeIndex(uint32_t* index) {
  if (!index) return E_POINTER;
  *index = profile.stillIndex;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::put_StillSizeIndex(uint32_t index) {
  if (index >= profile.stillCount) return E_INVALIDARG;
  profile.stillIndex = index;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_StillSizeAt(uint32_t index, int32_t* w, int32_t* h) {
  if (index >= profile.stillCount) return E_INVALIDARG;
  return get_PreviewSizeAt(index, w, h);
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_StillSize(int32_t* w, int32_t* h) {
  return get_StillSizeAt(profile.stillIndex, w, h);
}

uint32_t STDMETHODCALLTYPE FilterCamera::get_MaxFpsAt(uint32_t index) {
  return index < profile.fps.size() ? profile.fps[index] : 0;
}

HRESULT STDMETHODCALLTYPE FilterCamera::put_VignetEnable(BOOL enable) {
  vignet = enable;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::IsMonochrome() { return profile.mono ? S_OK : S_FALSE; }
uint32_t STDMETHODCALLTYPE FilterCamera::get_MaxBitDepth() { return profile.depth; }

HRESULT STDMETHODCALLTYPE FilterCamera::get_Skip(BOOL* on) {
  if (!profile.skip) return E_NOTIMPL;
  if (on) *on = FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_Fan(int16_t*) {
  return profile.fan ? E_POINTER : E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE FilterCamera::get_Option(uint32_t option, int32_t* value) {
  if (option != 25 || !profile.cg) return E_NOTIMPL;
  *value = 0;
  return S_OK;
}

}  // namespace dshowtest
