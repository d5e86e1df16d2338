// The USB 3 camera (and its USB 2.0 twin) with the 16-bit-address 5 MP sensor behind the 2630 bridge.
#pragma once
#include "core/ModelFactories.h"
#include "device/models/Bridge16Model.h"

class CCinder05100RezpixV4 : public Bridge16Model<CCinder05100RezpixV4> {
 public:
  static constexpr int32_t kFrameRates[3] = {15, 30, 100};
  using Bridge16Model::Bridge16Model;
};
