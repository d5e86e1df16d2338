// Software binning: every member against a plain reference loop over
// factors, modes, widths, layouts and odd or even sizes, the bytes after the
// output, and the arithmetic and size examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "kernels/Binning.h"

namespace {

using kernels::BinMode;

template <class T>
using Member = void (*)(T*, uint32_t, uint32_t, uint8_t, uint8_t);

template <class T>
struct Kernel {
  const char* name;
  Member<T> fn;
  uint32_t n;
  BinMode mode;
};

// The N = 2 sums and averages the camera core calls.
template <class T>
void BinSum2(T* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<2, BinMode::Sum>(b, w, h, d, bayer);
}
template <class T>
void BinAvg2(T* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<2, BinMode::Average>(b, w, h, d, bayer);
}

const Kernel<uint8_t> kByteKernels[] = {
    {"BinSatSumByte2", BinSatSumByte2, 2, BinMode::SatSum},
    {"BinSum2<uint8_t>", BinSum2<uint8_t>, 2, BinMode::Sum},
    {"BinAvg2<uint8_t>", BinAvg2<uint8_t>, 2, BinMode::Average},
    {"BinSatSumByte3", BinSatSumByte3, 3, BinMode::SatSum},
    {"BinSumByte3", BinSumByte3, 3, BinMode::Sum},
    {"BinAvgByte3", BinAvgByte3, 3, BinMode::Average},
    {"BinSatSumByte4", BinSatSumByte4, 4, BinMode::SatSum},
    {"BinSumByte4", BinSumByte4, 4, BinMode::Sum},
    {"BinAvgByte4", BinAvgByte4, 4, BinMode::Average},
    {"BinSatSumByte5", BinSatSumByte5, 5, BinMode::SatSum},
    {"BinSumByte5", BinSumByte5, 5, BinMode::Sum},
    {"BinAvgByte5", BinAvgByte5, 5, BinMode::Average},
    {"BinSatSumByte6", BinSatSumByte6, 6, BinMode::SatSum},
    {"BinSumByte6", BinSumByte6, 6, BinMode::Sum},
    {"BinAvgByte6", BinAvgByte6, 6, BinMode::Average},
    {"BinSatSumByte7", BinSatSumByte7, 7, BinMode::SatSum},
    {"BinSumByte7", BinSumByte7, 7, BinMode::Sum},
    {"BinAvgByte7", BinAvgByte7, 7, BinMode::Average},
    {"BinSatSumByte8", BinSatSumByte8, 8, BinMode::SatSum},
    {"BinSumByte8", BinSumByte8, 8, BinMode::Sum},
    {"BinAvgByte8", BinAvgByte8, 8, BinMode::Average},
};

const Kernel<uint16_t> kUshortKernels[] = {
    {"BinSatSumUshort2", BinSatSumUshort2, 2, BinMode::SatSum},
    {"BinSum2<uint16_t>", BinSum2<uint16_t>, 2, BinMode::Sum},
    {"BinAvg2<uint16_t>", BinAvg2<uint16_t>, 2, BinMode::Average},
    {"BinSatSumUshort3", BinSatSumUshort3, 3, BinMode::SatSum},
    {"BinSumUshort3", BinSumUshort3, 3, BinMode::Sum},
    {"BinAvgUshort3", BinAvgUshort3, 3, BinMode::Average},
    {"BinSatSumUshort4", BinSatSumUshort4, 4, BinMode::SatSum},
    {"BinSumUshort4", BinSumUshort4, 4, BinMode::Sum},
    {"BinAvgUshort4", BinAvgUshort4, 4, BinMode::Average},
    {"BinSatSumUshort5", BinSatSumUshort5, 5, BinMode::SatSum},
    {"BinSumUshort5", BinSumUshort5, 5, BinMode::Sum},
    {"BinAvgUshort5", BinAvgUshort5, 5, BinMode::Average},
    {"BinSatSumUshort6", BinSatSumUshort6, 6, BinMode::SatSum},
    {"BinSumUshort6", BinSumUshort6, 6, BinMode::Sum},
    {"BinAvgUshort6", BinAvgUshort6, 6, BinMode::Average},
    {"BinSatSumUshort7", BinSatSumUshort7, 7, BinMode::SatSum},
    {"BinSumUshort7", BinSumUshort7, 7, BinMode::Sum},
    {"BinAvgUshort7", BinAvgUshort7, 7, BinMode::Average},
    {"BinSatSumUshort8", BinSatSumUshort8, 8, BinMode::SatSum},
    {"BinSumUshort8", BinSumUshort8, 8, BinMode::Sum},
    {"BinAvgUshort8", BinAvgUshort8, 8, BinMode::Average},
};

// The reference: each output position's samples collected by the index
// rule, into a buffer of its own.
template <class T>
std::vector<T> Reference(const std::vector<T>& in, uint32_t w, uint32_t h, uint32_t n,
                         BinMode mode, uint8_t depth, bool bayer) {
  const uint32_t rows = h / n / 2 * 2, cols = w / n / 2 * 2;
  const uint32_t width = 8 * sizeof(T);
  const uint32_t max = (1u << (depth < width ? depth : width)) - 1;
  std::vector<T> out(size_t(rows) * cols);
  for (uint32_t j = 0; j < rows; ++j) {
    for (uint32_t k = 0; k < cols; ++k) {
      uint64_t s = 0;
      for (uint32_t m = 0; m < n; ++m) {
        for (uint32_t c = 0; c < n; ++c) {
          const uint32_t y = bayer ? 2 * n * (j / 2) + j % 2 + 2 * m : n * j + m;
          const uint32_t x = bayer ? 2 * n * (k / 2) + k % 2 + 2 * c : n * k + c;
          s += in.at(size_t(y) * w + x);
        }
      }
      uint64_t v = s / (n * n);
      if (mode == BinMode::SatSum) v = s < max ? s : max;
      if (mode == BinMode::Sum) v = s % (uint64_t(1) << width);
      out[size_t(j) * cols + k] = T(v);
    }
  }
  return out;
}

template <class T>
void MatchesReference(const Kernel<T>* kernels, size_t count, const std::vector<uint8_t>& depths) {
  // Odd and even sizes, one below and one at a whole number of tiles, the
  // smallest that yields output, and one too small for any.
  const uint32_t sizes[][2] = {{48, 32}, {49, 33}, {17, 5}, {4, 4}, {3, 40}, {63, 31}, {16, 47}};
  std::mt19937 rng(7);
  for (size_t i = 0; i < count; ++i) {
    const Kernel<T>& kern = kernels[i];
    for (const auto& size : sizes) {
      for (const uint8_t depth : depths) {
        for (const bool bayer : {false, true}) {
          const uint32_t w = size[0] * kern.n / 2, h = size[1] * kern.n / 2;
          SCOPED_TRACE(std::string(kern.name) + " " + std::to_string(w) + "x" + std::to_string(h) +
                       " depth " + std::to_string(depth) + (bayer ? " bayer" : " mono"));
          std::vector<T> frame(size_t(w) * h);
          // Bright samples make saturation and wrapping happen.
          const uint32_t top = (1u << depth) - 1;
          for (T& v : frame) v = T(rng() % 4 ? top - rng() % (top / 8 + 1) : rng() % (top + 1));
          const std::vector<T> expected = Reference(frame, w, h, kern.n, kern.mode, depth, bayer);
          std::vector<T> binned = frame;  // exact size: a write past it is seen
          kern.fn(binned.data(), w, h, depth, bayer ? 1 : 0);
          ASSERT_TRUE(std::equal(expected.begin(), expected.end(), binned.begin()));
          // The rest of the buffer keeps its old contents.
          ASSERT_TRUE(std::equal(binned.begin() + expected.size(), binned.end(),
                                 frame.begin() + expected.size()));
        }
      }
    }
  }
}

TEST(Binning, EveryByteMemberMatchesTheReference) {
  MatchesReference(kByteKernels, std::size(kByteKernels), {8, 6});
}

TEST(Binning, EveryUshortMemberMatchesTheReference) {
  MatchesReference(kUshortKernels, std::size(kUshortKernels), {16, 12, 10});
}

// Blocks of one value v: what each mode makes of them.
TEST(Binning, ArithmeticOfEachMode) {
  struct Row {
    uint32_t bytes;  // sample width
    uint8_t depth;
    uint32_t v;
    uint32_t satSum, sum, average;
  } rows[] = {
      {1, 8, 100, 255, 144, 100},  // four 100s wrap to 144
      {2, 12, 4095, 4095, 16380, 4095},
      {2, 16, 65535, 65535, 65532, 65535},
      {1, 6, 20, 63, 80, 20},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.v);
    const uint32_t want[] = {r.satSum, r.sum, r.average};
    for (int m = 0; m < 3; ++m) {
      if (r.bytes == 1) {
        std::vector<uint8_t> f(16, uint8_t(r.v));
        if (m == 0) BinSatSumByte2(f.data(), 4, 4, r.depth, 1);
        if (m == 1) BinSum2(f.data(), 4, 4, r.depth, 1);
        if (m == 2) BinAvg2(f.data(), 4, 4, r.depth, 1);
        EXPECT_EQ(f[0], want[m]) << m;
        EXPECT_EQ(f[3], want[m]) << m;
      } else {
        std::vector<uint16_t> f(16, uint16_t(r.v));
        if (m == 0) BinSatSumUshort2(f.data(), 4, 4, r.depth, 0);
        if (m == 1) BinSum2(f.data(), 4, 4, r.depth, 0);
        if (m == 2) BinAvg2(f.data(), 4, 4, r.depth, 0);
        EXPECT_EQ(f[0], want[m]) << m;
        EXPECT_EQ(f[3], want[m]) << m;
      }
    }
  }
  // Averages round down: 1, 1, 1, 2 at N = 2, and nine samples of sum 17 at N = 3.
  std::vector<uint8_t> quad = {1, 1, 7, 7, 1, 2, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  BinAvg2(quad.data(), 4, 4, 8, 0);
  EXPECT_EQ(quad[0], 1);
  std::vector<uint8_t> nine(6 * 6, 2);
  nine[7] = 1;  // row 1, column 1: eight 2s and a 1
  BinAvgByte3(nine.data(), 6, 6, 8, 0);
  EXPECT_EQ(nine[0], 1);
  EXPECT_EQ(nine[1], 2);
}

TEST(Binning, OutputSizeIsTheQuotientMadeEven) {
  EXPECT_EQ(kernels::BinnedSize(12, 2), 6u);
  EXPECT_EQ(kernels::BinnedSize(10, 2), 4u);
  EXPECT_EQ(kernels::BinnedSize(17, 3), 4u);
  EXPECT_EQ(kernels::BinnedSize(5, 3), 0u);
  EXPECT_EQ(kernels::BinnedSize(3, 2), 0u);

  // A height of 5 at N = 3 writes nothing at all.
  std::vector<uint8_t> f(17 * 5);
  for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i);
  const std::vector<uint8_t> before = f;
  BinSatSumByte3(f.data(), 17, 5, 8, 1);
  EXPECT_EQ(f, before);
  BinSatSumByte3(nullptr, 17, 5, 8, 1);
}

