// SSSE3 stores of interleaved DIB pixels for the vector kernel bodies:
// planes of samples to 3 or 4 bytes a pixel with byte shuffles, writing
// nothing past the pixels. For files built for SSSE3 only (every copy of
// these inline functions must be SSSE3 code).
#pragma once

#include <tmmintrin.h>

#include <cstdint>

#include "kernels/PixelShuffles.h"

namespace kernels::ssse3 {

inline __m128i Shuffled(__m128i v, const ByteShuffle& s) {
  return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(s.index)));
}

// Four samples a pixel, the fourth kept as it was.
inline void StoreKeepingFourth(uint8_t* out, __m128i pixels) {
  __m128i* p = reinterpret_cast<__m128i*>(out);
  const __m128i old = _mm_and_si128(_mm_loadu_si128(p), _mm_set1_epi32(int(0xFF000000)));
  _mm_storeu_si128(p, _mm_or_si128(old, pixels));
}

// Sixteen pixels from three planes of bytes (channels 0, 1 and 2), 48 or
// 64 bytes.
inline void StoreBytePlanes(uint8_t* out, __m128i c0, __m128i c1, __m128i c2, uint8_t spp) {
  if (spp == 4) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo01 = _mm_unpacklo_epi8(c0, c1), lo2 = _mm_unpacklo_epi8(c2, zero);
    const __m128i hi01 = _mm_unpackhi_epi8(c0, c1), hi2 = _mm_unpackhi_epi8(c2, zero);
    StoreKeepingFourth(out, _mm_unpacklo_epi16(lo01, lo2));
    StoreKeepingFourth(out + 16, _mm_unpackhi_epi16(lo01, lo2));
    StoreKeepingFourth(out + 32, _mm_unpacklo_epi16(hi01, hi2));
    StoreKeepingFourth(out + 48, _mm_unpackhi_epi16(hi01, hi2));
    return;
  }
  static constexpr ByteShuffle kPlanes[3][3] = {
      {PlaneInBlock(0, 0), PlaneInBlock(0, 1), PlaneInBlock(0, 2)},
      {PlaneInBlock(1, 0), PlaneInBlock(1, 1), PlaneInBlock(1, 2)},
      {PlaneInBlock(2, 0), PlaneInBlock(2, 1), PlaneInBlock(2, 2)}};
  for (int k = 0; k < 3; ++k) {
    const __m128i block = _mm_or_si128(
        _mm_or_si128(Shuffled(c0, kPlanes[k][0]), Shuffled(c1, kPlanes[k][1])),
        Shuffled(c2, kPlanes[k][2]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), block);
  }
}

// Eight pixels from three planes of 16-bit lanes holding bytes (channels 0,
// 1 and 2), 24 or 32 bytes.
inline void StorePixels(uint8_t* out, __m128i c0, __m128i c1, __m128i c2, uint8_t spp) {
  const __m128i c01 = _mm_or_si128(c0, _mm_slli_epi16(c1, 8));
  const __m128i p03 = _mm_unpacklo_epi16(c01, c2), p47 = _mm_unpackhi_epi16(c01, c2);
  if (spp == 4) {
    StoreKeepingFourth(out, p03);
    StoreKeepingFourth(out + 16, p47);
    return;
  }
  static constexpr ByteShuffle kFirst[2] = {DropFourth(1, 0, 0), DropFourth(1, 0, 1)};
  static constexpr ByteShuffle kLast = DropFourth(1, 1, 1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_or_si128(Shuffled(p03, kFirst[0]), Shuffled(p47, kFirst[1])));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), Shuffled(p47, kLast));
}

}  // namespace kernels::ssse3
