// A camera object whose resolution, size and capability answers a test
// sets, opened through the real open path for a simulated camera of a
// test model; it ends with close, as a camera object does.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/BaseImpl.h"

namespace dshowtest {

struct CameraProfile {
  std::vector<std::pair<int32_t, int32_t>> sizes = {{1280, 960}, {640, 480}, {320, 240}};
  uint32_t stillCount = 2;
  uint32_t previewIndex = 0;
  uint32_t stillIndex = 0;
  int32_t roiWidth = 0;  // 0: the current resolution's size
  int32_t roiHeight = 0;
  std::vector<uint32_t> fps = {0, 15, 30};
  bool mono = false;
  uint32_t depth = 8;
  bool skip = false;
  bool fan = false;
  bool cg = false;
};

class FilterCamera final : public BaseImpl {
 public:
  FilterCamera(Implcfg* settings, const ModelDescriptor* descriptor, const CameraProfile& profile);

  CameraProfile profile;
  BOOL vignet = -1;

  // What the last factory call was given, and the objects alive.
  static std::wstring lastId;
  static int lastWbTempTint;
  static int live;
  static int closed;

  uint32_t STDMETHODCALLTYPE get_PreviewSizeCount() override;
  uint32_t STDMETHODCALLTYPE get_StillSizeCount() override;
  HRESULT STDMETHODCALLTYPE get_PreviewSizeIndex(uint32_t* index) override;
  HRESULT STDMETHODCALLTYPE put_PreviewSizeIndex(uint32_t index) override;
  HRESULT STDMETHODCALLTYPE get_PreviewSizeAt(uint32_t index, int32_t* w, int32_t* h) override;
  HRESULT STDMETHODCALLTYPE get_Roi(uint32_t* x, uint32_t* y, uint32_t* w, uint32_t* h) override;
  HRESULT STDMETHODCALLTYPE get_StillSizeIndex(uint32_t* index) override;
  HRESULT STDMETHODCALLTYPE put_StillSizeIndex(uint32_t index) override;
  HRESULT STDMETHODCALLTYPE get_StillSizeAt(uint32_t index, int32_t* w, int32_t* h) override;
  HRESULT STDMETHODCALLTYPE get_StillSize(int32_t* w, int32_t* h) override;
  uint32_t STDMETHODCALLTYPE get_MaxFpsAt(uint32_t index) override;
  HRESULT STDMETHODCALLTYPE put_VignetEnable(BOOL enable) override;
  HRESULT STDMETHODCALLTYPE IsMonochrome() override;
  uint32_t STDMETHODCALLTYPE get_MaxBitDepth() override;
  HRESULT STDMETHODCALLTYPE get_Skip(BOOL* on) override;
  HRESULT STDMETHODCALLTYPE get_Fan(int16_t* level) override;
  HRESULT STDMETHODCALLTYPE get_Option(uint32_t option, int32_t* value) override;
  void STDMETHODCALLTYPE close() override { Destroy(); }

  HRESULT STDMETHODCALLTYPE get_ExpoTimeRange(uint32_t*, uint32_t*, uint32_t*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ExpoGainRange(uint16_t*, uint16_t*, uint16_t*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultColorMatrix(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DefaultWBGain(int32_t*) override { return E_NOTIMPL; }
  void STDMETHODCALLTYPE Destroy() override { delete this; }
  void STDMETHODCALLTYPE ConvertRawFrame(void*, int32_t, int32_t, uint8_t) override {}
  void STDMETHODCALLTYPE ProcessRawFrame(void*, uint8_t, void*, void*, const RECT*, uint8_t,
                                         bool) override {}
  int32_t STDMETHODCALLTYPE StartCamera(uint32_t) override { return -1; }
  void STDMETHODCALLTYPE StopCamera() override {}
  void STDMETHODCALLTYPE SwitchStillSize(uint32_t, bool) override {}
  void STDMETHODCALLTYPE GrabStillFrame(StillGrabResult*, void*, void*, uint32_t, HANDLE, int32_t,
                                        int32_t, int32_t, int32_t, uint32_t) override {}

 private:
  ~FilterCamera();
};

// The profile the next opened camera gets.
extern CameraProfile NextProfile;
// The last camera opened (null after it closed).
extern FilterCamera* LastCamera;

// The factory of the filter tests' model.
BaseImpl* FilterCameraFactory(const wchar_t* id, Implcfg* store, const ModelDescriptor* d);

}  // namespace dshowtest
