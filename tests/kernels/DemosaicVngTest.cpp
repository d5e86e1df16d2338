// The VNG kernels against a table-driven reference of their gradients and
// contributions, over sizes, layouts, byte orders, depths, samples per
// pixel and row orders; flat fields and the clamp of interpolated values.
#include <gtest/gtest.h>

#include <vector>

#include "DemosaicReference.h"
#include "kernels/DemosaicVng.h"

namespace {

using namespace demosaic_test;

struct Offset {
  int dx, dy;
};

// One gradient term: |P(a) - P(b)|, halved on its own when `half`.
struct Term {
  Offset a, b;
  bool half;
};

// Directions in the order N, E, W, S, NE, SE, NW, SW.
const Term kColourGradients[8][6] = {
    {{{0, -1}, {0, 1}, 0},
     {{0, -2}, {0, 0}, 0},
     {{-1, -1}, {-1, 1}, 1},
     {{1, -1}, {1, 1}, 1},
     {{-1, -2}, {-1, 0}, 1},
     {{1, -2}, {1, 0}, 1}},
    {{{1, 0}, {-1, 0}, 0},
     {{2, 0}, {0, 0}, 0},
     {{1, -1}, {-1, -1}, 1},
     {{1, 1}, {-1, 1}, 1},
     {{2, -1}, {0, -1}, 1},
     {{2, 1}, {0, 1}, 1}},
    {{{-1, 0}, {1, 0}, 0},
     {{-2, 0}, {0, 0}, 0},
     {{-1, 1}, {1, 1}, 1},
     {{-1, -1}, {1, -1}, 1},
     {{-2, 1}, {0, 1}, 1},
     {{-2, -1}, {0, -1}, 1}},
    {{{0, 1}, {0, -1}, 0},
     {{0, 2}, {0, 0}, 0},
     {{1, 1}, {1, -1}, 1},
     {{-1, 1}, {-1, -1}, 1},
     {{1, 2}, {1, 0}, 1},
     {{-1, 2}, {-1, 0}, 1}},
    {{{1, -1}, {-1, 1}, 0},
     {{2, -2}, {0, 0}, 0},
     {{0, -1}, {-1, 0}, 1},
     {{1, 0}, {0, 1}, 1},
     {{1, -2}, {0, -1}, 1},
     {{2, -1}, {1, 0}, 1}},
    {{{1, 1}, {-1, -1}, 0},
     {{2, 2}, {0, 0}, 0},
     {{1, 0}, {0, -1}, 1},
     {{0, 1}, {-1, 0}, 1},
     {{2, 1}, {1, 0}, 1},
     {{1, 2}, {0, 1}, 1}},
    {{{-1, -1}, {1, 1}, 0},
     {{-2, -2}, {0, 0}, 0},
     {{-1, 0}, {0, 1}, 1},
     {{0, -1}, {1, 0}, 1},
     {{-2, -1}, {-1, 0}, 1},
     {{-1, -2}, {0, -1}, 1}},
    {{{-1, 1}, {1, -1}, 0},
     {{-2, 2}, {0, 0}, 0},
     {{-1, 0}, {0, -1}, 1},
     {{0, 1}, {1, 0}, 1},
     {{-2, 1}, {-1, 0}, 1},
     {{-1, 2}, {0, 1}, 1}},
};

// At a green site the diagonals have four full terms.
const Term kGreenDiagonals[4][4] = {
    {{{1, -1}, {-1, 1}, 0}, {{2, -2}, {0, 0}, 0}, {{1, -2}, {-1, 0}, 0}, {{2, -1}, {0, 1}, 0}},
    {{{1, 1}, {-1, -1}, 0}, {{2, 2}, {0, 0}, 0}, {{1, 2}, {-1, 0}, 0}, {{2, 1}, {0, -1}, 0}},
    {{{-1, -1}, {1, 1}, 0}, {{-2, -2}, {0, 0}, 0}, {{-1, -2}, {1, 0}, 0}, {{-2, -1}, {0, 1}, 0}},
    {{{-1, 1}, {1, -1}, 0}, {{-2, 2}, {0, 0}, 0}, {{-1, 2}, {1, 0}, 0}, {{-2, 1}, {0, -1}, 0}},
};

// One contribution: the mean (a shift) of one, two or four samples.
struct Mean {
  int n;
  Offset at[4];
};

// Red or blue site: own colour C, green G, opposite colour D.
const Mean kColourContributions[8][3] = {
    {{2, {{0, -2}, {0, 0}}}, {1, {{0, -1}}}, {2, {{-1, -1}, {1, -1}}}},
    {{2, {{0, 0}, {2, 0}}}, {1, {{1, 0}}}, {2, {{1, -1}, {1, 1}}}},
    {{2, {{-2, 0}, {0, 0}}}, {1, {{-1, 0}}}, {2, {{-1, -1}, {-1, 1}}}},
    {{2, {{0, 0}, {0, 2}}}, {1, {{0, 1}}}, {2, {{-1, 1}, {1, 1}}}},
    {{2, {{0, 0}, {2, -2}}}, {4, {{0, -1}, {1, -2}, {1, 0}, {2, -1}}}, {1, {{1, -1}}}},
    {{2, {{0, 0}, {2, 2}}}, {4, {{1, 0}, {2, 1}, {0, 1}, {1, 2}}}, {1, {{1, 1}}}},
    {{2, {{-2, -2}, {0, 0}}}, {4, {{-1, 0}, {-2, -1}, {0, -1}, {-1, -2}}}, {1, {{-1, -1}}}},
    {{2, {{-2, 2}, {0, 0}}}, {4, {{-1, 0}, {-2, 1}, {0, 1}, {-1, 2}}}, {1, {{-1, 1}}}},
};

// Green site: green G, the colour H left and right, the colour V above and below.
const Mean kGreenContributions[8][3] = {
    {{2, {{0, -2}, {0, 0}}}, {4, {{-1, -2}, {1, -2}, {-1, 0}, {1, 0}}}, {1, {{0, -1}}}},
    {{2, {{0, 0}, {2, 0}}}, {1, {{1, 0}}}, {4, {{0, -1}, {2, -1}, {0, 1}, {2, 1}}}},
    {{2, {{-2, 0}, {0, 0}}}, {1, {{-1, 0}}}, {4, {{-2, -1}, {0, -1}, {-2, 1}, {0, 1}}}},
    {{2, {{0, 0}, {0, 2}}}, {4, {{-1, 0}, {1, 0}, {-1, 2}, {1, 2}}}, {1, {{0, 1}}}},
    {{1, {{1, -1}}}, {2, {{1, -2}, {1, 0}}}, {2, {{0, -1}, {2, -1}}}},
    {{1, {{1, 1}}}, {2, {{1, 0}, {1, 2}}}, {2, {{0, 1}, {2, 1}}}},
    {{1, {{-1, -1}}}, {2, {{-1, -2}, {-1, 0}}}, {2, {{-2, -1}, {0, -1}}}},
    {{1, {{-1, 1}}}, {2, {{-1, 0}, {-1, 2}}}, {2, {{-2, 1}, {0, 1}}}},
};

template <class T>
void Reference(int idx, const uint8_t* table, const std::vector<T>& src, Image<T>& out, int depth) {
  const int w = out.w, h = out.h;
  const int max = (1 << depth) - 1;
  ReferenceBorder(idx, table, src, out, depth);
  auto ch = [&](int x, int y) { return int(table[4 * idx + 2 * (x & 1) + (y & 1)]); };
  for (int y = 2; y < h - 2; ++y)
    for (int x = 2; x < w - 2; ++x) {
      auto P = [&](Offset o) { return int(src[size_t(y + o.dy) * w + x + o.dx]); };
      const bool green = ch(x, y) == 1;
      int g[8];
      for (int d = 0; d < 8; ++d) {
        const Term* terms = green && d >= 4 ? kGreenDiagonals[d - 4] : kColourGradients[d];
        const int n = green && d >= 4 ? 4 : 6;
        g[d] = 0;
        for (int t = 0; t < n; ++t) {
          const int diff = std::abs(P(terms[t].a) - P(terms[t].b));
          g[d] += terms[t].half ? diff / 2 : diff;
        }
      }
      const int threshold = *std::min_element(g, g + 8) + *std::max_element(g, g + 8) / 2;
      // Channels of the three contributions: own, then green or H, then the other.
      const int channels[3] = {ch(x, y), green ? ch(x + 1, y) : 1,
                               green ? ch(x, y + 1) : 2 - ch(x, y)};
      int sum[3] = {}, n = 0;
      for (int d = 0; d < 8; ++d) {
        if (g[d] > threshold) continue;
        ++n;
        for (int k = 0; k < 3; ++k) {
          const Mean& m = (green ? kGreenContributions : kColourContributions)[d][k];
          int s = 0;
          for (int i = 0; i < m.n; ++i) {
            // Every sample of a contribution is of the contribution's colour.
            EXPECT_EQ(ch(x + m.at[i].dx, y + m.at[i].dy), channels[k]) << d << " " << k;
            s += P(m.at[i]);
          }
          sum[k] += s >> (m.n == 4 ? 2 : m.n == 2 ? 1 : 0);
        }
      }
      T* px = out.Px(x, y);
      const int own = P({0, 0});
      px[channels[0]] = T(own);
      for (int k = 1; k < 3; ++k)
        px[channels[k]] = T(std::clamp(own + (sum[k] - sum[0]) / n, 0, max));
    }
}

template <class T>
void Demosaic(int idx, const uint8_t* table, const std::vector<T>& src, Image<T>& out, int depth) {
  kernels::DemosaicVng<T>(idx, table, out.w, out.h, src.data(), out.data.data(), uint8_t(depth),
                          uint8_t(out.spp), out.topDown);
}

template <class T>
void Compare(int depth) {
  CompareOverTable<T>(
      depth,
      [&](int i, const uint8_t* t, const auto& s, auto& o) { Demosaic<T>(i, t, s, o, depth); },
      [&](int i, const uint8_t* t, const auto& s, auto& o) { Reference<T>(i, t, s, o, depth); });
}

TEST(VngDemosaic, MatchesTheReferenceEverywhere) {
  ForEachInstructionSet([] {
    Compare<uint8_t>(8);
    Compare<uint8_t>(7);
    Compare<uint16_t>(10);
    Compare<uint16_t>(12);
    Compare<uint16_t>(16);
  });
}

// A smooth frame selects varying subsets of directions, which noise does not.
TEST(VngDemosaic, MatchesTheReferenceOnGradients) {
  const int w = 40, h = 30;
  const auto table = Table(true);
  for (int idx = 0; idx < 4; ++idx) {
    std::vector<uint16_t> src(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        src[y * w + x] = uint16_t((x * 97 + y * 31 + (x * y) % 23 + (x > 20 ? 900 : 0)) % 4096);
    Image<uint16_t> got(w, h, 3, false), want(w, h, 3, false);
    Demosaic(idx, table.data(), src, got, 12);
    Reference(idx, table.data(), src, want, 12);
    EXPECT_TRUE(got.data == want.data) << idx;
  }
}

// A red sample of 10 among reds of 200 and greens of 0: its green would be
// negative and is stored as 0; below, a red of 250 among reds of 0 with
// greens at the top of the range gives green above max, stored as max.
TEST(VngDemosaic, InterpolatedValuesAreClamped) {
  const auto table = Table(true);
  const int idx = 1, w = 9, h = 9;  // R G / G B: red at even x and y
  auto low = FlatField<uint8_t>(idx, w, h, 200, 0, 0);
  low[4 * w + 4] = 10;
  Image<uint8_t> out(w, h, 3, true);
  Demosaic(idx, table.data(), low, out, 8);
  EXPECT_EQ(out.Px(4, 4)[2], 10);
  EXPECT_EQ(out.Px(4, 4)[1], 0);
  auto high = FlatField<uint16_t>(idx, w, h, 0, 1023, 1023);
  high[4 * w + 4] = 250;
  Image<uint16_t> out16(w, h, 3, true);
  Demosaic(idx, table.data(), high, out16, 10);
  EXPECT_EQ(out16.Px(4, 4)[1], 1023);
}

TEST(VngDemosaic, FlatFieldsExactAndTinyFramesUntouched) {
  ExpectFlatFieldsAndTinyFrames<uint16_t>(
      [](int i, const uint8_t* t, const auto& s, auto& o) { Demosaic<uint16_t>(i, t, s, o, 12); },
      3000, 1200, 400);
}

}  // namespace
