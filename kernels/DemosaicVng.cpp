/*
 * Rebuilds full-colour pixels from a Bayer mosaic by measuring eight directional gradients around
 * a site and averaging colour differences over the directions that are smooth enough. DemosaicVng
 * leaves the outer two rows and columns to DemosaicBorder, then walks the interior row by row: a
 * vector body takes the columns it can and returns how many, and the scalar Pixel finishes the
 * row. Pixel picks GreenSite or ColourSite, which share the cardinal gradients and the threshold.
 * The exported functions at the end only fix the sample type.
 */
#include "kernels/DemosaicVng.h"

#include <cstddef>

#include "kernels/DemosaicBorder.h"
#include "kernels/DemosaicVngRows.h"
#include "kernels/InstructionSet.h"
#include "kernels/KernelTypes.h"

namespace kernels {

namespace {

inline int32_t AbsDiff(int32_t p, int32_t q) { return p > q ? p - q : q - p; }

// Clamps in 32 bits before narrowing: the estimate is the centre plus a signed correction and can
// leave the range on either side, and a plain cast would wrap, 260 becoming 4 in 8 bits.
template <class T>
inline T Clamped(int32_t v, int32_t max) {
  return T(v > max ? max : v < 0 ? 0 : v);
}

// Threshold of the eight gradients: min + max / 2.
inline int32_t Threshold(const int32_t (&g)[8]) {
  // Gradients are sums of absolute differences, so hi / 2 is not negative and the smallest
  // gradient passes its own threshold. Callers rely on that to divide by n without testing for 0.
  // Gradients from 10 to 41 give 10 + 20 = 30.
  int32_t lo = g[0], hi = g[0];
  for (int i = 1; i < 8; ++i) {
    lo = g[i] < lo ? g[i] : lo;
    hi = g[i] > hi ? g[i] : hi;
  }
  return lo + hi / 2;
}

// N, E, W and S, the same at every site.
template <class T>
inline void CardinalGradients(const T* s, ptrdiff_t w, int32_t (&g)[8]) {
  // Offsets reach 2 samples each way, so the site must lie at least 2 from every edge.
  const auto P = [s, w](int dx, int dy) -> int32_t { return s[dy * w + dx]; };
  const int32_t c = s[0];
  // Each pair is two rows or two columns apart and so of one colour. The pairs beside the centre
  // line count half, and each half truncates on its own: differences of 3 and 3 add 1 + 1 = 2, so
  // merging the divisions would change the result.
  g[0] = AbsDiff(P(0, -1), P(0, 1)) + AbsDiff(P(0, -2), c) + AbsDiff(P(-1, -1), P(-1, 1)) / 2 +
         AbsDiff(P(1, -1), P(1, 1)) / 2 + AbsDiff(P(-1, -2), P(-1, 0)) / 2 +
         AbsDiff(P(1, -2), P(1, 0)) / 2;
  g[1] = AbsDiff(P(1, 0), P(-1, 0)) + AbsDiff(P(2, 0), c) + AbsDiff(P(1, -1), P(-1, -1)) / 2 +
         AbsDiff(P(1, 1), P(-1, 1)) / 2 + AbsDiff(P(2, -1), P(0, -1)) / 2 +
         AbsDiff(P(2, 1), P(0, 1)) / 2;
  g[2] = AbsDiff(P(-1, 0), P(1, 0)) + AbsDiff(P(-2, 0), c) + AbsDiff(P(-1, 1), P(1, 1)) / 2 +
         AbsDiff(P(-1, -1), P(1, -1)) / 2 + AbsDiff(P(-2, 1), P(0, 1)) / 2 +
         AbsDiff(P(-2, -1), P(0, -1)) / 2;
  g[3] = AbsDiff(P(0, 1), P(0, -1)) + AbsDiff(P(0, 2), c) + AbsDiff(P(1, 1), P(1, -1)) / 2 +
         AbsDiff(P(-1, 1), P(-1, -1)) / 2 + AbsDiff(P(1, 2), P(1, 0)) / 2 +
         AbsDiff(P(-1, 2), P(-1, 0)) / 2;
}

// A red or blue site: own colour C, green G, opposite colour D.
template <class T>
inline void ColourSite(const T* s, ptrdiff_t w, int32_t max, const CellSite& site, T* px) {
  const auto P = [s, w](int dx, int dy) -> int32_t { return s[dy * w + dx]; };
  const int32_t c = s[0];
  int32_t g[8];
  CardinalGradients(s, w, g);
  // The halved pairs are greens that touch diagonally. With 16-bit samples the sum is at most 2 *
  // 65535 + 4 * 32767 = 262138, well within int32_t.
  g[4] = AbsDiff(P(1, -1), P(-1, 1)) + AbsDiff(P(2, -2), c) + AbsDiff(P(0, -1), P(-1, 0)) / 2 +
         AbsDiff(P(1, 0), P(0, 1)) / 2 + AbsDiff(P(1, -2), P(0, -1)) / 2 +
         AbsDiff(P(2, -1), P(1, 0)) / 2;
  g[5] = AbsDiff(P(1, 1), P(-1, -1)) + AbsDiff(P(2, 2), c) + AbsDiff(P(1, 0), P(0, -1)) / 2 +
         AbsDiff(P(0, 1), P(-1, 0)) / 2 + AbsDiff(P(2, 1), P(1, 0)) / 2 +
         AbsDiff(P(1, 2), P(0, 1)) / 2;
  g[6] = AbsDiff(P(-1, -1), P(1, 1)) + AbsDiff(P(-2, -2), c) + AbsDiff(P(-1, 0), P(0, 1)) / 2 +
         AbsDiff(P(0, -1), P(1, 0)) / 2 + AbsDiff(P(-2, -1), P(-1, 0)) / 2 +
         AbsDiff(P(-1, -2), P(0, -1)) / 2;
  g[7] = AbsDiff(P(-1, 1), P(1, -1)) + AbsDiff(P(-2, 2), c) + AbsDiff(P(-1, 0), P(0, -1)) / 2 +
         AbsDiff(P(0, 1), P(1, 0)) / 2 + AbsDiff(P(-2, 1), P(-1, 0)) / 2 +
         AbsDiff(P(-1, 2), P(0, 1)) / 2;
  const int32_t t = Threshold(g);
  // A passing direction adds one estimate to each of the three sums, so a single count n serves
  // them all.
  int32_t sc = 0, sg = 0, sd = 0, n = 0;
  // The three estimates belong to one point, the green neighbour: green is read there, own colour
  // is the mean of the sites on either side along the direction, opposite colour the mean of the
  // two across it.
  if (g[0] <= t) {  // N
    sc += (P(0, -2) + c) >> 1, sg += P(0, -1), sd += (P(-1, -1) + P(1, -1)) >> 1, ++n;
  }
  if (g[1] <= t) {  // E
    sc += (c + P(2, 0)) >> 1, sg += P(1, 0), sd += (P(1, -1) + P(1, 1)) >> 1, ++n;
  }
  if (g[2] <= t) {  // W
    sc += (P(-2, 0) + c) >> 1, sg += P(-1, 0), sd += (P(-1, -1) + P(-1, 1)) >> 1, ++n;
  }
  if (g[3] <= t) {  // S
    sc += (c + P(0, 2)) >> 1, sg += P(0, 1), sd += (P(-1, 1) + P(1, 1)) >> 1, ++n;
  }
  // On a diagonal the halfway point is an opposite-colour site, so that colour is read directly
  // and green is the mean of its four neighbours.
  if (g[4] <= t) {  // NE
    sc += (c + P(2, -2)) >> 1;
    sg += (P(0, -1) + P(1, -2) + P(1, 0) + P(2, -1)) >> 2;
    sd += P(1, -1), ++n;
  }
  if (g[5] <= t) {  // SE
    sc += (c + P(2, 2)) >> 1;
    sg += (P(1, 0) + P(2, 1) + P(0, 1) + P(1, 2)) >> 2;
    sd += P(1, 1), ++n;
  }
  if (g[6] <= t) {  // NW
    sc += (P(-2, -2) + c) >> 1;
    sg += (P(-1, 0) + P(-2, -1) + P(0, -1) + P(-1, -2)) >> 2;
    sd += P(-1, -1), ++n;
  }
  if (g[7] <= t) {  // SW
    sc += (P(-2, 2) + c) >> 1;
    sg += (P(-1, 0) + P(-2, 1) + P(0, 1) + P(-1, 2)) >> 2;
    sd += P(-1, 1), ++n;
  }
  px[site.own] = s[0];
  // The mean difference from the own colour is added to the centre. With c = 100, n = 2, sc = 204
  // and sg = 184, green is 100 - 20 / 2 = 90. The division truncates toward zero, which a right
  // shift would not do for negative differences.
  px[1] = Clamped<T>(c + (sg - sc) / n, max);
  px[site.opposite] = Clamped<T>(c + (sd - sc) / n, max);
}

// A green site: the colour H left and right of it, V above and below.
template <class T>
inline void GreenSite(const T* s, ptrdiff_t w, int32_t max, const CellSite& site, T* px) {
  const auto P = [s, w](int dx, int dy) -> int32_t { return s[dy * w + dx]; };
  const int32_t c = s[0];
  int32_t g[8];
  CardinalGradients(s, w, g);
  // All four pairs count in full here; the last two compare H with H and V with V, two columns and
  // two rows apart.
  g[4] = AbsDiff(P(1, -1), P(-1, 1)) + AbsDiff(P(2, -2), c) + AbsDiff(P(1, -2), P(-1, 0)) +
         AbsDiff(P(2, -1), P(0, 1));
  g[5] = AbsDiff(P(1, 1), P(-1, -1)) + AbsDiff(P(2, 2), c) + AbsDiff(P(1, 2), P(-1, 0)) +
         AbsDiff(P(2, 1), P(0, -1));
  g[6] = AbsDiff(P(-1, -1), P(1, 1)) + AbsDiff(P(-2, -2), c) + AbsDiff(P(-1, -2), P(1, 0)) +
         AbsDiff(P(-2, -1), P(0, 1));
  g[7] = AbsDiff(P(-1, 1), P(1, -1)) + AbsDiff(P(-2, 2), c) + AbsDiff(P(-1, 2), P(1, 0)) +
         AbsDiff(P(-2, 1), P(0, -1));
  const int32_t t = Threshold(g);
  int32_t sg = 0, sh = 0, sv = 0, n = 0;
  // The halfway point north is a V site, read directly, with H averaged from the four sites around
  // it; east and west swap the roles of H and V.
  if (g[0] <= t) {  // N
    sg += (P(0, -2) + c) >> 1;
    sh += (P(-1, -2) + P(1, -2) + P(-1, 0) + P(1, 0)) >> 2;
    sv += P(0, -1), ++n;
  }
  if (g[1] <= t) {  // E
    sg += (c + P(2, 0)) >> 1;
    sh += P(1, 0);
    sv += (P(0, -1) + P(2, -1) + P(0, 1) + P(2, 1)) >> 2, ++n;
  }
  if (g[2] <= t) {  // W
    sg += (P(-2, 0) + c) >> 1;
    sh += P(-1, 0);
    sv += (P(-2, -1) + P(0, -1) + P(-2, 1) + P(0, 1)) >> 2, ++n;
  }
  if (g[3] <= t) {  // S
    sg += (c + P(0, 2)) >> 1;
    sh += (P(-1, 0) + P(1, 0) + P(-1, 2) + P(1, 2)) >> 2;
    sv += P(0, 1), ++n;
  }
  // The halfway point of a diagonal is green, with H above and below it and V to its left and
  // right.
  if (g[4] <= t) {  // NE
    sg += P(1, -1), sh += (P(1, -2) + P(1, 0)) >> 1, sv += (P(0, -1) + P(2, -1)) >> 1, ++n;
  }
  if (g[5] <= t) {  // SE
    sg += P(1, 1), sh += (P(1, 0) + P(1, 2)) >> 1, sv += (P(0, 1) + P(2, 1)) >> 1, ++n;
  }
  if (g[6] <= t) {  // NW
    sg += P(-1, -1), sh += (P(-1, -2) + P(-1, 0)) >> 1, sv += (P(-2, -1) + P(0, -1)) >> 1, ++n;
  }
  if (g[7] <= t) {  // SW
    sg += P(-1, 1), sh += (P(-1, 0) + P(-1, 2)) >> 1, sv += (P(-2, 1) + P(0, 1)) >> 1, ++n;
  }
  px[1] = s[0];
  // Green is the centre's own colour here, so both differences are taken against sg.
  px[site.horizontal] = Clamped<T>(c + (sh - sg) / n, max);
  px[site.vertical] = Clamped<T>(c + (sv - sg) / n, max);
}

template <class T>
inline void Pixel(const T* s, ptrdiff_t w, int32_t max, const CellSite& site, T* px) {
  if (site.green)
    GreenSite(s, w, max, site, px);
  else
    ColourSite(s, w, max, site, px);
}

}  // namespace

template <class T>
void DemosaicVng(int32_t bayerIndex, const uint8_t* table, int32_t width, int32_t height,
                 const T* source, T* target, uint8_t depth, uint8_t spp, uint8_t upsideDown) {
  // Both layout checks come before the first write, so a refused layout leaves the target
  // untouched.
  if (!KernelLayoutUsable(bayerIndex, spp)) return;
  CellSite sites[2][2];  // [y & 1][x & 1]
  if (!CellSites(table, bayerIndex, sites)) return;
  DemosaicBorder(bayerIndex, table, source, target, width, height, 2, depth, spp, upsideDown);
  // Tested after the border call, so small pictures still get that pass. At a width of 4 the
  // interior would run from 2 to 2 and be empty.
  if (width <= 4 || height <= 4) return;
  const DibTarget<T> out(target, width, height, spp, upsideDown);
  const int32_t max = int32_t(MaxSample<T>(depth));
  // Signed, because the row offsets below are negative for the rows above.
  const ptrdiff_t w = width;
  // 8-bit rows have an AVX2 body and an SSSE3 one, which SSE4.1 runs too;
  // 16-bit rows an AVX2 body and an SSE4.1 one.
  const InstructionSet set = ActiveInstructionSet();
  const bool vectors = sizeof(T) == 1 ? set != InstructionSet::Scalar
                                      : set == InstructionSet::Sse41 || set == InstructionSet::Avx2;
  VngRowOf<T> vector[2] = {};
  bool vectorRow[2] = {};
  // The layout repeats every two rows, so one descriptor per row parity is prepared here and only
  // the per-row fields are filled in the loop.
  if (vectors)
    for (int dy = 0; dy < 2; ++dy)
      vectorRow[dy] = RowLayout(sites[dy], vector[dy].greenEven, vector[dy].rowColour);
  for (int32_t y = 2; y < height - 2; ++y) {
    T* row = out.Row(y);
    const T* src = source + size_t(w) * size_t(y);
    RunRow(
        2, width - 2,
        [&](int32_t begin, int32_t end) -> int32_t {
          // Reporting no columns done leaves the whole row to the scalar code.
          if (!vectorRow[y & 1]) return 0;
          VngRowOf<T>& r = vector[y & 1];
          for (int i = 0; i < 5; ++i) r.rows[i] = src + (i - 2) * w;
          r.out = row;
          r.spp = spp;
          r.max = uint16_t(max);
          if (set == InstructionSet::Avx2) return VngRowAvx2(r, begin, end);
          // The branch not taken is discarded at compile time, so each sample width needs only its
          // own row function.
          if constexpr (sizeof(T) == 1)
            return VngRowSsse3(r, begin, end);
          else
            return VngRowSse41(r, begin, end);
        },
        [&](int32_t from, int32_t end) {
          // Starts at the first column the vector body left; the site follows from the absolute x,
          // so any starting column is in phase.
          for (int32_t x = from; x < end; ++x)
            Pixel(src + x, w, max, sites[y & 1][x & 1], row + size_t(x) * spp);
        });
  }
}

// Emits both sample widths for callers in other translation units, which cannot instantiate a
// template defined here.
template void DemosaicVng(int32_t, const uint8_t*, int32_t, int32_t, const uint8_t*, uint8_t*,
                          uint8_t, uint8_t, uint8_t);
template void DemosaicVng(int32_t, const uint8_t*, int32_t, int32_t, const uint16_t*, uint16_t*,
                          uint8_t, uint8_t, uint8_t);

}  // namespace kernels

