// Size of the frame a run processes and of the image it hands out.
#pragma once

#include <cstdint>

#include "pipeline/PlContext.h"

struct FrameGeometry {
  int32_t w;  // processing size after ROI and binning
  int32_t h;
  int32_t ow;  // output size
  int32_t oh;
  int32_t bayerIndex;  // of the frame's first pixel
};

// A size divided by the binning factor and rounded down to even.
constexpr int32_t BinnedSize(int32_t size, uint32_t binning) {
  if (binning <= 1) return size;
  const int32_t q = size / static_cast<int32_t>(binning);
  return (q & 1) ? q - 1 : q;
}

// With a ROI, W x H is its size and (unless roiKeepsOutput) so is the output.
FrameGeometry VideoGeometry(const PlContextBase& ctx, const PlRect* roi, uint32_t binning,
                            bool roiKeepsOutput);

// Rows of a work image of width w in samples (bytes in the 8-bit kind).
uint32_t WorkStride(const PlContextBase& ctx, int32_t w, uint32_t bitsPerSample);
