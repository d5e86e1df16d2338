// The AHD kernels against a literal reference of their steps, over sizes,
// layouts, byte orders, depths, samples per pixel and row orders; the
// YCbCr conversion, determinism whatever the work area held, and the work
// area's life.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "DemosaicReference.h"
#include "kernels/DemosaicAhd.h"

namespace {

using namespace demosaic_test;
using Px = std::array<int, 3>;

// Table(true) gives red channel 2 at the red site of layout 1.
bool IsBgr(const uint8_t* table) { return table[4 * 1] == 2; }

// Returns Y, Cb and Cr in that order. The pixel is in the target's channel order with red at 0 or
// 2, so 2 - red is blue. Values are clamped to 0..max and then truncated, not rounded.
Px Ycc(const Px& p, int red, int max) {
  // Integer division: the offsets scale by 1 at depth 8, by 4095 / 255 = 16 at depth 12 and by 257
  // at depth 16.
  const double l = max / 255;
  const double r = p[red], g = p[1], b = p[2 - red];
  const double v[3] = {
      0.2567882352941176 * r + 0.5041294117647058 * g + 0.09790588235294118 * b + 16 * l,
      0.4392156862745098 * b - (0.2909921568627451 * g + 0.1482235294117647 * r) + 128 * l,
      0.4392156862745098 * r - 0.36778823529411764 * g - 0.07142745098039215 * b + 128 * l};
  Px out;
  for (int i = 0; i < 3; ++i) out[i] = v[i] > max ? max : v[i] < 0 ? 0 : int(v[i]);
  return out;
}

// Squared CbCr distance; Y takes no part. The cast comes before the product because a difference
// near 65535 squares to about 4.29e9, past a 32-bit int.
int64_t Chroma(const Px& n, const Px& c) {
  return int64_t(n[1] - c[1]) * (n[1] - c[1]) + int64_t(n[2] - c[2]) * (n[2] - c[2]);
}

template <size_t N>
std::array<int, N> Sorted(std::array<int, N> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Finishes each step over the whole frame before the next one reads its neighbours: green along
// rows and along columns, red and blue for both, YCbCr, homogeneity counts, the choice per pixel.
// The closing median pass differs in that it reads pixels it has already changed.
template <class T>
void Reference(int idx, const uint8_t* table, const std::vector<T>& src, Image<T>& out, int depth) {
  const int w = out.w, h = out.h;
  const int max = (1 << depth) - 1;
  const int red = IsBgr(table) ? 2 : 0;
  ReferenceBorder(idx, table, src, out, depth);
  if (w <= 4 || h <= 4) return;
  auto ch = [&](int x, int y) { return int(table[4 * idx + 2 * (x & 1) + (y & 1)]); };
  auto P = [&](int x, int y) { return int(src[size_t(y) * w + x]); };
  auto clamp = [max](int v) { return std::clamp(v, 0, max); };
  auto at = [w](std::vector<Px>& img, int x, int y) -> Px& { return img[size_t(y) * w + x]; };
  // The margin of two keeps the green step's reads at x - 2 and x + 2 inside the frame.
  auto interior = [&](auto fn) {
    for (int y = 2; y < h - 2; ++y)
      for (int x = 2; x < w - 2; ++x) fn(x, y);
  };
  // Estimates; the frame holds the border pass's pixels.
  std::vector<Px> est[2];
  // Both estimates need the border pixels too, since later steps look one pixel out: at x = 2 they
  // read column 1, which the interior steps never fill.
  for (auto& e : est) {
    e.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) at(e, x, y)[c] = out.Px(x, y)[c];
  }
  interior([&](int x, int y) {
    if (ch(x, y) == 1) {
      at(est[0], x, y)[1] = at(est[1], x, y)[1] = P(x, y);
      return;
    }
    // est[0] interpolates green along the row, est[1] along the column. Each term is divided on
    // its own, so fractions are lost per term: neighbours 101 and 101, centre 100 and outer
    // samples 100 give 50 + 50 + 50 - 25 - 25 = 100, where the exact result is 101.
    at(est[0], x, y)[1] =
        clamp(P(x - 1, y) / 2 + P(x + 1, y) / 2 + P(x, y) / 2 - P(x - 2, y) / 4 - P(x + 2, y) / 4);
    at(est[1], x, y)[1] =
        clamp(P(x, y - 1) / 2 + P(x, y + 1) / 2 + P(x, y) / 2 - P(x, y - 2) / 4 - P(x, y + 2) / 4);
  });
  // Needs the greens of the whole estimate, as it interpolates colour minus green. Only red and
  // blue are written here, so the visiting order does not matter.
  for (auto& e : est)
    interior([&](int x, int y) {
      Px& p = at(e, x, y);
      auto G = [&](int dx, int dy) { return at(e, x + dx, y + dy)[1]; };
      if (ch(x, y) == 1) {
        // At a green site one missing colour lies left and right, the other above and below; the
        // table tells which is which.
        p[ch(x + 1, y)] = clamp(p[1] + (P(x + 1, y) - G(1, 0)) / 2 + (P(x - 1, y) - G(-1, 0)) / 2);
        p[ch(x, y + 1)] = clamp(p[1] + (P(x, y + 1) - G(0, 1)) / 2 + (P(x, y - 1) - G(0, -1)) / 2);
        return;
      }
      p[ch(x, y)] = P(x, y);
      // The remaining colour sits on the four diagonals. Each quarter truncates toward zero, and
      // the clamp waits until all four are added.
      int d = p[1];
      for (int dy : {-1, 1})
        for (int dx : {-1, 1}) d += (P(x + dx, y + dy) - G(dx, dy)) / 4;
      p[ch(x + 1, y + 1)] = clamp(d);
    });
  std::vector<Px> ycc[2];
  for (int m = 0; m < 2; ++m) {
    ycc[m].resize(est[m].size());
    for (size_t i = 0; i < est[m].size(); ++i) ycc[m][i] = Ycc(est[m][i], red, max);
  }
  std::vector<int> epsL(size_t(w) * h), count[2];
  std::vector<int64_t> epsC(size_t(w) * h);
  // Tolerances per pixel: the vertical estimate is judged against its neighbours above and below,
  // the horizontal one against left and right, and the smaller of the two maxima wins. Luma
  // differences of 3 and 9 down the column and 4 and 5 along the row give 5.
  interior([&](int x, int y) {
    const Px &hc = at(ycc[0], x, y), &vc = at(ycc[1], x, y);
    const Px &up = at(ycc[1], x, y - 1), &down = at(ycc[1], x, y + 1);
    const Px &right = at(ycc[0], x + 1, y), &left = at(ycc[0], x - 1, y);
    epsL[y * w + x] = std::min(std::max(std::abs(up[0] - vc[0]), std::abs(down[0] - vc[0])),
                               std::max(std::abs(right[0] - hc[0]), std::abs(left[0] - hc[0])));
    // The root is truncated and squared again when compared, which tightens the limit: a squared
    // distance of 10 gives 3, so only distances up to 9 pass.
    epsC[y * w + x] =
        int64_t(std::sqrt(double(std::min(std::max(Chroma(up, vc), Chroma(down, vc)),
                                          std::max(Chroma(right, hc), Chroma(left, hc))))));
  });
  for (int m = 0; m < 2; ++m) {
    // Border counts stay 0, and the 3x3 sums below do read them.
    count[m].assign(size_t(w) * h, 0);
    interior([&](int x, int y) {
      const Px& c = at(ycc[m], x, y);
      const int e = epsL[y * w + x];
      const int64_t ec = epsC[y * w + x];
      // The centre is among the five and always passes, so an interior count runs from 1 to 5.
      for (auto [dx, dy] : {std::pair{0, 1}, {1, 0}, {0, 0}, {-1, 0}, {0, -1}}) {
        const Px& n = at(ycc[m], x + dx, y + dy);
        count[m][y * w + x] += std::abs(n[0] - c[0]) <= e && Chroma(n, c) <= ec * ec;
      }
    });
  }
  std::vector<Px> img(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) at(img, x, y)[c] = out.Px(x, y)[c];
  interior([&](int x, int y) {
    int s[2] = {};
    for (int m = 0; m < 2; ++m)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) s[m] += count[m][(y + dy) * w + x + dx];
    // The estimate with the higher 3x3 sum supplies the whole pixel; a tie goes to the horizontal
    // one.
    at(img, x, y) = at(est[s[0] >= s[1] ? 0 : 1], x, y);
  });
  // Works in place in row order, so the pixels above and to the left are already refined when
  // read. Changing the scan order changes the result.
  interior([&](int x, int y) {
    Px& p = at(img, x, y);
    for (int c : {0, 2}) {
      std::array<int, 8> d;
      int k = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dx || dy) d[k++] = at(img, x + dx, y + dy)[c] - at(img, x + dx, y + dy)[1];
      d = Sorted(d);
      // The median of eight differences is the mean of the middle two, added to the green not yet
      // refined.
      p[c] = clamp(p[1] + (d[3] + d[4]) / 2);
    }
    int mean[3] = {};
    for (int c : {0, 2}) {
      std::array<int, 4> d;
      int k = 0;
      for (auto [dx, dy] : {std::pair{0, -1}, {-1, 0}, {1, 0}, {0, 1}})
        d[k++] = at(img, x + dx, y + dy)[1] - at(img, x + dx, y + dy)[c];
      d = Sorted(d);
      mean[c] = (d[1] + d[2]) / 2;
    }
    // Green comes last, from the red and blue just refined: 100 with a median difference of 20 and
    // 90 with 25 give (120 + 115) / 2 = 117.
    p[1] = clamp(((p[0] + mean[0]) + (p[2] + mean[2])) / 2);
  });
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) out.Px(x, y)[c] = T(at(img, x, y)[c]);
}

