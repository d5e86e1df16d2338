// The VNG interior for 8-bit samples with SSE2, eight pixels at a time in
// 16-bit lanes (kernels/DemosaicVngBody.h).
#include <emmintrin.h>

#include "kernels/DemosaicVngBody.h"
#include "kernels/StoresSse2.h"

namespace kernels {

namespace {

// Supplies the lane operations VngRowBody runs on: samples are widened to 16 bits, gradients and
// sums stay in those lanes, and StorePixels writes the results. Gradients of 8-bit samples reach
// at most 1020, so signed 16-bit compares are enough. Columns left at the row's end are not in the
// returned count.
struct Sse2Lanes {
  using Vec = __m128i;
  static constexpr int32_t kPixels = 8;
  static constexpr int32_t kSpill = 1;

  static Vec Zero() { return _mm_setzero_si128(); }
  static Vec Set1(int v) { return _mm_set1_epi16(short(v)); }
  // Lane 0 must hold an even column, so begin has to be even; the step of 8 keeps that parity.
  static Vec GreenMask(bool even) { return _mm_set1_epi32(even ? 0x0000FFFF : int(0xFFFF0000)); }
  static Vec Load(const uint8_t* p) { return sse2::Bytes(p); }
  static Vec Add(Vec a, Vec b) { return _mm_add_epi16(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
  static Vec AbsDiff(Vec a, Vec b) {
    // One of the two saturating differences is zero, so the OR is the distance: 3 and 10 give 0 |
    // 7 = 7.
    return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
  }
  static Vec Min(Vec a, Vec b) { return _mm_min_epi16(a, b); }
  static Vec Max(Vec a, Vec b) { return _mm_max_epi16(a, b); }
  static Vec Gt(Vec a, Vec b) { return _mm_cmpgt_epi16(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec AndNot(Vec mask, Vec v) { return _mm_andnot_si128(mask, v); }
  static Vec Select(Vec mask, Vec a, Vec b) { return sse2::Select(mask, a, b); }
  static Vec Half(Vec v) { return _mm_srli_epi16(v, 1); }
  static Vec Quarter(Vec v) { return _mm_srli_epi16(v, 2); }

  // Signed 16-bit lanes divided by the counts, truncated toward zero.
  static Vec Divide(Vec v, Vec n) {
    // Pairing a lane with itself and shifting right by 16 sign-extends it. Counts are at least 1,
    // as the threshold is never below the smallest gradient; -7 / 2 gives -3.
    const Vec vlo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    const Vec vhi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    const Vec nlo = _mm_srai_epi32(_mm_unpacklo_epi16(n, n), 16);
    const Vec nhi = _mm_srai_epi32(_mm_unpackhi_epi16(n, n), 16);
    const Vec qlo = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(vlo), _mm_cvtepi32_ps(nlo)));
    const Vec qhi = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(vhi), _mm_cvtepi32_ps(nhi)));
    return _mm_packs_epi32(qlo, qhi);
  }

  static void StorePixels(uint8_t* out, Vec c0, Vec c1, Vec c2, uint8_t spp) {
    sse2::StorePixels(out, c0, c1, c2, spp);
  }
};

}  // namespace

int32_t VngRowSse2(const VngRow& r, int32_t begin, int32_t end) {
  return VngRowBody<Sse2Lanes>(r, begin, end);
}

}  // namespace kernels
