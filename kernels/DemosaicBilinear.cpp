/*
 * Fills a Bayer frame's missing colours with plain means of the nearest samples. DemosaicBilinear
 * has the border written first, then walks the interior two rows at a time; for each row RunRow is
 * given a vector routine chosen by VectorColumns and a scalar one built on InteriorCell. Both must
 * compute identical values, because one row can be made by both.
 */
#include "kernels/DemosaicBilinear.h"

#include "kernels/DemosaicBilinearRows.h"
#include "kernels/DemosaicBorder.h"
#include "kernels/InstructionSet.h"
#include "kernels/KernelTypes.h"

namespace kernels {

namespace {

// Computes one pixel from raw samples only, so pixels can be done in any order. It reads one
// sample out on each side. Sums are 32-bit, since four 16-bit samples can reach 262140.
template <class T>
void InteriorCell(const T* s, size_t w, const CellSite& site, T* px) {
  // s points at the sample; neighbours by offset.
  const uint32_t n = s[-ptrdiff_t(w)], so = s[w], we = s[-1], e = s[1];
  if (site.green) {
    // Green at a green site is smoothed with the upper-left green alone; the vector bodies do the
    // same.
    px[1] = T((uint32_t(s[0]) + s[-ptrdiff_t(w) - 1]) >> 1);
    px[site.horizontal] = T((we + e) >> 1);
    px[site.vertical] = T((n + so) >> 1);
    return;
  }
  const uint32_t diagonal =
      uint32_t(s[-ptrdiff_t(w) - 1]) + s[-ptrdiff_t(w) + 1] + s[w - 1] + s[w + 1];
  px[site.own] = s[0];
  px[1] = T((n + so + we + e) >> 2);
  px[site.opposite] = T(diagonal >> 2);
}

// Returns how many columns from begin were written; 0 leaves the whole row to the scalar code.
template <class T>
int32_t VectorColumns(InstructionSet set, const BilinearRow<T>& r, int32_t begin, int32_t end) {
  switch (set) {
    case InstructionSet::Avx2:
      return BilinearRowAvx2(r, begin, end);
    case InstructionSet::Ssse3:
    case InstructionSet::Sse41:
      if constexpr (sizeof(T) == 1)
        return BilinearRowSsse3(r, begin, end);
      else
        return BilinearRowSse2(r, begin, end);
    default:
      return 0;
  }
}

}  // namespace

template <class T>
void DemosaicBilinear(int32_t bayerIndex, const uint8_t* table, int32_t width, int32_t height,
                      const T* source, T* target, uint8_t depth, uint8_t spp, uint8_t upsideDown) {
  if (!KernelLayoutUsable(bayerIndex, spp)) return;
  // Must come before the interior: with an odd width or height, the last cells overwrite one
  // border column or row.
  DemosaicBorder(bayerIndex, table, source, target, width, height, 2, depth, spp, upsideDown);
  if (width <= 4) return;
  CellSite sites[2][2];
  if (!CellSites(table, bayerIndex, sites)) return;
  const DibTarget<T> out(target, width, height, spp, upsideDown);
  // Whole cells only: width 8 gives 6, and width 9 gives 8. The result is at most width - 1, so
  // reading the right neighbour stays within the row.
  const int32_t end = 2 + 2 * ((width - 5) / 2 + 1);  // past the last cell's column
  const size_t w = size_t(width);
  const InstructionSet set = ActiveInstructionSet();
  BilinearRow<T> vector[2] = {};
  bool vectorRow[2];
  // The layout depends only on row parity, so it is worked out once for each row of a cell.
  for (int dy = 0; dy < 2; ++dy)
    vectorRow[dy] = RowLayout(sites[dy], vector[dy].greenEven, vector[dy].rowColour);
  for (int32_t y = 2; y < height - 2; y += 2) {
    for (int dy = 0; dy < 2; ++dy) {
      T* row = out.Row(y + dy);
      const T* src = source + w * size_t(y + dy);
      BilinearRow<T>& r = vector[dy];
      // Pointers change with each row while the layout fields are carried over; the braces are
      // evaluated before the assignment, so reading r here is sound.
      r = {src - w, src, src + w, row, r.greenEven, r.rowColour, spp};
      RunRow(
          2, end,
          [&](int32_t begin, int32_t to) {
            return vectorRow[dy] ? VectorColumns(set, r, begin, to) : 0;
          },
          [&](int32_t from, int32_t to) {
            // y is even throughout, so dy is the row's parity and picks the right sites.
            for (int32_t x = from; x < to; ++x)
              InteriorCell(src + x, w, sites[dy][x & 1], row + size_t(x) * spp);
          });
    }
  }
}

// The template is defined here, so these are the sample types other files can link.
template void DemosaicBilinear(int32_t, const uint8_t*, int32_t, int32_t, const uint8_t*, uint8_t*,
                               uint8_t, uint8_t, uint8_t);
template void DemosaicBilinear(int32_t, const uint8_t*, int32_t, int32_t, const uint16_t*,
                               uint16_t*, uint8_t, uint8_t, uint8_t);

}  // namespace kernels

void DemosaicBilinearByteBgr(int32_t bayerIndex, const uint8_t* table, int32_t width,
                             int32_t height, const uint8_t* source, uint8_t* target, uint8_t depth,
                             uint8_t spp, uint8_t upsideDown) {
  kernels::DemosaicBilinear(bayerIndex, table, width, height, source, target, depth, spp,
                            upsideDown);
}
void DemosaicBilinearByteRgb(int32_t bayerIndex, const uint8_t* table, int32_t width,
                             int32_t height, const uint8_t* source, uint8_t* target, uint8_t depth,
                             uint8_t spp, uint8_t upsideDown) {
  kernels::DemosaicBilinear(bayerIndex, table, width, height, source, target, depth, spp,
                            upsideDown);
}
void DemosaicBilinearUshortBgr(int32_t bayerIndex, const uint8_t* table, int32_t width,
                               int32_t height, const uint16_t* source, uint16_t* target,
                               uint8_t depth, uint8_t spp, uint8_t upsideDown) {
  kernels::DemosaicBilinear(bayerIndex, table, width, height, source, target, depth, spp,
                            upsideDown);
}
void DemosaicBilinearUshortRgb(int32_t bayerIndex, const uint8_t* table, int32_t width,
                               int32_t height, const uint16_t* source, uint16_t* target,
                               uint8_t depth, uint8_t spp, uint8_t upsideDown) {
  kernels::DemosaicBilinear(bayerIndex, table, width, height, source, target, depth, spp,
                            upsideDown);
}
