// What the two 5-megapixel ISP cameras share: the 2448 x 2048 sensor behind
// the FPGA's bank page with its hold (bank 0x0208), gain, temperature,
// readout modes, sensor window, hardware ROI, still switch and stop.
// Model gives, besides what IspCameraModel asks: kLineClock (lines per
// microsecond and line length), kBinnedWidth, kWindowUnit (columns per FPGA
// window unit), kBinnedOffset (x, y of the window at index 1), kFullY (FPGA
// vertical start at index 0), UsesModeRegister() and SetLineLength.
#pragma once
#include <cmath>

#include "device/IspCameraModel.h"

template <class Model>
class Brisa5000Model : public IspCameraModel<Model> {
  using Base = IspCameraModel<Model>;

 public:
  static constexpr uint32_t kFrameBufferSize = 10032928;
  static constexpr uint32_t kInitialPreviewIndex = 0;
  static constexpr uint32_t kStartLineLength = 736;
  static constexpr uint32_t kBayerIndex = 1;
  static constexpr uint32_t kDefectListCount = 2;
  static constexpr bool kHardwareRoi = true;
  static constexpr uint32_t kFullWidth = 2448;
  static constexpr uint32_t kFullHeight = 2048;
  static constexpr ModelHelperValues kHelperValues = {
      2,
      3,
      {448, 256, 493},
      {1.502132, -0.405212, -0.096920, -0.304040, 1.659722, -0.355681, 0.142064, -0.673373,
       1.531308},
      100,
      5000,
      100,
      20,
      15000000,
      10000};

  using Base::Base;

  int32_t GetResFrameRate(uint32_t resolution) override { return resolution == 1 ? 50 : 35; }
  // Two bank writes start a reading of 0x121E (low) and 0x121F (high).
  HRESULT GetTemperature(int16_t* tenths) override {
    return this->ReadSensorTemp(tenths, 0x1002, 0x1D01, 0x1002, 0x1D00, 0x121E, 0x121F);
  }
  // Rows on a grid of 4, columns of 8, at least 272 x 64 at full size.
  void AlignRoi(RECT* out, const RECT& in) override {
    const bool full = this->Index() == 0;
    AlignIspRoi(out, in, 4,
                {full ? kFullWidth : Model::kBinnedWidth, full ? kFullHeight : 1024, 272, 64},
                full);
  }
  // The window counts its start from the bottom at full size.
  HRESULT SetSensorRoi(const RECT& roi) override {
    RECT r = roi;
    const bool full = this->Index() == 0;
    if (!r.left && !r.top && !r.right && !r.bottom)
      r = {0, 0, LONG(full ? kFullWidth : Model::kBinnedWidth), LONG(full ? kFullHeight : 1024)};
    SetSensorWindow(r.right - r.left, r.bottom - r.top, r.left,
                    full ? kFullHeight - r.bottom : r.top);
    return S_OK;
  }

  HRESULT SetShutter(uint32_t t) {
    const uint32_t lines =
        IspLines(this->lineLength ? t * Model::kLineClock / this->lineLength + 0.5 : 0);
    const uint32_t base = this->Index() == 1 ? 1070 : windowHeight + 46;
    const ShutterTiming timing = ShutterFor(lines, base, 10, 10, 0xFFFFFFFF);
    this->BankWrite(SENSOR_HOLD, 1);
    this->BankWrite(0x028D, static_cast<uint8_t>(timing.shutter));
    this->BankWrite(0x028E, static_cast<uint8_t>(timing.shutter >> 8));
    this->BankWrite(0x028F, (timing.shutter >> 16) & 0x0F);
    this->WriteFrameLength(timing.frameLength);
    return this->BankWrite(SENSOR_HOLD, 0);
  }
  HRESULT WriteGain(uint16_t g) {
    const uint16_t code = Brisa5000GainCode(g);
    this->BankWrite(SENSOR_HOLD, 1);
    this->BankWrite16(0x0404, code, 1);
    return this->BankWrite(SENSOR_HOLD, 0);
  }
  static uint16_t Brisa5000GainCode(uint16_t g) {
    return static_cast<uint16_t>(static_cast<int32_t>(std::trunc(200.0 * std::log10(g / 100.0))));
  }

