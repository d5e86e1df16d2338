// The colour of a raw Bayer sample from the pattern and the parities of its
// row and column: 0 red, 1 green, 2 blue.
#pragma once

#include <cstdint>

constexpr uint8_t kBayerSiteColour[4][2][2] = {
    {{1, 0}, {2, 1}},  // 0: G R / B G
    {{0, 1}, {1, 2}},  // 1: R G / G B
    {{2, 1}, {1, 0}},  // 2: B G / G R
    {{1, 2}, {0, 1}},  // 3: G B / R G
};

constexpr bool IsBayerPattern(int32_t index) { return index >= 0 && index <= 3; }

// fn(site, colour) for every sample of a raw plane of w x h samples, rows of
// exactly w; nothing for an index outside 0..3.
template <class Sample, class Fn>
void ForEachBayerSite(int32_t index, Sample* plane, int32_t w, int32_t h, Fn fn) {
  if (!IsBayerPattern(index) || !plane || w <= 0 || h <= 0) return;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* colours = kBayerSiteColour[index][y & 1];
    Sample* row = plane + static_cast<size_t>(w) * static_cast<size_t>(y);
    for (int32_t x = 0; x < w; ++x) fn(row[x], colours[x & 1]);
  }
}
