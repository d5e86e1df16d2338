// The pipeline helper of one camera model: fills the helper's per-model
// operations that every model shares by forwarding to the model's
// transport. Model derives from its transport family (CUsb first) and from
// PLHlper<Model>; the operations marked per model stay for Model to give.
//
// Threads: none of its own; each slot runs on its caller's thread. The ROI
// slots copy the ROI under the transport mutex.
#pragma once
#include <windows.h>

#include <algorithm>
#include <mutex>

#include "core/FrontBufferNode.h"
#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "pipeline/control/AeRegistry.h"
#include "pipeline/control/PLHlperBase.h"

// The pipeline values of a model that PLHlper sets after the base is built.
struct ModelHelperValues {
  uint16_t speed;
  uint16_t blackLevel;
  int32_t wbGain[3];  // 256 = 1
  double colorMatrix[9];
  uint16_t gainMin, gainMax, gainDefault;  // percent
  uint32_t expoMin, expoMax, expoDefault;  // microseconds
};

// The raw frame sizes of a model that reads other sizes than it delivers
// (kRawSizes), else null.
template <class Model>
constexpr const ResolutionEntry* ModelRawSizes() {
  if constexpr (requires { Model::kRawSizes; })
    return Model::kRawSizes;
  else
    return nullptr;
}

// The constants of a model's helper from the model's own: resolutions,
// raw sizes, Bayer index, largest size, defect lists, frame buffer and
// ACES values.
template <class Model>
PLHlperConstants ModelHelperConstants(const ModelDescriptor* d, Implcfg* settings) {
  return {d,
          settings,
          Model::kResolutions,
          ModelRawSizes<Model>(),
          Model::kBayerIndex,
          static_cast<int32_t>(Model::kResolutions[0].width),
          static_cast<int32_t>(Model::kResolutions[0].height),
          Model::kDefectListCount,
          Model::kFrameBufferSize,
          {0.5, 1.0, 1.0}};
}

template <class Model>
class PLHlper : public PLHlperBase {
 public:
  PLHlper(const PLHlperConstants& constants, const ModelHelperValues& v) : PLHlperBase(constants) {
    speed = v.speed;
    blackLevel = v.blackLevel;
    std::copy_n(v.wbGain, 3, defaultWbGain);
    std::copy_n(v.colorMatrix, 9, colorMatrix);
    gainMin = v.gainMin;
    gainMax = v.gainMax;
    gainDefault = v.gainDefault;
    expoMin = v.expoMin;
    expoMax = v.expoMax;
    expoDefault = v.expoDefault;
    tecTarget = 0;
    resolutionIndex = 0;
    aeMaxTime = std::min<uint32_t>(AE_DEFAULT_MAX_TIME, expoMax);
    aeMinTime = std::max<uint32_t>(10000, expoMin);
    videoTime = expoDefault;
    triggerTime = std::min<uint32_t>(5000000, expoMax);
    aeMaxGain = std::min<uint16_t>(AE_DEFAULT_MAX_GAIN, gainMax);
    aeMinGain = 100;
  }

  CUsb& Usb() { return *static_cast<Model*>(this); }
  bool Open() { return Usb().IsOpen(); }
  bool IspReady() { return ispActive && Open(); }
  // The sensor runs at its high depth: the model has a depth capability
  // and the pixel format takes two bytes a sample.
  bool HighDepthActive() const { return IsHighDepthActive(); }

  // Bodies of the traced exposure and gain setters: the model's write,
  // then entry 0 of the sequencer where there is one.
  template <class Write>
  HRESULT TracedExpoTime(uint32_t t, Write write) {
    if (LogInfoOn()) LogMessage("%s: %u", "PLHlperSetExpoTime", t);
    const HRESULT hr = write();
    if (Usb().bHasSequencer()) Usb().SetSequencerExpoTime(0, t);
    return hr;
  }
  template <class Write>
  HRESULT TracedExpoGain(uint16_t g, Write write) {
    if (LogInfoOn()) LogMessage("%s: %hu", "PLHlperSetExpoGain", g);
    const HRESULT hr = write();
    if (Usb().bHasSequencer()) Usb().SetSequencerExpoGain(0, g);
    return hr;
  }

  // A speed level applied when forced or changed: the model's write under
  // expoMutex, then the exposure forced after it is released.
  template <class Write>
  HRESULT ApplySpeed(uint16_t level, bool force, Write write) {
    if (!force && level == speed) return S_OK;
    speed = level;
    {
      std::lock_guard<std::mutex> lock(expoMutex);
      write(level);
    }
    ExpoProcTime(true);
    return S_OK;
  }

  bool PLHlperSkipEepromDefects() override { return Usb().blockMode != 0; }

  void PLHlperBeforeGrab(FrontBufferNode* frame) override {
    CUsb& usb = Usb();
    if (!usb.TakeRoi(&frame->roi, &frame->full, false)) return;
    RECT aligned;
    usb.AlignRoi(&aligned, frame->roi);
    frame->full = aligned;
    {
      std::lock_guard<std::mutex> lock(usb.mutex);
      usb.alignedRoi = aligned;
    }
    usb.bWriteRoi(aligned);
  }

  bool PLHlperIsTriggerMode() override { return Usb().triggerMode != 0; }
  void PLHlperGetSensorRoi(RECT* roi) override {
    RECT requested;
    Usb().GetRoi(&requested);
    Usb().AlignRoi(roi, requested);
  }
  void PLHlperGetRoi(RECT* roi) override { Usb().GetRoi(roi); }
  HRESULT PLHlperSetLightFrequency(uint8_t frequency) override {
    return PL_SetLightFrquency(frequency);
  }

