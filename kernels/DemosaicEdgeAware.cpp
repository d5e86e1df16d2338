#include "kernels/DemosaicEdgeAware.h"

#include <cstddef>

#include "kernels/DemosaicBorder.h"
#include "kernels/DemosaicEdgeAwareRows.h"
#include "kernels/InstructionSet.h"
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
  const int32_t numerator = between ? gC - gA : 0;
  // |(gC - gA) * (cB - cA)| < 2^32 is exact in double precision and
  // |divisor| < 2^16: a quotient that is not an integer lies at least
  // 1/|divisor| from the next one, far more than its rounding error, so
  // its truncation is the integer quotient.
  const double q = double(numerator) * double(cB - cA) / double(divisor);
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

// Green at a red or blue site along the cheapest of N, E, W, S. Each
// direction is a step a through the source: its cost is |P(a) - P(-a)| +
// 2 |P(2a) - P(0)| and its estimate (3 P(a) + P(0) + P(-a) - P(2a)) / 4.
template <class T>
inline T GreenAtColourSite(const T* s, ptrdiff_t w, uint32_t max) {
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
  return Clamped<T>((3 * s[a] + c + s[-a] - s[2 * a]) / 4, max);
}

// A table whose rows are not green and one colour each: three passes over
// the target, each reading what the one before wrote.
template <class T>
struct Neighbourhood {
  T* rows[5];
  uint8_t spp;
  Neighbourhood(const DibTarget<T>& out, int32_t y, uint8_t samples) : spp(samples) {
    for (int i = 0; i < 5; ++i) rows[i] = out.Row(y - 2 + i);
  }
  T* At(int32_t x, int dy) const { return rows[dy + 2] + size_t(x) * spp; }
};

template <class T>
inline void GreenPass(const T* s, ptrdiff_t w, uint32_t max, const CellSite& site, T* px) {
  if (site.green) {
    px[1] = s[0];
    return;
  }
  px[1] = GreenAtColourSite(s, w, max);
  px[site.own] = s[0];
}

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

