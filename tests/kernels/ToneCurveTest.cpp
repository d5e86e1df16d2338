// The tone curve's bodies against the scalar loop with each instruction set
// forced in turn, over widths, samples per pixel, depths and row padding.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "DemosaicReference.h"
#include "kernels/ToneCurve.h"

namespace {

using demosaic_test::ForEachInstructionSet;
using demosaic_test::SampleNoise;

constexpr uint32_t kRows = 3;
constexpr size_t kPad = 5;  // samples between rows that must keep their value

// A curve with no order to it, so that a wrong entry or a swapped pair shows.
template <class T>
std::vector<T> Shuffled(size_t entries, uint32_t seed) {
  std::vector<T> curve(entries);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < entries; ++i) curve[i] = T(rng());
  return curve;
}

TEST(ToneCurve, BodiesEqualTheScalarLoopWithEverySet) {
  const auto curve8 = Shuffled<uint8_t>(256, 3);
  std::vector<uint16_t> pairs(kernels::kTonePairEntries);
  kernels::ToneCurvePairs(curve8.data(), pairs.data());
  ForEachInstructionSet([&] {
    for (uint32_t spp : {1u, 2u, 3u, 4u}) {
      for (uint32_t w : {1u, 2u, 3u, 5u, 7u, 8u, 11u, 16u, 17u, 21u, 33u, 64u, 101u}) {
        SCOPED_TRACE(testing::Message() << spp << " samples, width " << w);
        const size_t stride = size_t(w) * spp + kPad;
        const size_t n = size_t(w) * spp;
        {
          SCOPED_TRACE("8-bit with pairs");
          auto image = SampleNoise<uint8_t>(stride * kRows, 255, w * 7 + spp);
          auto expected = image;
          kernels::ToneCurveByte(image.data(), w, kRows, stride, spp, curve8.data(),
                                 pairs.data());
          for (uint32_t y = 0; y < kRows; ++y)
            kernels::ToneCurveScalar(expected.data() + stride * y, 0, n, spp, curve8.data(), 255);
          ASSERT_EQ(image, expected);
        }
        for (uint32_t depth : {10u, 12u, 14u, 16u}) {
          SCOPED_TRACE(testing::Message() << "16-bit, depth " << depth);
          const uint32_t tmax = (1u << depth) - 1;
          const auto curve = Shuffled<uint16_t>(tmax + 1, depth);
          // Samples over the whole 16-bit range: those above tmax take its entry.
          auto image = SampleNoise<uint16_t>(stride * kRows, 65535, w * 13 + spp + depth);
          auto expected = image;
          kernels::ToneCurveUshort(image.data(), w, kRows, stride, spp, curve.data(), tmax);
          for (uint32_t y = 0; y < kRows; ++y)
            kernels::ToneCurveScalar(expected.data() + stride * y, 0, n, spp, curve.data(), tmax);
          ASSERT_EQ(image, expected);
        }
      }
    }
  });
}

TEST(ToneCurve, WorkedValues) {
  std::vector<uint8_t> inverse(256);
  for (int i = 0; i < 256; ++i) inverse[i] = uint8_t(255 - i);
  std::vector<uint16_t> pairs(kernels::kTonePairEntries);
  kernels::ToneCurvePairs(inverse.data(), pairs.data());
  EXPECT_EQ(pairs[0x0201], 0xFDFE);
  ForEachInstructionSet([&] {
    // Four-sample pixels keep their fourth sample; the padding stays.
    std::vector<uint8_t> px = {1, 2, 3, 4, 10, 20, 30, 40, 0, 0, 0, 0, 9};
    kernels::ToneCurveByte(px.data(), 3, 1, 12, 4, inverse.data(), pairs.data());
    EXPECT_EQ(px, (std::vector<uint8_t>{254, 253, 252, 4, 245, 235, 225, 40, 255, 255, 255, 0,
                                        9}));
    // 12-bit: a sample above 4095 takes the last entry.
    std::vector<uint16_t> curve(4096);
    for (uint32_t i = 0; i < 4096; ++i) curve[i] = uint16_t(4095 - i);
    std::vector<uint16_t> image(48, 5000);
    image[0] = 0;
    image[1] = 4095;
    image[2] = 7;
    kernels::ToneCurveUshort(image.data(), 16, 1, 48, 3, curve.data(), 4095);
    EXPECT_EQ(image[0], 4095);
    EXPECT_EQ(image[1], 0);
    EXPECT_EQ(image[2], 4088);
    for (size_t i = 3; i < image.size(); ++i) ASSERT_EQ(image[i], 0) << i;
  });
}

}  // namespace
