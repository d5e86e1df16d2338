// The VNG interior for 8-bit samples with SSE2, eight pixels at a time in
// 16-bit lanes. Every lane computes the gradients and contributions of both
// site kinds where they differ and keeps its own kind's; the directions at
// most the threshold add their contributions, and the mean difference is
// divided in single precision, exact for these magnitudes (below 2^11).
#include <emmintrin.h>

#include "kernels/DemosaicVngRows.h"
#include "kernels/StoresSse2.h"

namespace kernels {

namespace {

using sse2::Select;

inline __m128i AbsDiff(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
}

inline __m128i Half(__m128i v) { return _mm_srli_epi16(v, 1); }

inline __m128i Mean2(__m128i a, __m128i b) { return _mm_srli_epi16(_mm_add_epi16(a, b), 1); }

inline __m128i Mean4(__m128i a, __m128i b, __m128i c, __m128i d) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, d)), 2);
}

// Signed 16-bit lanes divided by the counts, truncated toward zero.
inline __m128i Divide(__m128i v, __m128i n) {
  const __m128i vlo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
  const __m128i vhi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
  const __m128i nlo = _mm_srai_epi32(_mm_unpacklo_epi16(n, n), 16);
  const __m128i nhi = _mm_srai_epi32(_mm_unpackhi_epi16(n, n), 16);
  const __m128i qlo = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(vlo), _mm_cvtepi32_ps(nlo)));
  const __m128i qhi = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(vhi), _mm_cvtepi32_ps(nhi)));
  return _mm_packs_epi32(qlo, qhi);
}

struct Sums {
  __m128i own, a, b, n;
};

// Adds one direction's contributions where its gradient is at most t.
inline void Add(Sums& s, __m128i gradient, __m128i t, __m128i own, __m128i a, __m128i b) {
  const __m128i off = _mm_cmpgt_epi16(gradient, t);
  s.own = _mm_add_epi16(s.own, _mm_andnot_si128(off, own));
  s.a = _mm_add_epi16(s.a, _mm_andnot_si128(off, a));
  s.b = _mm_add_epi16(s.b, _mm_andnot_si128(off, b));
  s.n = _mm_sub_epi16(s.n, _mm_andnot_si128(off, _mm_set1_epi16(-1)));
}

}  // namespace

