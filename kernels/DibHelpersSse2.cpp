// The negative and the reduction to 8 bits with SSE2.
#include <emmintrin.h>

#include "kernels/DibHelpers.h"

namespace kernels {

namespace {

// Unaligned access lets a run start at any address; each loop takes only full steps and returns
// the samples done, leaving the tail to the scalar loop.
inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

}  // namespace

size_t NegativeByteSse2(uint8_t* image, size_t n) {
  const __m128i ones = _mm_set1_epi8(char(0xFF));
  size_t i = 0;
  // Flipping all bits equals 255 - v: 10 becomes 245.
  for (; i + 16 <= n; i += 16) Store(image + i, _mm_xor_si128(Load(image + i), ones));
  return i;
}

size_t NegativeUshortSse2(uint16_t* image, size_t n, uint16_t top) {
  const __m128i t = _mm_set1_epi16(short(top));
  size_t i = 0;
  // Wraps like the scalar loop: top 4095 and sample 5000 give 64631.
  for (; i + 8 <= n; i += 8) Store(image + i, _mm_sub_epi16(t, Load(image + i)));
  return i;
}

// 16 samples a step: shifted, cut to their low bytes, packed.
size_t ShiftUshortToByteSse2(const uint16_t* source, uint8_t* target, size_t n, uint32_t shift) {
  const __m128i count = _mm_cvtsi32_si128(int(shift));
  const __m128i low = _mm_set1_epi16(0x00FF);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    // The pack saturates, so without the mask 0x0123 would become 255 instead of 0x23.
    const __m128i a = _mm_and_si128(_mm_srl_epi16(Load(source + i), count), low);
    const __m128i b = _mm_and_si128(_mm_srl_epi16(Load(source + i + 8), count), low);
    Store(target + i, _mm_packus_epi16(a, b));
  }
  return i;
}

}  // namespace kernels
