// The lane operations the SSE4.1 kernel bodies written over lanes share
// (kernels/DemosaicVngBody.h, kernels/DemosaicEdgeAwareBody.h): 32-bit
// lanes for 16-bit samples. For files built for SSE4.1 only (every copy of
// these inline functions must be SSE4.1 code).
#pragma once

#include <smmintrin.h>

namespace kernels::sse41 {

struct DwordLanes {
  using Vec = __m128i;

  static Vec Zero() { return _mm_setzero_si128(); }
  static Vec Set1(int v) { return _mm_set1_epi32(v); }
  static Vec Add(Vec a, Vec b) { return _mm_add_epi32(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm_sub_epi32(a, b); }
  static Vec AbsDiff(Vec a, Vec b) { return _mm_abs_epi32(_mm_sub_epi32(a, b)); }
  static Vec Min(Vec a, Vec b) { return _mm_min_epi32(a, b); }
  static Vec Max(Vec a, Vec b) { return _mm_max_epi32(a, b); }
  static Vec Gt(Vec a, Vec b) { return _mm_cmpgt_epi32(a, b); }
  static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec AndNot(Vec mask, Vec v) { return _mm_andnot_si128(mask, v); }
  static Vec Select(Vec mask, Vec a, Vec b) { return _mm_blendv_epi8(b, a, mask); }
  static Vec Half(Vec v) { return _mm_srli_epi32(v, 1); }
  static Vec Quarter(Vec v) { return _mm_srli_epi32(v, 2); }
  static Vec Srai2(Vec v) { return _mm_srai_epi32(v, 2); }
};

}  // namespace kernels::sse41
