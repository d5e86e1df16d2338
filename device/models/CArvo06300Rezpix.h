// The 3072 x 2048 Sony-sensor camera behind the camera FPGA. Sensor
// registers go through request 0x26; shutter, line length and gain are
// written inside the sensor's hold bracket (0x3007).
#pragma once
#include "core/ModelFactories.h"
#include "core/ResolutionEntry.h"
#include "device/SonyCmosModel.h"
#include "device/models/SonyGainLaws.h"

class CArvo06300Rezpix : public SonyCmosModel<CArvo06300Rezpix> {
 public:
  static const ResolutionEntry kResolutions[2];
  static const ModelHelperValues kHelperValues;
  static constexpr uint32_t kFrameBufferSize = 12590080;
  static constexpr uint32_t kInitialPreviewIndex = 0;
  static constexpr uint32_t kBlockSize = 0xC0000;
  static constexpr uint32_t kStartLineLength = 3360;
  static constexpr uint32_t kBayerIndex = 3;
  static constexpr uint32_t kDefectListCount = 2;
  static constexpr bool kRereadsStills = false;

  CArvo06300Rezpix(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);

  int32_t GetResFrameRate(uint32_t resolution) override;
  HRESULT PLHlperSysInit() override;

  int32_t StartSensor(uint8_t index);
  void StopSensor();
  void SwitchStill(uint8_t index, bool still);

  HRESULT SetSensorMode();
  HRESULT SetShutter(uint32_t microseconds);
  HRESULT SetLineLength(uint16_t speed);
  HRESULT WriteGain(uint16_t percent);
  uint32_t TrailerBytes() const { return 4; }
  // 256 lines of 8-bit pixels a block.
  uint32_t GrabBlockSize(int32_t width) const { return static_cast<uint32_t>(width) * 256; }

 private:
  // Readout registers of the current index.
  HRESULT WriteModeRegisters();
  // Mode, depth, readout registers and the clamp set-up inside the hold;
  // the start stops at the first failure, the still switch goes on.
  HRESULT SetUpMode(bool stopOnFailure);
};
