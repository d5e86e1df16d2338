// The USB 2.0 camera with the 2592 x 1944 sensor behind the kernel
// driver's interface set-up; product 0x6510 takes its own colour matrix
// from the first start on.
#pragma once
#include "core/ModelFactories.h"
#include "device/models/Cmos5100Model.h"

class CElsin05100Rezpix : public Cmos5100Model<CElsin05100Rezpix> {
 public:
  static constexpr uint32_t kInitialPreviewIndex = 1;
  static constexpr int32_t kFrameRates[3] = {5, 18, 60};
  static const CmosClock kClocks[7][3];
  static constexpr uint32_t kBlanking[3][2] = {{468, 468}, {1860, 640}, {1680, 500}};
  static const double kMatrix6510[9];

  using Cmos5100Model::Cmos5100Model;

  HRESULT PLHlperSysInit() override;
  int32_t StartSensor(uint8_t index);

 private:
  // The start sequence written one request at a time: the first failure,
  // else the last write's result.
  HRESULT SensorSetup();
};
