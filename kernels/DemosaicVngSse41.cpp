// The VNG interior for 16-bit samples with SSE4.1, four pixels at a time in
// 32-bit lanes (kernels/DemosaicVngBody.h): gradients reach 2^19, and SSE4.1
// has the 32-bit minimum and maximum the threshold needs.
#include <smmintrin.h>

#include "kernels/DemosaicVngBody.h"
#include "kernels/LanesSse41.h"
#include "kernels/PixelShuffles.h"

namespace kernels {

namespace {

inline __m128i Shuffled(__m128i v, const ByteShuffle& s) {
  return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(s.index)));
}

inline void StoreKeepingFourth(uint16_t* out, __m128i pixels) {
  __m128i* p = reinterpret_cast<__m128i*>(out);
  const __m128i fourth = _mm_set_epi32(int(0xFFFF0000), 0, int(0xFFFF0000), 0);
  _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), fourth), pixels));
}

struct Sse41WideLanes : sse41::DwordLanes {
  static constexpr int32_t kPixels = 4;
  static constexpr int32_t kSpill = 0;

  static Vec GreenMask(bool even) {
    return _mm_set1_epi64x(even ? 0x00000000FFFFFFFFll : int64_t(0xFFFFFFFF00000000ull));
  }
  static Vec Load(const uint16_t* p) {
    return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }

  // |v| below 2^20 and counts up to 8: the single-precision quotient
  // truncates to the integer one.
  static Vec Divide(Vec v, Vec n) {
    return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(v), _mm_cvtepi32_ps(n)));
  }

  // Four pixels, 24 or 32 bytes.
  static void StorePixels(uint16_t* out, Vec c0, Vec c1, Vec c2, uint8_t spp) {
    const Vec c01 = _mm_or_si128(c0, _mm_slli_epi32(c1, 16));
    const Vec p01 = _mm_unpacklo_epi32(c01, c2), p23 = _mm_unpackhi_epi32(c01, c2);
    if (spp == 4) {
      StoreKeepingFourth(out, p01);
      StoreKeepingFourth(out + 8, p23);
      return;
    }
    static constexpr ByteShuffle kFirst[2] = {DropFourth(2, 0, 0), DropFourth(2, 0, 1)};
    static constexpr ByteShuffle kLast = DropFourth(2, 1, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(Shuffled(p01, kFirst[0]), Shuffled(p23, kFirst[1])));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8), Shuffled(p23, kLast));
  }
};

}  // namespace

int32_t VngRowSse41(const VngRowOf<uint16_t>& r, int32_t begin, int32_t end) {
  return VngRowBody<Sse41WideLanes>(r, begin, end);
}

}  // namespace kernels
