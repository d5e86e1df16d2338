// The unsharp-mask combination with AVX2: eight samples in 32-bit lanes per
// product; a fourth sample of 4-sample pixels is taken back from the target.
#include <immintrin.h>

#include "kernels/UsmCombine.h"

namespace kernels {

namespace {

// The settings of one call, each repeated in eight 32-bit lanes once before the loop.
struct UsmTerms {
  __m256i amount;
  __m256i threshold;
  __m256i max;
};

// Eight results of source o and blur b, clamped to 0..max.
inline __m256i Sharpened(__m256i o, __m256i b, const UsmTerms& k) {
  const __m256i d = _mm256_sub_epi32(o, b);
  // The shift rounds down, as in the scalar loop: with amount 64, a difference of 10 adds 640 >> 7
  // = 5, while a difference of -1 adds -64 >> 7 = -1, not 0.
  const __m256i s = _mm256_add_epi32(o, _mm256_srai_epi32(_mm256_mullo_epi32(d, k.amount), 7));
  // Both outcomes are computed and this mask picks one per lane. The comparison is strict, so a
  // difference equal to the threshold leaves the sample unchanged.
  const __m256i pushed = _mm256_cmpgt_epi32(_mm256_abs_epi32(d), k.threshold);
  const __m256i t = _mm256_blendv_epi8(o, s, pushed);
  return _mm256_min_epi32(_mm256_max_epi32(t, _mm256_setzero_si256()), k.max);
}

// Reads exactly 8 bytes, so the last step of a row does not read past its samples.
inline __m256i Bytes8(const uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

inline __m256i Words8(const uint16_t* p) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

size_t UsmApplyByteAvx2(const uint8_t* source, const uint8_t* blurred, uint8_t* target, size_t n,
                        uint32_t channels, int32_t amount, int32_t threshold) {
  const UsmTerms k{_mm256_set1_epi32(amount), _mm256_set1_epi32(threshold), _mm256_set1_epi32(255)};
  // The packs work per 128-bit half: dwords back in sample order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  // Selects the top byte of each dword, which is the fourth sample because a 32-byte step holds
  // eight whole 4-sample pixels.
  const __m256i fourth = _mm256_set1_epi32(int32_t(0xFF000000u));
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i r[4];
    for (int q = 0; q < 4; ++q)
      r[q] = Sharpened(Bytes8(source + i + 8 * q), Bytes8(blurred + i + 8 * q), k);
    const __m256i words01 = _mm256_packus_epi32(r[0], r[1]);
    const __m256i words23 = _mm256_packus_epi32(r[2], r[3]);
    // After the packs the dwords hold samples 0-3, 8-11, 16-19, 24-27, then 4-7, 12-15, 20-23,
    // 28-31; taking them as 0, 4, 1, 5 and so on restores the order.
    __m256i out = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words01, words23), order);
    auto* t = reinterpret_cast<__m256i*>(target + i);
    // The target must be loaded before the store below, since its old fourth samples are what is
    // kept.
    if (channels == 4) out = _mm256_blendv_epi8(out, _mm256_loadu_si256(t), fourth);
    _mm256_storeu_si256(t, out);
  }
  return i;
}

size_t UsmApplyUshortAvx2(const uint16_t* source, const uint16_t* blurred, uint16_t* target,
                          size_t n, uint32_t channels, int32_t amount, int32_t threshold,
                          int32_t max) {
  const UsmTerms k{_mm256_set1_epi32(amount), _mm256_set1_epi32(threshold), _mm256_set1_epi32(max)};
  const __m256i fourth = _mm256_set1_epi64x(int64_t(0xFFFF000000000000ull));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i r0 = Sharpened(Words8(source + i), Words8(blurred + i), k);
    const __m256i r1 = Sharpened(Words8(source + i + 8), Words8(blurred + i + 8), k);
    // The pack leaves samples 0-3, 8-11, 4-7, 12-15 in the four quadwords; 0xD8 swaps the middle
    // two.
    __m256i out = _mm256_permute4x64_epi64(_mm256_packus_epi32(r0, r1), 0xD8);
    auto* t = reinterpret_cast<__m256i*>(target + i);
    if (channels == 4) out = _mm256_blendv_epi8(out, _mm256_loadu_si256(t), fourth);
    _mm256_storeu_si256(t, out);
  }
  return i;
}

}  // namespace kernels
