// The 1920 x 1200 Sony-sensor camera behind the camera FPGA. Sensor
// registers go through request 0x26, FPGA registers through 0x0B, both
// scrambled with the session mask; shutter and line length are written
// inside the sensor's hold bracket (0x3001).
#pragma once
#include "core/ModelFactories.h"
#include "core/ResolutionEntry.h"
#include "device/SonyCmosModel.h"

class CArvo02300Rezpix : public SonyCmosModel<CArvo02300Rezpix> {
 public:
  static const ResolutionEntry kResolutions[2];
  static const ModelHelperValues kHelperValues;
  static constexpr uint32_t kFrameBufferSize = 4612864;
  static constexpr uint32_t kInitialPreviewIndex = 0;
  static constexpr uint32_t kBlockSize = 0x3C000;
  static constexpr uint32_t kStartLineLength = 3750;
  static constexpr uint32_t kBayerIndex = 3;
  static constexpr uint32_t kDefectListCount = 2;
  static constexpr bool kRereadsStills = false;

  CArvo02300Rezpix(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);

  // Transport slot 27.
  int32_t GetResFrameRate(uint32_t resolution) override;
  HRESULT PLHlperSysInit() override;

  // Hooks of the camera part: sensor start, stop and still switch.
  int32_t StartSensor(uint8_t index);
  void StopSensor();
  void SwitchStill(uint8_t index, bool still);

  // Readout mode of the current index.
  HRESULT SetSensorMode();
  // Shutter and frame length for an exposure in microseconds.
  HRESULT SetShutter(uint32_t microseconds);
  // Line length of a speed level for the current index and depth.
  HRESULT SetLineLength(uint16_t speed);
  HRESULT WriteGain(uint16_t percent);
  uint32_t TrailerBytes() const { return 4; }
  uint32_t GrabBlockSize(int32_t) const { return kBlockSize; }

 private:
  // Sensor set-up from standby up to the mode: standby, table A, hold,
  // depth, table B and the mode; the start stops at the first failed
  // table, the still switch goes on.
  HRESULT SetUpSensor(bool stopOnFailure);
};

// Sony gain code of a gain in percent: 0.3 dB steps over 100 %.
uint16_t ArvoGainCode(uint16_t percent);
