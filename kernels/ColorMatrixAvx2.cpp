// The 8-bit colour matrix with AVX2: eight pixels a step in 32-bit lanes,
// the products exact (the coefficients are bounded so that three products
// and their sum fit), the tone table gathered.
#include <immintrin.h>

#include <cstring>

#include "kernels/ColorMatrix.h"

namespace kernels {

namespace {

struct Matrix {
  __m256i k[9];
  __m256i top;
  const int32_t* tone;

  // One output colour from the three inputs.
  __m256i Colour(int row, __m256i r, __m256i g, __m256i b) const {
    __m256i s = _mm256_mullo_epi32(r, k[3 * row]);
    s = _mm256_add_epi32(s, _mm256_mullo_epi32(g, k[3 * row + 1]));
    s = _mm256_add_epi32(s, _mm256_mullo_epi32(b, k[3 * row + 2]));
    s = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(s, 14), _mm256_setzero_si256()), top);
    return tone ? _mm256_i32gather_epi32(tone, s, 4) : s;
  }

  // Samples s0, s1, s2 of eight pixels to their new values, in sample order.
  void Apply(int red, __m256i s[3]) const {
    const int blue = 2 - red;
    const __m256i r = s[red], g = s[1], b = s[blue];
    s[red] = Colour(0, r, g, b);
    s[1] = Colour(1, r, g, b);
    s[blue] = Colour(2, r, g, b);
  }
};

// Byte j of each 3-sample pixel of a 128-bit lane (four pixels) into its
// own 32-bit lane.
__m256i Spread3(int j) {
  const char z = char(0x80);
  const __m128i m = _mm_setr_epi8(char(j), z, z, z, char(j + 3), z, z, z, char(j + 6), z, z, z,
                                  char(j + 9), z, z, z);
  return _mm256_broadcastsi128_si256(m);
}

}  // namespace

size_t ColorMatrixByteAvx2(uint8_t* row, size_t w, uint32_t spp, int red, const int32_t* coef,
                           const int32_t* tone32, uint32_t tmax) {
  if ((spp != 3 && spp != 4) || (red != 0 && red != 2)) return 0;
  Matrix m;
  for (int i = 0; i < 9; ++i) m.k[i] = _mm256_set1_epi32(coef[i]);
  m.top = _mm256_set1_epi32(int(tmax));
  m.tone = tone32;
  const __m256i low = _mm256_set1_epi32(0xFF);
  size_t x = 0;
  if (spp == 4) {
    for (; x + 8 <= w; x += 8) {
      auto* p = reinterpret_cast<__m256i*>(row + 4 * x);
      const __m256i v = _mm256_loadu_si256(p);
      __m256i s[3] = {_mm256_and_si256(v, low), _mm256_and_si256(_mm256_srli_epi32(v, 8), low),
                      _mm256_and_si256(_mm256_srli_epi32(v, 16), low)};
      m.Apply(red, s);
      const __m256i out = _mm256_or_si256(
          _mm256_or_si256(s[0], _mm256_slli_epi32(s[1], 8)),
          _mm256_or_si256(_mm256_slli_epi32(s[2], 16),
                          _mm256_andnot_si256(_mm256_set1_epi32(0x00FFFFFF), v)));
      _mm256_storeu_si256(p, out);
    }
    return x;
  }
  const __m256i spread[3] = {Spread3(0), Spread3(1), Spread3(2)};
  const char z = char(0x80);
  const __m256i pack = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z));
  // The second half's 16-byte load reaches 4 bytes past the eight pixels:
  // two more pixels must follow.
  for (; x + 10 <= w; x += 8) {
    uint8_t* p = row + 3 * x;
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    __m256i s[3] = {_mm256_shuffle_epi8(v, spread[0]), _mm256_shuffle_epi8(v, spread[1]),
                    _mm256_shuffle_epi8(v, spread[2])};
    m.Apply(red, s);
    const __m256i out = _mm256_shuffle_epi8(
        _mm256_or_si256(_mm256_or_si256(s[0], _mm256_slli_epi32(s[1], 8)),
                        _mm256_slli_epi32(s[2], 16)),
        pack);
    // Twelve bytes from each half.
    const __m128i lo = _mm256_castsi256_si128(out), hi = _mm256_extracti128_si256(out, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), lo);
    const uint32_t loTail = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(lo, 8)));
    std::memcpy(p + 8, &loTail, 4);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 12), hi);
    const uint32_t hiTail = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(hi, 8)));
    std::memcpy(p + 20, &hiTail, 4);
  }
  return x;
}

}  // namespace kernels