int32_t VngRowSse2(const VngRow& r, int32_t begin, int32_t end) {
  const __m128i green = _mm_set1_epi32(r.greenEven ? 0x0000FFFF : int(0xFFFF0000));
  const __m128i zero = _mm_setzero_si128();
  const __m128i max = _mm_set1_epi16(r.max);
  int32_t x = begin;
  for (; x + 8 < end; x += 8) {
    const auto P = [&](int dx, int dy) { return sse2::Bytes(r.rows[dy + 2] + x + dx); };
    const __m128i c = P(0, 0);
    // N, E, W and S are the same at both kinds of site.
    const __m128i vertical = AbsDiff(P(0, -1), P(0, 1));
    const __m128i horizontal = AbsDiff(P(1, 0), P(-1, 0));
    const __m128i g[8] = {
        _mm_add_epi16(_mm_add_epi16(vertical, AbsDiff(P(0, -2), c)),
                      _mm_add_epi16(_mm_add_epi16(Half(AbsDiff(P(-1, -1), P(-1, 1))),
                                                  Half(AbsDiff(P(1, -1), P(1, 1)))),
                                    _mm_add_epi16(Half(AbsDiff(P(-1, -2), P(-1, 0))),
                                                  Half(AbsDiff(P(1, -2), P(1, 0)))))),
        _mm_add_epi16(
            _mm_add_epi16(horizontal, AbsDiff(P(2, 0), c)),
            _mm_add_epi16(
                _mm_add_epi16(Half(AbsDiff(P(1, -1), P(-1, -1))), Half(AbsDiff(P(1, 1), P(-1, 1)))),
                _mm_add_epi16(Half(AbsDiff(P(2, -1), P(0, -1))), Half(AbsDiff(P(2, 1), P(0, 1)))))),
        _mm_add_epi16(_mm_add_epi16(horizontal, AbsDiff(P(-2, 0), c)),
                      _mm_add_epi16(_mm_add_epi16(Half(AbsDiff(P(-1, 1), P(1, 1))),
                                                  Half(AbsDiff(P(-1, -1), P(1, -1)))),
                                    _mm_add_epi16(Half(AbsDiff(P(-2, 1), P(0, 1))),
                                                  Half(AbsDiff(P(-2, -1), P(0, -1)))))),
        _mm_add_epi16(
            _mm_add_epi16(vertical, AbsDiff(P(0, 2), c)),
            _mm_add_epi16(
                _mm_add_epi16(Half(AbsDiff(P(1, 1), P(1, -1))), Half(AbsDiff(P(-1, 1), P(-1, -1)))),
                _mm_add_epi16(Half(AbsDiff(P(1, 2), P(1, 0))), Half(AbsDiff(P(-1, 2), P(-1, 0)))))),
        // Diagonals: colour sites two full and four halved terms, green
        // sites four full terms.
        Select(
            green,
            _mm_add_epi16(_mm_add_epi16(AbsDiff(P(1, -1), P(-1, 1)), AbsDiff(P(2, -2), c)),
                          _mm_add_epi16(AbsDiff(P(1, -2), P(-1, 0)), AbsDiff(P(2, -1), P(0, 1)))),
            _mm_add_epi16(_mm_add_epi16(AbsDiff(P(1, -1), P(-1, 1)), AbsDiff(P(2, -2), c)),
                          _mm_add_epi16(_mm_add_epi16(Half(AbsDiff(P(0, -1), P(-1, 0))),
                                                      Half(AbsDiff(P(1, 0), P(0, 1)))),
                                        _mm_add_epi16(Half(AbsDiff(P(1, -2), P(0, -1))),
                                                      Half(AbsDiff(P(2, -1), P(1, 0))))))),
        Select(green,
               _mm_add_epi16(_mm_add_epi16(AbsDiff(P(1, 1), P(-1, -1)), AbsDiff(P(2, 2), c)),
                             _mm_add_epi16(AbsDiff(P(1, 2), P(-1, 0)), AbsDiff(P(2, 1), P(0, -1)))),
               _mm_add_epi16(_mm_add_epi16(AbsDiff(P(1, 1), P(-1, -1)), AbsDiff(P(2, 2), c)),
                             _mm_add_epi16(_mm_add_epi16(Half(AbsDiff(P(1, 0), P(0, -1))),
                                                         Half(AbsDiff(P(0, 1), P(-1, 0)))),
                                           _mm_add_epi16(Half(AbsDiff(P(2, 1), P(1, 0))),
                                                         Half(AbsDiff(P(1, 2), P(0, 1))))))),
        Select(
            green,
            _mm_add_epi16(_mm_add_epi16(AbsDiff(P(-1, -1), P(1, 1)), AbsDiff(P(-2, -2), c)),
                          _mm_add_epi16(AbsDiff(P(-1, -2), P(1, 0)), AbsDiff(P(-2, -1), P(0, 1)))),
            _mm_add_epi16(_mm_add_epi16(AbsDiff(P(-1, -1), P(1, 1)), AbsDiff(P(-2, -2), c)),
                          _mm_add_epi16(_mm_add_epi16(Half(AbsDiff(P(-1, 0), P(0, 1))),
                                                      Half(AbsDiff(P(0, -1), P(1, 0)))),
                                        _mm_add_epi16(Half(AbsDiff(P(-2, -1), P(-1, 0))),
                                                      Half(AbsDiff(P(-1, -2), P(0, -1))))))),
        Select(
            green,
            _mm_add_epi16(_mm_add_epi16(AbsDiff(P(-1, 1), P(1, -1)), AbsDiff(P(-2, 2), c)),
                          _mm_add_epi16(AbsDiff(P(-1, 2), P(1, 0)), AbsDiff(P(-2, 1), P(0, -1)))),
            _mm_add_epi16(_mm_add_epi16(AbsDiff(P(-1, 1), P(1, -1)), AbsDiff(P(-2, 2), c)),
                          _mm_add_epi16(_mm_add_epi16(Half(AbsDiff(P(-1, 0), P(0, -1))),
                                                      Half(AbsDiff(P(0, 1), P(1, 0)))),
                                        _mm_add_epi16(Half(AbsDiff(P(-2, 1), P(-1, 0))),
                                                      Half(AbsDiff(P(-1, 2), P(0, 1))))))),
    };
    __m128i lo = g[0], hi = g[0];
    for (int i = 1; i < 8; ++i) lo = _mm_min_epi16(lo, g[i]), hi = _mm_max_epi16(hi, g[i]);
    const __m128i t = _mm_add_epi16(lo, _mm_srli_epi16(hi, 1));
    // Own colour, then (colour site) green and the opposite colour, or
    // (green site) the row's colour and the column's.
    Sums s{zero, zero, zero, zero};
    Add(s, g[0], t, Mean2(P(0, -2), c),
        Select(green, Mean4(P(-1, -2), P(1, -2), P(-1, 0), P(1, 0)), P(0, -1)),
        Select(green, P(0, -1), Mean2(P(-1, -1), P(1, -1))));
    Add(s, g[1], t, Mean2(c, P(2, 0)), P(1, 0),
        Select(green, Mean4(P(0, -1), P(2, -1), P(0, 1), P(2, 1)), Mean2(P(1, -1), P(1, 1))));
    Add(s, g[2], t, Mean2(P(-2, 0), c), P(-1, 0),
        Select(green, Mean4(P(-2, -1), P(0, -1), P(-2, 1), P(0, 1)), Mean2(P(-1, -1), P(-1, 1))));
    Add(s, g[3], t, Mean2(c, P(0, 2)),
        Select(green, Mean4(P(-1, 0), P(1, 0), P(-1, 2), P(1, 2)), P(0, 1)),
        Select(green, P(0, 1), Mean2(P(-1, 1), P(1, 1))));
    Add(s, g[4], t, Select(green, P(1, -1), Mean2(c, P(2, -2))),
        Select(green, Mean2(P(1, -2), P(1, 0)), Mean4(P(0, -1), P(1, -2), P(1, 0), P(2, -1))),
        Select(green, Mean2(P(0, -1), P(2, -1)), P(1, -1)));
    Add(s, g[5], t, Select(green, P(1, 1), Mean2(c, P(2, 2))),
        Select(green, Mean2(P(1, 0), P(1, 2)), Mean4(P(1, 0), P(2, 1), P(0, 1), P(1, 2))),
        Select(green, Mean2(P(0, 1), P(2, 1)), P(1, 1)));
    Add(s, g[6], t, Select(green, P(-1, -1), Mean2(P(-2, -2), c)),
        Select(green, Mean2(P(-1, -2), P(-1, 0)), Mean4(P(-1, 0), P(-2, -1), P(0, -1), P(-1, -2))),
        Select(green, Mean2(P(-2, -1), P(0, -1)), P(-1, -1)));
    Add(s, g[7], t, Select(green, P(-1, 1), Mean2(P(-2, 2), c)),
        Select(green, Mean2(P(-1, 0), P(-1, 2)), Mean4(P(-1, 0), P(-2, 1), P(0, 1), P(-1, 2))),
        Select(green, Mean2(P(-2, 1), P(0, 1)), P(-1, 1)));
    const auto value = [&](__m128i sum) {
      const __m128i v = _mm_add_epi16(c, Divide(_mm_sub_epi16(sum, s.own), s.n));
      return _mm_min_epi16(_mm_max_epi16(v, zero), max);
    };
    const __m128i a = value(s.a), b = value(s.b);
    const __m128i g1 = Select(green, c, a);
    const __m128i own = Select(green, a, c);
    const __m128i c0 = r.rowColour == 0 ? own : b;
    const __m128i c2 = r.rowColour == 0 ? b : own;
    sse2::StorePixels(r.out + size_t(x) * r.spp, c0, g1, c2, r.spp);
  }
  return x - begin;
}

}  // namespace kernels