template <class T>
void Demosaic(int idx, const uint8_t* table, const std::vector<T>& src, Image<T>& out, int depth,
              uint8_t fill = 0x5A) {
  // The extra byte keeps the vector from being empty, and the fill stands for leftovers of earlier
  // use.
  std::vector<uint8_t> work(kernels::AhdWorkBytes<T>(out.w, out.h) + 1, fill);
  kernels::DemosaicAhd<T>(work.data(), uint8_t(depth),
                          IsBgr(table) ? kernels::OrderBgr : kernels::OrderRgb, idx, table, out.w,
                          out.h, src.data(), out.data.data(), uint8_t(out.spp), out.topDown);
}

template <class T>
void Compare(int depth) {
  CompareOverTable<T>(
      depth,
      [&](int i, const uint8_t* t, const auto& s, auto& o) { Demosaic<T>(i, t, s, o, depth); },
      [&](int i, const uint8_t* t, const auto& s, auto& o) { Reference<T>(i, t, s, o, depth); });
}

TEST(AhdDemosaic, MatchesTheReferenceEverywhere) {
  // Depth 12 leaves the upper bits of each sample unused; depth 16 brings the largest chroma
  // squares.
  Compare<uint8_t>(8);
  Compare<uint16_t>(12);
  Compare<uint16_t>(16);
}

