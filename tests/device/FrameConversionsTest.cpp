/*
 * Checks the frame conversion functions on small hand-made buffers. The mosaic tests compare the
 * output with a slow second implementation, sample by sample; the others use inputs whose results
 * can be worked out by hand. Calls with unusable sizes, formats or work space must return false
 * and leave the pixels alone, so those tests compare the buffer afterwards as well as the result.
 * Several destinations start with a marker value, which makes a skipped sample or a write past the
 * end show up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "core/StaticInit.h"
#include "device/FrameConversions.h"

namespace {

// Written directly from the conversion rules, one output sample at a time.
template <typename T>
std::vector<T> ReferenceMosaic(const std::vector<T>& x, int w, int h, int maxValue) {
  auto at = [&](int r, int c) { return int(x[size_t(r) * w + c]); };
  std::vector<T> out(x.size(), 0);
  // Clamps while the value is still an int: narrowing first would turn -3 into 253 in a byte.
  auto put = [&](int r, int c, int v) { out[size_t(r) * w + c] = T(std::min(std::max(v, 0), maxValue)); };
  // Row r also reads row r + 2, so the last computed row is h - 3.
  for (int r = 2; r <= h - 3; ++r) {
    for (int c = 1; c <= w - 2; ++c) {
      int a = (at(r, c - 1) + at(r, c + 1)) / 2 - at(r, c);
      int b = (at(r + 2, c - 1) + at(r + 2, c + 1)) / 2 - at(r + 2, c);
      int m = (at(r, c) + at(r, c + 1) + at(r + 2, c) + at(r + 2, c + 1)) / 4;
      if (r % 4 == 0 || r % 4 == 3) std::swap(a, b);
      if (c % 2 == 1) { a = -a; b = -b; }
      // The shifts round down for negative values, so -3 >> 1 is -2 where -3 / 2 would be -1. On a
      // uniform frame a and b are 0, which leaves P = S = m and Q = 2 * m.
      const int P = m + (b >> 1) + 2 * a, Q = 2 * m - a + b, S = m - 2 * b - (a >> 1);
      if (r % 2 == 0) put(r, c, c % 2 == 0 ? P : Q);
      else put(r, c, c % 2 == 0 ? Q : S);
    }
    // Edge columns copy from two columns inward, which keeps the parity and so the P, Q or S site.
    out[size_t(r) * w] = out[size_t(r) * w + 2];
    out[size_t(r) * w + w - 1] = out[size_t(r) * w + w - 3];
  }
  // Runs after the side columns are filled, so the copied rows bring finished corners with them.
  for (int c = 0; c < w; ++c) {
    out[c] = out[2 * size_t(w) + c];
    out[size_t(w) + c] = out[3 * size_t(w) + c];
    out[size_t(h - 2) * w + c] = out[size_t(h - 4) * w + c];
    out[size_t(h - 1) * w + c] = out[size_t(h - 3) * w + c];
  }
  return out;
}

TEST(MosaicToBayer, MatchesReferenceOnRandomFrames) {
  std::mt19937 rng(7);
  // 4x6 is the smallest size accepted; the others mix odd and even widths and heights.
  const std::pair<int, int> sizes[] = {{4, 6}, {5, 7}, {16, 9}, {33, 20}, {64, 41}};
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    std::vector<uint8_t> s8(size_t(w) * h);
    for (auto& v : s8) v = uint8_t(rng());
    std::vector<uint8_t> d8(s8.size(), 0xEE);
    ASSERT_TRUE(MosaicToBayer8(s8.data(), d8.data(), w, h));
    EXPECT_EQ(d8, ReferenceMosaic(s8, w, h, 255));

    std::vector<uint16_t> s12(size_t(w) * h);
    for (auto& v : s12) v = uint16_t(rng() & 0xFFF);
    std::vector<uint16_t> d12(s12.size(), 0xEEEE);
    ASSERT_TRUE(MosaicToBayer12(s12.data(), d12.data(), w, h));
    EXPECT_EQ(d12, ReferenceMosaic(s12, w, h, 4095));
  }
}

TEST(MosaicToBayer, UniformSourceAndSmallFrames) {
  const int w = 8, h = 8;
  std::vector<uint8_t> s(w * h, 200), d(w * h, 0);
  ASSERT_TRUE(MosaicToBayer8(s.data(), d.data(), w, h));
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      // Q sites come to 2 * 200 = 400 and clamp to 255; P and S stay at 200.
      const bool pOrS = (r % 2) == (c % 2);
      EXPECT_EQ(d[r * w + c], pOrS ? 200 : 255) << r << "," << c;
    }
  // Below 4 columns or 6 rows some edge copies would have no computed
  // sample to copy: such frames are refused and the destination left alone.
  const std::pair<uint32_t, uint32_t> small[] = {{3, 5}, {5, 3}, {3, 6}, {4, 5}, {3, 40}, {40, 5}};
  for (auto [sw, sh] : small) {
    SCOPED_TRACE(testing::Message() << sw << "x" << sh);
    const size_t n = size_t(sw) * sh;
    std::vector<uint8_t> s8(n, 9), d8(n, 1);
    EXPECT_FALSE(MosaicToBayer8(s8.data(), d8.data(), sw, sh));
    EXPECT_EQ(d8, std::vector<uint8_t>(n, 1));
    std::vector<uint16_t> s12(n, 9), d12(n, 1);
    EXPECT_FALSE(MosaicToBayer12(s12.data(), d12.data(), sw, sh));
    EXPECT_EQ(d12, std::vector<uint16_t>(n, 1));
  }
}

TEST(ConvertMosaicFrame, ChoosesTheFormAndNeverOverrunsItsBuffer) {
  const int w = 8, h = 6;
  std::vector<uint8_t> frame(w * h * 2, 100), work(w * h * 2);
  // No mosaic capability: untouched.
  EXPECT_FALSE(ConvertMosaicFrame(frame.data(), work.data(), work.size(), w, h, 0, CAP_RAW8));
  // A two-byte format other than 10 is left as it is.
  EXPECT_FALSE(ConvertMosaicFrame(frame.data(), work.data(), work.size(), w, h, 2, CAP_FORMAT9));
  // Format 10 needs two bytes a pixel of work space.
  EXPECT_FALSE(ConvertMosaicFrame(frame.data(), work.data(), w * h, w, h, 10, CAP_FORMAT10));
  // One check covers the three refusals above.
  EXPECT_EQ(frame, std::vector<uint8_t>(w * h * 2, 100));
  EXPECT_TRUE(ConvertMosaicFrame(frame.data(), work.data(), w * h, w, h, 9, CAP_FORMAT9));
  // Row 0 is a copy of row 2, where column 1 gives 2 * 100.
  EXPECT_EQ(frame[1], 200);  // a Q site of a uniform frame
  EXPECT_EQ(frame[w * h], 100);  // nothing written past one byte a pixel

  // Sizes whose byte count wraps a 32-bit size are refused, not converted.
  struct Row {
    uint32_t width, height, format;
  };
  // Both byte counts are exactly 2^32: 65536 * 65536, and 65536 * 32768 * 2. In 32 bits they
  // become 0, which would pass a comparison with the 96 bytes of work space.
  const Row huge[] = {{0x10000, 0x10000, 9}, {0x10000, 0x8000, 10}};
  const std::vector<uint8_t> before = frame;
  for (const Row& r : huge) {
    SCOPED_TRACE(testing::Message() << r.width << "x" << r.height << " format " << r.format);
    EXPECT_FALSE(ConvertMosaicFrame(frame.data(), work.data(), work.size(), r.width, r.height,
                                    r.format, CAP_FORMAT9 | CAP_FORMAT10));
    EXPECT_EQ(frame, before);
  }
}

TEST(CropInPlace, PacksRowsAndKeepsTheTrailer) {
  const uint32_t fw = 100, fh = 50, bpp = 3, trailer = 52;
  std::vector<uint8_t> buf(fw * fh * bpp + trailer);
  // The bytes repeat after 256, but a source row is 300 bytes, so neighbouring rows still differ.
  std::iota(buf.begin(), buf.end(), 0);
  const std::vector<uint8_t> orig = buf;
  // Keeps 20x10 pixels from (10, 5): the first byte comes from (5 * 100 + 10) * 3 = 1530, and the
  // trailer moves from 15000 to 600.
  ASSERT_TRUE(CropInPlace(buf.data(), fw, fh, 20, 10, 10, 5, bpp, trailer));
  for (uint32_t r = 0; r < 10; ++r)
    for (uint32_t i = 0; i < 60; ++i)
      ASSERT_EQ(buf[r * 60 + i], orig[((5 + r) * fw + 10) * bpp + i]);
  for (uint32_t i = 0; i < trailer; ++i) ASSERT_EQ(buf[600 + i], orig[15000 + i]);

  std::vector<uint8_t> copy = orig;
  // Right edge 81 + 20 = 101, bottom edge 46 + 5 = 51, then a start row already below the frame.
  EXPECT_FALSE(CropInPlace(copy.data(), fw, fh, 20, 10, 81, 5, bpp, 0));
  EXPECT_FALSE(CropInPlace(copy.data(), fw, fh, 20, 46, 10, 5, bpp, 0));
  EXPECT_FALSE(CropInPlace(copy.data(), fw, fh, 1, 1, 0, 51, bpp, 0));
  EXPECT_EQ(copy, orig);
}

TEST(Yuv422ToRgb, Bt601SpotColours) {
  ASSERT_TRUE(StaticInitAnchor);
  // Each product is truncated before the sum. For red, 1.164 * 65 gives 75 and 1.596 * 112 gives
  // 178, hence 253 and not 254.
  struct Row {
    uint8_t u, y, v;
    uint8_t b, g, r;
  };
  // Values as the truncated table products give them.
  const Row rows[] = {
      {128, 235, 128, 254, 254, 254},  // white
      {128, 16, 128, 0, 0, 0},         // black
      {90, 81, 240, 0, 0, 253},        // red
      {240, 41, 110, 255, 0, 1},       // blue
  };
  for (const Row& r : rows) {
    // Four bytes carry two pixels that share u and v.
    const uint8_t src[8] = {r.u, r.y, r.v, r.y, r.u, r.y, r.v, r.y};
    uint8_t dst[13];
    std::fill(std::begin(dst), std::end(dst), 0xAB);
    Yuv422ToRgb(src, dst, 4, 1);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(dst[3 * p + 0], r.b) << int(r.y);
      EXPECT_EQ(dst[3 * p + 1], r.g) << int(r.y);
      EXPECT_EQ(dst[3 * p + 2], r.r) << int(r.y);
    }
    EXPECT_EQ(dst[12], 0xAB);  // 12 bytes written, no more
  }
}

TEST(PixelFormats, HighDepthAndSizes) {
  for (uint32_t f = 0; f < 12; ++f)
    EXPECT_EQ(IsHighDepthFormat(f), f == 1 || f == 2 || f == 3 || f == 4 || f == 10) << f;
  EXPECT_EQ(PixelFormatBytes(7), 3u);
  EXPECT_EQ(PixelFormatBytes(9), 1u);
  EXPECT_EQ(PixelFormatBytes(12), 0u);
}

}  // namespace
