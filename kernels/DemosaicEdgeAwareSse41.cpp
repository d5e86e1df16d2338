// The edge-aware interior of 16-bit rows with SSE4.1, four cells (eight
// pixels) at a time in 32-bit lanes: the rows whose samples the SSE2 body's
// 16-bit lanes cannot hold (kernels/DemosaicEdgeAwareBody.h).
#include <smmintrin.h>

#include "kernels/DemosaicEdgeAwareBody.h"
#include "kernels/LanesSse41.h"

namespace kernels {

namespace {

struct Sse41DwordLanes : sse41::DwordLanes {
  static constexpr int32_t kPairs = 4;
  static constexpr int32_t kSpill = 1;

  static Vec LoadEven(const uint16_t* p) {
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                         _mm_set1_epi32(0xFFFF));
  }
  static void StoreGreen(uint16_t* p, Vec even, Vec odd) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(even, _mm_slli_epi32(odd, 16)));
  }

  // a * b / d truncated toward zero in double precision, as in the AVX2
  // body: |a * b| < 2^32 is exact, 0 < |d| < 2^16.
  static Vec Quotient(Vec a, Vec b, Vec d) {
    const auto quotient = [](__m128i p, __m128i q, __m128i r) {
      return _mm_cvttpd_epi32(
          _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(p), _mm_cvtepi32_pd(q)), _mm_cvtepi32_pd(r)));
    };
    const auto high = [](__m128i v) { return _mm_srli_si128(v, 8); };
    return _mm_unpacklo_epi64(quotient(a, b, d), quotient(high(a), high(b), high(d)));
  }

  // Eight pixels from planes of even and odd columns, stored by the SSE2
  // code (no inline SSE2 helper is compiled into this file).
  static void StorePixels(uint16_t* out, Vec c0e, Vec c0o, Vec c1e, Vec c1o, Vec c2e, Vec c2o,
                          uint8_t spp) {
    const auto plane = [](Vec e, Vec o) { return _mm_or_si128(e, _mm_slli_epi32(o, 16)); };
    EdgeAwareStoreWords(out, plane(c0e, c0o), plane(c1e, c1o), plane(c2e, c2o), spp);
  }
};

}  // namespace

int32_t EdgeAwareGreenSse41(const EdgeAwareRowOf<uint16_t>& r, int32_t begin, int32_t end) {
  return EdgeAwareGreenBody<Sse41DwordLanes>(r, begin, end);
}

int32_t EdgeAwarePixelsSse41(const EdgeAwareRowOf<uint16_t>& r, int32_t begin, int32_t end) {
  return EdgeAwarePixelsBody<Sse41DwordLanes>(r, begin, end);
}

}  // namespace kernels
