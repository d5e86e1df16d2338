// Vector bodies of the bilinear interior, one per instruction set: each does
// the columns of one interior row it can, from `begin` in steps of whole
// cells, and returns how many; the scalar template does the rest of the row
// (kernels/InstructionSet.h).
#pragma once

#include <cstdint>

namespace kernels {

// One interior row of a layout whose rows hold green and one colour.
template <class T>
struct BilinearRow {
  const T* up;        // source row above
  const T* mid;       // source row of the pixels
  const T* down;      // source row below
  T* out;             // target row
  bool greenEven;     // green at even columns
  uint8_t rowColour;  // channel of the row's red or blue sites (0 or 2)
  uint8_t spp;        // 3 or 4 samples per pixel
};

// 8-bit rows: SSSE3 (every set above scalar has it) and AVX2; 16-bit rows:
// SSE2, which every processor the module runs on has, and AVX2.
int32_t BilinearRowSsse3(const BilinearRow<uint8_t>& row, int32_t begin, int32_t end);
int32_t BilinearRowSse2(const BilinearRow<uint16_t>& row, int32_t begin, int32_t end);
int32_t BilinearRowAvx2(const BilinearRow<uint8_t>& row, int32_t begin, int32_t end);
int32_t BilinearRowAvx2(const BilinearRow<uint16_t>& row, int32_t begin, int32_t end);

}  // namespace kernels
