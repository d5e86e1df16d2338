// The unsharp-mask combination: the AVX2 body against the scalar loop over
// shapes, depths, amounts and thresholds, with the fourth sample and the
// row padding kept; then the worked values of the rule.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "DemosaicReference.h"
#include "kernels/InstructionSet.h"
#include "kernels/KernelTypes.h"
#include "kernels/UsmCombine.h"

namespace {

using demosaic_test::ForEachInstructionSet;
using kernels::InstructionSet;

template <class T>
std::vector<T> Noise(size_t n, uint32_t max, uint32_t seed) {
  return demosaic_test::SampleNoise<T>(n, max, seed);
}

struct Shape {
  uint32_t w, h, spp;
};

template <class T, class Apply>
void Compare(const Shape& s, uint32_t max, int32_t amount, int32_t threshold, Apply apply) {
  const size_t stride = kernels::DibRowBytes(int32_t(s.w), s.spp, 8 * sizeof(T)) / sizeof(T);
  const size_t n = stride * (s.h + 1);  // and a guard row
  const auto source = Noise<T>(n, max, s.w * 7 + s.spp);
  // Blurred values near the source, so that thresholds matter.
  auto blurred = source;
  std::mt19937 rng(s.h);
  for (T& b : blurred) b = T(std::clamp<int32_t>(int32_t(b) + int32_t(rng() % 41) - 20, 0, max));
  auto target = Noise<T>(n, max, 5);
  auto expected = target;
  for (uint32_t y = 0; y < s.h; ++y)
    kernels::UsmCombineScalar(source.data() + stride * y, blurred.data() + stride * y,
                              expected.data() + stride * y, 0, size_t(s.w) * s.spp, s.spp, amount,
                              threshold, int32_t(max));
  const bool ran = apply(source.data(), blurred.data(), target.data());
  EXPECT_EQ(ran, kernels::ActiveInstructionSet() == InstructionSet::Avx2);
  if (ran)
    EXPECT_EQ(target, expected);
  else
    EXPECT_EQ(target, Noise<T>(n, max, 5));  // untouched
}

TEST(UsmCombine, AvxEqualsTheScalarLoopAndKeepsFourthSampleAndPadding) {
  const Shape shapes[] = {{1, 1, 1},  {5, 2, 3},  {8, 2, 4},  {13, 3, 1}, {21, 2, 3},
                          {33, 3, 4}, {40, 2, 1}, {70, 2, 4}, {101, 3, 3}};
  ForEachInstructionSet([&] {
    for (const Shape& s : shapes)
      for (int32_t amount : {1, 64, 128, 654})
        for (int32_t threshold : {0, 5, 255}) {
          SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << " x " << s.spp << ", amount "
                                          << amount << ", threshold " << threshold);
          Compare<uint8_t>(s, 255, amount, threshold, [&](auto* src, auto* blur, auto* t) {
            return kernels::UsmApplyByte(src, blur, t, s.w, s.h, s.spp, amount, threshold);
          });
          for (uint8_t depth : {10, 12, 16}) {
            SCOPED_TRACE(testing::Message() << "depth " << int(depth));
            Compare<uint16_t>(s, kernels::MaxSample<uint16_t>(depth), amount, threshold,
                              [&](auto* src, auto* blur, auto* t) {
                                return kernels::UsmApplyUshort(src, blur, t, s.w, s.h, s.spp, depth,
                                                               amount, threshold);
                              });
          }
        }
  });
}

TEST(UsmCombine, WorkedValues) {
  struct Case {
    int32_t v, b, amount, threshold, out;
  } cases[] = {
      {100, 90, 128, 0, 110},   // the whole difference added
      {100, 101, 1, 0, 99},     // (-1) >> 7 rounds down
      {100, 101, 64, 0, 99},    // a difference of -1 lowers the sample
      {100, 99, 64, 0, 100},    // one of +1 leaves it
      {100, 90, 128, 10, 100},  // |d| = threshold: copied
      {100, 89, 128, 10, 111},  // above it: sharpened
      {250, 200, 128, 0, 255},  // clamped above
      {10, 60, 128, 0, 0},      // and below
      {77, 77, 654, 0, 77},     // no difference
  };
  ForEachInstructionSet([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << c.v << " " << c.b << " " << c.amount << " " << c.threshold);
      // 40 samples: vector and scalar ones alike.
      std::vector<uint8_t> v(40, uint8_t(c.v)), b(40, uint8_t(c.b)), t(40, 0);
      if (!kernels::UsmApplyByte(v.data(), b.data(), t.data(), 40, 1, 1, c.amount, c.threshold))
        kernels::UsmCombineScalar(v.data(), b.data(), t.data(), 0, 40, 1, c.amount, c.threshold,
                                  255);
      EXPECT_EQ(t[0], c.out);
      EXPECT_EQ(t[39], c.out);
    }
  });
}

}  // namespace
