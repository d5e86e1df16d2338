// A camera object whose resolution, size and capability answers a test
// sets, opened through the real open path for a simulated camera of a
// test model; it ends with close, as a camera object does. Its image
// settings answer as a camera's do (refusals on monochrome cameras and by
// white-balance mode, ranges), it records what is written, and it streams
// numbered frames to PullFrontFrame and stills to pullaxstill.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/BaseImpl.h"
#include "platform/ThreadAnnotations.h"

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

  // Image settings.
  int32_t brightness = 0, contrast = 0, hue = 0, saturation = 128, gamma = 100;
  BOOL grey = FALSE;
  int32_t temperature = 6503, tint = 1000;
  uint16_t gain = 100, gainMin = 100, gainMax = 1600, gainDefault = 100;
  int32_t autoExpo = 1;
  int32_t lightFrequency = 1;
  HRESULT lightFrequencyResult = S_OK;  // of get_LightFrequency
  uint32_t expoTime = 10000, expoMin = 244, expoMax = 2000000, expoDefault = 94000;
  double vignetStrength = 0, vignetRadius = 0;
  BOOL highBitDepth = FALSE;
  HRESULT highBitDepthResult = S_OK;  // of put_HighBitDepth
  int32_t presetResult = 0;           // of LoadPreset

  // Streaming.
  HRESULT startResult = S_OK;
  DWORD frameIntervalMs = 5;  // 0: no frame ever comes
  bool timestamps = true;     // frame n is stamped 1,000,000 + 33,333 n µs
  DWORD callDelayMs = 0;      // how long the format-changing calls take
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

  HRESULT STDMETHODCALLTYPE get_Brightness(int32_t* v) override;
  HRESULT STDMETHODCALLTYPE put_Brightness(int32_t v) override;
  HRESULT STDMETHODCALLTYPE get_Hue(int32_t* v) override;
  HRESULT STDMETHODCALLTYPE put_Hue(int32_t v) override;
  HRESULT STDMETHODCALLTYPE get_Saturation(int32_t* v) override;
  HRESULT STDMETHODCALLTYPE put_Saturation(int32_t v) override;
  HRESULT STDMETHODCALLTYPE get_Contrast(int32_t* v) override;
  HRESULT STDMETHODCALLTYPE put_Contrast(int32_t v) override;
  HRESULT STDMETHODCALLTYPE get_Gamma(int32_t* v) override;
  HRESULT STDMETHODCALLTYPE put_Gamma(int32_t v) override;
  HRESULT STDMETHODCALLTYPE get_Chrome(BOOL* grey) override;
  HRESULT STDMETHODCALLTYPE put_Chrome(BOOL grey) override;
  HRESULT STDMETHODCALLTYPE get_WhiteBalanceTempTint(int32_t* temperature, int32_t* tint) override;
  HRESULT STDMETHODCALLTYPE put_WhiteBalanceTempTint(int32_t temperature, int32_t tint) override;
  HRESULT STDMETHODCALLTYPE get_ExpoGain(uint16_t* gain) override;
  HRESULT STDMETHODCALLTYPE put_ExpoGain(uint16_t gain) override;
  HRESULT STDMETHODCALLTYPE get_AutoExpoEnable(int32_t* enable) override;
  HRESULT STDMETHODCALLTYPE put_AutoExpoEnable(int32_t enable) override;
  HRESULT STDMETHODCALLTYPE get_LightFrequency(int32_t* mode) override;
  HRESULT STDMETHODCALLTYPE put_LightFrequency(int32_t mode) override;
  HRESULT STDMETHODCALLTYPE get_ExpoTime(uint32_t* time) override;
  HRESULT STDMETHODCALLTYPE put_ExpoTime(uint32_t time) override;
  HRESULT STDMETHODCALLTYPE put_VignetStrength(double v) override;
  HRESULT STDMETHODCALLTYPE get_VignetStrength(double* v) override;
  HRESULT STDMETHODCALLTYPE put_VignetInnerRadius(double v) override;
  HRESULT STDMETHODCALLTYPE get_VignetInnerRadius(double* v) override;
  HRESULT STDMETHODCALLTYPE get_HighBitDepth(BOOL* on) override;
  HRESULT STDMETHODCALLTYPE put_HighBitDepth(BOOL on) override;
  HRESULT STDMETHODCALLTYPE put_Roi(uint32_t x, uint32_t y, uint32_t w, uint32_t h) override;
  HRESULT STDMETHODCALLTYPE get_PreviewSize(int32_t* w, int32_t* h) override;
  int32_t STDMETHODCALLTYPE LoadPreset(int32_t index) override;

  HRESULT STDMETHODCALLTYPE start(DataCallback1, DataCallback2, DataCallback3, DataCallback4,
                                  BufferCallback, uint32_t, EventCallback, uint32_t, HWND, uint32_t,
                                  BOOL) override;
  void STDMETHODCALLTYPE stop() override;
  HRESULT STDMETHODCALLTYPE PullFrontFrame(void* buffer, uint32_t length, HANDLE event,
                                           uint64_t* timestamp) override;
  HRESULT STDMETHODCALLTYPE pullaxstill(void* buffer, uint32_t length, HANDLE event) override;

  // Every setter call and stream call as "name(arguments)", in order.
  std::vector<std::string> Calls();
  void ClearCalls();
  // The next pull fails (a grab error): E_FAIL from then on.
  std::atomic<bool> grabError{false};
  std::atomic<int> starts{0}, stops{0}, frames{0}, stills{0};
  std::atomic<int> pullers{0};  // threads inside PullFrontFrame now
  // The most pullers seen during put_HighBitDepth or LoadPreset.
  std::atomic<int> pullersDuringCall{0};

  HRESULT STDMETHODCALLTYPE get_ExpoTimeRange(uint32_t* minimum, uint32_t* maximum,
                                              uint32_t* def) override;
  HRESULT STDMETHODCALLTYPE get_ExpoGainRange(uint16_t* minimum, uint16_t* maximum,
                                              uint16_t* def) override;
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
  void Record(const char* format, ...);
  // Takes callDelayMs, watching for pullers meanwhile.
  void NoteFormatCall();
  bool RgbMode() const;
  // Waits for the stop or the event; true when one came within ms.
  bool Interrupted(HANDLE event, DWORD ms);

  // Guards calls_; nothing else is taken while it is held.
  std::mutex callsLock_;
  std::vector<std::string> calls_ NEBRYX_GUARDED_BY(callsLock_);
  HANDLE stopped_;  // manual-reset; set while not started
};

// The profile the next opened camera gets.
extern CameraProfile NextProfile;
// The last camera opened (null after it closed).
extern FilterCamera* LastCamera;

// The factory of the filter tests' model.
BaseImpl* FilterCameraFactory(const wchar_t* id, Implcfg* store, const ModelDescriptor* d);

}  // namespace dshowtest
