// The bilinear kernels against a literal per-pixel reference of their
// rules, over sizes, Bayer layouts, byte orders, depths, samples per pixel
// and row orders.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernels/DemosaicBilinear.h"
#include "kernels/DemosaicBorder.h"
#include "kernels/KernelTypes.h"
#include "DemosaicReference.h"

namespace {

using namespace demosaic_test;

// The rules, written out pixel by pixel.
template <class T>
void Reference(int idx, const uint8_t* table, const std::vector<T>& src, Image<T>& out, int depth) {
  const int w = out.w, h = out.h;
  // Samples widen to 32 bits, so the sum of four 16-bit values, at most 262140, cannot overflow
  // before the shift.
  auto at = [&](int x, int y) { return uint32_t(src[size_t(y) * w + x]); };
  // The table is indexed by column parity first, then row parity, while the kLayouts strings run
  // row first.
  auto ch = [&](int x, int y) { return table[4 * idx + 2 * (x & 1) + (y & 1)]; };
  // This must come before the cell loop, which overwrites part of the border when a dimension is
  // odd.
  ReferenceBorder(idx, table, src, out, depth);
  // Cells are two pixels wide from column 2, and an odd width rounds up. Width 6 gives one cell,
  // columns 2 and 3; width 7 gives two, columns 2 to 5, so column 5 loses its border value. Width
  // 4 or less gives none.
  const int cells = w > 4 ? (w - 5) / 2 + 1 : 0;
  // Rows also go in pairs: height 7 covers rows 2 to 5, and row 5 still has row 6 below it to
  // read.
  for (int y0 = 2; y0 < h - 2; y0 += 2)
    for (int y = y0; y < y0 + 2; ++y)
      for (int x = 2; x < 2 + 2 * cells; ++x) {
        T* p = out.Px(x, y);
        const int c = ch(x, y);
        if (c == 1) {
          // Green is averaged with its upper-left diagonal neighbour, also green, so even a
          // sampled green changes. The shift rounds down: 5 and 8 give 6.
          p[1] = T((at(x, y) + at(x - 1, y - 1)) >> 1);
          p[ch(x - 1, y)] = T((at(x - 1, y) + at(x + 1, y)) >> 1);
          p[ch(x, y - 1)] = T((at(x, y - 1) + at(x, y + 1)) >> 1);
        } else {
          p[c] = T(at(x, y));
          p[1] = T((at(x, y - 1) + at(x, y + 1) + at(x - 1, y) + at(x + 1, y)) >> 2);
          // Here c is 0 or 2, so 2 - c is the opposite colour, which sits on the four diagonals.
          p[2 - c] =
              T((at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1)) >> 2);
        }
      }
}

template <class T>
void Demosaic(int idx, const uint8_t* table, const std::vector<T>& src, Image<T>& out, int depth) {
  kernels::DemosaicBilinear<T>(idx, table, out.w, out.h, src.data(), out.data.data(),
                               uint8_t(depth), uint8_t(out.spp), out.topDown ? 1 : 0);
}

template <class T>
void CompareAll(int depth) {
  // Seeding with the depth repeats the same samples on each run, so a failure can be reproduced.
  std::mt19937 rng(depth);
  for (const auto& s : kSizes)
    for (bool bgr : {true, false}) {
      const auto table = Table(bgr);
      for (int idx = 0; idx < 4; ++idx)
        for (int spp : {3, 4})
          for (bool topDown : {false, true}) {
            std::vector<T> src(size_t(s[0]) * s[1]);
            for (auto& v : src) v = T(rng() & ((1u << depth) - 1));
            // Both images start from the same fill pattern.
            Image<T> got(s[0], s[1], spp, topDown), want(s[0], s[1], spp, topDown);
            Demosaic(idx, table.data(), src, got, depth);
            Reference(idx, table.data(), src, want, depth);
            // The whole buffers are compared, so a kernel that changes a fourth sample or any row
            // padding fails too.
            ASSERT_TRUE(got.data == want.data)
                << s[0] << "x" << s[1] << " index " << idx << " bgr " << bgr << " spp " << spp
                << " topDown " << topDown << " depth " << depth;
          }
    }
}

TEST(BilinearDemosaic, MatchesTheReferenceEverywhere) {
  ForEachInstructionSet([] {
    CompareAll<uint8_t>(8);
    CompareAll<uint16_t>(12);
    CompareAll<uint16_t>(16);
  });
}

