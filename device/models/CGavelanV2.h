// The USB 2.0 camera with the 2592 x 1944 sensor of 8-bit register
// addresses (the sensor of CGavelan) behind the 2630 bridge: the 43-row
// bridge table, identity byte 0x18, the bridge timing written with the
// window, the clock by speed and the 8-bit sensors' exposure and gain.
#pragma once
#include "core/ModelFactories.h"
#include "device/BridgeModel.h"
#include "device/RegTable.h"
#include "device/models/CGavelan.h"
#include "device/models/CmosSensor8.h"

class CGavelanV2 : public BridgeModel<CGavelanV2> {
 public:
  static constexpr ResolutionEntry kResolutions[3] = {
      {2592, 1944, 1, 1}, {1280, 960, 2, 1}, {640, 480, 4, 1}};
  // CGavelan's ranges, matrix and white balance at black level 3.
  static constexpr ModelHelperValues kHelperValues = [] {
    ModelHelperValues v = CGavelan::kHelperValues;
    v.blackLevel = 3;
    return v;
  }();
  static constexpr int32_t kFrameRates[3] = {7, 30, 102};
  static const RegTable<43> kBridgeTable;
  static constexpr BridgeIdentity kIdentity = {0xFF00, 0x1800, 50, false};
  static constexpr LONG kMinRoiWidth = 80;

  CGavelanV2(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);
  static const uint8_t* UserLut8() { return kCmosUserLut8.data(); }

  HRESULT SensorTables();
  HRESULT SetUpAfterWindow() { return S_OK; }
  void AfterRestart() { bWriteCmosReg(CMOS_RESTART, 1); }
  void SetSensorWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y);

  // Multiplier M of a speed level at the current index; the exposure
  // clock is 1.5 M.
  uint16_t ClockMultiplier(uint16_t speed) const;
  HRESULT SetSensorClock(uint16_t speed);
  void WriteSpeed(uint16_t speed) NEBRYX_REQUIRES(expoMutex) { SetSensorClock(speed); }
  HRESULT SetShutter(uint32_t microseconds, uint16_t speed) NEBRYX_REQUIRES(expoMutex);
  HRESULT WriteGain(uint16_t g) { return WriteCmosGains(*this, g, 126); }

  // The bridge's line timing and crop of a window, in their write order.
  static std::array<RegPair, 27> BridgeTimingPairs(uint16_t w, uint16_t x, uint16_t h, uint16_t y,
                                                   uint16_t line, uint16_t t10, uint16_t t12,
                                                   uint16_t t18, uint16_t t20);

  uint16_t lineLength NEBRYX_GUARDED_BY(expoMutex) = 3492;
};
