// The focus record that get_FocusInfo hands to the model and start reads
// the focus position from: a model that knows its focus writes the
// position, one that does not leaves the record as it was given.
#pragma once
#include <cstdint>

struct FocusInfo {
  uint16_t position;
};
