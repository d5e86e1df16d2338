// The 16-bit tone curve with AVX2: sixteen samples a step, clamped to tmax
// and gathered as eight 32-bit words each holding the entry pair that
// starts at the even index below the sample, of which the shift by the
// sample's low bit keeps its own. So no gather reads past entry tmax (which
// is odd, 2^depth - 1, or the pair below reaches it).
#include <immintrin.h>

#include "kernels/ToneCurve.h"

namespace kernels {

namespace {

inline __m256i Entries(const uint16_t* curve, __m128i samples) {
  const __m256i v = _mm256_cvtepu16_epi32(samples);
  const __m256i even = _mm256_andnot_si256(_mm256_set1_epi32(1), v);
  const __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(curve), even, 2);
  const __m256i shift = _mm256_slli_epi32(_mm256_and_si256(v, _mm256_set1_epi32(1)), 4);
  return _mm256_and_si256(_mm256_srlv_epi32(pair, shift), _mm256_set1_epi32(0xFFFF));
}

}  // namespace

size_t ToneCurveUshortAvx2(uint16_t* row, size_t n, uint32_t spp, const uint16_t* curve,
                           uint32_t tmax) {
  // An even tmax would let the pair at tmax reach past it.
  if (spp > 4 || tmax > 0xFFFF || (tmax & 1) == 0) return 0;
  const __m256i top = _mm256_set1_epi16(static_cast<short>(tmax));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    auto* p = reinterpret_cast<__m256i*>(row + i);
    const __m256i s = _mm256_loadu_si256(p);
    const __m256i v = _mm256_min_epu16(s, top);
    const __m256i lo = Entries(curve, _mm256_castsi256_si128(v));
    const __m256i hi = Entries(curve, _mm256_extracti128_si256(v, 1));
    __m256i r = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
    // Four 4-sample pixels a step: the fourth sample of each stays.
    if (spp == 4) r = _mm256_blend_epi16(r, s, 0x88);
    _mm256_storeu_si256(p, r);
  }
  return i;
}

}  // namespace kernels