TEST(BilinearDemosaic, FlatColourComesOutExactBorderIncluded) {
  // A flat colour field: every R site 200, G 120, B 40.
  for (bool bgr : {true, false}) {
    const auto table = Table(bgr);
    for (int idx = 0; idx < 4; ++idx) {
      // Both dimensions are odd, so the last cells overlap the border: columns 2 to 7 and rows 2
      // to 5 belong to cells.
      const int w = 9, h = 7;
      std::vector<uint16_t> src(w * h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const char c = kLayouts[idx][2 * (y & 1) + (x & 1)];
          src[y * w + x] = c == 'R' ? 3000 : c == 'G' ? 1200 : 400;
        }
      Image<uint16_t> out(w, h, 3, false);
      Demosaic(idx, table.data(), src, out, 12);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint16_t* p = out.Px(x, y);
          EXPECT_EQ(p[bgr ? 2 : 0], 3000) << x << "," << y;
          EXPECT_EQ(p[1], 1200);
          EXPECT_EQ(p[bgr ? 0 : 2], 400);
        }
    }
  }
}

TEST(BilinearDemosaic, SmallFramesAndBadIndicesLeaveTheTargetAlone) {
  const auto table = Table(true);
  // Two frames have a side of 3, too short for a two-pixel border on both sides; the other two
  // have a good size but an index outside 0 to 3.
  for (auto [w, h, idx] : {std::tuple{3, 6, 1}, {6, 3, 1}, {8, 8, 4}, {8, 8, -1}}) {
    std::vector<uint8_t> src(size_t(w) * h, 77);
    Image<uint8_t> out(w, h, 4, true);
    const auto before = out.data;
    Demosaic(idx, table.data(), src, out, 8);
    EXPECT_TRUE(out.data == before) << w << "x" << h << " index " << idx;
  }
}

// Only 3 or 4 samples per pixel have room for a pixel's three; the border
// pass called alone reads the table only for the four indices and visits
// nothing for a border of 0 or less. Targets are sized exactly, so a write
// past them shows under the sanitizers.
TEST(BilinearDemosaic, OtherSampleCountsAndBorderIndicesWriteNothing) {
  const auto table = Table(true);
  const int w = 8, h = 8;
  const std::vector<uint8_t> src(size_t(w) * h, 77);
  for (uint8_t spp : {0, 1, 2, 5}) {
    // The extra byte for 0 samples keeps the vector non-empty, leaving something to compare.
    std::vector<uint8_t> out(kernels::DibRowBytes(w, spp, 8) * h + (spp == 0), 0xA5);
    const auto before = out;
    DemosaicBilinearByteBgr(1, table.data(), w, h, src.data(), out.data(), 8, spp, 1);
    EXPECT_TRUE(out == before) << "spp " << int(spp);
  }
  // Each pair breaks one condition only: a bad index with border 2, or index 1 with no border.
  for (auto [idx, border] : {std::pair{4, 2}, {-1, 2}, {1000, 2}, {1, 0}, {1, -1}}) {
    std::vector<uint8_t> out(kernels::DibRowBytes(w, 3, 8) * h, 0xA5);
    const auto before = out;
    DemosaicBorderByte(idx, table.data(), src.data(), out.data(), w, h, border, 8, 3, 1);
    EXPECT_TRUE(out == before) << "index " << idx << " border " << border;
  }
}

TEST(BilinearDemosaic, BorderCapsAtTheDepthAndInteriorDoesNot) {
  const auto table = Table(true);
  const int w = 8, h = 8;
  std::vector<uint16_t> src(w * h, 100);
  src[2 * w + 3] = 5000;  // a sample above 4095 at (3, 2)
  Image<uint16_t> out(w, h, 3, true);
  Demosaic(1, table.data(), src, out, 12);
  for (int c = 0; c < 3; ++c) EXPECT_LE(out.Px(3, 1)[c], 4095);  // border row 1
  uint16_t biggest = 0;
  // Pixel (3, 3) is a blue site with the spike directly above, so its green is (5000 + 3 * 100) >>
  // 2 = 1325.
  for (int c = 0; c < 3; ++c) biggest = std::max(biggest, out.Px(3, 3)[c]);
  EXPECT_GT(biggest, 100);  // the interior averages it unclamped
}

TEST(BilinearDemosaic, ClampHelpers) {
  // Plain narrowing to a byte would turn 300 into 44 and 70000 into 112, so the limit has to be
  // applied to the full 32-bit value.
  const int32_t values[] = {-5, 0, 200, 300, 70000};
  const uint8_t bytes[] = {0, 0, 200, 255, 255};
  const uint16_t words[] = {0, 0, 200, 300, 4095};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ClampByte(&values[i], 255), bytes[i]);
    EXPECT_EQ(ClampUshort(&values[i], 4095), words[i]);
  }
}

}  // namespace
