// The 5440 x 3648 camera with an ISP in its FPGA. Sensor registers go
// through the FPGA's bank page; it always reads the whole frame (no
// hardware ROI); newer FPGAs add the ISP's unsharp mask.
#pragma once
#include "core/ModelFactories.h"
#include "core/ResolutionEntry.h"
#include "device/IspCameraModel.h"

class CBrisa20000Rezpix : public IspCameraModel<CBrisa20000Rezpix> {
 public:
  static const ResolutionEntry kResolutions[3];
  static const ModelHelperValues kHelperValues;
  static constexpr uint32_t kFrameBufferSize = 39702144;
  static constexpr uint32_t kInitialPreviewIndex = 0;
  static constexpr uint32_t kStartLineLength = 2320;
  static constexpr uint32_t kBayerIndex = 0;
  static constexpr uint32_t kDefectListCount = 3;
  static constexpr TrailerForm kTrailer = {513, 4095, 85.092, 98.18};
  static constexpr bool kHardwareRoi = false;
  static constexpr bool kHasFpgaVersion = true;
  static bool IsIdentity(uint16_t word) { return word == 0x183A; }

  CBrisa20000Rezpix(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);

  int32_t GetResFrameRate(uint32_t resolution) override;
  bool bIspHasUsm() override { return fpgaVersion >= 0x600; }
  HRESULT IspSetUsm(int32_t strength, int32_t, int32_t) override { return WriteUsm(strength); }

  int32_t StartSensor(uint8_t index);
  void StopSensor();
  void SwitchStill(uint8_t index, bool still);

  void SetSensorMode();
  HRESULT SetShutter(uint32_t microseconds);
  HRESULT SetLineLength(uint16_t speed);
  HRESULT WriteGain(uint16_t percent);
};

// Gain code: -204800 / percent in its low 11 bits.
uint16_t Brisa20000GainCode(uint16_t percent);
