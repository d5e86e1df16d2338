// The USB 2.0 camera with the 2048 x 1536 sensor: a fixed 48 MHz clock
// whose divider and blanking the window write sets by speed, so a speed
// change waits for the next frame's window write.
#pragma once
#include "core/ModelFactories.h"
#include "device/CmosModel.h"

class CElsin03100Rezpix : public CmosModel<CElsin03100Rezpix> {
 public:
  static const ResolutionEntry kResolutions[3];
  static const ModelHelperValues kHelperValues;
  static constexpr uint32_t kFrameBufferSize = 3148288;
  static constexpr uint32_t kInitialPreviewIndex = 1;
  static constexpr uint32_t kReadBufferBytes = 262144;
  static constexpr uint8_t kEndpoint = 2;
  static constexpr uint32_t kBayerIndex = 0;
  static constexpr uint32_t kDefectListCount = 3;
  static constexpr bool kReadsRoi = true;
  static constexpr int32_t kFrameRates[3] = {11, 30, 43};

  CElsin03100Rezpix(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);
  static const uint8_t* UserLut8() { return nullptr; }

  HRESULT PLHlperSysInit() override;
  HRESULT PLHlperSetFrameRate(uint16_t level, bool force) override;
  HRESULT PLHlperSetSkip(bool) override { return S_OK; }
  void AlignRoi(RECT* out, const RECT& in) override;
  HRESULT SetSensorRoi(const RECT& roi) override;

  int32_t StartSensor(uint8_t index);
  void StopSensor();
  void SwitchStill(uint8_t index, bool still);

  void WriteSpeed(uint16_t) {}
  HRESULT SetShutter(uint32_t microseconds, uint16_t speed) NEBRYX_REQUIRES(expoMutex);
  HRESULT WriteGain(uint16_t percent);
  // Line length of the current index at a speed level.
  uint32_t LineLength(uint16_t speed) const NEBRYX_REQUIRES(expoMutex);

  uint16_t hBlank NEBRYX_GUARDED_BY(expoMutex) = 0;
  uint16_t lineWidth NEBRYX_GUARDED_BY(expoMutex) = 0;

 private:
  // The next frame writes the window again.
  void RequestWindow();
};

// Gain code of the sensor: 0x100 + v for v = 15g/100 in 1..63, 0x100 + 64
// + v/2 for v in 64..127, else 0x100 + 15.
uint16_t Elsin03100GainCode(uint16_t percent);
