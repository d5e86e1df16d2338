#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/ipp/ImageLibrary.h"
#include "tests/kernels/BayerTestImages.h"

using namespace kerneltest;

namespace {

// Our Bayer index of each grid's layout, and the grid names spelt out.
const int kIndexOfGrid[4] = {2, 1, 3, 0};

template <typename T>
ipp::Status LibraryBilinear(const std::vector<T>& src, int w, int h, T* dst, int32_t dstStep,
                            int32_t grid) {
  const int32_t srcStep = int32_t(w * sizeof(T));
  if constexpr (sizeof(T) == 1)
    return ipp::DemosaicBilinear8u(src.data(), {0, 0, w, h}, {w, h}, srcStep, dst, dstStep, grid,
                                   0);
  else
    return ipp::DemosaicBilinear16u(src.data(), {0, 0, w, h}, {w, h}, srcStep, dst, dstStep, grid,
                                    0);
}

// Each grid, from a top-down or a bottom-up target (negative step from the
// last row), gives the own R,G,B kernel's image of the same layout at full
// depth.
template <typename T>
void ExpectGridsMatchOwnKernel(int w, int h) {
  std::mt19937 rng(5);
  std::vector<T> src(size_t(w) * h);
  for (auto& v : src) v = T(rng());
  const int32_t stride = DibStride(w, 3, 8 * sizeof(T));
  const auto table = ChannelTable(false);
  for (int32_t grid = 0; grid < 4; ++grid)
    for (bool upsideDown : {false, true}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " grid " << grid << " upsideDown "
                                      << upsideDown << " bits " << 8 * sizeof(T));
      Frame<T> f{w, h, kIndexOfGrid[grid], false, 3, upsideDown, 8 * int(sizeof(T))};
      f.samples = src;
      auto expected = FilledTarget(f);
      RunBilinear(f, table.data(), expected.data());
      auto got = FilledTarget(f);
      uint8_t* first = upsideDown ? got.data() : got.data() + size_t(h - 1) * stride;
      ASSERT_EQ(LibraryBilinear(src, w, h, reinterpret_cast<T*>(first),
                                upsideDown ? stride : -stride, grid),
                ipp::StatusOk);
      EXPECT_EQ(got, expected);
    }
}

TEST(ImageLibraryDemosaic, GridsGiveTheOwnKernelsLayout) {
  ExpectGridsMatchOwnKernel<uint8_t>(13, 9);
  ExpectGridsMatchOwnKernel<uint16_t>(13, 9);
  ExpectGridsMatchOwnKernel<uint8_t>(64, 33);
}

TEST(ImageLibraryDemosaic, PureRedLandsInTheFirstSampleForEveryGrid) {
  const char* const names[4] = {"BGGR", "RGGB", "GBRG", "GRBG"};
  for (int32_t grid = 0; grid < 4; ++grid) {
    SCOPED_TRACE(names[grid]);
    const int w = 6, h = 6;
    std::vector<uint8_t> src(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        src[y * w + x] = names[grid][2 * (y % 2) + x % 2] == 'R' ? 200 : 0;
    std::vector<uint8_t> dst(size_t(DibStride(w, 3, 8)) * h, kFill);
    ASSERT_EQ(LibraryBilinear(src, w, h, dst.data(), DibStride(w, 3, 8), grid), ipp::StatusOk);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &dst[y * DibStride(w, 3, 8) + x * 3];
        EXPECT_EQ(p[0], 200) << x << "," << y;
        EXPECT_EQ(p[1] + p[2], 0) << x << "," << y;
      }
  }
}

TEST(ImageLibraryDemosaic, RefusesWhatItCannotServe) {
  std::vector<uint8_t> src(64, 1), dst(8 * 8 * 3, kFill);
  const auto untouched = dst;
  struct Case {
    const char* what;
    ipp::Rect roi;
    int32_t srcStep, dstStep, grid, mode;
    ipp::Status status;
  };
  const Case cases[] = {
      {"partial roi", {0, 0, 4, 8}, 8, 24, 1, 0, ipp::StatusSizeError},
      {"roi origin", {2, 0, 8, 8}, 8, 24, 1, 0, ipp::StatusSizeError},
      {"source step", {0, 0, 8, 8}, 10, 24, 1, 0, ipp::StatusStepError},
      {"short target step", {0, 0, 8, 8}, 8, 23, 1, 0, ipp::StatusStepError},
      {"grid 4", {0, 0, 8, 8}, 8, 24, 4, 0, ipp::StatusBadArgument},
      {"mode 1", {0, 0, 8, 8}, 8, 24, 1, 1, ipp::StatusBadArgument},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ipp::DemosaicBilinear8u(src.data(), c.roi, {8, 8}, c.srcStep, dst.data(), c.dstStep,
                                      c.grid, c.mode),
              c.status)
        << c.what;
    EXPECT_EQ(dst, untouched) << c.what;
  }
  EXPECT_EQ(ipp::DemosaicBilinear8u(nullptr, {0, 0, 8, 8}, {8, 8}, 8, dst.data(), 24, 1, 0),
            ipp::StatusNullPointer);
}

template <typename T>
T Sample(const std::vector<uint8_t>& image, int32_t step, int y, int x, int channels, int c) {
  T v;
  std::memcpy(&v, &image[size_t(y) * step + (size_t(x) * channels + c) * sizeof(T)], sizeof(T));
  return v;
}

