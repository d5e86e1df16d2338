/*
 * Applies a tone curve in place to rows of 8-bit or 16-bit samples. On each row a fast body may
 * run first and return how many samples it finished; ToneCurveScalar then continues from exactly
 * that index, so a count of 0 leaves it the whole row.
 */
#include "kernels/ToneCurve.h"

#include <cstring>

#include "kernels/InstructionSet.h"

namespace kernels {

void ToneCurvePairs(const uint8_t* curve, uint16_t* pairs) {
  for (uint32_t b = 0; b < 256; ++b) {
    const uint16_t high = static_cast<uint16_t>(curve[b] << 8);
    uint16_t* out = pairs + 256 * b;
    for (uint32_t a = 0; a < 256; ++a) out[a] = static_cast<uint16_t>(high | curve[a]);
  }
}

// Four samples a step (one 4-sample pixel, or any four of narrower ones):
// two pair lookups, or for a 4-sample pixel one pair and one curve entry
// with the fourth sample kept.
size_t ToneCurvePairsBody(uint8_t* row, size_t n, uint32_t spp, const uint8_t* curve,
                          const uint16_t* pairs) {
  const uint16_t* const p = pairs;
  size_t i = 0;
  // In wider pixels the kept samples fall at different places from one step to the next, so the
  // scalar loop does these rows.
  if (spp > 4) return 0;
  if (spp == 4) {
    for (; i + 4 <= n; i += 4) {
      uint32_t v;
      std::memcpy(&v, row + i, 4);
      // Samples 10, 20, 30, 40 load little-endian as 0x281E140A: index 0x140A gives curve[10] with
      // curve[20] above it, curve[30] lands in bits 16 to 23, and 40 stays on top.
      v = p[v & 0xFFFF] | uint32_t(curve[(v >> 16) & 0xFF]) << 16 | (v & 0xFF000000u);
      std::memcpy(row + i, &v, 4);
    }
    return i;
  }
  for (; i + 8 <= n; i += 8) {
    uint32_t v, u;
    std::memcpy(&v, row + i, 4);
    std::memcpy(&u, row + i + 4, 4);
    v = p[v & 0xFFFF] | uint32_t(p[v >> 16]) << 16;
    u = p[u & 0xFFFF] | uint32_t(p[u >> 16]) << 16;
    std::memcpy(row + i, &v, 4);
    std::memcpy(row + i + 4, &u, 4);
  }
  // This index may lie inside a pixel, which is harmless because every sample here is a colour.
  return i;
}

void ToneCurveByte(uint8_t* image, uint32_t w, uint32_t rows, size_t stride, uint32_t spp,
                   const uint8_t* curve, const uint16_t* pairs) {
  const size_t n = size_t(w) * spp;
  for (uint32_t y = 0; y < rows; ++y) {
    uint8_t* row = image + stride * y;
    const size_t done = pairs ? ToneCurvePairsBody(row, n, spp, curve, pairs) : 0;
    ToneCurveScalar(row, done, n, spp, curve, 255u);
  }
}

void ToneCurveUshort(uint16_t* image, uint32_t w, uint32_t rows, size_t stride, uint32_t spp,
                     const uint16_t* curve, uint32_t tmax) {
  const size_t n = size_t(w) * spp;
  const bool avx2 = ActiveInstructionSet() == InstructionSet::Avx2;
  for (uint32_t y = 0; y < rows; ++y) {
    uint16_t* row = image + stride * y;
    const size_t done = avx2 ? ToneCurveUshortAvx2(row, n, spp, curve, tmax) : 0;
    ToneCurveScalar(row, done, n, spp, curve, tmax);
  }
}

}  // namespace kernels
