// The VNG interior written once over a vector of lanes: V names the lane
// operations of one instruction set and sample width (16-bit lanes for 8-bit
// samples, 32-bit lanes for 16-bit ones); the bodies instantiate it in their
// own files, with types of their own.
// Every lane computes the gradients and contributions of both site kinds
// where they differ and keeps its own kind's; the directions at most the
// threshold add their contributions, and the mean difference is divided in
// single precision, exact for these magnitudes (below 2^20, by at most 8).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/DemosaicVngRows.h"

namespace kernels {

template <class V>
struct VngOps {
  using Vec = typename V::Vec;

  static Vec AbsDiff(Vec a, Vec b) { return V::AbsDiff(a, b); }
  static Vec Half(Vec v) { return V::Half(v); }
  static Vec Mean2(Vec a, Vec b) { return V::Half(V::Add(a, b)); }
  static Vec Mean4(Vec a, Vec b, Vec c, Vec d) {
    return V::Quarter(V::Add(V::Add(a, b), V::Add(c, d)));
  }

  struct Sums {
    Vec own, a, b, n;
  };

  // Adds one direction's contributions where its gradient is at most t.
  static void Add(Sums& s, Vec gradient, Vec t, Vec own, Vec a, Vec b) {
    const Vec off = V::Gt(gradient, t);
    s.own = V::Add(s.own, V::AndNot(off, own));
    s.a = V::Add(s.a, V::AndNot(off, a));
    s.b = V::Add(s.b, V::AndNot(off, b));
    s.n = V::Sub(s.n, V::AndNot(off, V::Set1(-1)));
  }
};

template <class V, class T>
int32_t VngRowBody(const VngRowOf<T>& r, int32_t begin, int32_t end) {
  using Vec = typename V::Vec;
  using Ops = VngOps<V>;
  const Vec green = V::GreenMask(r.greenEven);
  const Vec zero = V::Zero();
  const Vec max = V::Set1(r.max);
  int32_t x = begin;
  // A 3-sample store writes into the kSpill pixels after the step, which
  // the next step or the scalar finish writes again: they must be interior.
  for (; x + V::kPixels + V::kSpill <= end; x += V::kPixels) {
    const auto P = [&](int dx, int dy) { return V::Load(r.rows[dy + 2] + x + dx); };
    const Vec c = P(0, 0);
    // N, E, W and S are the same at both kinds of site.
    const Vec vertical = Ops::AbsDiff(P(0, -1), P(0, 1));
    const Vec horizontal = Ops::AbsDiff(P(1, 0), P(-1, 0));
    const Vec g[8] = {
        V::Add(V::Add(vertical, Ops::AbsDiff(P(0, -2), c)),
               V::Add(V::Add(Ops::Half(Ops::AbsDiff(P(-1, -1), P(-1, 1))),
                             Ops::Half(Ops::AbsDiff(P(1, -1), P(1, 1)))),
                      V::Add(Ops::Half(Ops::AbsDiff(P(-1, -2), P(-1, 0))),
                             Ops::Half(Ops::AbsDiff(P(1, -2), P(1, 0)))))),
        V::Add(V::Add(horizontal, Ops::AbsDiff(P(2, 0), c)),
               V::Add(V::Add(Ops::Half(Ops::AbsDiff(P(1, -1), P(-1, -1))),
                             Ops::Half(Ops::AbsDiff(P(1, 1), P(-1, 1)))),
                      V::Add(Ops::Half(Ops::AbsDiff(P(2, -1), P(0, -1))),
                             Ops::Half(Ops::AbsDiff(P(2, 1), P(0, 1)))))),
        V::Add(V::Add(horizontal, Ops::AbsDiff(P(-2, 0), c)),
               V::Add(V::Add(Ops::Half(Ops::AbsDiff(P(-1, 1), P(1, 1))),
                             Ops::Half(Ops::AbsDiff(P(-1, -1), P(1, -1)))),
                      V::Add(Ops::Half(Ops::AbsDiff(P(-2, 1), P(0, 1))),
                             Ops::Half(Ops::AbsDiff(P(-2, -1), P(0, -1)))))),
        V::Add(V::Add(vertical, Ops::AbsDiff(P(0, 2), c)),
               V::Add(V::Add(Ops::Half(Ops::AbsDiff(P(1, 1), P(1, -1))),
                             Ops::Half(Ops::AbsDiff(P(-1, 1), P(-1, -1)))),
                      V::Add(Ops::Half(Ops::AbsDiff(P(1, 2), P(1, 0))),
                             Ops::Half(Ops::AbsDiff(P(-1, 2), P(-1, 0)))))),
        // Diagonals: colour sites two full and four halved terms, green
        // sites four full terms.
        V::Select(green,
                  V::Add(V::Add(Ops::AbsDiff(P(1, -1), P(-1, 1)), Ops::AbsDiff(P(2, -2), c)),
                         V::Add(Ops::AbsDiff(P(1, -2), P(-1, 0)), Ops::AbsDiff(P(2, -1), P(0, 1)))),
                  V::Add(V::Add(Ops::AbsDiff(P(1, -1), P(-1, 1)), Ops::AbsDiff(P(2, -2), c)),
                         V::Add(V::Add(Ops::Half(Ops::AbsDiff(P(0, -1), P(-1, 0))),
                                       Ops::Half(Ops::AbsDiff(P(1, 0), P(0, 1)))),
                                V::Add(Ops::Half(Ops::AbsDiff(P(1, -2), P(0, -1))),
                                       Ops::Half(Ops::AbsDiff(P(2, -1), P(1, 0))))))),
        V::Select(green,
                  V::Add(V::Add(Ops::AbsDiff(P(1, 1), P(-1, -1)), Ops::AbsDiff(P(2, 2), c)),
                         V::Add(Ops::AbsDiff(P(1, 2), P(-1, 0)), Ops::AbsDiff(P(2, 1), P(0, -1)))),
                  V::Add(V::Add(Ops::AbsDiff(P(1, 1), P(-1, -1)), Ops::AbsDiff(P(2, 2), c)),
                         V::Add(V::Add(Ops::Half(Ops::AbsDiff(P(1, 0), P(0, -1))),
                                       Ops::Half(Ops::AbsDiff(P(0, 1), P(-1, 0)))),
                                V::Add(Ops::Half(Ops::AbsDiff(P(2, 1), P(1, 0))),
                                       Ops::Half(Ops::AbsDiff(P(1, 2), P(0, 1))))))),
        V::Select(
            green,
            V::Add(V::Add(Ops::AbsDiff(P(-1, -1), P(1, 1)), Ops::AbsDiff(P(-2, -2), c)),
                   V::Add(Ops::AbsDiff(P(-1, -2), P(1, 0)), Ops::AbsDiff(P(-2, -1), P(0, 1)))),
            V::Add(V::Add(Ops::AbsDiff(P(-1, -1), P(1, 1)), Ops::AbsDiff(P(-2, -2), c)),
                   V::Add(V::Add(Ops::Half(Ops::AbsDiff(P(-1, 0), P(0, 1))),
                                 Ops::Half(Ops::AbsDiff(P(0, -1), P(1, 0)))),
                          V::Add(Ops::Half(Ops::AbsDiff(P(-2, -1), P(-1, 0))),
                                 Ops::Half(Ops::AbsDiff(P(-1, -2), P(0, -1))))))),
        V::Select(green,
                  V::Add(V::Add(Ops::AbsDiff(P(-1, 1), P(1, -1)), Ops::AbsDiff(P(-2, 2), c)),
                         V::Add(Ops::AbsDiff(P(-1, 2), P(1, 0)), Ops::AbsDiff(P(-2, 1), P(0, -1)))),
                  V::Add(V::Add(Ops::AbsDiff(P(-1, 1), P(1, -1)), Ops::AbsDiff(P(-2, 2), c)),
                         V::Add(V::Add(Ops::Half(Ops::AbsDiff(P(-1, 0), P(0, -1))),
                                       Ops::Half(Ops::AbsDiff(P(0, 1), P(1, 0)))),
                                V::Add(Ops::Half(Ops::AbsDiff(P(-2, 1), P(-1, 0))),
                                       Ops::Half(Ops::AbsDiff(P(-1, 2), P(0, 1))))))),
    };
    Vec lo = g[0], hi = g[0];
    for (int i = 1; i < 8; ++i) lo = V::Min(lo, g[i]), hi = V::Max(hi, g[i]);
    const Vec t = V::Add(lo, V::Half(hi));
    // Own colour, then (colour site) green and the opposite colour, or
    // (green site) the row's colour and the column's.
    typename Ops::Sums s{zero, zero, zero, zero};
    Ops::Add(s, g[0], t, Ops::Mean2(P(0, -2), c),
             V::Select(green, Ops::Mean4(P(-1, -2), P(1, -2), P(-1, 0), P(1, 0)), P(0, -1)),
             V::Select(green, P(0, -1), Ops::Mean2(P(-1, -1), P(1, -1))));
    Ops::Add(s, g[1], t, Ops::Mean2(c, P(2, 0)), P(1, 0),
             V::Select(green, Ops::Mean4(P(0, -1), P(2, -1), P(0, 1), P(2, 1)),
                       Ops::Mean2(P(1, -1), P(1, 1))));
    Ops::Add(s, g[2], t, Ops::Mean2(P(-2, 0), c), P(-1, 0),
             V::Select(green, Ops::Mean4(P(-2, -1), P(0, -1), P(-2, 1), P(0, 1)),
                       Ops::Mean2(P(-1, -1), P(-1, 1))));
    Ops::Add(s, g[3], t, Ops::Mean2(c, P(0, 2)),
             V::Select(green, Ops::Mean4(P(-1, 0), P(1, 0), P(-1, 2), P(1, 2)), P(0, 1)),
             V::Select(green, P(0, 1), Ops::Mean2(P(-1, 1), P(1, 1))));
    Ops::Add(s, g[4], t, V::Select(green, P(1, -1), Ops::Mean2(c, P(2, -2))),
             V::Select(green, Ops::Mean2(P(1, -2), P(1, 0)),
                       Ops::Mean4(P(0, -1), P(1, -2), P(1, 0), P(2, -1))),
             V::Select(green, Ops::Mean2(P(0, -1), P(2, -1)), P(1, -1)));
    Ops::Add(s, g[5], t, V::Select(green, P(1, 1), Ops::Mean2(c, P(2, 2))),
             V::Select(green, Ops::Mean2(P(1, 0), P(1, 2)),
                       Ops::Mean4(P(1, 0), P(2, 1), P(0, 1), P(1, 2))),
             V::Select(green, Ops::Mean2(P(0, 1), P(2, 1)), P(1, 1)));
    Ops::Add(s, g[6], t, V::Select(green, P(-1, -1), Ops::Mean2(P(-2, -2), c)),
             V::Select(green, Ops::Mean2(P(-1, -2), P(-1, 0)),
                       Ops::Mean4(P(-1, 0), P(-2, -1), P(0, -1), P(-1, -2))),
             V::Select(green, Ops::Mean2(P(-2, -1), P(0, -1)), P(-1, -1)));
    Ops::Add(s, g[7], t, V::Select(green, P(-1, 1), Ops::Mean2(P(-2, 2), c)),
             V::Select(green, Ops::Mean2(P(-1, 0), P(-1, 2)),
                       Ops::Mean4(P(-1, 0), P(-2, 1), P(0, 1), P(-1, 2))),
             V::Select(green, Ops::Mean2(P(-2, 1), P(0, 1)), P(-1, 1)));
    const auto value = [&](Vec sum) {
      const Vec v = V::Add(c, V::Divide(V::Sub(sum, s.own), s.n));
      return V::Min(V::Max(v, zero), max);
    };
    const Vec a = value(s.a), b = value(s.b);
    const Vec g1 = V::Select(green, c, a);
    const Vec own = V::Select(green, a, c);
    const Vec c0 = r.rowColour == 0 ? own : b;
    const Vec c2 = r.rowColour == 0 ? b : own;
    V::StorePixels(r.out + size_t(x) * r.spp, c0, g1, c2, r.spp);
  }
  return x - begin;
}

}  // namespace kernels
