// The 4000 x 3000 Sony-sensor camera behind the camera FPGA. Its sensor
// registers are reached through the FPGA's bank page (0x1000 + high
// address byte); frame length and line length are FPGA registers.
#pragma once
#include "core/ModelFactories.h"
#include "core/ResolutionEntry.h"
#include "device/SonyCmosModel.h"
#include "device/models/SonyGainLaws.h"

class CArvo12000Rezpix : public SonyCmosModel<CArvo12000Rezpix> {
 public:
  static const ResolutionEntry kResolutions[2];
  static const ModelHelperValues kHelperValues;
  static constexpr uint32_t kFrameBufferSize = 24009024;
  static constexpr uint32_t kInitialPreviewIndex = 0;
  static constexpr uint32_t kBlockSize = 512000;
  static constexpr uint32_t kStartLineLength = 3360;
  static constexpr uint32_t kBayerIndex = 3;
  static constexpr uint32_t kDefectListCount = 2;
  static constexpr bool kRereadsStills = true;

  CArvo12000Rezpix(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);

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
  // 128 lines of 8-bit pixels a block.
  uint32_t GrabBlockSize(int32_t width) const { return static_cast<uint32_t>(width) * 128; }

 private:
  // Readout set-up of the current index; its first write and its two
  // tables failing end it with their result.
  HRESULT WriteMode();
  // Streams again after a reprogramming.
  void Restart();
};
