// SSE2 helpers of the vector kernel bodies: lane selection, loads of 8-bit
// samples into 16-bit lanes, and the stores of interleaved DIB pixels. For
// files built for SSE2 or wider only.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace kernels::sse2 {

inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

inline __m128i Bytes(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}

// Two pixels of 4 samples with the fourth 0, in each 64-bit lane, to 2 x 3
// bytes: the store of 8 bytes writes two bytes of the next pixel, which the
// next store (or the scalar finish) writes again.
inline void StoreThreeBytes(uint8_t* out, __m128i pixels) {
  const __m128i low = _mm_and_si128(pixels, _mm_set_epi32(0, -1, 0, -1));
  const __m128i high = _mm_and_si128(
      _mm_srli_epi64(pixels, 8), _mm_set_epi32(0xFFFF, int(0xFF000000), 0xFFFF, int(0xFF000000)));
  const __m128i packed = _mm_or_si128(low, high);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_srli_si128(packed, 8));
}

// Four samples a pixel, the fourth kept as it was.
template <class T>
inline void StoreKeepingFourth(T* out, __m128i pixels, __m128i fourth) {
  __m128i* p = reinterpret_cast<__m128i*>(out);
  const __m128i old = _mm_loadu_si128(p);
  _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(old, fourth), pixels));
}

// Two pixels of four 16-bit samples (the fourth 0) to 2 x 3 samples: the
// 16-byte store writes two samples of the next pixel, which the next store
// (or the scalar finish) writes again.
inline void StoreThreeWords(uint16_t* out, __m128i pixels) {
  const __m128i first = _mm_and_si128(pixels, _mm_set_epi32(0, 0, 0xFFFF, -1));
  const __m128i second =
      _mm_and_si128(_mm_srli_si128(pixels, 2), _mm_set_epi32(0, -1, int(0xFFFF0000), 0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(first, second));
}

// Eight pixels from three planes of 16-bit lanes (channels 0, 1 and 2) to
// 3 or 4 samples a pixel; a 3-sample store writes two samples of the ninth.
inline void StoreWordPixels(uint16_t* out, __m128i c0, __m128i c1, __m128i c2, uint8_t spp) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo01 = _mm_unpacklo_epi16(c0, c1), lo2 = _mm_unpacklo_epi16(c2, zero);
  const __m128i hi01 = _mm_unpackhi_epi16(c0, c1), hi2 = _mm_unpackhi_epi16(c2, zero);
  const __m128i px[4] = {_mm_unpacklo_epi32(lo01, lo2), _mm_unpackhi_epi32(lo01, lo2),
                         _mm_unpacklo_epi32(hi01, hi2), _mm_unpackhi_epi32(hi01, hi2)};
  const __m128i fourth = _mm_set_epi32(int(0xFFFF0000), 0, int(0xFFFF0000), 0);
  for (int i = 0; i < 4; ++i) {
    if (spp == 4)
      StoreKeepingFourth(out + 8 * i, px[i], fourth);
    else
      StoreThreeWords(out + 6 * i, px[i]);
  }
}

// Eight pixels from three planes of 16-bit lanes holding bytes (channels 0,
// 1 and 2) to 3 or 4 bytes a pixel; see StoreThreeBytes for the bytes a
// 3-byte store writes past the eighth pixel.
inline void StorePixels(uint8_t* out, __m128i c0, __m128i c1, __m128i c2, uint8_t spp) {
  const __m128i c01 = _mm_or_si128(c0, _mm_slli_epi16(c1, 8));
  const __m128i p03 = _mm_unpacklo_epi16(c01, c2), p47 = _mm_unpackhi_epi16(c01, c2);
  if (spp == 4) {
    const __m128i fourth = _mm_set1_epi32(int(0xFF000000));
    StoreKeepingFourth(out, p03, fourth);
    StoreKeepingFourth(out + 16, p47, fourth);
  } else {
    StoreThreeBytes(out, p03);
    StoreThreeBytes(out + 12, p47);
  }
}

}  // namespace kernels::sse2
