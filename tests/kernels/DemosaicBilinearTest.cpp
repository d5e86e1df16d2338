#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kernels/Clamp.h"
#include "kernels/DemosaicBilinear.h"
#include "kernels/DemosaicBorder.h"
#include "tests/kernels/BayerTestImages.h"

using namespace kerneltest;

namespace {

// The kernels' rules written out one output pixel at a time.
template <typename T>
std::vector<uint8_t> ReferenceBilinear(const Frame<T>& f, const uint8_t* table,
                                       std::vector<uint8_t> target) {
  const int w = f.width, h = f.height;
  if (std::min(w, h) / 2 < 2) return target;
  const T max = T(sizeof(T) == 1 ? 255 >> (8 - f.depth) : 65535 >> (16 - f.depth));
  auto ch = [&](int x, int y) { return table[4 * f.bayerIndex + 2 * (x % 2) + (y % 2)]; };
  auto s = [&](int x, int y) { return unsigned(f.samples[size_t(y) * w + x]); };
  auto put = [&](int x, int y, int c, unsigned v) {
    const size_t stride = DibStride(w, f.spp, 8 * sizeof(T));
    const int row = f.upsideDown ? y : h - 1 - y;
    T value = T(v);
    std::memcpy(&target[row * stride + (size_t(x) * f.spp + c) * sizeof(T)], &value, sizeof(T));
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (x >= 2 && x < w - 2 && y >= 2 && y < h - 2) continue;
      double sum[3] = {};
      int count[3] = {};
      for (int ny = y - 1; ny <= y + 1; ++ny)
        for (int nx = x - 1; nx <= x + 1; ++nx) {
          if (nx < 0 || ny < 0 || nx >= w || ny >= h || ch(nx, ny) == ch(x, y)) continue;
          sum[ch(nx, ny)] += s(nx, ny);
          ++count[ch(nx, ny)];
        }
      for (int c = 0; c < 3; ++c) {
        if (c == ch(x, y)) {
          put(x, y, c, s(x, y));
        } else {
          const double mean = sum[c] / count[c];
          put(x, y, c, mean > max ? max : unsigned(mean));
        }
      }
    }
  }
  for (int y = 2; y < h - 2; y += 2) {
    for (int x = 2; w > 4 && x < 2 + 2 * ((w - 5) / 2 + 1); ++x) {
      for (int yy = y; yy < y + 2; ++yy) {
        if (ch(x, yy) == 1) {
          put(x, yy, 1, (s(x, yy) + s(x - 1, yy - 1)) >> 1);
          put(x, yy, ch(x + 1, yy), (s(x - 1, yy) + s(x + 1, yy)) >> 1);
          put(x, yy, ch(x, yy + 1), (s(x, yy - 1) + s(x, yy + 1)) >> 1);
        } else {
          put(x, yy, ch(x, yy), s(x, yy));
          put(x, yy, 1, (s(x, yy - 1) + s(x, yy + 1) + s(x - 1, yy) + s(x + 1, yy)) >> 2);
          put(x, yy, ch(x + 1, yy + 1),
              (s(x - 1, yy - 1) + s(x + 1, yy - 1) + s(x - 1, yy + 1) + s(x + 1, yy + 1)) >> 2);
        }
      }
    }
  }
  return target;
}

template <typename T>
void ExpectMatchesReference(const Frame<T>& f) {
  const auto table = ChannelTable(f.bgr);
  auto target = FilledTarget(f);
  const auto expected = ReferenceBilinear(f, table.data(), target);
  RunBilinear(f, table.data(), target.data());
  EXPECT_EQ(target, expected);
}

struct Size {
  int width, height;
};
const Size kSizes[] = {{3, 6}, {6, 3}, {4, 4}, {4, 9},  {9, 4},
                       {5, 5}, {6, 7}, {7, 6}, {13, 9}, {64, 33}};

// Samples up to twice the depth's maximum: the border caps, the interior
// passes them through.
template <typename T>
void RandomFill(Frame<T>& f, std::mt19937& rng) {
  const unsigned limit = std::min(2u * ((1u << f.depth) - 1), unsigned(T(~T(0))));
  for (auto& v : f.samples) v = T(rng() % (limit + 1));
}

TEST(DemosaicBilinear, MatchesReferenceOverSizesIndicesOrdersAndLayouts) {
  std::mt19937 rng(11);
  for (const Size& size : kSizes)
    for (int index = 0; index < 4; ++index)
      for (bool bgr : {true, false})
        for (int spp : {3, 4})
          for (bool upsideDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " index "
                                            << index << (bgr ? " BGR" : " RGB") << " spp " << spp
                                            << " upsideDown " << upsideDown);
            Frame<uint8_t> f8{size.width, size.height, index, bgr, spp, upsideDown, 8};
            f8.samples.resize(size_t(size.width) * size.height);
            RandomFill(f8, rng);
            ExpectMatchesReference(f8);
            for (int depth : {8, 12, 16}) {
              Frame<uint16_t> f16{size.width, size.height, index, bgr, spp, upsideDown, depth};
              f16.samples.resize(size_t(size.width) * size.height);
              RandomFill(f16, rng);
              SCOPED_TRACE(testing::Message() << "16-bit depth " << depth);
              ExpectMatchesReference(f16);
            }
          }
}

