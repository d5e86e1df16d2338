/*
 * Shrinks a raw frame inside its own buffer by replacing N x N samples of one colour with a single
 * value. The plain functions at the end fix N and the mode and call Bin, which turns the bayer
 * flag into a compile-time step of 1 or 2 and runs BinFrame. BinFrame visits the output positions
 * row by row, finds each block with FirstInput, adds it up through BlockSum and RowSum, and lets
 * Result reduce the 32-bit sum to a sample. The input is destroyed as the output grows over it, so
 * a frame can be binned only once.
 */
#include "kernels/Binning.h"

#include <cstddef>
#include <utility>

#include "kernels/KernelTypes.h"

namespace kernels {

namespace {

// The N samples of one row, step apart, added one by one.
template <uint32_t N, uint32_t Step, class T>
inline uint32_t RowSum(const T* p) {
  // The fold expands to N additions with no loop: N = 3 and Step = 2 give p[0] + p[2] + p[4].
  return [p]<size_t... K>(std::index_sequence<K...>) {
    return (uint32_t(p[K * Step]) + ...);
  }(std::make_index_sequence<N>{});
}

// The N rows of one block, rowStep samples apart.
template <uint32_t N, uint32_t Step, class T>
inline uint32_t BlockSum(const T* p, size_t rowStep) {
  // rowStep already includes Step, so M counts rows of the same colour. The largest sum, 64
  // samples of 65535, is 4194240 and fits 32 bits.
  return [p, rowStep]<size_t... M>(std::index_sequence<M...>) {
    return (RowSum<N, Step>(p + M * rowStep) + ...);
  }(std::make_index_sequence<N>{});
}

// Four samples of 100 sum to 400: with max 255, SatSum gives 255, Sum gives 400 - 256 = 144 and
// Average gives 100.
template <BinMode Mode, uint32_t N, class T>
inline T Result(uint32_t sum, uint32_t max) {
  if constexpr (Mode == BinMode::SatSum) return T(sum < max ? sum : max);
  if constexpr (Mode == BinMode::Sum) return T(sum);
  // An average cannot exceed the largest input sample, so it fits T without a clamp.
  if constexpr (Mode == BinMode::Average) return T(sum / (N * N));
}

// First input row or column of output position i: the block's, or with
// Step 2 the colour phase's within its tile of 2N.
template <uint32_t N, uint32_t Step>
constexpr size_t FirstInput(uint32_t i) {
  // Mono blocks lie side by side: for N = 3 they start at 0, 3, 6.
  if constexpr (Step == 1) return size_t(N) * i;
  // For N = 3, positions 0, 1, 2, 3 start at 0, 1, 6, 7. Position 0 reads 0, 2, 4 and position 1
  // reads 1, 3, 5, so the two phases interleave within one tile.
  return size_t(2 * N) * (i / 2) + (i & 1);
}

// Output position (J, K) is stored at or before every input sample that a
// later position reads, so the rows are binned in place in this order.
template <uint32_t N, BinMode Mode, uint32_t Step, class T>
void BinFrame(T* buffer, uint32_t width, uint32_t height, uint32_t max) {
  // The even counts keep Bayer reads inside the frame. With N = 3 and width 9, a third column
  // would start at 6 and read 6, 8 and 10, past the row's end. A dimension below 2N gives 0 and
  // nothing is written.
  const uint32_t rows = BinnedSize(height, N);
  const uint32_t cols = BinnedSize(width, N);
  const size_t rowStep = size_t(Step) * width;
  for (uint32_t j = 0; j < rows; ++j) {
    // Input rows are width apart but output rows only cols apart. For a mono frame with N = 3 and
    // width 12, cols is 4, so output row 1 is written at sample 4 and read from sample 36.
    const T* in = buffer + FirstInput<N, Step>(j) * width;
    T* out = buffer + size_t(j) * cols;
    // The whole block is summed before out[k] is stored, which matters because the first output
    // overwrites the first sample of its own block. Running either loop backwards would overwrite
    // input not yet read.
    for (uint32_t k = 0; k < cols; ++k)
      out[k] = Result<Mode, N, T>(BlockSum<N, Step>(in + FirstInput<N, Step>(k), rowStep), max);
  }
}

}  // namespace

// T follows from the buffer's pointer type, and any nonzero bayer selects the two-apart sampling.
template <uint32_t N, BinMode Mode, class T>
void Bin(T* buffer, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer) {
  if (!buffer) return;
  const uint32_t max = MaxSample<T>(depth);
  if (bayer)
    BinFrame<N, Mode, 2>(buffer, width, height, max);
  else
    BinFrame<N, Mode, 1>(buffer, width, height, max);
}

// The header only declares Bin, so other source files can link only to the instances made here:
// three modes times two sample types for each N.
#define NEBRYX_BIN_INSTANCES(N)                                                          \
  template void Bin<N, BinMode::SatSum>(uint8_t*, uint32_t, uint32_t, uint8_t, uint8_t);  \
  template void Bin<N, BinMode::SatSum>(uint16_t*, uint32_t, uint32_t, uint8_t, uint8_t); \
  template void Bin<N, BinMode::Sum>(uint8_t*, uint32_t, uint32_t, uint8_t, uint8_t);     \
  template void Bin<N, BinMode::Sum>(uint16_t*, uint32_t, uint32_t, uint8_t, uint8_t);    \
  template void Bin<N, BinMode::Average>(uint8_t*, uint32_t, uint32_t, uint8_t, uint8_t); \
  template void Bin<N, BinMode::Average>(uint16_t*, uint32_t, uint32_t, uint8_t, uint8_t);
// A call from another file with a factor not listed here, such as 9, would compile but fail to
// link.
NEBRYX_BIN_INSTANCES(2)
NEBRYX_BIN_INSTANCES(3)
NEBRYX_BIN_INSTANCES(4)
NEBRYX_BIN_INSTANCES(5)
NEBRYX_BIN_INSTANCES(6)
NEBRYX_BIN_INSTANCES(7)
NEBRYX_BIN_INSTANCES(8)
#undef NEBRYX_BIN_INSTANCES

}  // namespace kernels

