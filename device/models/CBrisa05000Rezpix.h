// The 2448 x 2048 ISP camera without an FPGA version: the short frame
// trailer only, no readout mode register and FPGA window units of 8
// columns.
#pragma once
#include "core/ModelFactories.h"
#include "core/ResolutionEntry.h"
#include "device/models/Brisa5000Model.h"

class CBrisa05000Rezpix : public Brisa5000Model<CBrisa05000Rezpix> {
 public:
  static const ResolutionEntry kResolutions[2];
  static constexpr TrailerForm kTrailer = {1, 0, 0, 0};  // never the extended form
  static constexpr bool kHasFpgaVersion = false;
  static constexpr double kLineClock = 24.539;
  static constexpr uint32_t kBinnedWidth = 1216;
  static constexpr uint16_t kWindowUnit = 8;
  static constexpr uint32_t kBinnedOffset[2] = {16, 14};
  static constexpr uint16_t kFullY = 16;
  static bool IsIdentity(uint16_t word) { return word == 0x250A; }
  static bool UsesModeRegister(uint16_t) { return false; }

  CBrisa05000Rezpix(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);

  int32_t StartSensor(uint8_t index);
  HRESULT SetLineLength(uint16_t speed);
};
