// The 1920 x 1080 camera with an ISP in its FPGA. Sensor registers go
// through the FPGA's bank page; shutter and gain are written inside the
// sensor's hold bracket (bank 0x0201). It has a hardware ROI and reports
// the sensor temperature.
#pragma once
#include "core/ModelFactories.h"
#include "core/ResolutionEntry.h"
#include "device/IspCameraModel.h"

class CBrisa02000Rezpix : public IspCameraModel<CBrisa02000Rezpix> {
 public:
  static const ResolutionEntry kResolutions[1];
  static const ModelHelperValues kHelperValues;
  static constexpr uint32_t kFrameBufferSize = 4152064;
  static constexpr uint32_t kInitialPreviewIndex = 0;
  static constexpr uint32_t kStartLineLength = 1008;
  static constexpr uint32_t kBayerIndex = 0;
  static constexpr uint32_t kDefectListCount = 1;
  static constexpr TrailerForm kTrailer = {514, 4095, 90.668, 0};
  static constexpr bool kHardwareRoi = true;
  static constexpr bool kHasFpgaVersion = true;
  static bool IsIdentity(uint16_t word) { return word == 0x250A; }

  CBrisa02000Rezpix(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);

  int32_t GetResFrameRate(uint32_t) override { return 125; }
  // Tenths of a degree from the sensor's 11-bit reading.
  HRESULT GetTemperature(int16_t* tenths) override;
  void AlignRoi(RECT* out, const RECT& in) override;
  HRESULT SetSensorRoi(const RECT& roi) override;

  int32_t StartSensor(uint8_t index);
  void StopSensor();
  void SwitchStill(uint8_t, bool) {}

  // The depth register says whether high depth is active.
  bool DepthFlag(bool) const { return HighDepthActive(); }
  HRESULT SetShutter(uint32_t microseconds);
  HRESULT SetLineLength(uint16_t speed);
  HRESULT WriteGain(uint16_t percent);
  // Sensor and FPGA window: w x h from (x, y), y counted from the bottom.
  void SetSensorWindow(uint32_t width, uint32_t height, uint32_t x, uint32_t y);

  uint16_t windowHeight NEBRYX_GUARDED_BY(expoMutex) = 1080;
};

// Gain code: trunc(200 log10(g x 0.0115)).
uint16_t Brisa02000GainCode(uint16_t percent);
// Tenths of a degree of the two temperature bytes.
int16_t Brisa02000Temperature(uint8_t high, uint8_t low);
