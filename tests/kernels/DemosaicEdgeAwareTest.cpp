// The edge-aware kernels against a literal reference of their three passes,
// over sizes, layouts, byte orders, depths, samples per pixel and row
// orders; the green interpolation rule, edge direction and ties.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "DemosaicReference.h"
#include "kernels/DemosaicEdgeAware.h"

namespace {

using namespace demosaic_test;

// The three passes on a plain image of the frame's pixels, seeded from the
// border pass, then copied into the DIB.
template <class T>
void Reference(int idx, const uint8_t* table, const std::vector<T>& src, Image<T>& out, int depth) {
  const int w = out.w, h = out.h;
  const int max = (1 << depth) - 1;
  ReferenceBorder(idx, table, src, out, depth);
  if (w <= 4 || h <= 4) return;
  auto ch = [&](int x, int y) { return int(table[4 * idx + 2 * (x & 1) + (y & 1)]); };
  auto P = [&](int x, int y) { return int(src[size_t(y) * w + x]); };
  std::vector<std::array<int, 3>> img(size_t(w) * h);
  auto T_ = [&](int x, int y) -> std::array<int, 3>& { return img[size_t(y) * w + x]; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) T_(x, y)[c] = out.Px(x, y)[c];
  auto interior = [&](auto fn) {
    for (int y = 2; y < h - 2; ++y)
      for (int x = 2; x < w - 2; ++x) fn(x, y);
  };
  interior([&](int x, int y) {
    if (ch(x, y) == 1) {
      T_(x, y)[1] = P(x, y);
      return;
    }
    const int c = P(x, y);
    const int cost[4] = {std::abs(P(x, y - 1) - P(x, y + 1)) + 2 * std::abs(P(x, y - 2) - c),
                         std::abs(P(x - 1, y) - P(x + 1, y)) + 2 * std::abs(P(x + 2, y) - c),
                         std::abs(P(x - 1, y) - P(x + 1, y)) + 2 * std::abs(P(x - 2, y) - c),
                         std::abs(P(x, y - 1) - P(x, y + 1)) + 2 * std::abs(P(x, y + 2) - c)};
    const int estimate[4] = {(3 * P(x, y - 1) + c + P(x, y + 1) - P(x, y - 2)) / 4,
                             (3 * P(x + 1, y) + c + P(x - 1, y) - P(x + 2, y)) / 4,
                             (3 * P(x - 1, y) + c + P(x + 1, y) - P(x - 2, y)) / 4,
                             (3 * P(x, y + 1) + c + P(x, y - 1) - P(x, y + 2)) / 4};
    const int best = int(std::min_element(cost, cost + 4) - cost);  // first of equals
    T_(x, y)[1] = std::clamp(estimate[best], 0, max);
    T_(x, y)[ch(x, y)] = c;
  });
  interior([&](int x, int y) {
    if (ch(x, y) != 1) return;
    const int hc = ch(x + 1, y), vc = ch(x, y + 1);
    auto& p = T_(x, y);
    p[hc] = std::clamp(InterpolateByGreen(T_(x - 1, y)[1], p[1], T_(x + 1, y)[1], T_(x - 1, y)[hc],
                                          T_(x + 1, y)[hc]),
                       0, max);
    p[vc] = std::clamp(InterpolateByGreen(T_(x, y - 1)[1], p[1], T_(x, y + 1)[1], T_(x, y - 1)[vc],
                                          T_(x, y + 1)[vc]),
                       0, max);
  });
  interior([&](int x, int y) {
    if (ch(x, y) == 1) return;
    const int C = ch(x, y), D = 2 - C;
    auto& p = T_(x, y);
    auto t = [&](int dx, int dy) { return T_(x + dx, y + dy); };
    const int neSw = std::abs(p[C] - t(-2, 2)[C]) + std::abs(t(2, -2)[C] - p[C]) +
                     std::abs(t(1, -1)[1] - p[1]) + std::abs(p[1] - t(-1, 1)[1]) +
                     std::abs(t(1, -1)[D] - t(-1, 1)[D]);
    const int nwSe = std::abs(p[C] - t(2, 2)[C]) + std::abs(t(-2, -2)[C] - p[C]) +
                     std::abs(t(-1, -1)[1] - p[1]) + std::abs(p[1] - t(1, 1)[1]) +
                     std::abs(t(-1, -1)[D] - t(1, 1)[D]);
    const int d =
        nwSe < neSw ? InterpolateByGreen(t(-1, -1)[1], p[1], t(1, 1)[1], t(-1, -1)[D], t(1, 1)[D])
                    : InterpolateByGreen(t(1, -1)[1], p[1], t(-1, 1)[1], t(1, -1)[D], t(-1, 1)[D]);
    p[D] = std::clamp(d, 0, max);
  });
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) out.Px(x, y)[c] = T(T_(x, y)[c]);
}

