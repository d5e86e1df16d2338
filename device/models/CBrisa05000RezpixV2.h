// The 2448 x 2048 ISP camera whose FPGA reports its version: the extended
// frame trailer, the readout mode register from version 0x500 and FPGA
// window units of 4 columns.
#pragma once
#include "core/ModelFactories.h"
#include "core/ResolutionEntry.h"
#include "device/models/Brisa5000Model.h"

class CBrisa05000RezpixV2 : public Brisa5000Model<CBrisa05000RezpixV2> {
 public:
  static const ResolutionEntry kResolutions[2];
  static constexpr TrailerForm kTrailer = {512, 4095, 91.201, 0};
  static constexpr bool kHasFpgaVersion = true;
  static constexpr double kLineClock = 49.078;
  static constexpr uint32_t kBinnedWidth = 1224;
  static constexpr uint16_t kWindowUnit = 4;
  static constexpr uint32_t kBinnedOffset[2] = {4, 12};
  static constexpr uint16_t kFullY = 12;
  static bool IsIdentity(uint16_t word) { return word == 0x264A || word == 0x264B; }
  static bool UsesModeRegister(uint16_t fpga) { return fpga >= 1280 && fpga <= 4095; }

  CBrisa05000RezpixV2(const wchar_t* deviceId, Implcfg* settings, const ModelDescriptor* d);

  int32_t StartSensor(uint8_t index);
  HRESULT SetLineLength(uint16_t speed);
};
