// Conventions every demosaic kernel shares: a Bayer plane of width x height
// samples (rows of exactly width samples, top row first) into a DIB of 3 or
// 4 samples per pixel whose rows are padded to 4 bytes. Image row y lies in
// target row y when upsideDown is set, else in row height - 1 - y. Only the
// first three samples of a pixel are written. Vector bodies follow the
// contract of kernels/InstructionSet.h.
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

// What one position of the 2 x 2 cell holds, fixed per Bayer index.
struct CellSite {
  uint8_t own;  // channel of the sample itself
  bool green;
  uint8_t horizontal;  // green site: channel of the left and right neighbours
  uint8_t vertical;    // green site: channel of the neighbours above and below
  uint8_t opposite;    // red or blue site: the other colour's channel
};

// The four positions of a Bayer index, [y & 1][x & 1]. False when the
// table names a channel above 2.
inline bool CellSites(const uint8_t* table, int32_t bayerIndex, CellSite (&sites)[2][2]) {
  for (int dy = 0; dy < 2; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      CellSite& c = sites[dy][dx];
      c.own = SiteChannel(table, bayerIndex, dx, dy);
      c.green = c.own == 1;
      c.horizontal = SiteChannel(table, bayerIndex, dx + 1, dy);
      c.vertical = SiteChannel(table, bayerIndex, dx, dy + 1);
      c.opposite = SiteChannel(table, bayerIndex, dx + 1, dy + 1);
      if (c.own > 2 || c.horizontal > 2 || c.vertical > 2 || c.opposite > 2) return false;
    }
  }
  return true;
}

// A row of one green and one colour site, as every Bayer layout has it:
// whether green is at the even columns and the colour site's channel. False
// for a table that lays the row out otherwise (the vector bodies serve only
// the first).
inline bool RowLayout(const CellSite (&row)[2], bool& greenEven, uint8_t& rowColour) {
  if (row[0].green == row[1].green) return false;
  const CellSite& green = row[0].green ? row[0] : row[1];
  const CellSite& colour = row[0].green ? row[1] : row[0];
  if ((colour.own != 0 && colour.own != 2) || colour.opposite != 2 - colour.own ||
      green.horizontal != colour.own || green.vertical != colour.opposite)
    return false;
  greenEven = row[0].green;
  rowColour = colour.own;
  return true;
}

}  // namespace kernels