template <class T>
void ThreePasses(const CellSite (&sites)[2][2], int32_t width, int32_t height, const T* source,
                 const DibTarget<T>& out, uint8_t spp, uint32_t max) {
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

// A pixel of the row from the source and the green rows: at a green site
// the colour H of its row and V of its column, at a red or blue one the
// opposite colour along the smoother diagonal. In a Bayer layout every
// neighbour these read is a red or blue site, whose colour is its sample.
template <class T>
inline void Pixel(const EdgeAwareRowOf<T>& r, int32_t x, const CellSite& site) {
  const auto S = [&](int dx, int dy) -> int32_t { return r.rows[dy + 2][x + dx]; };
  const auto G = [&](int dx, int dy) -> int32_t { return r.greens[dy + 1][x + dx - r.origin]; };
  T* px = r.out + size_t(x) * r.spp;
  const int32_t c = S(0, 0), g = G(0, 0);
  if (site.green) {
    px[1] = T(c);
    px[site.horizontal] =
        Clamped<T>(InterpolateByGreenSamples(G(-1, 0), g, G(1, 0), S(-1, 0), S(1, 0)), r.max);
    px[site.vertical] =
        Clamped<T>(InterpolateByGreenSamples(G(0, -1), g, G(0, 1), S(0, -1), S(0, 1)), r.max);
    return;
  }
  const int32_t neSw = AbsDiff(c, S(-2, 2)) + AbsDiff(S(2, -2), c) + AbsDiff(G(1, -1), g) +
                       AbsDiff(g, G(-1, 1)) + AbsDiff(S(1, -1), S(-1, 1));
  const int32_t nwSe = AbsDiff(c, S(2, 2)) + AbsDiff(S(-2, -2), c) + AbsDiff(G(-1, -1), g) +
                       AbsDiff(g, G(1, 1)) + AbsDiff(S(-1, -1), S(1, 1));
  const int a = nwSe < neSw ? -1 : 1;  // NW-SE, else NE-SW (ties included)
  px[site.own] = T(c);
  px[1] = T(g);
  px[site.opposite] =
      Clamped<T>(InterpolateByGreenSamples(G(a, -1), g, G(-a, 1), S(a, -1), S(-a, 1)), r.max);
}

int32_t VectorGreen(InstructionSet set, const EdgeAwareRow& r, int32_t begin, int32_t end) {
  if (set == InstructionSet::Avx2) return EdgeAwareGreenAvx2(r, begin, end);
  return set == InstructionSet::Scalar ? 0 : EdgeAwareGreenSse2(r, begin, end);
}
int32_t VectorGreen(InstructionSet set, const EdgeAwareRowOf<uint16_t>& r, int32_t begin,
                    int32_t end) {
  if (set == InstructionSet::Avx2) return EdgeAwareGreenAvx2(r, begin, end);
  if (set == InstructionSet::Scalar) return 0;
  if (r.narrow) return EdgeAwareGreenSse2(r, begin, end);
  return set == InstructionSet::Sse41 ? EdgeAwareGreenSse41(r, begin, end) : 0;
}
int32_t VectorPixels(InstructionSet set, const EdgeAwareRow& r, int32_t begin, int32_t end) {
  if (set == InstructionSet::Avx2) return EdgeAwarePixelsAvx2(r, begin, end);
  return set == InstructionSet::Scalar ? 0 : EdgeAwarePixelsSse2(r, begin, end);
}
int32_t VectorPixels(InstructionSet set, const EdgeAwareRowOf<uint16_t>& r, int32_t begin,
                     int32_t end) {
  if (set == InstructionSet::Avx2) return EdgeAwarePixelsAvx2(r, begin, end);
  if (set == InstructionSet::Scalar) return 0;
  if (r.narrow) return EdgeAwarePixelsSse2(r, begin, end);
  return set == InstructionSet::Sse41 ? EdgeAwarePixelsSse41(r, begin, end) : 0;
}

// Columns of one strip of the interior. Its green rows hold a column more
// on each side and live on the stack, so no frame allocates.
constexpr int32_t kStripColumns = 1024;

// 16-bit samples below this fit the 16-bit lanes of the 8-bit bodies: sums
// of five differences stay below 2^15 and products of two below 2^24.
constexpr uint32_t kNarrowLimit = 4096;

// The interior of a Bayer layout, row by row over strips of columns: the
// green of the row below is made first (pass one), then the row's pixels
// are written whole (passes two and three, which read only the source and
// the greens). 8-bit rows have an AVX2 body and an SSE2 one, which every
// other set above scalar runs. 16-bit rows take their samples in the same
// 16-bit lanes where the depth and the rows read allow it (SSE2 and AVX2),
// else in 32-bit lanes (SSE4.1 and AVX2).
template <class T>
class BayerInterior {
 public:
  BayerInterior(const CellSite (&sites)[2][2], int32_t width, int32_t height, const T* source,
                const DibTarget<T>& out, uint8_t spp, uint32_t max)
      : sites_(sites),
        width_(width),
        height_(height),
        source_(source),
        out_(out),
        set_(ActiveInstructionSet()),
        narrowDepth_(sizeof(T) == 2 && set_ != InstructionSet::Scalar && max < kNarrowLimit) {
    for (int dy = 0; dy < 2; ++dy) {
      EdgeAwareRowOf<T>& r = row_[dy];
      RowLayout(sites[dy], r.greenEven, r.rowColour);
      r.spp = spp;
      r.max = uint16_t(max);
    }
  }

  void Run() {
    alignas(32) T greens[3][kStripColumns + 2];
    for (int32_t xs = 2; xs < width_ - 2; xs += kStripColumns) {
      const int32_t xe = xs + kStripColumns < width_ - 2 ? xs + kStripColumns : width_ - 2;
      for (NarrowRow& n : narrowRows_) n.row = -1;
      MakeGreen(1, greens[1], xs, xe);
      MakeGreen(2, greens[2], xs, xe);
      for (int32_t y = 2; y < height_ - 2; ++y) {
        MakeGreen(y + 1, greens[(y + 1) % 3], xs, xe);
        WritePixels(y, greens, xs, xe);
      }
    }
  }

 private:
  // Green of the border pass at (x, y).
  T BorderGreen(int32_t x, int32_t y) const { return out_.Row(y)[size_t(x) * row_[0].spp + 1]; }

  // Source rows y - 2 .. y + 2, and whether the 16-bit bodies may take
  // their samples in 16-bit lanes over the strip.
  void Sources(EdgeAwareRowOf<T>& r, int32_t y, int32_t xs, int32_t xe) {
    for (int i = 0; i < 5; ++i) r.rows[i] = source_ + size_t(width_) * size_t(y - 2 + i);
    r.narrow = narrowDepth_;
    for (int dy = -2; dy <= 2 && r.narrow; ++dy) r.narrow = Narrow(y + dy, xs, xe);
  }

  // Whether every sample of source row y that the strip's steps read (up
  // to 3 columns beyond it on either side) is below kNarrowLimit.
  bool Narrow(int32_t y, int32_t xs, int32_t xe) {
    NarrowRow& n = narrowRows_[y & 7];
    if (n.row != y) {
      const T* s = source_ + size_t(width_) * size_t(y);
      T any = 0;
      for (int32_t x = xs - 3 > 0 ? xs - 3 : 0; x < (xe + 3 < width_ ? xe + 3 : width_); ++x)
        any |= s[x];
      n = {y, any < kNarrowLimit};
    }
    return n.narrow;
  }

  // Row y's green over the strip's columns and one more on each side.
  void MakeGreen(int32_t y, T* green, int32_t xs, int32_t xe) {
    const int32_t origin = xs - 1;
    if (y == 1 || y == height_ - 2) {
      for (int32_t x = origin; x <= xe; ++x) green[x - origin] = BorderGreen(x, y);
      return;
    }
    if (origin == 1) green[0] = BorderGreen(1, y);
    if (xe == width_ - 2) green[xe - origin] = BorderGreen(xe, y);
    EdgeAwareRowOf<T>& r = row_[y & 1];
    Sources(r, y, xs, xe);
    r.green = green;
    r.origin = origin;
    const ptrdiff_t w = width_;
    const CellSite(&sites)[2] = sites_[y & 1];
    RunRow(
        origin > 2 ? origin : 2, xe + 1 < width_ - 2 ? xe + 1 : width_ - 2,
        [&](int32_t begin, int32_t end) { return VectorGreen(set_, r, begin, end); },
        [&](int32_t from, int32_t end) {
          const T* s = r.rows[2];
          for (int32_t x = from; x < end; ++x)
            green[x - origin] = sites[x & 1].green ? s[x] : GreenAtColourSite(s + x, w, r.max);
        });
  }

  void WritePixels(int32_t y, T (&greens)[3][kStripColumns + 2], int32_t xs, int32_t xe) {
    EdgeAwareRowOf<T>& r = row_[y & 1];
    Sources(r, y, xs, xe);
    for (int i = 0; i < 3; ++i) r.greens[i] = greens[(y - 1 + i) % 3];
    r.origin = xs - 1;
    r.out = out_.Row(y);
    const CellSite(&sites)[2] = sites_[y & 1];
    RunRow(
        xs, xe, [&](int32_t begin, int32_t end) { return VectorPixels(set_, r, begin, end); },
        [&](int32_t from, int32_t end) {
          for (int32_t x = from; x < end; ++x) Pixel(r, x, sites[x & 1]);
        });
  }

  const CellSite (&sites_)[2][2];
  const int32_t width_, height_;
  const T* const source_;
  const DibTarget<T>& out_;
  const InstructionSet set_;
  const bool narrowDepth_;  // 16-bit samples of a depth below 13 bits, a vector set
  struct NarrowRow {
    int32_t row;
    bool narrow;
  } narrowRows_[8] = {};           // [y & 7]
  EdgeAwareRowOf<T> row_[2] = {};  // [y & 1]
};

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
  bool greenEven;
  uint8_t rowColour;
  if (RowLayout(sites[0], greenEven, rowColour) && RowLayout(sites[1], greenEven, rowColour))
    BayerInterior<T>(sites, width, height, source, out, spp, max).Run();
  else
    ThreePasses(sites, width, height, source, out, spp, max);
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