// Smooth images with edges pick either estimate, which noise rarely tells apart.
TEST(AhdDemosaic, MatchesTheReferenceOnEdgesAndGradients) {
  const int w = 37, h = 29;
  for (bool bgr : {true, false}) {
    const auto table = Table(bgr);
    for (int idx = 0; idx < 4; ++idx) {
      std::vector<uint8_t> src(w * h);
      // Diagonal stripes: the dark ones reach at most 30 + 3 * 36 = 138, the bright ones stay at
      // or above 200 - 2 * 28 = 144, so every stripe border is a step and no value wraps.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          src[y * w + x] = uint8_t((x + y) % 11 < 5 ? 30 + 3 * x : 200 - 2 * y + (x * y) % 7);
      Image<uint8_t> got(w, h, 3, false), want(w, h, 3, false);
      Demosaic(idx, table.data(), src, got, 8);
      Reference(idx, table.data(), src, want, 8);
      EXPECT_TRUE(got.data == want.data) << idx << " bgr " << bgr;
    }
  }
}

// For a grey the chroma weights cancel, leaving the midpoint. White at depth 8 has Y = 219 + 16 =
// 235; black at depth 12 has 16 * 16 = 256.
TEST(AhdDemosaic, YcbcrOfGreysAtEachDepth) {
  struct Case {
    int depth, grey, y, c;
  } cases[] = {{8, 255, 235, 128},
               {8, 0, 16, 128},
               {12, 0, 256, 2048},
               {16, 65535, 60395, 32896},
               {16, 0, 4112, 32896}};
  for (const Case& k : cases) {
    uint16_t y, cb, cr;
    RgbToYcbcrUshort(k.grey, k.grey, k.grey, &y, &cb, &cr, uint8_t(k.depth));
    EXPECT_EQ(y, k.y) << k.depth << " " << k.grey;
    EXPECT_EQ(cb, k.c) << k.depth << " " << k.grey;
    EXPECT_EQ(cr, k.c) << k.depth << " " << k.grey;
  }
  uint8_t y, cb, cr;
  RgbToYcbcrByte(255, 255, 255, &y, &cb, &cr, 8);
  EXPECT_EQ(y, 235);
  EXPECT_EQ(cb, 128);
  RgbToYcbcrByte(0, 0, 255, &y, &cb, &cr, 8);  // pure blue: Cb at its top
  EXPECT_EQ(cb, 240);
  RgbToYcbcrByte(255, 0, 0, &y, &cb, &cr, 8);  // pure red: Cr at its top
  EXPECT_EQ(cr, 240);
}

