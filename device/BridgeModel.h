// What the models behind the 2630 bridge share: block-mode reads of the
// bridge's window, the open without the FPGA states, skip through the ROI
// path, the ROI on an 8 x 2 grid with a least size, and every change of
// resolution or window as a full restart of bridge and sensor.
//
// Model derives from BridgeModel<Model> and gives, besides what CmosModel
// asks: kBridgeTable, kIdentity (the identity read's mask, value, poll
// interval and whether the wait sleeps before the first read),
// kMinRoiWidth; HRESULT SensorTables() and HRESULT SetUpAfterWindow() (the
// sensor set-up between the identity and the window, and after it),
// void SetSensorWindow(w, h, x, y) and void AfterRestart() (writes before
// the bridge streams again).
//
// Threads: the start and the still switch run on the caller's thread with
// the grab thread parked; the ROI restart runs on the grab thread between
// frames. The window sequences take expoMutex themselves for the fields it
// guards and release it before PLHlperSetFrameRate and ExpoProcGain.
#pragma once
#include <array>

#include "device/C2630.h"
#include "device/CmosModel.h"

// The sensor answers its identity read with this once it is up.
struct BridgeIdentity {
  uint16_t mask, value;
  DWORD intervalMs;
  bool sleepFirst;
};
constexpr DWORD BRIDGE_IDENTITY_TIMEOUT_MS = 2000;
constexpr HRESULT BRIDGE_IDENTITY_TIMEOUT = static_cast<HRESULT>(0x8007001F);
constexpr uint32_t BRIDGE_BLOCK = 0x80000;

template <class Model>
class BridgeModel : public CmosModel<Model, C2630> {
  using Base = CmosModel<Model, C2630>;

 public:
  static constexpr uint32_t kReadBufferBytes = BRIDGE_BLOCK;
  static constexpr uint8_t kEndpoint = 2;
  static constexpr uint32_t kFrameBufferSize = 5041952;
  static constexpr uint32_t kInitialPreviewIndex = 0;
  static constexpr uint32_t kBayerIndex = 1;
  static constexpr uint32_t kDefectListCount = 5;
  static constexpr bool kReadsRoi = true;

  using Base::Base;
  uint32_t GrabBlockSize(int32_t) const { return BRIDGE_BLOCK; }

  HRESULT PLHlperSysInit() override {
    if (this->hrUsb != E_UNEXPECTED) return this->hrUsb;
    this->hrUsb = this->bOpenUSB(false, false);
    return this->hrUsb;
  }

  HRESULT PLHlperSetSkip(bool on) override { return this->SkipThroughRoi(on); }

  // 8-column, 2-row grid; at least kMinRoiWidth x 32 inside the resolution.
  void AlignRoi(RECT* out, const RECT& in) override {
    const ResolutionEntry& r = Resolution();
    AlignGrownRoi(out, in, 8, 2, LONG(r.width), LONG(r.height), Model::kMinRoiWidth, 32);
  }

  // The window of the ROI, its x offset counted from the right edge, by a
  // full restart. An identity time-out leaves the bridge stopped and is
  // returned.
  HRESULT SetSensorRoi(const RECT& in) override {
    const ResolutionEntry& r = Resolution();
    RECT roi = in;
    if (!roi.left && !roi.top && !roi.right && !roi.bottom)
      roi = {0, 0, LONG(r.width), LONG(r.height)};
    const auto w = static_cast<uint16_t>(roi.right - roi.left);
    const auto h = static_cast<uint16_t>(roi.bottom - roi.top);
    const auto x = static_cast<uint16_t>(LONG(r.width) - roi.right);
    const auto y = static_cast<uint16_t>(roi.top);
    this->bSysInit(4);
    const HRESULT hr = SetUp(w, h, x, y, true);
    if (FAILED(hr)) {
      if (LogErrorOn()) LogMessage("%s: 0x%08x", "SetSensorRoi", static_cast<unsigned>(hr));
      return hr;
    }
    Restream();
    return S_OK;
  }

