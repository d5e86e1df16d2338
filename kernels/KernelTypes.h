// Conventions every demosaic kernel shares: a Bayer plane of width x height
// samples (rows of exactly width samples, top row first) into a DIB of 3 or
// 4 samples per pixel whose rows are padded to 4 bytes. Image row y lies in
// target row y when upsideDown is set, else in row height - 1 - y. Only the
// first three samples of a pixel are written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernels {

// Bytes of one DIB row.
constexpr size_t DibRowBytes(int32_t width, uint32_t samplesPerPixel, uint32_t bitsPerSample) {
  return (size_t(width) * samplesPerPixel * bitsPerSample + 31) / 32 * 4;
}

// Largest sample value of a depth: 255 >> (8 - depth) or 65535 >> (16 - depth).
template <class T>
constexpr uint32_t MaxSample(uint8_t depth) {
  if constexpr (sizeof(T) == 1)
    return 255u >> (8 - (depth > 8 ? 8 : depth));
  else
    return 65535u >> (16 - (depth > 16 ? 16 : depth));
}

// A DIB target seen in image rows.
template <class T>
struct DibTarget {
  T* base;
  size_t rowSamples;  // row step in samples
  int32_t height;
  uint8_t upsideDown;

  DibTarget(T* target, int32_t width, int32_t h, uint8_t spp, uint8_t topDown)
      : base(target),
        rowSamples(DibRowBytes(width, spp, 8 * sizeof(T)) / sizeof(T)),
        height(h),
        upsideDown(topDown) {}

  T* Row(int32_t y) const { return base + rowSamples * size_t(upsideDown ? y : height - 1 - y); }
};

// What every kernel needs before it reads the table or writes a pixel: a
// Bayer index of the table (0..3) and room for three samples (3 or 4).
inline bool KernelLayoutUsable(int32_t bayerIndex, uint8_t spp) {
  return bayerIndex >= 0 && bayerIndex <= 3 && (spp == 3 || spp == 4);
}

// Output channel of the sample at (x, y): 1 green; 0 and 2 blue and red by order.
inline uint8_t SiteChannel(const uint8_t* table, int32_t bayerIndex, int32_t x, int32_t y) {
  return table[4 * bayerIndex + 2 * (x & 1) + (y & 1)];
}

}  // namespace kernels