// Each colour phase holds a value of its own; the binned frame has the
// same phase at every position, and a mono frame takes whole blocks.
TEST(Binning, BayerPhaseIsKeptAndMonoTakesBlocks) {
  const uint16_t phase[2][2] = {{10, 20}, {30, 40}};  // R G / G B
  for (const Kernel<uint16_t>& kern : kUshortKernels) {
    if (kern.mode != BinMode::Average) continue;
    SCOPED_TRACE(kern.name);
    const uint32_t w = 4 * kern.n + 1, h = 4 * kern.n + 3;
    std::vector<uint16_t> f(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) f[size_t(y) * w + x] = phase[y % 2][x % 2];
    kern.fn(f.data(), w, h, 16, 1);
    const uint32_t cols = kernels::BinnedSize(w, kern.n);
    ASSERT_EQ(cols, 4u);
    for (uint32_t j = 0; j < kernels::BinnedSize(h, kern.n); ++j)
      for (uint32_t k = 0; k < cols; ++k) ASSERT_EQ(f[size_t(j) * cols + k], phase[j % 2][k % 2]);
  }
  // 12 x 10 Bayer, N = 2, saturating at depth 8: 6 x 4, the last two rows unused.
  std::vector<uint8_t> f(12 * 10, 60);
  for (size_t x = 0; x < 12; ++x) f[8 * 12 + x] = f[9 * 12 + x] = 255;
  BinSatSumByte2(f.data(), 12, 10, 8, 1);
  for (size_t i = 0; i < 24; ++i) ASSERT_EQ(f[i], 240) << i;
  EXPECT_EQ(f[24], 60);

  // Mono N = 4: output (0, 1) is the sum of the block at columns 4..7.
  std::vector<uint8_t> m(16 * 8, 0);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 4; x < 8; ++x) m[y * 16 + x] = uint8_t(y * 4 + x);
  BinSumByte4(m.data(), 16, 8, 8, 0);
  uint32_t s = 0;
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 4; x < 8; ++x) s += y * 4 + x;
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[1], s);
  EXPECT_EQ(m[2], 0);
}

}  // namespace
