#include "kernels/DemosaicEdgeAware.h"

#include <cstddef>

#include "kernels/DemosaicBorder.h"
#include "kernels/KernelTypes.h"

int32_t InterpolateByGreen(int32_t gA, int32_t gC, int32_t gB, int32_t cA, int32_t cB) {
  if ((gA < gC && gC < gB) || (gB < gC && gC < gA)) {
    // |gC - gA| < |gB - gA|, so the quotient is within |cB - cA|.
    const int64_t product = int64_t(gC - gA) * (cB - cA);
    const int32_t divisor = gB - gA;
    if (product >= INT32_MIN && product <= INT32_MAX) return cA + int32_t(product) / divisor;
    return cA + int32_t(product / divisor);
  }
  return (2 * gC - gA - gB) / 4 + (cA + cB) / 2;
}

namespace kernels {

int32_t InterpolateByGreenSamples(int32_t gA, int32_t gC, int32_t gB, int32_t cA, int32_t cB) {
  // Both forms are computed and one is kept, without branches: which one
  // applies changes from pixel to pixel too often to be predicted.
  const bool between = ((gA < gC) & (gC < gB)) | ((gB < gC) & (gC < gA));
  const int32_t divisor = between ? gB - gA : 1;
  // |(gC - gA) * (cB - cA)| < 2^32 and |divisor| < 2^16: the double quotient
  // is exact or further from the next integer than its rounding error, so
  // its truncation is the integer quotient.
  const double q = double(gC - gA) * double(cB - cA) / double(divisor);
  const int32_t linear = cA + int32_t(q);
  const int32_t mean = (2 * gC - gA - gB) / 4 + (cA + cB) / 2;
  return between ? linear : mean;
}

namespace {

inline int32_t AbsDiff(int32_t p, int32_t q) { return p > q ? p - q : q - p; }

template <class T>
inline T Clamped(int32_t v, uint32_t max) {
  return T(v > int32_t(max) ? int32_t(max) : v < 0 ? 0 : v);
}

// Target pixels of the rows around y, in image rows.
template <class T>
struct Neighbourhood {
  T* rows[5];
  uint8_t spp;
  Neighbourhood(const DibTarget<T>& out, int32_t y, uint8_t samples) : spp(samples) {
    for (int i = 0; i < 5; ++i) rows[i] = out.Row(y - 2 + i);
  }
  T* At(int32_t x, int dy) const { return rows[dy + 2] + size_t(x) * spp; }
};

// Green at a red or blue site along the cheapest of N, E, W, S. Each
// direction is a step a through the source: its cost is |P(a) - P(-a)| +
// 2 |P(2a) - P(0)| and its estimate (3 P(a) + P(0) + P(-a) - P(2a)) / 4.
template <class T>
inline void GreenPass(const T* s, ptrdiff_t w, uint32_t max, const CellSite& site, T* px) {
  if (site.green) {
    px[1] = s[0];
    return;
  }
  const ptrdiff_t steps[4] = {-w, 1, -1, w};  // N, E, W, S
  const int32_t c = s[0];
  const int32_t vertical = AbsDiff(s[-w], s[w]);
  const int32_t horizontal = AbsDiff(s[-1], s[1]);
  // The first of equal costs wins.
  int best = 0;
  int32_t least = vertical + 2 * AbsDiff(s[-2 * w], c);
  for (int i = 1; i < 4; ++i) {
    const int32_t cost = (i == 3 ? vertical : horizontal) + 2 * AbsDiff(s[2 * steps[i]], c);
    const bool lower = cost < least;
    best = lower ? i : best;
    least = lower ? cost : least;
  }
  const ptrdiff_t a = steps[best];
  px[1] = Clamped<T>((3 * s[a] + c + s[-a] - s[2 * a]) / 4, max);
  px[site.own] = s[0];
}

// The two colours at a green site from its row and its column.
template <class T>
inline void GreenSiteColours(const Neighbourhood<T>& n, int32_t x, uint32_t max,
                             const CellSite& site) {
  T* c = n.At(x, 0);
  const T* left = n.At(x - 1, 0);
  const T* right = n.At(x + 1, 0);
  const T* up = n.At(x, -1);
  const T* down = n.At(x, 1);
  c[site.horizontal] =
      Clamped<T>(InterpolateByGreenSamples(left[1], c[1], right[1], left[site.horizontal],
                                           right[site.horizontal]),
                 max);
  c[site.vertical] = Clamped<T>(
      InterpolateByGreenSamples(up[1], c[1], down[1], up[site.vertical], down[site.vertical]), max);
}

// The opposite colour at a red or blue site along the smoother diagonal.
template <class T>
inline void OppositeColour(const Neighbourhood<T>& n, int32_t x, uint32_t max,
                           const CellSite& site) {
  T* c = n.At(x, 0);
  const uint8_t C = site.own, D = site.opposite;
  const T* ne = n.At(x + 1, -1);
  const T* sw = n.At(x - 1, 1);
  const T* nw = n.At(x - 1, -1);
  const T* se = n.At(x + 1, 1);
  const int32_t cc = c[C], cg = c[1];
  const int32_t neSw = AbsDiff(cc, n.At(x - 2, 2)[C]) + AbsDiff(n.At(x + 2, -2)[C], cc) +
                       AbsDiff(ne[1], cg) + AbsDiff(cg, sw[1]) + AbsDiff(ne[D], sw[D]);
  const int32_t nwSe = AbsDiff(cc, n.At(x + 2, 2)[C]) + AbsDiff(n.At(x - 2, -2)[C], cc) +
                       AbsDiff(nw[1], cg) + AbsDiff(cg, se[1]) + AbsDiff(nw[D], se[D]);
  const bool down = nwSe < neSw;  // NW-SE, else NE-SW (ties included)
  const T* a = down ? nw : ne;
  const T* b = down ? se : sw;
  c[D] = Clamped<T>(InterpolateByGreenSamples(a[1], cg, b[1], a[D], b[D]), max);
}

}  // namespace

template <class T>
void DemosaicEdgeAware(int32_t bayerIndex, const uint8_t* table, int32_t width, int32_t height,
                       const T* source, T* target, uint8_t depth, uint8_t spp, uint8_t upsideDown) {
  if (!KernelLayoutUsable(bayerIndex, spp)) return;
  CellSite sites[2][2];  // [y & 1][x & 1]
  if (!CellSites(table, bayerIndex, sites)) return;
  DemosaicBorder(bayerIndex, table, source, target, width, height, 2, depth, spp, upsideDown);
  if (width <= 4 || height <= 4) return;
  const DibTarget<T> out(target, width, height, spp, upsideDown);
  const uint32_t max = MaxSample<T>(depth);
  const ptrdiff_t w = width;
  for (int32_t y = 2; y < height - 2; ++y) {
    T* row = out.Row(y);
    const T* src = source + size_t(w) * size_t(y);
    for (int32_t x = 2; x < width - 2; ++x)
      GreenPass(src + x, w, max, sites[y & 1][x & 1], row + size_t(x) * spp);
  }
  for (int32_t y = 2; y < height - 2; ++y) {
    const Neighbourhood<T> n(out, y, spp);
    for (int32_t x = 2; x < width - 2; ++x)
      if (sites[y & 1][x & 1].green) GreenSiteColours(n, x, max, sites[y & 1][x & 1]);
  }
  for (int32_t y = 2; y < height - 2; ++y) {
    const Neighbourhood<T> n(out, y, spp);
    for (int32_t x = 2; x < width - 2; ++x)
      if (!sites[y & 1][x & 1].green) OppositeColour(n, x, max, sites[y & 1][x & 1]);
  }
}

template void DemosaicEdgeAware(int32_t, const uint8_t*, int32_t, int32_t, const uint8_t*, uint8_t*,
                                uint8_t, uint8_t, uint8_t);
template void DemosaicEdgeAware(int32_t, const uint8_t*, int32_t, int32_t, const uint16_t*,
                                uint16_t*, uint8_t, uint8_t, uint8_t);

}  // namespace kernels

