// The depth clamp with SSE4.1's unsigned 16-bit minimum.
#include <smmintrin.h>

#include "kernels/DibHelpers.h"

namespace kernels {

size_t ClampUshortSse41(uint16_t* image, size_t n, uint16_t max) {
  const __m128i m = _mm_set1_epi16(short(max));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    auto* p = reinterpret_cast<__m128i*>(image + i);
    _mm_storeu_si128(p, _mm_min_epu16(_mm_loadu_si128(p), m));
  }
  return i;
}

}  // namespace kernels
