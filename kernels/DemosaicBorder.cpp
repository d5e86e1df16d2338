/*
 * Fills the outer band of a demosaiced frame by averaging neighbouring samples, and clamps single
 * values to a range. DemosaicBorder walks the band and sends a pixel on the frame's edge to
 * EdgePixel, which tests each neighbour against the bounds, and one further in to InnerPixel,
 * which reads offsets that CellNeighbours worked out once for the 2 x 2 cell. Both pass
 * per-channel sums and counts to StoreMeans, which writes the pixel.
 */
#include "kernels/DemosaicBorder.h"

#include "kernels/KernelTypes.h"

namespace kernels {

namespace {

// The mean of each missing channel over the pixel's 3 x 3 neighbours of
// that channel, capped at max; a channel no neighbour has is left alone.
template <class T>
void StoreMeans(const uint32_t (&sum)[3], const uint32_t (&count)[3], uint8_t own, T sample,
                uint32_t max, T* pixel) {
  for (uint8_t c = 0; c < 3; ++c) {
    if (c == own) {
      // The pixel's own sample is stored as it is; only the means are capped at max.
      pixel[c] = sample;
    } else if (count[c]) {
      // The truncated mean: sum / count by the reciprocal 2^22 / count
      // rounded up, exact for sums below 2^22 / 7 (at most 8 samples below
      // 2^16 are below 2^19; checked for every such sum and count).
      static constexpr uint32_t kReciprocal[9] = {0,       1u << 22, 1u << 21, 1398102, 1u << 20,
                                                  838861,  699051,   599187,   1u << 19};
      // The product can need 38 bits, hence the 64-bit step. Rounding the reciprocal up keeps
      // whole means whole: 9 * 1398102 >> 22 is 3, where 1398101 would give 2.
      const uint32_t mean = uint32_t((uint64_t(sum[c]) * kReciprocal[count[c]]) >> 22);
      pixel[c] = T(mean > max ? max : mean);
    }
  }
}

// A pixel on the frame's edge: only the neighbours inside the frame count.
template <class T>
void EdgePixel(int32_t bayerIndex, const uint8_t* table, const T* source, int32_t width,
               int32_t height, uint32_t max, int32_t x, int32_t y, T* pixel) {
  const uint8_t own = SiteChannel(table, bayerIndex, x, y);
  uint32_t sum[3] = {};  // at most 8 samples below 2^16
  uint32_t count[3] = {};
  for (int32_t dy = -1; dy <= 1; ++dy) {
    for (int32_t dx = -1; dx <= 1; ++dx) {
      const int32_t nx = x + dx, ny = y + dy;
      if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
      const uint8_t c = SiteChannel(table, bayerIndex, nx, ny);
      // Greens diagonal to a green site are skipped here, as its own sample is used; c > 2 would
      // index past sum and count.
      if (c == own || c > 2) continue;
      sum[c] += source[size_t(ny) * width + nx];
      ++count[c];
    }
  }
  StoreMeans(sum, count, own, source[size_t(y) * width + x], max, pixel);
}

// The neighbours of each channel around each position of the 2 x 2 cell,
// as offsets in the source, for pixels whose neighbours are all inside the
// frame.
struct CellNeighbours {
  uint8_t own[2][2];
  uint32_t count[2][2][3];
  ptrdiff_t offset[2][2][3][8];