void DemosaicVngByteBgr(int32_t bayerIndex, const uint8_t* table, int32_t width, int32_t height,
                        const uint8_t* source, uint8_t* target, uint8_t depth, uint8_t spp,
                        uint8_t upsideDown) {
  kernels::DemosaicVng(bayerIndex, table, width, height, source, target, depth, spp, upsideDown);
}
// Forwards exactly what the Bgr entry point does: the channel order is not chosen here but follows
// from the arguments, through the sites that CellSites derives from table and bayerIndex.
void DemosaicVngByteRgb(int32_t bayerIndex, const uint8_t* table, int32_t width, int32_t height,
                        const uint8_t* source, uint8_t* target, uint8_t depth, uint8_t spp,
                        uint8_t upsideDown) {
  kernels::DemosaicVng(bayerIndex, table, width, height, source, target, depth, spp, upsideDown);
}
void DemosaicVngUshortBgr(int32_t bayerIndex, const uint8_t* table, int32_t width, int32_t height,
                          const uint16_t* source, uint16_t* target, uint8_t depth, uint8_t spp,
                          uint8_t upsideDown) {
  kernels::DemosaicVng(bayerIndex, table, width, height, source, target, depth, spp, upsideDown);
}
void DemosaicVngUshortRgb(int32_t bayerIndex, const uint8_t* table, int32_t width, int32_t height,
                          const uint16_t* source, uint16_t* target, uint8_t depth, uint8_t spp,
                          uint8_t upsideDown) {
  kernels::DemosaicVng(bayerIndex, table, width, height, source, target, depth, spp, upsideDown);
}
