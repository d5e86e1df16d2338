// The edge-aware interior with AVX2: 8-bit samples sixteen cells (32
// pixels) at a time in 16-bit lanes; 16-bit samples the same where every
// sample read is below 4096, else eight cells at a time in 32-bit lanes
// (kernels/DemosaicEdgeAwareBody.h).
#include <immintrin.h>

#include "kernels/DemosaicEdgeAwareBody.h"
#include "kernels/LanesAvx2.h"

namespace kernels {

namespace {

// a * b / d truncated toward zero in 16-bit lanes, for |a * b| < 2^24 and
// 0 < |d| < 2^15: the single-precision quotient is the exact one correctly
// rounded, and when not an integer it lies at least 1/|d| below the next
// integer, far more than its rounding error, so its truncation is the
// integer quotient. The unpacks and the pack work per 128-bit half alike,
// so the lanes come back in order.
__m256i WordQuotient(__m256i a, __m256i b, __m256i d) {
  const __m256i lo = _mm256_mullo_epi16(a, b), hi = _mm256_mulhi_epi16(a, b);
  const auto quotient = [](__m256i p, __m256i q) {
    return _mm256_cvttps_epi32(
        _mm256_div_ps(_mm256_cvtepi32_ps(p), _mm256_cvtepi32_ps(_mm256_srai_epi32(q, 16))));
  };
  return _mm256_packs_epi32(quotient(_mm256_unpacklo_epi16(lo, hi), _mm256_unpacklo_epi16(d, d)),
                            quotient(_mm256_unpackhi_epi16(lo, hi), _mm256_unpackhi_epi16(d, d)));
}

// Sixteen pixels of 16-bit samples from three planes of 16-bit lanes; a
// 3-sample store writes two samples of the seventeenth.
void StoreWordPixels(uint16_t* out, __m256i c0, __m256i c1, __m256i c2, uint8_t spp) {
  const __m256i zero = _mm256_setzero_si256();
  // Within each 128-bit half: pixels 0-3 and 8-11, then 4-7 and 12-15.
  const __m256i c01lo = _mm256_unpacklo_epi16(c0, c1), c01hi = _mm256_unpackhi_epi16(c0, c1);
  const __m256i c2lo = _mm256_unpacklo_epi16(c2, zero), c2hi = _mm256_unpackhi_epi16(c2, zero);
  // Two pixels of four samples in each half: 0-1 and 8-9, 2-3 and 10-11,
  // 4-5 and 12-13, 6-7 and 14-15.
  const __m256i p[4] = {_mm256_unpacklo_epi32(c01lo, c2lo), _mm256_unpackhi_epi32(c01lo, c2lo),
                        _mm256_unpacklo_epi32(c01hi, c2hi), _mm256_unpackhi_epi32(c01hi, c2hi)};
  if (spp == 4) {
    const __m256i fourth = _mm256_set1_epi64x(int64_t(0xFFFF000000000000ull));
    avx2::StoreKeepingFourth(out, _mm256_permute2x128_si256(p[0], p[1], 0x20), fourth);
    avx2::StoreKeepingFourth(out + 16, _mm256_permute2x128_si256(p[2], p[3], 0x20), fourth);
    avx2::StoreKeepingFourth(out + 32, _mm256_permute2x128_si256(p[0], p[1], 0x31), fourth);
    avx2::StoreKeepingFourth(out + 48, _mm256_permute2x128_si256(p[2], p[3], 0x31), fourth);
    return;
  }
  for (int i = 0; i < 4; ++i) avx2::StoreThreeWords(out + 6 * i, _mm256_castsi256_si128(p[i]));
  for (int i = 0; i < 4; ++i)
    avx2::StoreThreeWords(out + 24 + 6 * i, _mm256_extracti128_si256(p[i], 1));
}

struct Avx2Lanes : avx2::WordLanes {
  static constexpr int32_t kPairs = 16;
  static constexpr int32_t kSpill = 1;  // for the loads: the stores write no more

  static Vec LoadEven(const uint8_t* p) {
    return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                            _mm256_set1_epi16(0x00FF));
  }
  static void StoreGreen(uint8_t* p, Vec even, Vec odd) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                        _mm256_or_si256(even, _mm256_slli_epi16(odd, 8)));
  }

  static Vec Quotient(Vec a, Vec b, Vec d) { return WordQuotient(a, b, d); }

  // 32 pixels from planes of even and odd columns, joined into planes of
  // bytes; nothing is written past them.
  static void StorePixels(uint8_t* out, Vec c0e, Vec c0o, Vec c1e, Vec c1o, Vec c2e, Vec c2o,
                          uint8_t spp) {
    const auto plane = [](Vec e, Vec o) { return _mm256_or_si256(e, _mm256_slli_epi16(o, 8)); };
    avx2::StoreBytePlanes(out, plane(c0e, c0o), plane(c1e, c1o), plane(c2e, c2o), spp);
  }
};

// 16-bit samples in 32-bit lanes.
struct Avx2WideLanes : avx2::DwordLanes {
  static constexpr int32_t kPairs = 8;
  static constexpr int32_t kSpill = 1;

