// The bilinear interior of 8-bit rows written once over a vector of bytes;
// V names one instruction set's operations, and the bodies instantiate it in
// their own files with types of their own. A vector of source bytes is seen
// as 16-bit lanes of one cell each, an even column in the low byte and the
// odd one after it in the high byte: each column kind's samples come from
// its own rule, with no choice per lane, and are joined back into bytes in
// column order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/DemosaicBilinearRows.h"

namespace kernels {

// The V::kColumns pixels from column x (even). It reads the source rows
// from x - 1 to x + kColumns.
template <class V, bool kGreenEven>
inline void BilinearByteStep(const BilinearRow<uint8_t>& r, int32_t x) {
  using Vec = typename V::Vec;
  const auto at = [x](const uint8_t* row, int dx) { return V::Load(row + x + dx); };
  const Vec m = at(r.mid, 0), u = at(r.up, 0), d = at(r.down, 0);
  Vec own, green, other;  // the row's colour, green and the other colour
  if constexpr (kGreenEven) {
    const Vec ns = V::Add(V::Even(u), V::Even(d));  // above and below a green site
    own = V::Join(V::Half(V::Add(V::Even(at(r.mid, -1)), V::Odd(m))), V::Odd(m));
    green = V::Join(V::Half(V::Add(V::Even(m), V::Even(at(r.up, -1)))),
                    V::Quarter(V::Add(V::Add(V::Odd(u), V::Odd(d)),
                                      V::Add(V::Even(m), V::Odd(at(r.mid, 1))))));
    other = V::Join(V::Half(ns), V::Quarter(V::Add(ns, V::Add(V::Odd(at(r.up, 1)),
                                                              V::Odd(at(r.down, 1))))));
  } else {
    const Vec ns = V::Add(V::Odd(u), V::Odd(d));  // above and below a green site
    own = V::Join(V::Even(m), V::Half(V::Add(V::Even(m), V::Odd(at(r.mid, 1)))));
    green = V::Join(V::Quarter(V::Add(V::Add(V::Even(u), V::Even(d)),
                                      V::Add(V::Even(at(r.mid, -1)), V::Odd(m)))),
                    V::Half(V::Add(V::Odd(m), V::Even(u))));
    other = V::Join(V::Quarter(V::Add(ns, V::Add(V::Even(at(r.up, -1)), V::Even(at(r.down, -1))))),
                    V::Half(ns));
  }
  uint8_t* out = r.out + size_t(x) * r.spp;
  if (r.rowColour == 0)
    V::StoreBytePlanes(out, own, green, other, r.spp);
  else
    V::StoreBytePlanes(out, other, green, own, r.spp);
}

// Steps from begin (even) to end; a last step that would pass end starts
// earlier, so that it ends there, and writes again what the step before
// wrote, with the same values. Every read stays within the row when end is
// at most width - 1.
template <class V, bool kGreenEven>
int32_t BilinearByteColumns(const BilinearRow<uint8_t>& r, int32_t begin, int32_t end) {
  constexpr int32_t n = V::kColumns;
  if (end - begin < n) return 0;
  const int32_t last = begin + ((end - begin - n) & ~1);
  for (int32_t x = begin; x < last; x += n) BilinearByteStep<V, kGreenEven>(r, x);
  BilinearByteStep<V, kGreenEven>(r, last);
  return last + n - begin;
}

template <class V>
int32_t BilinearByteRowBody(const BilinearRow<uint8_t>& r, int32_t begin, int32_t end) {
  return r.greenEven ? BilinearByteColumns<V, true>(r, begin, end)
                     : BilinearByteColumns<V, false>(r, begin, end);
}

}  // namespace kernels