// Whatever the work area held before, the image is the same.
TEST(AhdDemosaic, OutputDoesNotDependOnTheWorkAreaContents) {
  std::mt19937 rng(5);
  for (bool bgr : {true, false}) {
    const auto table = Table(bgr);
    const int w = 23, h = 17;
    const auto src = Noise<uint16_t>(w, h, 12, rng);
    Image<uint16_t> zeros(w, h, 4, false), ones(w, h, 4, false);
    // Opposite fills on the same source: a scratch value read before it is written would likely
    // make the images differ.
    Demosaic(2, table.data(), src, zeros, 12, 0x00);
    Demosaic(2, table.data(), src, ones, 12, 0xFF);
    EXPECT_TRUE(zeros.data == ones.data) << bgr;
  }
}

// The work area is made once for the largest frame; a frame beyond it
// gets a larger one rather than a write past the end.
TEST(AhdDemosaic, WorkAreaIsMadeOnceForTheLargestFrame) {
  // Reserve takes the frame's size, then the largest expected size, and the first call already
  // allocates for the latter.
  kernels::AhdWork work;
  uint8_t* first = work.Reserve<uint8_t>(16, 12, 64, 48);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(work.Bytes(), kernels::AhdWorkBytes<uint8_t>(64, 48));
  EXPECT_EQ(work.Reserve<uint8_t>(64, 48, 64, 48), first);
  EXPECT_EQ(work.Reserve<uint8_t>(80, 10, 64, 48), first);  // fewer pixels fit
  // Too wide for 64, so the new area takes the larger of each dimension: width 100 from the frame,
  // height 48 from the limit.
  ASSERT_NE(work.Reserve<uint8_t>(100, 40, 64, 48), nullptr);
  EXPECT_EQ(work.Bytes(), kernels::AhdWorkBytes<uint8_t>(100, 48));
  EXPECT_EQ(work.Reserve<uint8_t>(0, 10, 64, 48), nullptr);

  // Through the context: the same image as on a given work area.
  const auto table = Table(true);
  // Wider than the context's 64, but within the 100 x 48 area reserved above. The context only
  // points at work, which must outlive it.
  const int w = 80, h = 10;
  std::mt19937 rng(9);
  const auto src = Noise<uint8_t>(w, h, 8, rng);
  Image<uint8_t> viaContext(w, h, 3, true), direct(w, h, 3, true);
  const kernels::AhdContext ctx{&work, 8, 64, 48};
  EXPECT_TRUE(
      DemosaicAhdByteBgr(ctx, 3, table.data(), w, h, src.data(), viaContext.data.data(), 3, 1));
  Demosaic(3, table.data(), src, direct, 8);
  EXPECT_TRUE(viaContext.data == direct.data);
  kernels::AhdWork unused;
  const kernels::AhdContext tiny{&unused, 8, 64, 48};
  EXPECT_TRUE(
      DemosaicAhdByteRgb(tiny, 0, table.data(), 4, 4, src.data(), direct.data.data(), 3, 1));
  EXPECT_EQ(unused.Bytes(), 0u);  // a frame of the border pass alone makes no work area
  // This frame has an interior, so without a work area the call must report failure.
  const kernels::AhdContext none{nullptr, 8, 64, 48};
  EXPECT_FALSE(
      DemosaicAhdByteBgr(none, 3, table.data(), w, h, src.data(), viaContext.data.data(), 3, 1));
}

// The three levels divide by 4, so halves and quarters lose nothing: a 3000 sample among 1200
// greens gives 600 + 600 + 1500 - 750 - 750 = 1200.
TEST(AhdDemosaic, FlatFieldsExactAndTinyFramesUntouched) {
  ExpectFlatFieldsAndTinyFrames<uint16_t>(
      [](int i, const uint8_t* t, const auto& s, auto& o) { Demosaic<uint16_t>(i, t, s, o, 12); },
      3000, 1200, 400);
}

}  // namespace
