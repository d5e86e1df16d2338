// The DIB-row helpers against their scalar loops with each instruction set
// forced in turn, over widths, channel counts, heights and depths; the row
// padding must keep its bytes. Then worked values.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "DemosaicReference.h"
#include "kernels/DibHelpers.h"
#include "kernels/InstructionSet.h"
#include "kernels/KernelTypes.h"

namespace {

using demosaic_test::ForEachInstructionSet;
using kernels::InstructionSet;

// A DIB of 8- or 16-bit rows filled with noise, padding included, with a
// guard row after the image.
template <class T>
std::vector<T> Dib(uint32_t w, uint32_t h, uint32_t spp, uint32_t max, uint32_t seed) {
  const size_t stride = kernels::DibRowBytes(int32_t(w), spp, 8 * sizeof(T)) / sizeof(T);
  std::mt19937 rng(seed);
  std::vector<T> v(stride * (h + 1));
  for (T& s : v) s = T(rng() % (max + 1));
  return v;
}

// fn(row samples, stride) on every image row of a copy: the reference.
template <class T, class Fn>
void PerRow(std::vector<T>& image, uint32_t w, uint32_t h, uint32_t spp, Fn fn) {
  const size_t stride = kernels::DibRowBytes(int32_t(w), spp, 8 * sizeof(T)) / sizeof(T);
  for (uint32_t y = 0; y < h; ++y) fn(image.data() + stride * y, size_t(w) * spp);
}

struct Shape {
  uint32_t w, h, spp;
};

// Widths with padded and unpadded rows, vector multiples and every tail.
const Shape kShapes[] = {{1, 1, 1},  {3, 2, 1},  {4, 3, 1},   {5, 3, 3},  {8, 2, 4},
                         {11, 4, 3}, {16, 3, 1}, {21, 5, 3},  {33, 3, 4}, {37, 2, 1},
                         {64, 2, 3}, {70, 3, 4}, {101, 3, 3}, {131, 2, 1}};

TEST(DibHelpers, EqualTheScalarLoopsWithEverySetAndKeepThePadding) {
  ForEachInstructionSet([] {
    for (const Shape& s : kShapes) {
      SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << " x " << s.spp);
      {
        auto image = Dib<uint8_t>(s.w, s.h, s.spp, 255, s.w);
        auto expected = image;
        kernels::NegativeByte(image.data(), s.w, s.h, s.spp);
        PerRow(expected, s.w, s.h, s.spp,
               [](uint8_t* r, size_t n) { kernels::NegativeScalar<uint8_t>(r, 0, n, 255); });
        EXPECT_EQ(image, expected) << "NegativeByte";
      }
      for (uint8_t depth : {8, 10, 12, 16}) {
        SCOPED_TRACE(testing::Message() << "depth " << int(depth));
        const uint16_t max = uint16_t(kernels::MaxSample<uint16_t>(depth));
        // Noise over the whole 16 bits: samples above the depth's maximum too.
        auto image = Dib<uint16_t>(s.w, s.h, s.spp, 65535, s.w + depth);
        auto negative = image, clamped = image, expectNegative = image, expectClamped = image;
        kernels::NegativeUshort(negative.data(), s.w, s.h, s.spp, depth);
        kernels::ClampUshort(clamped.data(), s.w, s.h, s.spp, depth);
        PerRow(expectNegative, s.w, s.h, s.spp,
               [&](uint16_t* r, size_t n) { kernels::NegativeScalar(r, 0, n, max); });
        PerRow(expectClamped, s.w, s.h, s.spp,
               [&](uint16_t* r, size_t n) { kernels::ClampScalar(r, 0, n, max); });
        EXPECT_EQ(negative, expectNegative) << "NegativeUshort";
        EXPECT_EQ(clamped, expectClamped) << "ClampUshort";

        // Into a separate 8-bit DIB and in place.
        auto target = Dib<uint8_t>(s.w, s.h, s.spp, 255, 99);
        auto expectTarget = target;
        const size_t narrow = kernels::DibRowBytes(int32_t(s.w), s.spp, 8);
        const size_t wide = kernels::DibRowBytes(int32_t(s.w), s.spp, 16) / 2;
        const uint32_t shift = depth - 8u;
        for (uint32_t y = 0; y < s.h; ++y)
          kernels::ShiftScalar(image.data() + wide * y, expectTarget.data() + narrow * y, 0,
                               size_t(s.w) * s.spp, shift);
        const bool ran =
            kernels::ShiftUshortToByte(image.data(), target.data(), s.w, s.h, s.spp, depth);
        EXPECT_EQ(ran, kernels::ActiveInstructionSet() != InstructionSet::Scalar);
        if (!ran) continue;
        EXPECT_EQ(target, expectTarget) << "ShiftUshortToByte";
        auto inPlace = image;
        ASSERT_TRUE(kernels::ShiftUshortToByte(
            inPlace.data(), reinterpret_cast<uint8_t*>(inPlace.data()), s.w, s.h, s.spp, depth));
        const auto* bytes = reinterpret_cast<const uint8_t*>(inPlace.data());
        for (uint32_t y = 0; y < s.h; ++y)
          ASSERT_EQ(std::memcmp(bytes + narrow * y, expectTarget.data() + narrow * y,
                                size_t(s.w) * s.spp),
                    0)
              << "in place, row " << y;
      }
    }
  });
}

TEST(DibHelpers, WorkedValues) {
  ForEachInstructionSet([] {
    // Depth 12: 0 <-> 4095, and 4096 wraps to 65535; head and tail samples too.
    std::vector<uint16_t> v(40, 1000);
    v[0] = 0;
    v[1] = 4095;
    v[38] = 4096;
    v[39] = 0;
    kernels::NegativeUshort(v.data(), 40, 1, 1, 12);
    EXPECT_EQ(v[0], 4095);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 3095);
    EXPECT_EQ(v[38], 65535);
    EXPECT_EQ(v[39], 4095);

    std::vector<uint16_t> c(40, 2000);
    c[0] = 1023;
    c[1] = 1024;
    c[39] = 65535;
    kernels::ClampUshort(c.data(), 40, 1, 1, 10);
    EXPECT_EQ(c[0], 1023);
    EXPECT_EQ(c[1], 1023);
    EXPECT_EQ(c[20], 1023);
    EXPECT_EQ(c[39], 1023);

    // Depth 8 keeps the low byte; depth 12 maps 4095 to 255.
    std::vector<uint16_t> s(48, 0x1234);
    s[47] = 4095;
    std::vector<uint8_t> out(48);
    if (kernels::ShiftUshortToByte(s.data(), out.data(), 48, 1, 1, 8)) {
      EXPECT_EQ(out[0], 0x34);
      EXPECT_EQ(out[47], 0xFF);
      ASSERT_TRUE(kernels::ShiftUshortToByte(s.data(), out.data(), 48, 1, 1, 12));
      EXPECT_EQ(out[0], 0x23);
      EXPECT_EQ(out[47], 255);
    }
  });
}

}  // namespace