template <typename T>
std::vector<uint8_t> Numbered(size_t bytes) {
  std::vector<uint8_t> image(bytes);
  for (size_t i = 0; i + sizeof(T) <= bytes; i += sizeof(T)) {
    const T v = T(i / sizeof(T) * 7 + 1);
    std::memcpy(&image[i], &v, sizeof(T));
  }
  return image;
}

// Odd widths with padded rows; the 3-to-4 copy keeps the fourth samples.
template <typename T>
void ExpectChannelCopies(int w, int h) {
  SCOPED_TRACE(testing::Message() << w << "x" << h << " bits " << 8 * sizeof(T));
  const int32_t step3 = DibStride(w, 3, 8 * sizeof(T)), step4 = w * 4 * int32_t(sizeof(T)) + 8;
  const auto four = Numbered<T>(size_t(step4) * h);
  std::vector<uint8_t> three(size_t(step3) * h, kFill);
  auto fourAgain = std::vector<uint8_t>(four.size(), kFill);
  const ipp::Size size{w, h};
  if constexpr (sizeof(T) == 1) {
    ASSERT_EQ(ipp::Copy4To3_8u(four.data(), step4, three.data(), step3, size), ipp::StatusOk);
    ASSERT_EQ(ipp::Copy3To4_8u(three.data(), step3, fourAgain.data(), step4, size), ipp::StatusOk);
  } else {
    auto* s4 = reinterpret_cast<const uint16_t*>(four.data());
    auto* d3 = reinterpret_cast<uint16_t*>(three.data());
    ASSERT_EQ(ipp::Copy4To3_16u(s4, step4, d3, step3, size), ipp::StatusOk);
    ASSERT_EQ(
        ipp::Copy3To4_16u(d3, step3, reinterpret_cast<uint16_t*>(fourAgain.data()), step4, size),
        ipp::StatusOk);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(Sample<T>(three, step3, y, x, 3, c), Sample<T>(four, step4, y, x, 4, c));
        ASSERT_EQ(Sample<T>(fourAgain, step4, y, x, 4, c), Sample<T>(four, step4, y, x, 4, c));
      }
      T fill;
      std::memset(&fill, kFill, sizeof(T));
      ASSERT_EQ(Sample<T>(fourAgain, step4, y, x, 4, 3), fill);
    }
  // Row padding of the 3-sample image stays as it was.
  for (int y = 0; y < h; ++y)
    for (size_t i = size_t(w) * 3 * sizeof(T); i < size_t(step3); ++i)
      ASSERT_EQ(three[size_t(y) * step3 + i], kFill);
}

TEST(ImageLibraryCopies, MoveTheFirstThreeSamples) {
  ExpectChannelCopies<uint8_t>(5, 3);
  ExpectChannelCopies<uint16_t>(5, 3);
  ExpectChannelCopies<uint8_t>(8, 2);
  ExpectChannelCopies<uint16_t>(7, 4);
}

template <typename T>
void ExpectMirror(int w, int h, int channels, ipp::MirrorAxis axis) {
  SCOPED_TRACE(testing::Message() << w << "x" << h << " channels " << channels << " axis "
                                  << int(axis) << " bits " << 8 * sizeof(T));
  const int32_t step = DibStride(w, channels, 8 * sizeof(T));
  const auto before = Numbered<T>(size_t(step) * h);
  auto image = before;
  T* first = reinterpret_cast<T*>(image.data());
  if constexpr (sizeof(T) == 1)
    ASSERT_EQ(ipp::MirrorInPlace8u(first, step, {w, h}, channels, axis), ipp::StatusOk);
  else
    ASSERT_EQ(ipp::MirrorInPlace16u(first, step, {w, h}, channels, axis), ipp::StatusOk);
  const bool lr = axis != ipp::MirrorHorizontalAxis, tb = axis != ipp::MirrorVerticalAxis;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        ASSERT_EQ(Sample<T>(image, step, y, x, channels, c),
                  Sample<T>(before, step, tb ? h - 1 - y : y, lr ? w - 1 - x : x, channels, c))
            << x << "," << y << "," << c;
}

TEST(ImageLibraryMirror, MapsEveryPixelAcrossTheAxis) {
  for (auto axis : {ipp::MirrorHorizontalAxis, ipp::MirrorVerticalAxis, ipp::MirrorBothAxes})
    for (int channels : {1, 3, 4})
      for (auto [w, h] : {std::pair{5, 3}, std::pair{7, 4}, std::pair{1, 1}, std::pair{6, 2}}) {
        ExpectMirror<uint8_t>(w, h, channels, axis);
        ExpectMirror<uint16_t>(w, h, channels, axis);
      }
}

TEST(ImageLibraryMirror, RefusesOtherChannelCounts) {
  std::vector<uint8_t> image(64, 3);
  const auto before = image;
  EXPECT_EQ(ipp::MirrorInPlace8u(image.data(), 8, {4, 4}, 2, ipp::MirrorBothAxes),
            ipp::StatusBadArgument);
  EXPECT_EQ(ipp::MirrorInPlace8u(image.data(), 8, {4, 4}, 3, ipp::MirrorBothAxes),
            ipp::StatusStepError);
  EXPECT_EQ(image, before);
}

}  // namespace