void BinSatSumByte2(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<2, kernels::BinMode::SatSum>(b, w, h, d, bayer);
}
void BinSatSumUshort2(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<2, kernels::BinMode::SatSum>(b, w, h, d, bayer);
}
void BinSatSumByte3(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<3, kernels::BinMode::SatSum>(b, w, h, d, bayer);
}
void BinSatSumUshort3(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<3, kernels::BinMode::SatSum>(b, w, h, d, bayer);
}
// Nine samples of 200 sum to 1800, which is stored as its low 8 bits, 8.
void BinSumByte3(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<3, kernels::BinMode::Sum>(b, w, h, d, bayer);
}
void BinSumUshort3(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<3, kernels::BinMode::Sum>(b, w, h, d, bayer);
}
// The same nine samples of 200 give 1800 / 9 = 200 here.
void BinAvgByte3(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<3, kernels::BinMode::Average>(b, w, h, d, bayer);
}
void BinAvgUshort3(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<3, kernels::BinMode::Average>(b, w, h, d, bayer);
}
void BinSatSumByte4(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<4, kernels::BinMode::SatSum>(b, w, h, d, bayer);
}
void BinSatSumUshort4(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<4, kernels::BinMode::SatSum>(b, w, h, d, bayer);
}
void BinSumByte4(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<4, kernels::BinMode::Sum>(b, w, h, d, bayer);
}
// Sixteen samples of 4095 sum to 65520, which still fits 16 bits.
void BinSumUshort4(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<4, kernels::BinMode::Sum>(b, w, h, d, bayer);
}
void BinAvgByte4(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<4, kernels::BinMode::Average>(b, w, h, d, bayer);
}
void BinAvgUshort4(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<4, kernels::BinMode::Average>(b, w, h, d, bayer);
}
void BinSatSumByte5(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<5, kernels::BinMode::SatSum>(b, w, h, d, bayer);
}
void BinSatSumUshort5(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<5, kernels::BinMode::SatSum>(b, w, h, d, bayer);
}
void BinSumByte5(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<5, kernels::BinMode::Sum>(b, w, h, d, bayer);
}
// Twenty-five samples of 4095 sum to 102375 and wrap to 36839, so 12-bit data can overflow from
// this factor on.
void BinSumUshort5(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<5, kernels::BinMode::Sum>(b, w, h, d, bayer);
}
void BinAvgByte5(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<5, kernels::BinMode::Average>(b, w, h, d, bayer);
}
void BinAvgUshort5(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<5, kernels::BinMode::Average>(b, w, h, d, bayer);
}
void BinSatSumByte6(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<6, kernels::BinMode::SatSum>(b, w, h, d, bayer);
}
void BinSatSumUshort6(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<6, kernels::BinMode::SatSum>(b, w, h, d, bayer);
}
void BinSumByte6(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<6, kernels::BinMode::Sum>(b, w, h, d, bayer);
}
void BinSumUshort6(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<6, kernels::BinMode::Sum>(b, w, h, d, bayer);
}
// The division by 36 drops the fraction: a sum of 71 gives 1.
void BinAvgByte6(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<6, kernels::BinMode::Average>(b, w, h, d, bayer);
}
void BinAvgUshort6(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<6, kernels::BinMode::Average>(b, w, h, d, bayer);
}
void BinSatSumByte7(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<7, kernels::BinMode::SatSum>(b, w, h, d, bayer);
}
void BinSatSumUshort7(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<7, kernels::BinMode::SatSum>(b, w, h, d, bayer);
}
void BinSumByte7(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<7, kernels::BinMode::Sum>(b, w, h, d, bayer);
}
// With 49 samples the sum stays exact up to a mean of 1337 (65513); a mean of 1338 gives 65562 and
// wraps to 26.
void BinSumUshort7(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<7, kernels::BinMode::Sum>(b, w, h, d, bayer);
}
void BinAvgByte7(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<7, kernels::BinMode::Average>(b, w, h, d, bayer);
}
void BinAvgUshort7(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<7, kernels::BinMode::Average>(b, w, h, d, bayer);
}
void BinSatSumByte8(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<8, kernels::BinMode::SatSum>(b, w, h, d, bayer);
}
void BinSatSumUshort8(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<8, kernels::BinMode::SatSum>(b, w, h, d, bayer);
}
// Sixty-four samples of 4 already sum to 256 and wrap to 0.
void BinSumByte8(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<8, kernels::BinMode::Sum>(b, w, h, d, bayer);
}
void BinSumUshort8(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<8, kernels::BinMode::Sum>(b, w, h, d, bayer);
}
void BinAvgByte8(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<8, kernels::BinMode::Average>(b, w, h, d, bayer);
}
// The divisor is 64, so a block whose sum is below 64 becomes 0.
void BinAvgUshort8(uint16_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<8, kernels::BinMode::Average>(b, w, h, d, bayer);
}
