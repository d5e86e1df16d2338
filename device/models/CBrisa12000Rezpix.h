// The 4000 x 3000 camera with an ISP in its FPGA in front of the 12 MP
// Sony sensor. Sensor registers go through the FPGA's bank page; it always
// reads the whole frame (no hardware ROI).
#pragma once
#include "core/ModelFactories.h"
#include "core/ResolutionEntry.h"
#include "device/IspCameraModel.h"

class CBrisa12000Rezpix : public IspCameraModel<CBrisa12000Rezpix> {
 public:
  static const ResolutionEntry kResolutions[2];
  static const ModelHelperValues kHelperValues;
  static constexpr uint32_t kFrameBufferSize = 24009024;
  static constexpr uint32_t kInitialPreviewIndex = 0;
  static constexpr uint32_t kStartLineLength = 530;
  static constexpr uint32_t kBayerIndex = 3;
  static constexpr uint32_t kDefectListCount = 2;
  static constexpr TrailerForm kTrailer = {512, 4095, 84.001, 98.18};
  static constexpr bool kHardwareRoi = false;
  static constexpr bool kHasFpgaVersion = true;
  static bool IsIdentity(uint16_t word) { return word == 0x226A; }

  CBrisa12000Rezpix(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);

  int32_t GetResFrameRate(uint32_t resolution) override;

  int32_t StartSensor(uint8_t index);
  void StopSensor();
  void SwitchStill(uint8_t index, bool still);

  void SetSensorMode();
  HRESULT SetShutter(uint32_t microseconds);
  HRESULT SetLineLength(uint16_t speed);
  HRESULT WriteGain(uint16_t percent);

 private:
  // Readout registers of the current index.
  void WriteIndexRegisters();
};
