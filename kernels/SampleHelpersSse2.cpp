// The subtractions with SSE2: 16 bytes a step, saturating at zero.
#include <emmintrin.h>

#include "kernels/SampleHelpers.h"

namespace kernels {

namespace {

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

}  // namespace

size_t SubConstByteSse2(uint8_t* image, size_t n, uint8_t c) {
  // The cast keeps the bit pattern, and the subtraction reads it as unsigned: c = 200 still
  // subtracts 200.
  const __m128i k = _mm_set1_epi8(char(c));
  size_t i = 0;
  // Whole vectors only: n = 40 does 32 samples and returns 32, leaving 8 to the scalar loop.
  for (; i + 16 <= n; i += 16) Store(image + i, _mm_subs_epu8(Load(image + i), k));
  return i;
}

size_t SubConstUshortSse2(uint16_t* image, size_t n, uint16_t c) {
  const __m128i k = _mm_set1_epi16(short(c));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) Store(image + i, _mm_subs_epu16(Load(image + i), k));
  return i;
}

size_t SubImageByteSse2(uint8_t* image, const uint8_t* dark, size_t n) {
  size_t i = 0;
  // Image and dark advance together, so dark needs n samples too; a dark sample above the image
  // sample gives 0.
  for (; i + 16 <= n; i += 16) Store(image + i, _mm_subs_epu8(Load(image + i), Load(dark + i)));
  return i;
}

size_t SubImageUshortSse2(uint16_t* image, const uint16_t* dark, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) Store(image + i, _mm_subs_epu16(Load(image + i), Load(dark + i)));
  return i;
}

}  // namespace kernels
