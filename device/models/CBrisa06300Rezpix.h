// The 3072 x 2048 camera with an ISP in its FPGA. Sensor registers go
// through request 0x26; shutter and gain are written inside the sensor's
// hold bracket (0x3007). It has a hardware ROI and, with newer FPGAs, the
// ISP's unsharp mask.
#pragma once
#include "core/ModelFactories.h"
#include "core/ResolutionEntry.h"
#include "device/IspCameraModel.h"

// A sensor window: width and height.
struct WindowSize {
  uint16_t width, height;
};

class CBrisa06300Rezpix : public IspCameraModel<CBrisa06300Rezpix> {
 public:
  static const ResolutionEntry kResolutions[2];
  static const ModelHelperValues kHelperValues;
  static constexpr uint32_t kFrameBufferSize = 12590080;
  static constexpr uint32_t kInitialPreviewIndex = 0;
  static constexpr uint32_t kStartLineLength = 1008;
  static constexpr uint32_t kBayerIndex = 3;
  static constexpr uint32_t kDefectListCount = 2;
  static constexpr TrailerForm kTrailer = {512, 4095, 91.638, 0};
  static constexpr bool kHardwareRoi = true;
  static constexpr bool kHasFpgaVersion = true;
  static bool IsIdentity(uint16_t word) { return word == 0x230B; }

  CBrisa06300Rezpix(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);

  int32_t GetResFrameRate(uint32_t resolution) override { return resolution == 0 ? 30 : 38; }
  bool bIspHasUsm() override { return fpgaVersion >= 0x600; }
  HRESULT IspSetUsm(int32_t strength, int32_t, int32_t) override { return WriteUsm(strength); }
  void AlignRoi(RECT* out, const RECT& in) override;
  HRESULT SetSensorRoi(const RECT& roi) override;

  int32_t StartSensor(uint8_t index);
  void StopSensor();
  void SwitchStill(uint8_t index, bool still);

  // The depth register says whether high depth is active.
  bool DepthFlag(bool) const { return HighDepthActive(); }
  void SetSensorMode();
  HRESULT SetShutter(uint32_t microseconds);
  HRESULT SetLineLength(uint16_t speed);
  HRESULT WriteGain(uint16_t percent);
  void SetSensorWindow(uint32_t width, uint32_t height, uint32_t x, uint32_t y);

  WindowSize fullWindow NEBRYX_GUARDED_BY(expoMutex) = {3072, 2048};
  WindowSize binnedWindow NEBRYX_GUARDED_BY(expoMutex) = {1536, 1024};

 private:
  // The ISP's Bayer code and demosaic mode of the index and FPGA.
  void SetIspPattern();
  // Standby to streaming sensor: the set-up tables and the mode. The start
  // stops at the second table's failure; the still switch goes on and
  // applies the gain again after the mode.
  HRESULT SetUpSensor(bool still);
};
