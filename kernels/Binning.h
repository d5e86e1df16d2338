// Software binning in place: N x N raw samples of one colour become one,
// by saturating sum, plain sum or average, for N = 2 to 8 and 8-bit or
// 16-bit samples. Every member is one instance of the template Bin.
//
// Layout: rows of exactly width samples. A Bayer frame (bayer != 0) takes
// the N x N samples of one colour phase from a tile of 2N x 2N, two rows and
// two columns apart, so the output keeps the input's pattern; a mono frame
// takes the N x N block. The output has floor(dim / N) rows and columns,
// each made even, packed from the start of the buffer; the bytes after it
// keep their contents. No state, no allocation, reentrant.
#pragma once

#include <cstdint>

namespace kernels {

enum class BinMode {
  SatSum,  // min(sum, largest value of the depth)
  Sum,     // the sum's low 8 or 16 bits: it wraps
  Average  // sum / (N * N), rounded down
};

// Output rows or columns of a dimension.
constexpr uint32_t BinnedSize(uint32_t size, uint32_t n) { return size / n & ~1u; }

// depth is read by SatSum only.
template <uint32_t N, BinMode Mode, class T>
void Bin(T* buffer, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);

}  // namespace kernels

// The members: (buffer, width, height, depth, bayer). The N = 2 sums and
// averages are the camera core's own calls of the template.
void BinSatSumByte2(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSatSumUshort2(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSatSumByte3(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSatSumUshort3(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSumByte3(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSumUshort3(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinAvgByte3(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinAvgUshort3(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSatSumByte4(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSatSumUshort4(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSumByte4(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSumUshort4(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinAvgByte4(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinAvgUshort4(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSatSumByte5(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSatSumUshort5(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSumByte5(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSumUshort5(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinAvgByte5(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinAvgUshort5(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSatSumByte6(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSatSumUshort6(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSumByte6(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSumUshort6(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinAvgByte6(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinAvgUshort6(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSatSumByte7(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSatSumUshort7(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSumByte7(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSumUshort7(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinAvgByte7(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinAvgUshort7(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSatSumByte8(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSatSumUshort8(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSumByte8(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinSumUshort8(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinAvgByte8(uint8_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
void BinAvgUshort8(uint16_t*, uint32_t width, uint32_t height, uint8_t depth, uint8_t bayer);