  static Vec LoadEven(const uint16_t* p) {
    return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                            _mm256_set1_epi32(0xFFFF));
  }
  static void StoreGreen(uint16_t* p, Vec even, Vec odd) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                        _mm256_or_si256(even, _mm256_slli_epi32(odd, 16)));
  }

  // a * b / d truncated toward zero in double precision: |a * b| < 2^32 is
  // exact, 0 < |d| < 2^16, and a quotient that is not an integer lies at
  // least 1/|d| below the next one, far more than its rounding error.
  static Vec Quotient(Vec a, Vec b, Vec d) {
    const auto quotient = [](__m128i p, __m128i q, __m128i r) {
      return _mm256_cvttpd_epi32(_mm256_div_pd(
          _mm256_mul_pd(_mm256_cvtepi32_pd(p), _mm256_cvtepi32_pd(q)), _mm256_cvtepi32_pd(r)));
    };
    const __m128i lo =
        quotient(_mm256_castsi256_si128(a), _mm256_castsi256_si128(b), _mm256_castsi256_si128(d));
    const __m128i hi = quotient(_mm256_extracti128_si256(a, 1), _mm256_extracti128_si256(b, 1),
                                _mm256_extracti128_si256(d, 1));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }

  // Sixteen pixels from planes of even and odd columns.
  static void StorePixels(uint16_t* out, Vec c0e, Vec c0o, Vec c1e, Vec c1o, Vec c2e, Vec c2o,
                          uint8_t spp) {
    const auto plane = [](Vec e, Vec o) { return _mm256_or_si256(e, _mm256_slli_epi32(o, 16)); };
    StoreWordPixels(out, plane(c0e, c0o), plane(c1e, c1o), plane(c2e, c2o), spp);
  }
};

// 16-bit samples below 4096 in 16-bit lanes, as the 8-bit ones. A load
// packs the even samples of two vectors per 128-bit half, so its lanes hold
// cells 0-3, 8-11 | 4-7, 12-15; every operation is lane by lane, and the
// unpacks of the stores put the pixels back in order.
struct Avx2NarrowLanes : avx2::WordLanes {
  static constexpr int32_t kPairs = 16;
  static constexpr int32_t kSpill = 1;

  static Vec LoadEven(const uint16_t* p) {
    const Vec even = _mm256_set1_epi32(0xFFFF);
    const auto* v = reinterpret_cast<const __m256i*>(p);
    return _mm256_packus_epi32(_mm256_and_si256(_mm256_loadu_si256(v), even),
                               _mm256_and_si256(_mm256_loadu_si256(v + 1), even));
  }
  static void StoreGreen(uint16_t* p, Vec even, Vec odd) {
    auto* v = reinterpret_cast<__m256i*>(p);
    _mm256_storeu_si256(v, _mm256_unpacklo_epi16(even, odd));
    _mm256_storeu_si256(v + 1, _mm256_unpackhi_epi16(even, odd));
  }
  // |a * b| < 2^24 for samples below 4096.
  static Vec Quotient(Vec a, Vec b, Vec d) { return WordQuotient(a, b, d); }

  // 32 pixels from planes of even and odd columns; a 3-sample store writes
  // two samples of the 33rd.
  static void StorePixels(uint16_t* out, Vec c0e, Vec c0o, Vec c1e, Vec c1o, Vec c2e, Vec c2o,
                          uint8_t spp) {
    StoreWordPixels(out, _mm256_unpacklo_epi16(c0e, c0o), _mm256_unpacklo_epi16(c1e, c1o),
                    _mm256_unpacklo_epi16(c2e, c2o), spp);
    StoreWordPixels(out + 16 * spp, _mm256_unpackhi_epi16(c0e, c0o),
                    _mm256_unpackhi_epi16(c1e, c1o), _mm256_unpackhi_epi16(c2e, c2o), spp);
  }
};

}  // namespace

int32_t EdgeAwareGreenAvx2(const EdgeAwareRow& r, int32_t begin, int32_t end) {
  return EdgeAwareGreenBody<Avx2Lanes>(r, begin, end);
}

int32_t EdgeAwareGreenAvx2(const EdgeAwareRowOf<uint16_t>& r, int32_t begin, int32_t end) {
  if (r.narrow) return EdgeAwareGreenBody<Avx2NarrowLanes>(r, begin, end);
  return EdgeAwareGreenBody<Avx2WideLanes>(r, begin, end);
}

int32_t EdgeAwarePixelsAvx2(const EdgeAwareRow& r, int32_t begin, int32_t end) {
  return EdgeAwarePixelsBody<Avx2Lanes>(r, begin, end);
}

int32_t EdgeAwarePixelsAvx2(const EdgeAwareRowOf<uint16_t>& r, int32_t begin, int32_t end) {
  if (r.narrow) return EdgeAwarePixelsBody<Avx2NarrowLanes>(r, begin, end);
  return EdgeAwarePixelsBody<Avx2WideLanes>(r, begin, end);
}

}  // namespace kernels
