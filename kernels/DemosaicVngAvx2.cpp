// The VNG interior for 8-bit samples with AVX2, sixteen pixels at a time
// in 16-bit lanes (kernels/DemosaicVngBody.h).
#include <immintrin.h>

#include "kernels/DemosaicVngBody.h"
#include "kernels/StoresAvx2.h"

namespace kernels {

namespace {

struct Avx2Lanes {
  using Vec = __m256i;
  static constexpr int32_t kPixels = 16;
  static constexpr int32_t kSpill = 2;

  static Vec Zero() { return _mm256_setzero_si256(); }
  static Vec Set1(int v) { return _mm256_set1_epi16(short(v)); }
  static Vec Set1x32(int v) { return _mm256_set1_epi32(v); }
  static Vec Bytes(const uint8_t* p) { return avx2::Bytes(p); }
  static Vec Add(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
  static Vec SubsU(Vec a, Vec b) { return _mm256_subs_epu16(a, b); }
  static Vec Min(Vec a, Vec b) { return _mm256_min_epi16(a, b); }
  static Vec Max(Vec a, Vec b) { return _mm256_max_epi16(a, b); }
  static Vec Gt(Vec a, Vec b) { return _mm256_cmpgt_epi16(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static Vec AndNot(Vec mask, Vec v) { return _mm256_andnot_si256(mask, v); }
  static Vec Select(Vec mask, Vec a, Vec b) { return avx2::Select(mask, a, b); }
  static Vec Half(Vec v) { return _mm256_srli_epi16(v, 1); }
  static Vec Quarter(Vec v) { return _mm256_srli_epi16(v, 2); }

  // Signed 16-bit lanes divided by the counts, truncated toward zero; the
  // pack works per 128-bit half, so the quarters are put back in order.
  static Vec Divide(Vec v, Vec n) {
    const auto quotient = [](__m128i a, __m128i b) {
      return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(a)),
                                               _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(b))));
    };
    const Vec lo = quotient(_mm256_castsi256_si128(v), _mm256_castsi256_si128(n));
    const Vec hi = quotient(_mm256_extracti128_si256(v, 1), _mm256_extracti128_si256(n, 1));
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
  }

  static void StorePixels(uint8_t* out, Vec c0, Vec c1, Vec c2, uint8_t spp) {
    avx2::StorePixels(out, c0, c1, c2, spp);
  }
};

}  // namespace

int32_t VngRowAvx2(const VngRow& r, int32_t begin, int32_t end) {
  return VngRowBody<Avx2Lanes>(r, begin, end);
}

}  // namespace kernels
