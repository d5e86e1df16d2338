// The per-sample helpers with AVX2: 32 bytes a step for the subtractions,
// eight samples a step in 32-bit lanes for the flat-field gain.
#include <immintrin.h>

#include "kernels/SampleHelpers.h"

namespace kernels {

namespace {

inline __m256i Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

// Eight products (v * g) >> 12 limited to max, packed to 16-bit lanes in
// the low half, in sample order.
inline __m128i Gained(__m256i v, const uint32_t* gains, __m256i max) {
  // The multiply keeps the low 32 bits, as the scalar uint32_t product does, and shift and minimum
  // are unsigned to match it. Sample 200 with gain 6144 gives 1228800 >> 12 = 300, which a max of
  // 255 limits to 255.
  const __m256i r =
      _mm256_min_epu32(_mm256_srli_epi32(_mm256_mullo_epi32(v, Load(gains)), 12), max);
  // The pack works within each 128-bit half, leaving samples 0-3 in quadword 0 and 4-7 in quadword
  // 2; 0x08 brings those two together in the low half.
  const __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi32(r, r), 0x08);
  return _mm256_castsi256_si128(p);
}

}  // namespace

size_t SubConstByteAvx2(uint8_t* image, size_t n, uint8_t c) {
  const __m256i k = _mm256_set1_epi8(char(c));
  size_t i = 0;
  // The saturating subtraction gives 0 where c exceeds the sample, as the scalar loop does. Up to
  // 31 samples stay for the caller, and n below 32 returns 0.
  for (; i + 32 <= n; i += 32) Store(image + i, _mm256_subs_epu8(Load(image + i), k));
  return i;
}

size_t SubConstUshortAvx2(uint16_t* image, size_t n, uint16_t c) {
  const __m256i k = _mm256_set1_epi16(short(c));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) Store(image + i, _mm256_subs_epu16(Load(image + i), k));
  return i;
}

size_t SubImageByteAvx2(uint8_t* image, const uint8_t* dark, size_t n) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) Store(image + i, _mm256_subs_epu8(Load(image + i), Load(dark + i)));
  return i;
}

size_t SubImageUshortAvx2(uint16_t* image, const uint16_t* dark, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) Store(image + i, _mm256_subs_epu16(Load(image + i), Load(dark + i)));
  return i;
}

size_t MulGainByteAvx2(uint8_t* image, const uint32_t* gains, size_t n) {
  const __m256i max = _mm256_set1_epi32(255);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Reads exactly eight bytes, so the last step stays inside the run.
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(image + i));
    const __m128i w = Gained(_mm256_cvtepu8_epi32(v), gains + i, max);
    // Gained has limited the lanes to 255, so this pack changes no value.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(image + i), _mm_packus_epi16(w, w));
  }
  return i;
}

size_t MulGainUshortAvx2(uint16_t* image, const uint32_t* gains, size_t n, uint32_t max) {
  const __m256i limit = _mm256_set1_epi32(int32_t(max));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(image + i),
                     Gained(_mm256_cvtepu16_epi32(v), gains + i, limit));
  }
  return i;
}

}  // namespace kernels