  // Only count is cleared: offset entries are valid just below their count, so readers must stop
  // there.
  CellNeighbours(int32_t bayerIndex, const uint8_t* table, int32_t width) : count{} {
    for (int32_t py = 0; py < 2; ++py)
      for (int32_t px = 0; px < 2; ++px) {
        own[py][px] = SiteChannel(table, bayerIndex, px, py);
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dx = -1; dx <= 1; ++dx) {
            const uint8_t c = SiteChannel(table, bayerIndex, px + dx, py + dy);
            if ((dx == 0 && dy == 0) || c == own[py][px] || c > 2) continue;
            // With a width of 640, the neighbour up and to the right is at -640 + 1 = -639.
            offset[py][px][c][count[py][px][c]++] = ptrdiff_t(dy) * width + dx;
          }
      }
  }
};

// The offsets are relative, so s must point at the pixel itself, which must not lie on the frame's
// edge; x and y only pick the cell position by parity.
template <class T>
void InnerPixel(const CellNeighbours& cell, const T* s, uint32_t max, int32_t x, int32_t y,
                T* pixel) {
  const uint32_t(&count)[3] = cell.count[y & 1][x & 1];
  uint32_t sum[3] = {};
  for (int c = 0; c < 3; ++c)
    for (uint32_t i = 0; i < count[c]; ++i) sum[c] += s[cell.offset[y & 1][x & 1][c][i]];
  StoreMeans(sum, count, cell.own[y & 1][x & 1], s[0], max, pixel);
}

}  // namespace

template <class T>
void DemosaicBorder(int32_t bayerIndex, const uint8_t* table, const T* source, T* target,
                    int32_t width, int32_t height, int32_t border, uint8_t depth, uint8_t spp,
                    uint8_t upsideDown) {
  if (!KernelLayoutUsable(bayerIndex, spp) || border <= 0) return;
  // A frame narrower or lower than two borders is left unwritten. This also keeps the jump in the
  // column loop from going backwards: width 3 with border 2 would return from column 2 to 1
  // forever.
  if ((width < height ? width : height) / 2 < border) return;
  const DibTarget<T> out(target, width, height, spp, upsideDown);
  const uint32_t max = MaxSample<T>(depth);
  const CellNeighbours cell(bayerIndex, table, width);
  for (int32_t y = 0; y < height; ++y) {
    const bool band = y >= border && y < height - border;
    T* row = out.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      // Rows between the top and bottom bands skip their middle: width 10 and border 2 visit
      // columns 0, 1, 8 and 9.
      if (band && x == border) x = width - border;
      T* pixel = row + size_t(x) * spp;
      if (x > 0 && y > 0 && x < width - 1 && y < height - 1)
        InnerPixel(cell, source + size_t(y) * width + x, max, x, y, pixel);
      else
        EdgePixel(bayerIndex, table, source, width, height, max, x, y, pixel);
    }
  }
}

// The header only declares the template, so other files link to these two instantiations; another
// sample type needs its own.
template void DemosaicBorder(int32_t, const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t,
                             int32_t, uint8_t, uint8_t, uint8_t);
template void DemosaicBorder(int32_t, const uint8_t*, const uint16_t*, uint16_t*, int32_t, int32_t,
                             int32_t, uint8_t, uint8_t, uint8_t);

}  // namespace kernels

void DemosaicBorderByte(int32_t bayerIndex, const uint8_t* table, const uint8_t* source,
                        uint8_t* target, int32_t width, int32_t height, int32_t border,
                        uint8_t depth, uint8_t spp, uint8_t upsideDown) {
  kernels::DemosaicBorder(bayerIndex, table, source, target, width, height, border, depth, spp,
                          upsideDown);
}

void DemosaicBorderUshort(int32_t bayerIndex, const uint8_t* table, const uint16_t* source,
                          uint16_t* target, int32_t width, int32_t height, int32_t border,
                          uint8_t depth, uint8_t spp, uint8_t upsideDown) {
  kernels::DemosaicBorder(bayerIndex, table, source, target, width, height, border, depth, spp,
                          upsideDown);
}

// max is promoted to a signed int, so a negative value is not above it and reaches the zero test.
uint8_t ClampByte(const int32_t* value, uint8_t max) {
  return *value > max ? max : *value < 0 ? 0 : uint8_t(*value);
}

uint16_t ClampUshort(const int32_t* value, uint16_t max) {
  return *value > max ? max : *value < 0 ? 0 : uint16_t(*value);
}
