// The USB 2.0 camera with the 16-bit-address 5 MP sensor behind the 2630 bridge, sold under the Elsin name.
#pragma once
#include "core/ModelFactories.h"
#include "device/models/Bridge16Model.h"

class CElsin05100RezpixV4 : public Bridge16Model<CElsin05100RezpixV4> {
 public:
  static constexpr int32_t kFrameRates[3] = {7, 27, 100};
  using Bridge16Model::Bridge16Model;
};
