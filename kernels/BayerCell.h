// The colour layout of one Bayer index: the output channel of each site of
// the 2 x 2 cell, from the 16-byte channel table (entry 4 * index +
// 2 * (x & 1) + (y & 1)). Channel 1 is green; 0 and 2 are blue and red in
// the order the table was built for.
#pragma once

#include <cstdint>
#include <optional>

struct BayerCell {
  uint8_t channel[2][2];  // [y & 1][x & 1]

  uint8_t At(int32_t x, int32_t y) const { return channel[y & 1][x & 1]; }
};

// The cell of a Bayer index, or nothing when the index is outside 0..3 or
// the table's four entries are not a Bayer cell (two greens on a diagonal,
// the other two sites channels 0 and 2).
std::optional<BayerCell> ReadBayerCell(int32_t bayerIndex, const uint8_t* bayerChannel);
