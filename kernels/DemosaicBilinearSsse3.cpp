// The bilinear interior of 8-bit rows with SSSE3, 16 pixels a step
// (kernels/DemosaicBilinearBody.h), stored with byte shuffles.
#include <tmmintrin.h>

#include "kernels/DemosaicBilinearBody.h"
#include "kernels/StoresSsse3.h"

namespace kernels {

namespace {

// Bytes are widened to 16-bit lanes, even and odd positions in separate vectors, so that sums have
// headroom: four bytes add up to at most 1020, and Quarter brings that back to 255.
struct Ssse3Bytes {
  using Vec = __m128i;
  static constexpr int32_t kColumns = 16;

  static Vec Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static Vec Even(Vec v) { return _mm_and_si128(v, _mm_set1_epi16(0x00FF)); }
  static Vec Odd(Vec v) { return _mm_srli_epi16(v, 8); }
  // Neither input is masked, so even lanes must hold at most 255: a 256 there would set the lowest
  // bit of the odd byte beside it.
  static Vec Join(Vec even, Vec odd) { return _mm_or_si128(even, _mm_slli_epi16(odd, 8)); }
  static Vec Add(Vec a, Vec b) { return _mm_add_epi16(a, b); }
  static Vec Half(Vec v) { return _mm_srli_epi16(v, 1); }
  static Vec Quarter(Vec v) { return _mm_srli_epi16(v, 2); }
  static void StoreBytePlanes(uint8_t* out, Vec c0, Vec c1, Vec c2, uint8_t spp) {
    ssse3::StoreBytePlanes(out, c0, c1, c2, spp);
  }
};

}  // namespace

int32_t BilinearRowSsse3(const BilinearRow<uint8_t>& r, int32_t begin, int32_t end) {
  return BilinearByteRowBody<Ssse3Bytes>(r, begin, end);
}

}  // namespace kernels
