// The USB 3 camera with the 2560 x 1922 sensor: fixed line lengths, no
// sensor window, one byte more per frame from device revision 3 and a
// sensor set-up again after a lost link.
#pragma once
#include "core/ModelFactories.h"
#include "device/CmosModel.h"
#include "device/models/CmosSensor8.h"

class CCinder05100Rezpix : public CmosModel<CCinder05100Rezpix> {
 public:
  static const ResolutionEntry kResolutions[3];
  static const ModelHelperValues kHelperValues;
  static constexpr uint32_t kFrameBufferSize = 4923392;
  static constexpr uint32_t kInitialPreviewIndex = 1;
  static constexpr uint32_t kReadBufferBytes = 327680;
  static constexpr uint8_t kEndpoint = 1;
  static constexpr uint32_t kBayerIndex = 1;
  static constexpr uint32_t kDefectListCount = 5;
  static constexpr bool kReadsRoi = false;
  static constexpr int32_t kFrameRates[3] = {15, 38, 102};

  CCinder05100Rezpix(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);
  static const uint8_t* UserLut8() { return kCmosUserLut8.data(); }

  void OnNotify(int32_t code) override;
  HRESULT PLHlperSysInit() override;
  HRESULT PLHlperSetSkip(bool on) override;

  int32_t StartSensor(uint8_t index);
  void StopSensor();
  void SwitchStill(uint8_t index, bool still);

  // Clock of a speed level, and its pixel clock.
  static CmosClock Clock(uint16_t speed);
  HRESULT SetSensorClock(uint16_t speed);
  void WriteSpeed(uint16_t speed) { SetSensorClock(speed); }
  HRESULT SetShutter(uint32_t microseconds, uint16_t speed) NEBRYX_REQUIRES(expoMutex);
  HRESULT WriteGain(uint16_t percent) { return WriteCmosGains(*this, percent, 126); }
  // Line length in pixel clocks of the current index, bus and skip.
  uint32_t LineLength() const;
  void SetSensorMode() NEBRYX_REQUIRES(expoMutex);
  uint32_t ExtraBytes() const { return extraByte ? 1 : 0; }

  // Set at every start: the device sends one byte more per frame.
  bool extraByte = false;

 private:
  // Reset pulse, the start clock and the registers written once; the
  // first failure, else the last write's result.
  HRESULT SensorSetup();
};
