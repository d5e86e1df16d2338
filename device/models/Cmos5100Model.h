// What the two USB 2.0 cameras with the 2592 x 1944 sensor share
// (CGavelan, CElsin05100Rezpix): clock by speed and index, shutter over
// the active width and blanking, gains, readout mode and window with the
// exposure re-applied, skip, stop and still switch.
//
// Model derives from Cmos5100Model<Model> and gives, besides what
// CmosModel asks for the constants: kClocks[7][3] (speed, index),
// kBlanking[3][2] (index, skip) and StartSensor.
//
// Threads: as CmosModel; hBlank and lineWidth are guarded by the helper's
// expoMutex.
#pragma once
#include <algorithm>

#include "core/ResolutionEntry.h"
#include "device/CmosModel.h"
#include "device/models/CmosSensor8.h"

template <class Model>
class Cmos5100Model : public CmosModel<Model> {
  using Base = CmosModel<Model>;

 public:
  static constexpr uint32_t kReadBufferBytes = 331776;
  static constexpr uint8_t kEndpoint = 2;
  static constexpr uint32_t kFrameBufferSize = 5041952;
  static constexpr uint32_t kBayerIndex = 0;
  static constexpr uint32_t kDefectListCount = 5;
  static constexpr bool kReadsRoi = true;
  static constexpr uint32_t kGainUpper = 119;
  // Speed 6, ranges, white balance and colour matrix of the sensor.
  static constexpr ModelHelperValues kHelperValues = {
      6,
      0,
      {334, 256, 353},
      {1.605827, -0.486844, -0.118983, -0.286934, 1.391442, -0.104508, -0.002111, -0.526306,
       1.528417},
      100,
      300,
      100,
      294,
      2000000,
      70000};
  static constexpr ResolutionEntry kResolutions[3] = {
      {2592, 1944, 1, 1}, {1280, 960, 2, 1}, {640, 480, 4, 1}};
  // The start sequence: reset pulse, the start clock, then 0x49.
  static constexpr RegPair kStartTable[11] = {
      {CMOS_RESET, 1},           {REGPAIR_SLEEP, 30},           {CMOS_RESET, 0},
      {REGPAIR_SLEEP, 30},       {CMOS_CLOCK_CONTROL, CMOS_CLOCK_HOLD},
      {CMOS_CLOCK_MULTIPLIER, 0x1001}, {CMOS_CLOCK_DIVIDER, 3}, {REGPAIR_SLEEP, 30},
      {CMOS_CLOCK_CONTROL, CMOS_CLOCK_RUN}, {REGPAIR_SLEEP, 10}, {0x49, 0}};

  using Base::Base;
  static const uint8_t* UserLut8() { return kCmosUserLut8.data(); }

  // The clock of a speed level at the current index.
  CmosClock Clock(uint16_t speed) const {
    if (speed > 6) return {16, 4, 48};
    return Model::kClocks[speed][std::min<uint8_t>(this->Index(), 2)];
  }
  HRESULT SetSensorClock(uint16_t speed) { return WriteCmosClock(*this, Clock(speed)); }
  void WriteSpeed(uint16_t speed) { SetSensorClock(speed); }

  // Rows over the line length lineWidth + 2 hBlank at the level's clock;
  // the high bits go to 0x08, at most 20 bits in all.
  HRESULT SetShutter(uint32_t t, uint16_t speed) NEBRYX_REQUIRES(PLHlperBase::expoMutex) {
    const uint32_t line = lineWidth + 2 * hBlank;
    const uint32_t rows = std::min<uint32_t>(CmosShutterRows(t, Clock(speed).mhz, line), 0xFFFFF);
    this->bWriteCmosReg(CMOS_SHUTTER_HIGH, static_cast<uint16_t>(rows >> 16));
    return this->bWriteCmosReg(CMOS_SHUTTER, static_cast<uint16_t>(rows & 0xFFFF));
  }
  HRESULT WriteGain(uint16_t g) { return WriteCmosGains(*this, g, kGainUpper); }

  // Readout of the current index: window, mode and blanking.
  void SetSensorMode() NEBRYX_REQUIRES(PLHlperBase::expoMutex) {
    const uint8_t index = this->Index();
    if (index > 2) return;
    const ResolutionEntry& r = kResolutions[index];
    const Window& w = kWindows[index];
    hBlank = Model::kBlanking[index][this->skip ? 1 : 0];
    this->WriteAll({{CMOS_ROW_START, w.row},
                    {CMOS_COLUMN_START, w.column},
                    {CMOS_ROWS, static_cast<uint16_t>(r.height * r.factor - 1)},
                    {CMOS_COLUMNS, static_cast<uint16_t>(r.width * r.factor - 1)},
                    {CMOS_ROW_MODE, Mode(index)},
                    {CMOS_COLUMN_MODE, Mode(index)},
                    {CMOS_HBLANK, static_cast<uint16_t>(hBlank)}});
    lineWidth = r.width;
  }