  HRESULT PLHlperSetBlackLevel(uint16_t) override { return E_NOTIMPL; }
  HRESULT PLHlperSetCG(uint8_t) override { return E_NOTIMPL; }
  HRESULT PLHlperSetLowNoise() override { return E_NOTIMPL; }
  HRESULT PLHlperSetExpoTimeGain(uint32_t t, uint16_t g) override {
    if (!Usb().bHasSequencer()) return S_OK;
    Usb().SetSequencerExpoTime(0, t);
    return Usb().SetSequencerExpoGain(0, g);
  }
  HRESULT PLHlperSetFan(uint16_t) override { return E_NOTIMPL; }
  HRESULT PLHlperSetTEC(bool) override { return E_NOTIMPL; }
  HRESULT PLHlperGetTemperature(int16_t* tenths) override {
    if (!Open()) return S_FALSE;
    return Usb().GetTemperature(tenths);
  }
  HRESULT PLHlperSetTECTarget(int32_t) override { return E_NOTIMPL; }

  void PLHlperIspSetMatrix(const double* m) override {
    if (IspReady()) Usb().IspSetMatrix(m);
  }
  void PLHlperIspSetWB(const int32_t* gains) override {
    if (IspReady()) Usb().IspSetWB(gains);
  }
  void PLHlperIspSetBB(const uint16_t* offsets) override {
    if (IspReady()) Usb().IspSetBB(offsets);
  }
  void PLHlperIspSetGamma(const uint16_t* table) override {
    if (IspReady() && !Usb().bIspNoGammaTable())
      Usb().IspSetGamma(table, IspGammaDepth());
  }
  void PLHlperIspSetAWBRect(uint32_t x, uint32_t w, uint32_t y, uint32_t h) override {
    if (IspReady()) Usb().IspSetAWBRect(Signed(x), Signed(w), Signed(y), Signed(h));
  }
  void PLHlperIspSetAERect(uint32_t x, uint32_t w, uint32_t y, uint32_t h) override {
    if (IspReady()) Usb().IspSetAERect(Signed(x), Signed(w), Signed(y), Signed(h));
  }
  void PLHlperIspSetABBRect(uint32_t x, uint32_t w, uint32_t y, uint32_t h) override {
    if (IspReady()) Usb().IspSetABBRect(Signed(x), Signed(w), Signed(y), Signed(h));
  }
  bool PLHlperIspHasABB() override { return Usb().bIspHasAbbRect(); }
  bool PLHlperIspNoGamma() override { return Usb().bIspNoGammaTable(); }
  bool PLHlperIspHasUSM() override { return Usb().bIspHasUsm(); }
  bool PLHlperIspHasDenoise() override { return Usb().bIspHasDenoise(); }
  bool PLHlperAePercentMode() override { return Usb().bHasAePercent(); }
  void PLHlperSetPixelFormat(uint8_t) override {}
  void PLHlperIspEnWB(bool on) override {
    if (Open()) Usb().IspEnWB(on);
  }
  void PLHlperIspEnMatrix(bool on) override {
    if (Open()) Usb().IspEnMatrix(on);
  }
  uint32_t PLHlperReadEeprom(uint8_t* buffer) override { return Usb().EEPROMReadImage(buffer); }
  uint8_t PLHlperGetBinning() override { return Usb().binning; }
  void PLHlperSetBinning(uint8_t b) override { Usb().binning = b; }
  int PLHlperSpare() override { return 0; }
  void PLHlperGetModelConstants(uint32_t* a, uint32_t* b, uint32_t* c) override {
    if (a) *a = 102;
    if (b) *b = 4000;
    if (c) *c = 8000;
  }
  HRESULT PLHlperSetBandwidth(uint8_t percent, bool flag) override {
    bandwidth = std::clamp<uint8_t>(percent, 1, 100);
    return Usb().SetBandwidth(bandwidth, flag ? 1 : 0);
  }
  uint32_t PLHlperGetPreciseMax() override {
    const uint32_t min = PLHlperGetPreciseMin();
    const int32_t max = Usb().GetPreciseFrameRateMax();
    return (max > 0 && static_cast<uint32_t>(max) > min) ? static_cast<uint32_t>(max) : min + 1;
  }
  uint32_t PLHlperGetPreciseMin() override {
    const int32_t min = Usb().GetPreciseFrameRateMin();
    return min > 0 ? static_cast<uint32_t>(min) : 1;
  }
  HRESULT PLHlperSetDenoise(uint8_t level) override {
    if (!Open()) return S_FALSE;
    return Usb().IspSetDenoise(level);
  }
  HRESULT PLHlperSetAePercent(uint8_t percent) override {
    if (percent < 1 || percent > 99 || !Open()) return S_FALSE;
    return Usb().SetAePercent(percent);
  }
  HRESULT PLHlperSetUSM(uint16_t strength, uint8_t radius, uint8_t threshold) override {
    if (!Open()) return S_FALSE;
    return Usb().IspSetUsm(strength, radius, threshold);
  }
  HRESULT PLHlperSetHeat(int16_t) override { return E_NOTIMPL; }
  int PLHlperGetHeatMax() override { return 0; }
  HRESULT PLHlperSetLightSource(uint16_t) override { return E_NOTIMPL; }
  uint16_t PLHlperGetLightSourceMax() override { return 0; }
  HRESULT PLHlperSetLevelRange(uint16_t, const RECT*, const uint16_t*, const uint16_t*) override {
    return E_NOTIMPL;
  }
  HRESULT PLHlperHasGlobalReset(int32_t* out) override { return Usb().GetGlobalResetMode(out); }
  HRESULT PLHlperSetGlobalReset(bool on) override { return Usb().SetGlobalResetMode(on ? 1 : 0); }

 private:
  static int32_t Signed(uint32_t v) { return static_cast<int32_t>(v); }
};