  int32_t StartSensor(uint8_t) { return SensorStart(); }
  void StopSensor() {}

  // Either way a full restart at the new index.
  void SwitchStill(uint8_t index, bool) {
    this->Helper().resolutionIndex = index;
    this->bSysInit(4);
    SensorStart();
    Restream();
  }

  // Bridge and sensor from the bridge format on, for the whole resolution
  // of the index.
  HRESULT SensorStart() {
    const ResolutionEntry& r = Resolution();
    return SetUp(static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height), 0, 0, false);
  }

  // Bridge format and state 2, the bridge table, the identity, the
  // sensor's tables and the window. A restart passes over every failure
  // but the identity's; a start returns the first.
  HRESULT SetUp(uint16_t w, uint16_t h, uint16_t x, uint16_t y, bool restart) {
    this->Set2630Format(w, h);
    this->bSysInit(2);
    HRESULT hr = this->bWrite2630(Model::kBridgeTable.data(), TableWords(Model::kBridgeTable));
    if (FAILED(hr) && !restart) return hr;
    hr = WaitIdentity();
    if (FAILED(hr)) return hr;
    hr = Self().SensorTables();
    if (FAILED(hr) && !restart) return hr;
    Self().SetSensorWindow(w, h, x, y);
    hr = Self().SetUpAfterWindow();
    return restart ? S_OK : hr;
  }

  // Polls the identity read until the sensor answers or 2000 ms pass.
  HRESULT WaitIdentity() {
    const BridgeIdentity& id = Model::kIdentity;
    const DWORD start = GetTickCount();
    for (;;) {
      if (id.sleepFirst) Sleep(id.intervalMs);
      uint16_t word = 0;
      if (SUCCEEDED(this->bGetCmosReg(0, &word)) && (word & id.mask) == id.value) return S_OK;
      if (GetTickCount() - start > BRIDGE_IDENTITY_TIMEOUT_MS) {
        if (LogErrorOn()) LogMessage("%s: no sensor, 0x%04hx", "SensorStart", word);
        return BRIDGE_IDENTITY_TIMEOUT;
      }
      if (!id.sleepFirst) Sleep(id.intervalMs);
    }
  }

  // The bridge's crop: 0x2710 <- 0x73, then x, y, width and height low
  // byte first; the last request's result.
  HRESULT WriteBridgeWindow(uint16_t w, uint16_t x, uint16_t h, uint16_t y) {
    return WriteBridgePairs(BridgeWindowPairs(w, x, h, y));
  }
  static std::array<RegPair, 9> BridgeWindowPairs(uint16_t w, uint16_t x, uint16_t h,
                                                  uint16_t y) {
    return {{{0x2710, 0x73},
             {0x2720, Low(x)},
             {0x2721, High(x)},
             {0x2722, Low(y)},
             {0x2723, High(y)},
             {0x2724, Low(w)},
             {0x2725, High(w)},
             {0x2726, Low(h)},
             {0x2727, High(h)}}};
  }
  static uint16_t Low(uint16_t v) { return v & 0xFF; }
  static uint16_t High(uint16_t v) { return v >> 8; }
  // Every pair is written; the last request's result.
  template <class Pairs>
  HRESULT WriteBridgePairs(const Pairs& pairs) {
    HRESULT hr = S_OK;
    for (const RegPair& p : pairs) hr = this->bWrite2630(p.address, p.value);
    return hr;
  }

  const ResolutionEntry& Resolution() const {
    return Model::kResolutions[std::min<uint8_t>(this->Index(), 2)];
  }

 protected:
  Model& Self() { return static_cast<Model&>(*this); }

 private:
  // Gain again, the model's last writes, then the bridge streams.
  void Restream() {
    PLHlperBase& h = this->Helper();
    if (PlContextBase* ctx = h.Context()) h.ExpoProcGain(ctx->params.expoGain, true);
    Self().AfterRestart();
    this->bSysInit(3);
  }
};
