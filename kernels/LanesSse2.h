// The lane operations the SSE2 kernel bodies written over lanes share
// (kernels/DemosaicVngBody.h, kernels/DemosaicEdgeAwareBody.h): 16-bit
// lanes holding samples and the sums of a few. For files built for SSE2 or
// wider only.
#pragma once

#include <emmintrin.h>

#include "kernels/StoresSse2.h"

namespace kernels::sse2 {

struct WordLanes {
  using Vec = __m128i;

  static Vec Zero() { return _mm_setzero_si128(); }
  static Vec Set1(int v) { return _mm_set1_epi16(short(v)); }
  static Vec Add(Vec a, Vec b) { return _mm_add_epi16(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
  // Of lanes that are not negative.
  static Vec AbsDiff(Vec a, Vec b) {
    return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
  }
  static Vec Min(Vec a, Vec b) { return _mm_min_epi16(a, b); }
  static Vec Max(Vec a, Vec b) { return _mm_max_epi16(a, b); }
  static Vec Gt(Vec a, Vec b) { return _mm_cmpgt_epi16(a, b); }
  static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec AndNot(Vec mask, Vec v) { return _mm_andnot_si128(mask, v); }
  static Vec Select(Vec mask, Vec a, Vec b) { return sse2::Select(mask, a, b); }
  static Vec Half(Vec v) { return _mm_srli_epi16(v, 1); }
  static Vec Quarter(Vec v) { return _mm_srli_epi16(v, 2); }
  static Vec Srai2(Vec v) { return _mm_srai_epi16(v, 2); }
};

}  // namespace kernels::sse2