  void AlignRoi(RECT* out, const RECT& in) override {
    const uint8_t index = std::min<uint8_t>(this->Index(), 2);
    const ResolutionEntry& r = kResolutions[index];
    AlignCmosRoi(out, in, LONG(2) << index, LONG(r.width), LONG(r.height));
  }

  // The window of the ROI (all zero: the whole resolution); the blanking
  // of index 0 is 468 here whatever the mode wrote.
  HRESULT SetSensorRoi(const RECT& roi) override {
    PLHlperBase& h = this->Helper();
    const uint8_t index = this->Index();
    {
      std::lock_guard<std::mutex> lock(h.expoMutex);
      RECT full = roi;
      if (index <= 2 && !roi.left && !roi.top && !roi.right && !roi.bottom)
        full = {0, 0, LONG(kResolutions[index].width), LONG(kResolutions[index].height)};
      const uint16_t w = static_cast<uint16_t>(full.right - full.left);
      const uint16_t ht = static_cast<uint16_t>(full.bottom - full.top);
      if (index <= 2) {
        const uint16_t f = static_cast<uint16_t>(kResolutions[index].factor);
        const Window& win = kWindows[index];
        this->WriteAll({{CMOS_ROW_START, static_cast<uint16_t>(f * full.top + win.row)},
                        {CMOS_COLUMN_START, static_cast<uint16_t>(f * full.left + win.column)},
                        {CMOS_ROWS, static_cast<uint16_t>(f * ht - 1)},
                        {CMOS_COLUMNS, static_cast<uint16_t>(f * w - 1)},
                        {CMOS_ROW_MODE, Mode(index)},
                        {CMOS_COLUMN_MODE, Mode(index)},
                        {CMOS_HBLANK, index == 0 ? uint16_t(468) : static_cast<uint16_t>(
                                                       Model::kBlanking[index][this->skip ? 1 : 0])}});
      }
      lineWidth = w;
    }
    h.ExpoProcTime(true);
    return S_OK;
  }

  HRESULT PLHlperSetSkip(bool on) override {
    PLHlperBase& h = this->Helper();
    if (uint32_t(on) == h.skip) return S_OK;
    h.skip = on;
    if (this->Index() == 0 || this->Index() > 2 || !this->IsOpen()) return S_OK;
    h.SelectDefectList();
    {
      std::lock_guard<std::mutex> lock(h.expoMutex);
      hBlank = Model::kBlanking[this->Index()][on ? 1 : 0];
      this->WriteAll({{CMOS_ROW_MODE, Mode(this->Index())},
                      {CMOS_COLUMN_MODE, Mode(this->Index())},
                      {CMOS_HBLANK, static_cast<uint16_t>(hBlank)}});
    }
    h.ExpoProcTime(true);
    return S_OK;
  }

  // Reset pulse.
  void StopSensor() {
    this->bWriteCmosReg(CMOS_RESET, 1);
    Sleep(10);
    this->bWriteCmosReg(CMOS_RESET, 0);
  }

  // To still: the mode of the new index, the clock of speed 0 and the
  // context's exposure at it; back: the stored speed with its exposure.
  void SwitchStill(uint8_t index, bool still) {
    PLHlperBase& h = this->Helper();
    h.resolutionIndex = index;
    Sleep(10);
    {
      std::lock_guard<std::mutex> lock(h.expoMutex);
      SetSensorMode();
      if (still) SetSensorClock(0);
    }
    if (still)
      this->StillShutter();
    else
      this->PLHlperSetFrameRate(h.speed, true);
    this->bWriteCmosReg(CMOS_RESTART, 1);
  }

  // After the start sequence: the mode, then the speed, whose clock
  // brings the exposure with it.
  int32_t ProgramReadout() {
    {
      std::lock_guard<std::mutex> lock(this->Helper().expoMutex);
      SetSensorMode();
    }
    this->PLHlperSetFrameRate(this->Helper().speed, true);
    return S_OK;
  }

  uint32_t hBlank NEBRYX_GUARDED_BY(PLHlperBase::expoMutex) = 0;
  uint32_t lineWidth NEBRYX_GUARDED_BY(PLHlperBase::expoMutex) = 0;

 private:
  struct Window {
    uint16_t row, column;
  };
  static constexpr Window kWindows[3] = {{54, 16}, {66, 32}, {66, 32}};
  // Row and column address mode: full, half or quarter size, skipping or
  // binning.
  uint16_t Mode(uint8_t index) const {
    if (index == 0) return 0;
    if (index == 1) return this->Helper().skip ? 0x01 : 0x11;
    return this->Helper().skip ? 0x03 : 0x33;
  }
};
