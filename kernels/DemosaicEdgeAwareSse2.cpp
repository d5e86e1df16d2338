// The edge-aware interior with SSE2, eight cells (sixteen pixels) at a time
// in 16-bit lanes: 8-bit samples, and 16-bit ones where every sample read is
// below 4096 (kernels/DemosaicEdgeAwareBody.h).
#include <emmintrin.h>

#include "kernels/DemosaicEdgeAwareBody.h"
#include "kernels/LanesSse2.h"

namespace kernels {

namespace {

// a * b / d truncated toward zero in 16-bit lanes, for |a * b| < 2^24 and
// 0 < |d| < 2^15: the single-precision quotient is the exact one correctly
// rounded, and when not an integer it lies at least 1/|d| below the next
// integer, far more than its rounding error, so its truncation is the
// integer quotient.
__m128i WordQuotient(__m128i a, __m128i b, __m128i d) {
  const __m128i lo = _mm_mullo_epi16(a, b), hi = _mm_mulhi_epi16(a, b);
  const auto quotient = [](__m128i p, __m128i q) {
    return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(p), _mm_cvtepi32_ps(_mm_srai_epi32(q, 16))));
  };
  return _mm_packs_epi32(quotient(_mm_unpacklo_epi16(lo, hi), _mm_unpacklo_epi16(d, d)),
                         quotient(_mm_unpackhi_epi16(lo, hi), _mm_unpackhi_epi16(d, d)));
}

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

  static Vec Quotient(Vec a, Vec b, Vec d) { return WordQuotient(a, b, d); }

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

// 16-bit samples below 4096 in 16-bit lanes, as the 8-bit ones: a load
// packs the even samples of two vectors, which the signed saturation of the
// pack leaves as they are.
struct Sse2NarrowLanes : sse2::WordLanes {
  static constexpr int32_t kPairs = 8;
  static constexpr int32_t kSpill = 1;

  static Vec LoadEven(const uint16_t* p) {
    const Vec even = _mm_set1_epi32(0xFFFF);
    const auto* v = reinterpret_cast<const __m128i*>(p);
    return _mm_packs_epi32(_mm_and_si128(_mm_loadu_si128(v), even),
                           _mm_and_si128(_mm_loadu_si128(v + 1), even));
  }
  static void StoreGreen(uint16_t* p, Vec even, Vec odd) {
    auto* v = reinterpret_cast<__m128i*>(p);
    _mm_storeu_si128(v, _mm_unpacklo_epi16(even, odd));
    _mm_storeu_si128(v + 1, _mm_unpackhi_epi16(even, odd));
  }
  // |a * b| < 2^24 for samples below 4096.
  static Vec Quotient(Vec a, Vec b, Vec d) { return WordQuotient(a, b, d); }

  // Sixteen pixels from planes of even and odd columns; a 3-sample store
  // writes two samples of the seventeenth.
  static void StorePixels(uint16_t* out, Vec c0e, Vec c0o, Vec c1e, Vec c1o, Vec c2e, Vec c2o,
                          uint8_t spp) {
    sse2::StoreWordPixels(out, _mm_unpacklo_epi16(c0e, c0o), _mm_unpacklo_epi16(c1e, c1o),
                          _mm_unpacklo_epi16(c2e, c2o), spp);
    sse2::StoreWordPixels(out + 8 * spp, _mm_unpackhi_epi16(c0e, c0o), _mm_unpackhi_epi16(c1e, c1o),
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

int32_t EdgeAwareGreenSse2(const EdgeAwareRowOf<uint16_t>& r, int32_t begin, int32_t end) {
  return EdgeAwareGreenBody<Sse2NarrowLanes>(r, begin, end);
}

int32_t EdgeAwarePixelsSse2(const EdgeAwareRowOf<uint16_t>& r, int32_t begin, int32_t end) {
  return EdgeAwarePixelsBody<Sse2NarrowLanes>(r, begin, end);
}

void EdgeAwareStoreWords(uint16_t* out, __m128i c0, __m128i c1, __m128i c2, uint8_t spp) {
  sse2::StoreWordPixels(out, c0, c1, c2, spp);
}

}  // namespace kernels