  // Sensor window at full size; at index 1 the FPGA crops alone.
  void SetSensorWindow(uint32_t w, uint32_t h, uint32_t x, uint32_t y) {
    {
      std::lock_guard<std::mutex> lock(this->expoMutex);
      const uint16_t unit = Model::kWindowUnit;
      if (this->Index() == 0) {
        windowHeight = h;
        this->BankWrite16(0x0510, x, 0x1F);
        this->BankWrite16(0x0512, y, 0x0F);
        this->BankWrite16(0x0514, w + 16, 0x1F);
        this->BankWrite16(0x0516, h + 8, 0x0F);
        this->WriteFpgaWindow(static_cast<uint16_t>(w / unit), static_cast<uint16_t>(h), 2,
                              Model::kFullY);
      } else {
        this->WriteFpgaWindow(static_cast<uint16_t>(w / unit), static_cast<uint16_t>(h),
                              static_cast<uint16_t>((x + Model::kBinnedOffset[0]) / unit),
                              static_cast<uint16_t>(y + Model::kBinnedOffset[1]));
      }
    }
    this->PLHlperSetFrameRate(this->speed, true);
  }

  void SetSensorMode() {
    const bool binned = this->Index() == 1;
    if (Model::UsesModeRegister(this->fpgaVersion))
      this->bWriteReg(REG_SENSOR_MODE, binned ? 1 : 0);
    this->BankWrite(0x020D, binned ? 0x11 : 0x00);
    this->BankWrite(0x0500, binned ? 0x00 : 0x03);
    if (binned)
      SetSensorWindow(Model::kBinnedWidth, 1024, 0, 0);
    else
      SetSensorWindow(kFullWidth, kFullHeight, 0, 0);
    this->PLHlperSetFrameRate(this->speed, true);
  }

  // The start's sensor part: tables A and B, the depth, table C, the mode
  // and the stream; the first failure of a table or the stream returns.
  HRESULT StartSensorTables(const RegPair* a, uint32_t aWords, const RegPair* b, uint32_t bWords,
                            const RegPair* c, uint32_t cWords) {
    HRESULT hr = this->bWriteRegTable(a, aWords);
    if (SUCCEEDED(hr)) hr = this->bWriteRegTable(b, bWords);
    if (FAILED(hr)) return hr;
    this->bWriteBitDepthReg(this->HighDepthActive() ? 1 : 0);
    hr = this->bWriteRegTable(c, cWords);
    if (FAILED(hr)) return hr;
    SetSensorMode();
    this->BankWrite(SENSOR_STANDBY, 0);
    Sleep(25);
    return this->RestartStream();
  }

  void StopSensor() {
    this->bWriteReg(REG_ISP_STREAM, 0);
    this->BankWrite(SENSOR_STANDBY, 0x01);
  }
  void SwitchStill(uint8_t index, bool) {
    this->Helper().resolutionIndex = index;
    this->bWriteReg(REG_ISP_STREAM, 0);
    Sleep(10);
    this->bWriteReg(REG_ISP_STREAM, 0);
    this->BankWrite(SENSOR_STANDBY, 0x01);
    SetSensorMode();
    this->BankWrite(SENSOR_STANDBY, 0x00);
    Sleep(25);
    this->RestartStream();
  }

  uint32_t windowHeight NEBRYX_GUARDED_BY(PLHlperBase::expoMutex) = kFullHeight;

 private:
  static constexpr uint16_t SENSOR_HOLD = 0x0208;
  static constexpr uint16_t SENSOR_STANDBY = 0x0200;
};
