// The negative, the depth clamp and the reduction to 8 bits with AVX2.
#include <immintrin.h>

#include "kernels/DibHelpers.h"

namespace kernels {

namespace {

inline __m256i Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

}  // namespace

size_t NegativeByteAvx2(uint8_t* image, size_t n) {
  const __m256i ones = _mm256_set1_epi8(char(0xFF));
  size_t i = 0;
  for (; i + 32 <= n; i += 32) Store(image + i, _mm256_xor_si256(Load(image + i), ones));
  return i;
}

size_t NegativeUshortAvx2(uint16_t* image, size_t n, uint16_t top) {
  const __m256i t = _mm256_set1_epi16(short(top));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) Store(image + i, _mm256_sub_epi16(t, Load(image + i)));
  return i;
}

size_t ClampUshortAvx2(uint16_t* image, size_t n, uint16_t max) {
  const __m256i m = _mm256_set1_epi16(short(max));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) Store(image + i, _mm256_min_epu16(Load(image + i), m));
  return i;
}

// 32 samples a step: shifted, cut to their low bytes, packed (the pack
// works per 128-bit half, so the quarters are put back in order).
size_t ShiftUshortToByteAvx2(const uint16_t* source, uint8_t* target, size_t n, uint32_t shift) {
  const __m128i count = _mm_cvtsi32_si128(int(shift));
  const __m256i low = _mm256_set1_epi16(0x00FF);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i a = _mm256_and_si256(_mm256_srl_epi16(Load(source + i), count), low);
    const __m256i b = _mm256_and_si256(_mm256_srl_epi16(Load(source + i + 16), count), low);
    Store(target + i, _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
  }
  return i;
}

}  // namespace kernels
