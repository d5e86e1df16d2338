// One row of a model's resolution table.
#pragma once
#include <cstdint>

struct ResolutionEntry {
  uint32_t width;
  uint32_t height;
  uint32_t factor;   // scale against the full size: factor / divisor
  uint32_t divisor;  // kept for the model
};
