// The edge-aware interior for 8-bit samples with SSE2, eight cells (sixteen
// pixels) at a time in 16-bit lanes (kernels/DemosaicEdgeAwareBody.h).
#include <emmintrin.h>

#include "kernels/DemosaicEdgeAwareBody.h"
#include "kernels/LanesSse2.h"

namespace kernels {

namespace {

struct Sse2Lanes : sse2::WordLanes {
  static constexpr int32_t kPairs = 8;
  static constexpr int32_t kSpill = 1;

  static Vec LoadEven(const uint8_t* p) {
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                         _mm_set1_epi16(0x00FF));
  }
  static void StoreGreen(uint8_t* p, Vec even, Vec odd) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(even, _mm_slli_epi16(odd, 8)));
  }

  // a * b / d truncated toward zero: |a * b| < 2^16 and 0 < |d| < 2^8, so
  // the single-precision quotient is the exact one correctly rounded, and
  // when not an integer it lies at least 1/|d| below the next integer, far
  // more than its rounding error: its truncation is the integer quotient.
  static Vec Quotient(Vec a, Vec b, Vec d) {
    const Vec lo = _mm_mullo_epi16(a, b), hi = _mm_mulhi_epi16(a, b);
    const auto quotient = [](Vec p, Vec q) {
      return _mm_cvttps_epi32(
          _mm_div_ps(_mm_cvtepi32_ps(p), _mm_cvtepi32_ps(_mm_srai_epi32(q, 16))));
    };
    return _mm_packs_epi32(quotient(_mm_unpacklo_epi16(lo, hi), _mm_unpacklo_epi16(d, d)),
                           quotient(_mm_unpackhi_epi16(lo, hi), _mm_unpackhi_epi16(d, d)));
  }

  // Sixteen pixels from planes of even and odd columns; a 3-sample store
  // writes two bytes of the seventeenth.
  static void StorePixels(uint8_t* out, Vec c0e, Vec c0o, Vec c1e, Vec c1o, Vec c2e, Vec c2o,
                          uint8_t spp) {
    sse2::StorePixels(out, _mm_unpacklo_epi16(c0e, c0o), _mm_unpacklo_epi16(c1e, c1o),
                      _mm_unpacklo_epi16(c2e, c2o), spp);
    sse2::StorePixels(out + 8 * spp, _mm_unpackhi_epi16(c0e, c0o), _mm_unpackhi_epi16(c1e, c1o),
                      _mm_unpackhi_epi16(c2e, c2o), spp);
  }
};

}  // namespace

int32_t EdgeAwareGreenSse2(const EdgeAwareRow& r, int32_t begin, int32_t end) {
  return EdgeAwareGreenBody<Sse2Lanes>(r, begin, end);
}

int32_t EdgeAwarePixelsSse2(const EdgeAwareRow& r, int32_t begin, int32_t end) {
  return EdgeAwarePixelsBody<Sse2Lanes>(r, begin, end);
}

}  // namespace kernels
