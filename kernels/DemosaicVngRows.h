// Vector bodies of the VNG interior: each does the columns of
// one interior row it can, from `begin` in steps of whole cells, and returns
// how many; the scalar template does the rest of the row
// (kernels/InstructionSet.h).
#pragma once

#include <cstdint>

namespace kernels {

// One interior row of a layout whose rows hold green and one colour.
template <class T>
struct VngRowOf {
  const T* rows[5];   // source rows y - 2 .. y + 2
  T* out;             // target row
  bool greenEven;     // green at even columns
  uint8_t rowColour;  // channel of the row's red or blue sites (0 or 2)
  uint8_t spp;        // 3 or 4 samples per pixel
  uint16_t max;       // largest sample value of the depth
};
using VngRow = VngRowOf<uint8_t>;

// 8-bit rows: SSSE3 (every set above scalar has it) and AVX2.
int32_t VngRowSsse3(const VngRow& row, int32_t begin, int32_t end);
int32_t VngRowAvx2(const VngRow& row, int32_t begin, int32_t end);
// 16-bit rows in 32-bit lanes: SSE4.1 and AVX2.
int32_t VngRowSse41(const VngRowOf<uint16_t>& row, int32_t begin, int32_t end);
int32_t VngRowAvx2(const VngRowOf<uint16_t>& row, int32_t begin, int32_t end);

}  // namespace kernels
