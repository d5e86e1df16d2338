// The flat-field gain with SSE4.1: four samples a step widened to 32-bit
// lanes, multiplied, shifted, limited and packed back.
#include <smmintrin.h>

#include <cstring>

#include "kernels/SampleHelpers.h"

namespace kernels {

namespace {

inline __m128i Gained(__m128i v, const uint32_t* gains, __m128i max) {
  const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gains));
  // Same arithmetic as MulGainScalar: low 32 bits of the product, logical shift by 12, unsigned
  // minimum.
  return _mm_min_epu32(_mm_srli_epi32(_mm_mullo_epi32(v, g), 12), max);
}

}  // namespace

size_t MulGainByteSse41(uint8_t* image, const uint32_t* gains, size_t n) {
  const __m128i max = _mm_set1_epi32(255);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    int32_t in;
    // memcpy moves exactly four bytes and needs no alignment of image + i.
    std::memcpy(&in, image + i, 4);
    const __m128i r = Gained(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(in)), gains + i, max);
    const __m128i w = _mm_packus_epi32(r, r);
    // Two packs narrow 32 to 16 to 8 bits; the low four bytes are the four samples in order, the
    // rest copies.
    const int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
    std::memcpy(image + i, &out, 4);
  }
  return i;
}

size_t MulGainUshortSse41(uint16_t* image, const uint32_t* gains, size_t n, uint32_t max) {
  const __m128i limit = _mm_set1_epi32(int32_t(max));
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(image + i));
    const __m128i r = Gained(_mm_cvtepu16_epi32(v), gains + i, limit);
    // Stores the low half only: the upper half repeats these four samples and would overwrite the
    // next four before they are read.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(image + i), _mm_packus_epi32(r, r));
  }
  return i;
}

}  // namespace kernels