template <class T>
void Demosaic(int idx, const uint8_t* table, const std::vector<T>& src, Image<T>& out, int depth) {
  kernels::DemosaicEdgeAware<T>(idx, table, out.w, out.h, src.data(), out.data.data(),
                                uint8_t(depth), uint8_t(out.spp), out.topDown);
}

template <class T>
void Compare(int depth) {
  CompareOverTable<T>(
      depth,
      [&](int i, const uint8_t* t, const auto& s, auto& o) { Demosaic<T>(i, t, s, o, depth); },
      [&](int i, const uint8_t* t, const auto& s, auto& o) { Reference<T>(i, t, s, o, depth); });
}

TEST(EdgeAwareDemosaic, MatchesTheReferenceEverywhere) {
  ForEachInstructionSet([] {
    Compare<uint8_t>(8);
    Compare<uint8_t>(7);
    Compare<uint16_t>(10);
    Compare<uint16_t>(12);
    Compare<uint16_t>(16);
  });
}

// Frames wider than the kernel's strips of columns, and smooth ones (ramps
// with a step), on which the directions and the linear form vary in runs as
// they do on real frames, unlike on noise; at 12 bits also with samples
// beyond the depth in a few rows, which the 16-bit lanes cannot hold.
TEST(EdgeAwareDemosaic, MatchesTheReferenceOnWideAndSmoothFrames) {
  const auto table = Table(false);
  const auto smooth = [](int w, int h, uint32_t max) {
    std::vector<uint16_t> src(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        src[size_t(y) * w + x] =
            uint16_t((x * 37 + y * 11 + (x * y) % 17 + (x % 300 > 150 ? max / 2 : 0)) % (max + 1));
    return src;
  };
  ForEachInstructionSet([&] {
    for (const auto& [w, h] : {std::pair{2 * 1024 + 41, 7}, {1029, 6}, {90, 40}})
      for (int idx = 0; idx < 4; ++idx)
        for (const int depth : {8, 12, 16}) {
          const uint32_t max = (1u << depth) - 1;
          std::mt19937 rng(uint32_t(w * 4 + idx));
          const auto wide = smooth(w, h, max);
          const auto check = [&](const auto& src) {
            using T = typename std::decay_t<decltype(src)>::value_type;
            Image<T> got(w, h, 3, idx & 1), want(w, h, 3, idx & 1);
            Demosaic<T>(idx, table.data(), src, got, depth);
            Reference<T>(idx, table.data(), src, want, depth);
            ASSERT_TRUE(got.data == want.data) << w << "x" << h << " index " << idx;
          };
          if (depth == 8) {
            check(std::vector<uint8_t>(wide.begin(), wide.end()));
            check(Noise<uint8_t>(w, h, depth, rng));
          } else {
            check(wide);
            check(Noise<uint16_t>(w, h, depth, rng));
          }
          if (depth == 12) {
            auto spiked = wide;
            spiked[size_t(3) * w + w * 3 / 4] = 65535;
            spiked[size_t(h - 1) * w + 5] = 40000;
            check(spiked);
          }
        }
  });
}

TEST(EdgeAwareDemosaic, InterpolateByGreenRules) {
  struct Case {
    int gA, gC, gB, cA, cB, want;
  } cases[] = {
      {10, 20, 30, 100, 200, 150},  // strictly between: linear in green
      {30, 20, 10, 100, 200, 150},  // between, falling
      {10, 10, 30, 100, 200, 145},  // gC == gA: mean colour + (20 - 40) / 4
      {10, 40, 30, 100, 200, 160},  // outside: (80 - 40) / 4 + 150
      {20, 20, 20, 7, 8, 7},        // flat green: mean colour, truncated
      {10, 11, 13, 100, 0, 67},     // 100 + (1 * -100) / 3, truncated toward zero
      {0, 1, 65535, 0, 65535, 1},   // 16-bit: the product needs more than 32 bits
      {0, 65534, 65535, 0, 65535, 65534},
      {65535, 32768, 0, 65535, 0, 32768},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InterpolateByGreen(c.gA, c.gC, c.gB, c.cA, c.cB), c.want)
        << c.gA << " " << c.gC << " " << c.gB << " " << c.cA << " " << c.cB;
}

// The kernels' branch-free form against the rule over sample values: random
// ones of every depth, and the extremes and near-equal greens where the
// division's truncation is closest to an integer.
TEST(EdgeAwareDemosaic, SampleFormEqualsTheRule) {
  std::mt19937 rng(11);
  const int32_t edges[] = {0,    1,    2,     3,     254,   255,   256,
                           4094, 4095, 32767, 32768, 65533, 65534, 65535};
  auto check = [](int32_t gA, int32_t gC, int32_t gB, int32_t cA, int32_t cB) {
    ASSERT_EQ(kernels::InterpolateByGreenSamples(gA, gC, gB, cA, cB),
              InterpolateByGreen(gA, gC, gB, cA, cB))
        << gA << " " << gC << " " << gB << " " << cA << " " << cB;
  };
  for (int32_t gA : edges)
    for (int32_t gC : edges)
      for (int32_t gB : edges) {
        check(gA, gC, gB, 0, 65535);
        check(gA, gC, gB, 65535, 1);
        check(gA, gC, gB, 255, 3);
      }
  for (const uint32_t max : {255u, 4095u, 65535u})
    for (int i = 0; i < 200000; ++i) {
      const auto v = [&] { return int32_t(rng() % (max + 1)); };
      const int32_t gA = v(), gB = v(), cA = v(), cB = v();
      check(gA, v(), gB, cA, cB);
      check(gA, gA + 1 <= int32_t(max) ? gA + 1 : gA, gB, cA, cB);
    }
}

// Whole columns of two levels: at red and blue sites the vertical cost is 0,
// so green comes from the own column, not across the edge.
TEST(EdgeAwareDemosaic, GreenFollowsAVerticalEdge) {
  const auto table = Table(true);
  const int w = 12, h = 10, idx = 1;
  std::vector<uint8_t> src(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src[y * w + x] = x < 6 ? 40 : 220;
  Image<uint8_t> out(w, h, 3, true);
  Demosaic(idx, table.data(), src, out, 8);
  for (int y = 2; y < h - 2; ++y)
    for (int x = 2; x < w - 2; ++x) EXPECT_EQ(out.Px(x, y)[1], x < 6 ? 40 : 220) << x << "," << y;
}

TEST(EdgeAwareDemosaic, FlatFieldsExactAndTinyFramesUntouched) {
  ExpectFlatFieldsAndTinyFrames<uint8_t>(
      [](int i, const uint8_t* t, const auto& s, auto& o) { Demosaic<uint8_t>(i, t, s, o, 8); },
      210, 90, 30);
}

}  // namespace
