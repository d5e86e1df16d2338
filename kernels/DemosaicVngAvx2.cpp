// The VNG interior with AVX2: 8-bit samples sixteen pixels at a time in
// 16-bit lanes, 16-bit samples eight at a time in 32-bit lanes
// (kernels/DemosaicVngBody.h).
#include <immintrin.h>

#include "kernels/DemosaicVngBody.h"
#include "kernels/LanesAvx2.h"

namespace kernels {

namespace {

struct Avx2Lanes : avx2::WordLanes {
  static constexpr int32_t kPixels = 16;
  static constexpr int32_t kSpill = 2;

  static Vec GreenMask(bool even) { return _mm256_set1_epi32(even ? 0x0000FFFF : int(0xFFFF0000)); }
  static Vec Load(const uint8_t* p) { return avx2::Bytes(p); }

  // Signed 16-bit lanes divided by the counts, truncated toward zero; the
  // pack works per 128-bit half, so the quarters are put back in order.
  static Vec Divide(Vec v, Vec n) {
    const auto quotient = [](__m128i a, __m128i b) {
      return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(a)),
                                               _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(b))));
    };
    const Vec lo = quotient(_mm256_castsi256_si128(v), _mm256_castsi256_si128(n));
    const Vec hi = quotient(_mm256_extracti128_si256(v, 1), _mm256_extracti128_si256(n, 1));
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
  }

  static void StorePixels(uint8_t* out, Vec c0, Vec c1, Vec c2, uint8_t spp) {
    avx2::StorePixels(out, c0, c1, c2, spp);
  }
};

// 16-bit samples in 32-bit lanes: gradients reach 2^19.
struct Avx2WideLanes : avx2::DwordLanes {
  static constexpr int32_t kPixels = 8;
  static constexpr int32_t kSpill = 1;

  static Vec GreenMask(bool even) {
    return _mm256_set1_epi64x(even ? 0x00000000FFFFFFFFll : int64_t(0xFFFFFFFF00000000ull));
  }
  static Vec Load(const uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }

  // |v| below 2^20 and counts up to 8: the single-precision quotient
  // truncates to the integer one.
  static Vec Divide(Vec v, Vec n) {
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(v), _mm256_cvtepi32_ps(n)));
  }

  // Eight pixels; a 3-sample store writes two samples of the ninth.
  static void StorePixels(uint16_t* out, Vec c0, Vec c1, Vec c2, uint8_t spp) {
    const Vec c01 = _mm256_or_si256(c0, _mm256_slli_epi32(c1, 16));
    // Within each 128-bit half: pixels 0-1 and 4-5, then 2-3 and 6-7.
    const Vec lo = _mm256_unpacklo_epi32(c01, c2), hi = _mm256_unpackhi_epi32(c01, c2);
    const Vec p03 = _mm256_permute2x128_si256(lo, hi, 0x20);
    const Vec p47 = _mm256_permute2x128_si256(lo, hi, 0x31);
    if (spp == 4) {
      const Vec fourth = _mm256_set1_epi64x(int64_t(0xFFFF000000000000ull));
      avx2::StoreKeepingFourth(out, p03, fourth);
      avx2::StoreKeepingFourth(out + 16, p47, fourth);
      return;
    }
    avx2::StoreThreeWords(out, _mm256_castsi256_si128(p03));
    avx2::StoreThreeWords(out + 6, _mm256_extracti128_si256(p03, 1));
    avx2::StoreThreeWords(out + 12, _mm256_castsi256_si128(p47));
    avx2::StoreThreeWords(out + 18, _mm256_extracti128_si256(p47, 1));
  }
};

}  // namespace

int32_t VngRowAvx2(const VngRowOf<uint16_t>& r, int32_t begin, int32_t end) {
  return VngRowBody<Avx2WideLanes>(r, begin, end);
}

int32_t VngRowAvx2(const VngRow& r, int32_t begin, int32_t end) {
  return VngRowBody<Avx2Lanes>(r, begin, end);
}

}  // namespace kernels
