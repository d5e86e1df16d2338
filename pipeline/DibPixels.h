// Walks the pixels of a DIB: rows of w pixels of spp samples, each row
// padded to a multiple of 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pipeline/PlCodes.h"

// Calls fn(pixel) with the first sample of every pixel of the rows.
template <class Sample, class Fn>
void ForEachDibPixel(Sample* image, int32_t w, int32_t rows, uint32_t spp, Fn fn) {
  if (!image || w <= 0 || rows <= 0 || spp == 0) return;
  const size_t stride = DibStride(w, spp, 8 * sizeof(Sample)) / sizeof(Sample);
  for (int32_t y = 0; y < rows; ++y) {
    Sample* px = image + stride * size_t(y);
    for (int32_t x = 0; x < w; ++x, px += spp) fn(px);
  }
}

// The largest sample value of a bit depth.
constexpr uint32_t DepthMax(uint32_t depth) {
  return depth >= 32 ? 0xFFFFFFFFu : (depth == 0 ? 0u : (1u << depth) - 1u);
}
