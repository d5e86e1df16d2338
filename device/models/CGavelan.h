// The USB 2.0 camera with the 2592 x 1944 sensor whose EEPROM answers
// requests 0x21 and 0x20.
#pragma once
#include "core/ModelFactories.h"
#include "device/models/Cmos5100Model.h"

class CGavelan : public Cmos5100Model<CGavelan> {
 public:
  static constexpr uint32_t kInitialPreviewIndex = 0;
  static constexpr int32_t kFrameRates[3] = {7, 28, 90};
  static const CmosClock kClocks[7][3];
  static constexpr uint32_t kBlanking[3][2] = {{450, 450}, {960, 620}, {1600, 600}};

  using Cmos5100Model::Cmos5100Model;

  uint8_t EepromWriteReq() override { return 0x21; }
  uint8_t EepromReadReq() override { return 0x20; }
  HRESULT PLHlperSysInit() override;
  int32_t StartSensor(uint8_t index);
};
