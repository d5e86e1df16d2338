// The bilinear interior of 16-bit rows with SSE2, eight pixels a step in
// 16-bit lanes. The planes of green, the row's colour and the other colour
// are chosen per lane between the green-site and the colour-site averages,
// then interleaved.
#include <emmintrin.h>

#include "kernels/DemosaicBilinearRows.h"
#include "kernels/StoresSse2.h"

namespace kernels {

namespace {

using sse2::Select;

inline __m128i Words(const uint16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// (a + b) >> 1 of unsigned 16-bit lanes, without the carry out.
inline __m128i Mean2(__m128i a, __m128i b) {
  return _mm_add_epi16(_mm_and_si128(a, b), _mm_srli_epi16(_mm_xor_si128(a, b), 1));
}

// (a + b + c + d) >> 2 of unsigned 16-bit lanes: the mean of the two
// pairs' means, with the carry the two dropped halves make together.
inline __m128i Mean4(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i one = _mm_set1_epi16(1);
  const __m128i halves =
      _mm_and_si128(_mm_and_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d)), one);
  return Mean2(_mm_add_epi16(Mean2(a, b), halves), Mean2(c, d));
}

}  // namespace

int32_t BilinearRowSse2(const BilinearRow<uint16_t>& r, int32_t begin, int32_t end) {
  const __m128i green = _mm_set1_epi32(r.greenEven ? 0x0000FFFF : int(0xFFFF0000));
  int32_t x = begin;
  // The ninth pixel a 3-sample store writes into is interior.
  for (; x + 8 < end; x += 8) {
    const __m128i n = Words(r.up + x), s = Words(r.down + x);
    const __m128i w = Words(r.mid + x - 1), e = Words(r.mid + x + 1), c = Words(r.mid + x);
    const __m128i nw = Words(r.up + x - 1), ne = Words(r.up + x + 1);
    const __m128i sw = Words(r.down + x - 1), se = Words(r.down + x + 1);
    const __m128i g = Select(green, Mean2(c, nw), Mean4(n, s, w, e));
    const __m128i own = Select(green, Mean2(w, e), c);
    const __m128i other = Select(green, Mean2(n, s), Mean4(nw, ne, sw, se));
    const __m128i c0 = r.rowColour == 0 ? own : other;
    const __m128i c2 = r.rowColour == 0 ? other : own;
    sse2::StoreWordPixels(r.out + size_t(x) * r.spp, c0, g, c2, r.spp);
  }
  return x - begin;
}

}  // namespace kernels
