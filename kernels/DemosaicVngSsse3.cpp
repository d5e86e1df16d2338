// The VNG interior for 8-bit samples with SSSE3, eight pixels at a time in
// 16-bit lanes (kernels/DemosaicVngBody.h), stored with byte shuffles.
#include <tmmintrin.h>

#include "kernels/DemosaicVngBody.h"
#include "kernels/LanesSse2.h"
#include "kernels/StoresSsse3.h"

namespace kernels {

namespace {

struct Ssse3Lanes : sse2::WordLanes {
  static constexpr int32_t kPixels = 8;
  static constexpr int32_t kSpill = 0;

  static Vec GreenMask(bool even) { return _mm_set1_epi32(even ? 0x0000FFFF : int(0xFFFF0000)); }
  static Vec Load(const uint8_t* p) { return sse2::Bytes(p); }

  // Signed 16-bit lanes divided by the counts, truncated toward zero.
  static Vec Divide(Vec v, Vec n) {
    const Vec vlo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    const Vec vhi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    const Vec nlo = _mm_srai_epi32(_mm_unpacklo_epi16(n, n), 16);
    const Vec nhi = _mm_srai_epi32(_mm_unpackhi_epi16(n, n), 16);
    const Vec qlo = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(vlo), _mm_cvtepi32_ps(nlo)));
    const Vec qhi = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(vhi), _mm_cvtepi32_ps(nhi)));
    return _mm_packs_epi32(qlo, qhi);
  }

  static void StorePixels(uint8_t* out, Vec c0, Vec c1, Vec c2, uint8_t spp) {
    ssse3::StorePixels(out, c0, c1, c2, spp);
  }
};

}  // namespace

int32_t VngRowSsse3(const VngRow& r, int32_t begin, int32_t end) {
  return VngRowBody<Ssse3Lanes>(r, begin, end);
}

}  // namespace kernels
