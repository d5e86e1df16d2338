// The lane operations the AVX2 kernel bodies written over lanes share
// (kernels/DemosaicVngBody.h, kernels/DemosaicEdgeAwareBody.h): 16-bit
// lanes for 8-bit samples, 32-bit lanes for 16-bit ones. For files built
// for AVX2 only (every copy of these inline functions must be AVX2 code).
#pragma once

#include <immintrin.h>

#include "kernels/StoresAvx2.h"

namespace kernels::avx2 {

struct WordLanes {
  using Vec = __m256i;

  static Vec Zero() { return _mm256_setzero_si256(); }
  static Vec Set1(int v) { return _mm256_set1_epi16(short(v)); }
  static Vec Add(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
  // Of lanes that are not negative.
  static Vec AbsDiff(Vec a, Vec b) {
    return _mm256_or_si256(_mm256_subs_epu16(a, b), _mm256_subs_epu16(b, a));
  }
  static Vec Min(Vec a, Vec b) { return _mm256_min_epi16(a, b); }
  static Vec Max(Vec a, Vec b) { return _mm256_max_epi16(a, b); }
  static Vec Gt(Vec a, Vec b) { return _mm256_cmpgt_epi16(a, b); }
  static Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static Vec AndNot(Vec mask, Vec v) { return _mm256_andnot_si256(mask, v); }
  static Vec Select(Vec mask, Vec a, Vec b) { return avx2::Select(mask, a, b); }
  static Vec Half(Vec v) { return _mm256_srli_epi16(v, 1); }
  static Vec Quarter(Vec v) { return _mm256_srli_epi16(v, 2); }
  static Vec Srai2(Vec v) { return _mm256_srai_epi16(v, 2); }
};

struct DwordLanes {
  using Vec = __m256i;

  static Vec Zero() { return _mm256_setzero_si256(); }
  static Vec Set1(int v) { return _mm256_set1_epi32(v); }
  static Vec Add(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
  static Vec AbsDiff(Vec a, Vec b) { return _mm256_abs_epi32(_mm256_sub_epi32(a, b)); }
  static Vec Min(Vec a, Vec b) { return _mm256_min_epi32(a, b); }
  static Vec Max(Vec a, Vec b) { return _mm256_max_epi32(a, b); }
  static Vec Gt(Vec a, Vec b) { return _mm256_cmpgt_epi32(a, b); }
  static Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static Vec AndNot(Vec mask, Vec v) { return _mm256_andnot_si256(mask, v); }
  static Vec Select(Vec mask, Vec a, Vec b) { return avx2::Select(mask, a, b); }
  static Vec Half(Vec v) { return _mm256_srli_epi32(v, 1); }
  static Vec Quarter(Vec v) { return _mm256_srli_epi32(v, 2); }
  static Vec Srai2(Vec v) { return _mm256_srai_epi32(v, 2); }
};

}  // namespace kernels::avx2