void DemosaicEdgeAwareByteBgr(int32_t bayerIndex, const uint8_t* table, int32_t width,
                              int32_t height, const uint8_t* source, uint8_t* target, uint8_t depth,
                              uint8_t spp, uint8_t upsideDown) {
  kernels::DemosaicEdgeAware(bayerIndex, table, width, height, source, target, depth, spp,
                             upsideDown);
}
void DemosaicEdgeAwareByteRgb(int32_t bayerIndex, const uint8_t* table, int32_t width,
                              int32_t height, const uint8_t* source, uint8_t* target, uint8_t depth,
                              uint8_t spp, uint8_t upsideDown) {
  kernels::DemosaicEdgeAware(bayerIndex, table, width, height, source, target, depth, spp,
                             upsideDown);
}
void DemosaicEdgeAwareUshortBgr(int32_t bayerIndex, const uint8_t* table, int32_t width,
                                int32_t height, const uint16_t* source, uint16_t* target,
                                uint8_t depth, uint8_t spp, uint8_t upsideDown) {
  kernels::DemosaicEdgeAware(bayerIndex, table, width, height, source, target, depth, spp,
                             upsideDown);
}
void DemosaicEdgeAwareUshortRgb(int32_t bayerIndex, const uint8_t* table, int32_t width,
                                int32_t height, const uint16_t* source, uint16_t* target,
                                uint8_t depth, uint8_t spp, uint8_t upsideDown) {
  kernels::DemosaicEdgeAware(bayerIndex, table, width, height, source, target, depth, spp,
                             upsideDown);
}