// A field of one colour comes out as that colour everywhere, border included,
// with red in channel 2 of B,G,R and channel 0 of R,G,B.
TEST(DemosaicBilinear, FlatColourFieldIsExactInEveryPixel) {
  const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {17, 200, 93}};
  for (const Size& size : {Size{4, 4}, Size{5, 5}, Size{13, 9}, Size{64, 33}})
    for (int index = 0; index < 4; ++index)
      for (bool bgr : {true, false})
        for (const Rgb& colour : colours) {
          SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " index " << index
                                          << (bgr ? " BGR" : " RGB") << " colour " << colour.r
                                          << "," << colour.g << "," << colour.b);
          Frame<uint8_t> f{size.width, size.height, index, bgr, 4, false, 8};
          f.samples = RenderBayer<uint8_t>(size.width, size.height, index,
                                           [&](int, int) { return colour; });
          const auto table = ChannelTable(bgr);
          auto target = FilledTarget(f);
          RunBilinear(f, table.data(), target.data());
          const int red = bgr ? 2 : 0, blue = bgr ? 0 : 2;
          for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
              const uint8_t* p = &target[y * size_t(size.width) * 4 + x * 4];
              ASSERT_EQ(p[red], colour.r) << x << "," << y;
              ASSERT_EQ(p[1], colour.g) << x << "," << y;
              ASSERT_EQ(p[blue], colour.b) << x << "," << y;
              ASSERT_EQ(p[3], kFill) << x << "," << y;
            }
        }
}

// 12-bit samples above 4095: border averages are capped, interior averages
// are not.
TEST(DemosaicBilinear, OnlyTheBorderCapsAtTheDepthMaximum) {
  const int w = 8, h = 8;
  Frame<uint16_t> f{w, h, 1, true, 3, true, 12};
  f.samples.assign(size_t(w) * h, 4000);
  f.samples[3 * w + 3] = 5000;  // an interior blue site of pattern 1
  f.samples[1 * w + 1] = 5000;  // blue site inside the border
  const auto table = ChannelTable(true);
  auto target = FilledTarget(f);
  RunBilinear(f, table.data(), target.data());
  auto at = [&](int x, int y, int c) {
    uint16_t v;
    std::memcpy(&v, &target[y * DibStride(w, 3, 16) + (x * 3 + c) * 2], 2);
    return v;
  };
  EXPECT_EQ(at(1, 0, 0), 4095);  // blue of a border green next to the 5000
  EXPECT_EQ(at(0, 0, 0), 4095);  // the red site's diagonal blue
  EXPECT_EQ(at(3, 2, 0), 4500);  // interior green above it: (5000 + 4000) / 2
  EXPECT_EQ(at(2, 2, 0), 4500);  // interior red: diagonal mean of two 5000s and two 4000s
  EXPECT_EQ(at(3, 3, 0), 5000);  // the site itself
}

TEST(DemosaicBilinear, InvalidArgumentsWriteNothing) {
  Frame<uint8_t> f{8, 8, 0, true, 3, false, 8};
  f.samples.assign(64, 100);
  auto table = ChannelTable(true);
  const auto untouched = FilledTarget(f);
  struct Case {
    const char* what;
    int index;
    int spp;
    uint8_t tableEntry;  // written over entry 4 * index
  };
  const Case cases[] = {
      {"index 4", 4, 3, 1}, {"index -1", -1, 3, 1},          {"spp 1", 0, 1, 1},
      {"spp 2", 0, 2, 1},   {"channel 3 in table", 0, 3, 3}, {"two reds", 0, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = table;
    if (c.index >= 0 && c.index < 4) t[4 * c.index] = c.tableEntry;
    auto target = untouched;
    DemosaicBilinearByteBgr(c.index, t.data(), 8, 8, f.samples.data(), target.data(), 8,
                            uint8_t(c.spp), 0);
    EXPECT_EQ(target, untouched);
  }
}

TEST(DemosaicBorder, DeclinesBordersWiderThanHalfTheFrame) {
  Frame<uint16_t> f{6, 6, 2, false, 3, true, 16};
  f.samples.assign(36, 1234);
  const auto table = ChannelTable(false);
  const auto untouched = FilledTarget(f);
  for (int border : {0, 4, -1}) {
    auto target = untouched;
    DemosaicBorderUshort(2, table.data(), f.samples.data(),
                         reinterpret_cast<uint16_t*>(target.data()), 6, 6, border, 16, 3, 1);
    EXPECT_EQ(target, untouched) << border;
  }
  // Border 3 on a 6 x 6 frame covers every pixel.
  auto target = untouched;
  DemosaicBorderUshort(2, table.data(), f.samples.data(),
                       reinterpret_cast<uint16_t*>(target.data()), 6, 6, 3, 16, 3, 1);
  for (size_t i = 0; i < target.size(); i += 2) {
    uint16_t v;
    std::memcpy(&v, &target[i], 2);
    EXPECT_EQ(v, 1234) << i;
  }
}

TEST(Clamp, LimitsToZeroAndMaximum) {
  const int32_t values[] = {-70000, -1, 0, 1, 254, 255, 256, 4095, 4096, 70000};
  for (int32_t v : values) {
    EXPECT_EQ(ClampByte(&v, 255), v < 0 ? 0 : v > 255 ? 255 : v) << v;
    EXPECT_EQ(ClampUshort(&v, 4095), v < 0 ? 0 : v > 4095 ? 4095 : v) << v;
  }
}

}  // namespace
