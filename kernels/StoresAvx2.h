// AVX2 helpers of the vector kernel bodies: lane selection, loads of 8-bit
// samples into 16-bit lanes, and the stores of interleaved DIB pixels. For
// files built for AVX2 only (every copy of these inline functions must be
// AVX2 code).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "kernels/PixelShuffles.h"

namespace kernels::avx2 {

inline __m256i Select(__m256i mask, __m256i a, __m256i b) {
  return _mm256_or_si256(_mm256_and_si256(mask, a), _mm256_andnot_si256(mask, b));
}

inline __m256i Bytes(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Four pixels of 4 bytes to 4 x 3 bytes: the 16-byte store writes four
// bytes of the next pixels, which the next store (or the scalar finish)
// writes again.
inline void StoreThreeBytes(uint8_t* out, __m128i pixels) {
  const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(pixels, drop));
}

// Two pixels of four 16-bit samples (the fourth 0) to 2 x 3: the 16-byte
// store writes two samples of the next pixel, which the next store (or the
// scalar finish) writes again.
inline void StoreThreeWords(uint16_t* out, __m128i pixels) {
  const __m128i first = _mm_and_si128(pixels, _mm_set_epi32(0, 0, 0xFFFF, -1));
  const __m128i second =
      _mm_and_si128(_mm_srli_si128(pixels, 2), _mm_set_epi32(0, -1, int(0xFFFF0000), 0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(first, second));
}

inline void StoreKeepingFourth(uint16_t* out, __m128i pixels, __m128i fourth) {
  __m128i* p = reinterpret_cast<__m128i*>(out);
  const __m128i old = _mm_loadu_si128(p);
  _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(old, fourth), pixels));
}

template <class T>
inline void StoreKeepingFourth(T* out, __m256i pixels, __m256i fourth) {
  __m256i* p = reinterpret_cast<__m256i*>(out);
  const __m256i old = _mm256_loadu_si256(p);
  _mm256_storeu_si256(p, _mm256_or_si256(_mm256_and_si256(old, fourth), pixels));
}

// Sixteen pixels from three planes of 16-bit lanes holding bytes (channels
// 0, 1 and 2) to 3 or 4 bytes a pixel. With 3 bytes, the stores also
// write the 17th pixel and the first byte of the 18th (StoreThreeBytes).
inline void StorePixels(uint8_t* out, __m256i c0, __m256i c1, __m256i c2, uint8_t spp) {
  const __m256i c01 = _mm256_or_si256(c0, _mm256_slli_epi16(c1, 8));
  // Within each 128-bit half: pixels 0-3 and 8-11, then 4-7 and 12-15.
  const __m256i lo = _mm256_unpacklo_epi16(c01, c2), hi = _mm256_unpackhi_epi16(c01, c2);
  const __m256i p07 = _mm256_permute2x128_si256(lo, hi, 0x20);
  const __m256i p815 = _mm256_permute2x128_si256(lo, hi, 0x31);
  if (spp == 4) {
    const __m256i fourth = _mm256_set1_epi32(int(0xFF000000));
    StoreKeepingFourth(out, p07, fourth);
    StoreKeepingFourth(out + 32, p815, fourth);
    return;
  }
  StoreThreeBytes(out, _mm256_castsi256_si128(p07));
  StoreThreeBytes(out + 12, _mm256_extracti128_si256(p07, 1));
  StoreThreeBytes(out + 24, _mm256_castsi256_si128(p815));
  StoreThreeBytes(out + 36, _mm256_extracti128_si256(p815, 1));
}

// A 16-byte shuffle table in both 128-bit halves.
inline __m256i Both(const ByteShuffle& s) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(s.index)));
}

// Thirty-two pixels from three planes of bytes (channels 0, 1 and 2), 96 or
// 128 bytes. Each 128-bit half holds 16 pixels, which the shuffles and
// blends lay out as three 16-byte blocks in place; the blocks are then put
// in order across the halves.
inline void StoreBytePlanes(uint8_t* out, __m256i c0, __m256i c1, __m256i c2, uint8_t spp) {
  if (spp == 4) {
    const __m256i zero = _mm256_setzero_si256();
    // Within each half: pixels 0-7 and 16-23, then 8-15 and 24-31.
    const __m256i lo01 = _mm256_unpacklo_epi8(c0, c1), lo2 = _mm256_unpacklo_epi8(c2, zero);
    const __m256i hi01 = _mm256_unpackhi_epi8(c0, c1), hi2 = _mm256_unpackhi_epi8(c2, zero);
    const __m256i q0 = _mm256_unpacklo_epi16(lo01, lo2), q1 = _mm256_unpackhi_epi16(lo01, lo2);
    const __m256i q2 = _mm256_unpacklo_epi16(hi01, hi2), q3 = _mm256_unpackhi_epi16(hi01, hi2);
    const __m256i fourth = _mm256_set1_epi32(int(0xFF000000));
    StoreKeepingFourth(out, _mm256_permute2x128_si256(q0, q1, 0x20), fourth);
    StoreKeepingFourth(out + 32, _mm256_permute2x128_si256(q2, q3, 0x20), fourth);
    StoreKeepingFourth(out + 64, _mm256_permute2x128_si256(q0, q1, 0x31), fourth);
    StoreKeepingFourth(out + 96, _mm256_permute2x128_si256(q2, q3, 0x31), fourth);
    return;
  }
  static constexpr ByteShuffle kPlanes[3] = {PlaneInAnyBlock(0), PlaneInAnyBlock(1),
                                             PlaneInAnyBlock(2)};
  static constexpr ByteShuffle kSamples[2] = {PositionsOfSample(0), PositionsOfSample(1)};
  const __m256i s0 = _mm256_shuffle_epi8(c0, Both(kPlanes[0]));
  const __m256i s1 = _mm256_shuffle_epi8(c1, Both(kPlanes[1]));
  const __m256i s2 = _mm256_shuffle_epi8(c2, Both(kPlanes[2]));
  const __m256i first = Both(kSamples[0]), second = Both(kSamples[1]);
  // Block k's position b holds sample (k + b) % 3.
  const __m256i b0 = _mm256_blendv_epi8(_mm256_blendv_epi8(s2, s1, second), s0, first);
  const __m256i b1 = _mm256_blendv_epi8(_mm256_blendv_epi8(s0, s2, second), s1, first);
  const __m256i b2 = _mm256_blendv_epi8(_mm256_blendv_epi8(s1, s0, second), s2, first);
  __m256i* p = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(p, _mm256_permute2x128_si256(b0, b1, 0x20));
  _mm256_storeu_si256(p + 1, _mm256_permute2x128_si256(b2, b0, 0x30));
  _mm256_storeu_si256(p + 2, _mm256_permute2x128_si256(b1, b2, 0x31));
}

}  // namespace kernels::avx2
