// The per-sample helpers against their scalar loops with each instruction
// set forced in turn, over run lengths and start offsets, with guard
// samples on both sides of the run.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "DemosaicReference.h"
#include "kernels/InstructionSet.h"
#include "kernels/SampleHelpers.h"

namespace {

using demosaic_test::ForEachInstructionSet;
using kernels::InstructionSet;

// Wider than the 32 byte samples of an AVX2 register, so one whole vector written past the run
// still lands inside the buffer and shows in the comparison.
constexpr size_t kGuard = 40;

template <class T>
std::vector<T> Noise(size_t n, uint32_t max, uint32_t seed) {
  // Equal arguments must give equal noise, so a failing length and offset can be run again with
  // the same samples.
  return demosaic_test::SampleNoise<T>(n, max, seed);
}

// Runs helper(image + offset, n) and the reference on a copy; every sample
// outside [offset, offset + n) must keep its value. A bool helper that
// answers false must have touched nothing.
template <class T, class Helper, class Reference>
void Sweep(uint32_t max, Helper helper, Reference reference) {
  // Lengths lie at and around 8, 16, 32 and 64, where vector loops hand over to their tails; 0
  // must change nothing. The offsets vary the alignment of the first sample.
  for (size_t n : {0, 1, 3, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 257}) {
    for (size_t offset = 0; offset < 32; offset += 3) {
      SCOPED_TRACE(testing::Message() << "length " << n << ", offset " << offset);
      std::vector<T> image = Noise<T>(n + offset + kGuard, max, uint32_t(n * 31 + offset));
      std::vector<T> expected = image;
      const bool ran = helper(image.data() + offset, n);
      // A refusal is accepted here under any set; which sets must run is checked in
      // WorkedValuesAndWhichSetsRun.
      if (!ran) {
        EXPECT_EQ(image, expected);
        continue;
      }
      reference(expected.data() + offset, n);
      ASSERT_EQ(image, expected);
    }
  }
}

TEST(SampleHelpers, EqualTheScalarLoopsWithEverySet) {
  // 400 entries cover the longest run, 257, plus the small start offsets used below.
  const auto dark8 = Noise<uint8_t>(400, 255, 7);
  const auto dark16 = Noise<uint16_t>(400, 65535, 8);
  const auto gains = [] {
    // A gain of 4096 stands for one, so these reach three times the sample and many products need
    // the clamp.
    auto g = Noise<uint32_t>(400, 3 * 4096, 9);
    g[5] = 0x00FFFFFF;  // the 8-bit cap
    g[6] = 0;
    return g;
  }();
  ForEachInstructionSet([&] {
    {
      SCOPED_TRACE("SubConstByte");
      Sweep<uint8_t>(
          255,
          [](uint8_t* p, size_t n) {
            // This helper gives no answer to pass on, so the wrapper returns true and the
            // reference is compared under every set, the scalar one included.
            kernels::SubConstByte(uint32_t(n), 1, p, 77);
            return true;
          },
          [](uint8_t* p, size_t n) { kernels::SubConstScalar<uint8_t>(p, 0, n, 77); });
    }
    {
      SCOPED_TRACE("SubConstUshort");
      Sweep<uint16_t>(
          65535,
          [](uint16_t* p, size_t n) {
            // Here the run is passed as 1 by n instead of n by 1; both must cover the same n
            // adjacent samples. The constant 0x8110 lies above the signed 16-bit range, so a
            // signed subtraction or comparison would show.
            kernels::SubConstUshort(1, uint32_t(n), p, 0x8110);
            return true;
          },
          [](uint16_t* p, size_t n) { kernels::SubConstScalar<uint16_t>(p, 0, n, 0x8110); });
    }
    {
      SCOPED_TRACE("SubImageByte");
      Sweep<uint8_t>(
          255,
          [&](uint8_t* p, size_t n) {
            // The dark image starts at its own offset, so its alignment differs from that of the
            // samples.
            return kernels::SubImageByte(uint32_t(n), 1, p, dark8.data() + 3);
          },
          [&](uint8_t* p, size_t n) { kernels::SubImageScalar(p, dark8.data() + 3, 0, n); });
    }
    {
      SCOPED_TRACE("SubImageUshort");
      Sweep<uint16_t>(
          65535,
          [&](uint16_t* p, size_t n) {
            return kernels::SubImageUshort(uint32_t(n), 1, p, dark16.data() + 1);
          },
          [&](uint16_t* p, size_t n) { kernels::SubImageScalar(p, dark16.data() + 1, 0, n); });
    }
    {
      SCOPED_TRACE("MulGainByte");
      Sweep<uint8_t>(
          255,
          [&](uint8_t* p, size_t n) {
            return kernels::MulGainByte(uint32_t(n), 1, p, gains.data());
          },
          [&](uint8_t* p, size_t n) { kernels::MulGainScalar(p, gains.data(), 0, n, 255u); });
    }
    for (uint8_t depth : {10, 12, 16}) {
      SCOPED_TRACE(testing::Message() << "MulGainUshort depth " << int(depth));
      // Depth 10 gives 1023, 12 gives 4095 and 16 gives 65535. This is both the largest noise
      // value and the limit for the scalar loop.
      const uint32_t max = 0xFFFFu >> (16 - depth);
      Sweep<uint16_t>(
          max,
          [&](uint16_t* p, size_t n) {
            return kernels::MulGainUshort(uint32_t(n), 1, p, depth, gains.data() + 2);
          },
          [&](uint16_t* p, size_t n) { kernels::MulGainScalar(p, gains.data() + 2, 0, n, max); });
    }
  });
}

TEST(SampleHelpers, WorkedValuesAndWhichSetsRun) {
  ForEachInstructionSet([] {
    const InstructionSet set = kernels::ActiveInstructionSet();
    std::vector<uint16_t> v(40, 0x0200);
    v[0] = 0x0105;
    v[39] = 0x0010;
    // 0x0200 - 0x0110 = 0x00F0 needs a borrow between the bytes; saturating each byte alone would
    // give 0x0100. The first and last samples are smaller than the constant and stop at 0.
    kernels::SubConstUshort(40, 1, v.data(), 0x0110);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0x00F0);
    EXPECT_EQ(v[39], 0);

    std::vector<uint8_t> b(48, 100);
    b[47] = 200;
    std::vector<uint32_t> g(48, 8192);
    const bool ran = kernels::MulGainByte(48, 1, b.data(), g.data());
    // The gain needs SSE4.1 or AVX2.
    EXPECT_EQ(ran, set == InstructionSet::Sse41 || set == InstructionSet::Avx2);
    if (ran) {
      // 100 * 8192 / 4096 = 200 fits; the last sample would be 400 and is clamped to 255.
      EXPECT_EQ(b[0], 200);
      EXPECT_EQ(b[47], 255);
    }
    std::vector<uint8_t> d(48, 10);
    // Only the answer is checked, since b depends on whether the gain ran. Subtraction runs with
    // SSSE3 already, unlike the gain.
    EXPECT_EQ(kernels::SubImageByte(48, 1, b.data(), d.data()), set != InstructionSet::Scalar);
  });
}

}  // namespace
