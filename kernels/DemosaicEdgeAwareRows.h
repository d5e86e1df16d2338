// Vector bodies of the edge-aware interior: each does the columns of one
// row it can, from `begin` in steps of whole cells, and returns how many;
// the scalar template does the rest of the row (kernels/InstructionSet.h).
// The interior runs row by row over a strip of columns: the green of the
// row below is made into a row of its own, then the pixels of the row are
// written whole from the source and the three green rows around them.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace kernels {

// One interior row of a layout whose rows hold green and one colour.
template <class T>
struct EdgeAwareRowOf {
  const T* rows[5];    // source rows y - 2 .. y + 2
  const T* greens[3];  // green rows y - 1 .. y + 1, column x at [x - origin]
  T* green;            // green row being made, column x at [x - origin]
  int32_t origin;      // first column of the green rows
  T* out;              // target row
  bool greenEven;      // green at even columns
  uint8_t rowColour;   // channel of the row's red or blue sites (0 or 2)
  uint8_t spp;         // 3 or 4 samples per pixel
  uint16_t max;        // largest sample value of the depth
  bool narrow;         // 16-bit rows: every sample the steps read is below 4096
};
using EdgeAwareRow = EdgeAwareRowOf<uint8_t>;

// The green of row y (source rows around it) into `green`. The SSE2 bodies
// of 16-bit rows need every sample below 4096 (`narrow`).
int32_t EdgeAwareGreenSse2(const EdgeAwareRow& row, int32_t begin, int32_t end);
int32_t EdgeAwareGreenSse2(const EdgeAwareRowOf<uint16_t>& row, int32_t begin, int32_t end);
int32_t EdgeAwareGreenAvx2(const EdgeAwareRow& row, int32_t begin, int32_t end);
int32_t EdgeAwareGreenSse41(const EdgeAwareRowOf<uint16_t>& row, int32_t begin, int32_t end);
int32_t EdgeAwareGreenAvx2(const EdgeAwareRowOf<uint16_t>& row, int32_t begin, int32_t end);

// The pixels of row y into `out`.
int32_t EdgeAwarePixelsSse2(const EdgeAwareRow& row, int32_t begin, int32_t end);
int32_t EdgeAwarePixelsSse2(const EdgeAwareRowOf<uint16_t>& row, int32_t begin, int32_t end);
int32_t EdgeAwarePixelsAvx2(const EdgeAwareRow& row, int32_t begin, int32_t end);
int32_t EdgeAwarePixelsSse41(const EdgeAwareRowOf<uint16_t>& row, int32_t begin, int32_t end);
int32_t EdgeAwarePixelsAvx2(const EdgeAwareRowOf<uint16_t>& row, int32_t begin, int32_t end);

// Eight 16-bit pixels from three planes of 16-bit lanes (channels 0, 1 and
// 2), SSE2 code; a 3-sample store writes two samples of the ninth.
void EdgeAwareStoreWords(uint16_t* out, __m128i c0, __m128i c1, __m128i c2, uint8_t spp);

}  // namespace kernels
