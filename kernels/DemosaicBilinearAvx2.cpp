// The bilinear interior with AVX2: 8-bit samples 32 pixels a step
// (kernels/DemosaicBilinearBody.h), 16-bit samples 16 a step in 16-bit lanes
// as the SSE2 body does them, at twice the width.
#include <immintrin.h>

#include "kernels/DemosaicBilinearBody.h"
#include "kernels/StoresAvx2.h"

namespace kernels {

namespace {

using avx2::Select;
using avx2::StoreKeepingFourth;
using avx2::StoreThreeWords;

inline __m256i Words(const uint16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// (a + b) >> 1 and (a + b + c + d) >> 2 of unsigned 16-bit lanes; see the
// SSE2 body.
inline __m256i Mean2(__m256i a, __m256i b) {
  // Shared bits plus half of the differing bits, which never needs a 17th bit: 65535 and 65533
  // give 65533 + 1 = 65534.
  return _mm256_add_epi16(_mm256_and_si256(a, b), _mm256_srli_epi16(_mm256_xor_si256(a, b), 1));
}

// When both pairs have odd sums, each mean drops a half, and together they are worth one. For 1,
// 2, 2, 3 the means 1 and 2 would give 1; adding the lost one gives 2, as 8 >> 2 does. The
// addition cannot wrap, since an odd sum keeps the first mean below 65535.
inline __m256i Mean4(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i halves = _mm256_and_si256(
      _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d)), _mm256_set1_epi16(1));
  return Mean2(_mm256_add_epi16(Mean2(a, b), halves), Mean2(c, d));
}

struct Avx2Bytes {
  using Vec = __m256i;
  static constexpr int32_t kColumns = 32;

  static Vec Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static Vec Even(Vec v) { return _mm256_and_si256(v, _mm256_set1_epi16(0x00FF)); }
  static Vec Odd(Vec v) { return _mm256_srli_epi16(v, 8); }
  // Even lanes must be at most 255, or they would spill into the odd bytes.
  static Vec Join(Vec even, Vec odd) { return _mm256_or_si256(even, _mm256_slli_epi16(odd, 8)); }
  static Vec Add(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
  static Vec Half(Vec v) { return _mm256_srli_epi16(v, 1); }
  static Vec Quarter(Vec v) { return _mm256_srli_epi16(v, 2); }
  static void StoreBytePlanes(uint8_t* out, Vec c0, Vec c1, Vec c2, uint8_t spp) {
    // The qualifier matters: without it the call would find this member and recurse.
    avx2::StoreBytePlanes(out, c0, c1, c2, spp);
  }
};

}  // namespace

int32_t BilinearRowAvx2(const BilinearRow<uint8_t>& r, int32_t begin, int32_t end) {
  return BilinearByteRowBody<Avx2Bytes>(r, begin, end);
}

int32_t BilinearRowAvx2(const BilinearRow<uint16_t>& r, int32_t begin, int32_t end) {
  // Selects the green lanes by column parity, which holds because begin is even and steps are 16.
  const __m256i green = _mm256_set1_epi32(r.greenEven ? 0x0000FFFF : int(0xFFFF0000));
  const __m128i fourth = _mm_set_epi32(int(0xFFFF0000), 0, int(0xFFFF0000), 0);
  const __m256i zero = _mm256_setzero_si256();
  int32_t x = begin;
  // The right-hand load reaches column x + 16, so the strict test keeps reads below end; the
  // remaining columns go to the scalar code.
  for (; x + 16 < end; x += 16) {
    const __m256i n = Words(r.up + x), s = Words(r.down + x);
    const __m256i w = Words(r.mid + x - 1), e = Words(r.mid + x + 1), c = Words(r.mid + x);
    const __m256i nw = Words(r.up + x - 1), ne = Words(r.up + x + 1);
    const __m256i sw = Words(r.down + x - 1), se = Words(r.down + x + 1);
    // The three selections repeat the rules of the scalar InteriorCell, with both site kinds
    // computed and one kept per lane.
    const __m256i g = Select(green, Mean2(c, nw), Mean4(n, s, w, e));
    const __m256i own = Select(green, Mean2(w, e), c);
    const __m256i other = Select(green, Mean2(n, s), Mean4(nw, ne, sw, se));
    const __m256i c0 = r.rowColour == 0 ? own : other;
    const __m256i c2 = r.rowColour == 0 ? other : own;
    // Two pixels of four samples (the fourth 0) in each 128-bit half; the
    // halves hold pixels 0-7 and 8-15.
    const __m256i lo01 = _mm256_unpacklo_epi16(c0, g), lo2 = _mm256_unpacklo_epi16(c2, zero);
    const __m256i hi01 = _mm256_unpackhi_epi16(c0, g), hi2 = _mm256_unpackhi_epi16(c2, zero);
    // Unpacking works within 128-bit halves, so pairs[1] holds pixels 2 and 3 below and 10 and 11
    // above.
    const __m256i pairs[4] = {_mm256_unpacklo_epi32(lo01, lo2), _mm256_unpackhi_epi32(lo01, lo2),
                              _mm256_unpacklo_epi32(hi01, hi2), _mm256_unpackhi_epi32(hi01, hi2)};
    uint16_t* out = r.out + size_t(x) * r.spp;
    for (int i = 0; i < 8; ++i) {
      // All lower halves go first, then the upper ones, which restores column order: i = 5 takes
      // pixels 10 and 11.
      const __m128i px =
          i < 4 ? _mm256_castsi256_si128(pairs[i]) : _mm256_extracti128_si256(pairs[i - 4], 1);
      if (r.spp == 4)
        StoreKeepingFourth(out + 8 * i, px, fourth);
      else
        StoreThreeWords(out + 6 * i, px);
    }
  }
  return x - begin;
}

}  // namespace kernels
