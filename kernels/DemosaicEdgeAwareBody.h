// The edge-aware interior written once over a vector of lanes: V names the
// lane operations of one instruction set and sample width (16-bit lanes for
// 8-bit samples, 32-bit lanes for 16-bit ones); the bodies instantiate it in
// their own files, with types of their own.
// A lane holds one cell of the row, a green site and its red or blue
// neighbour: a load takes every second sample from where it starts, so
// each site kind is computed only where it is, and the stores interleave
// the two again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/DemosaicEdgeAwareRows.h"

namespace kernels {

template <class V>
struct EdgeAwareOps {
  using Vec = typename V::Vec;

  // v / 4, truncated toward zero.
  static Vec Quarter(Vec v) { return V::Srai2(V::Add(v, V::And(V::Gt(V::Zero(), v), V::Set1(3)))); }
  static Vec Clamp(Vec v, Vec max) { return V::Min(V::Max(v, V::Zero()), max); }

  // InterpolateByGreenSamples lane by lane: where the mean form is kept the
  // quotient's numerator is 0 and its divisor only made odd, so never 0.
  static Vec ByGreen(Vec gA, Vec gC, Vec gB, Vec cA, Vec cB) {
    const Vec between = V::And(V::Gt(gC, V::Min(gA, gB)), V::Gt(V::Max(gA, gB), gC));
    const Vec divisor = V::Or(V::Sub(gB, gA), V::AndNot(between, V::Set1(1)));
    const Vec linear =
        V::Add(cA, V::Quotient(V::And(between, V::Sub(gC, gA)), V::Sub(cB, cA), divisor));
    const Vec mean =
        V::Add(Quarter(V::Sub(V::Add(gC, gC), V::Add(gA, gB))), V::Half(V::Add(cA, cB)));
    return V::Select(between, linear, mean);
  }
};

// Offset of the colour sites from an even or odd first column.
inline int32_t ColourOffset(int32_t x, bool greenEven) { return ((x & 1) == 0) == greenEven; }

// The steps of a row start at begin, kStep apart, and the last one ends at
// most at `limit`, as near it as whole cells allow: it may overlap the one
// before, whose columns it writes again with the same values. Below begin
// when not even one step fits.
inline int32_t LastStep(int32_t begin, int32_t limit, int32_t kStep) {
  return limit - kStep < begin ? begin - 1 : begin + (limit - kStep - begin) / 2 * 2;
}
inline int32_t NextStep(int32_t x, int32_t last, int32_t kStep) {
  return x == last ? x + 1 : x + kStep < last ? x + kStep : last;
}

// The green row: the sample at green sites, at red and blue ones the
// estimate along the cheapest of N, E, W and S (the first of equal costs).
template <class V, class T>
int32_t EdgeAwareGreenBody(const EdgeAwareRowOf<T>& r, int32_t begin, int32_t end) {
  using Vec = typename V::Vec;
  using Ops = EdgeAwareOps<V>;
  constexpr int32_t kStep = 2 * V::kPairs;
  const Vec max = V::Set1(r.max);
  const int32_t pc = ColourOffset(begin, r.greenEven);
  // A load reads kStep samples from up to 3 columns right of the step.
  const int32_t last = LastStep(begin, end - 1, kStep);
  for (int32_t x = begin; x <= last; x = NextStep(x, last, kStep)) {
    const auto S = [&](int dx, int dy) { return V::LoadEven(r.rows[dy + 2] + x + pc + dx); };
    const Vec c = S(0, 0);
    const Vec n1 = S(0, -1), s1 = S(0, 1), w1 = S(-1, 0), e1 = S(1, 0);
    const Vec n2 = S(0, -2), s2 = S(0, 2), w2 = S(-2, 0), e2 = S(2, 0);
    const Vec vertical = V::AbsDiff(n1, s1), horizontal = V::AbsDiff(w1, e1);
    const auto cost = [&](Vec across, Vec far) {
      const Vec d = V::AbsDiff(far, c);
      return V::Add(across, V::Add(d, d));
    };
    // 4 x the estimate: 3 P(a) + P(0) + P(-a) - P(2a).
    const auto sum = [&](Vec near, Vec back, Vec far) {
      return V::Sub(V::Add(V::Add(V::Add(near, near), V::Add(near, c)), back), far);
    };
    Vec least = cost(vertical, n2);
    Vec best = sum(n1, s1, n2);
    const auto consider = [&](Vec costOf, Vec sumOf) {
      const Vec lower = V::Gt(least, costOf);
      best = V::Select(lower, sumOf, best);
      least = V::Min(least, costOf);
    };
    consider(cost(horizontal, e2), sum(e1, w1, e2));
    consider(cost(horizontal, w2), sum(w1, e1, w2));
    consider(cost(vertical, s2), sum(s1, n1, s2));
    const Vec green = Ops::Clamp(Ops::Quarter(best), max);
    // The green sites are the columns left (pc 1) or right (pc 0) of these.
    T* g = r.green + (x - r.origin);
    if (pc)
      V::StoreGreen(g, w1, green);
    else
      V::StoreGreen(g, green, e1);
  }
  return last < begin ? 0 : last + kStep - begin;
}

// The pixels of the row: at green sites the colour of the row and that of
// the column by green; at red and blue ones the opposite colour by green
// along the smoother diagonal (NE-SW on equal costs). The colour sites are
// kPc columns right of the first.
template <class V, class T, int kPc>
int32_t EdgeAwarePixelSteps(const EdgeAwareRowOf<T>& r, int32_t begin, int32_t end) {
  using Vec = typename V::Vec;
  using Ops = EdgeAwareOps<V>;
  constexpr int32_t kStep = 2 * V::kPairs;
  constexpr int pc = kPc, pg = 1 - kPc;
  static_assert(V::kSpill >= 1, "the loads read up to 3 columns right of the step");
  const Vec max = V::Set1(r.max);
  // A 3-sample store writes into the kSpill pixels after the step, which
  // the next step or the scalar finish writes again: they must be interior.
  const int32_t last = LastStep(begin, end - V::kSpill, kStep);
  for (int32_t x = begin; x <= last; x = NextStep(x, last, kStep)) {
    const auto S = [&](int dx, int dy) { return V::LoadEven(r.rows[dy + 2] + x + dx); };
    const auto G = [&](int dx, int dy) {
      return V::LoadEven(r.greens[dy + 1] + (x - r.origin) + dx);
    };
    const Vec gc = S(pg, 0);
    const Vec h =
        Ops::Clamp(Ops::ByGreen(G(pg - 1, 0), gc, G(pg + 1, 0), S(pg - 1, 0), S(pg + 1, 0)), max);
    const Vec v = Ops::Clamp(Ops::ByGreen(G(pg, -1), gc, G(pg, 1), S(pg, -1), S(pg, 1)), max);
    const Vec cc = S(pc, 0), cg = G(pc, 0);
    const Vec neSw =
        V::Add(V::Add(V::Add(V::AbsDiff(cc, S(pc - 2, 2)), V::AbsDiff(S(pc + 2, -2), cc)),
                      V::Add(V::AbsDiff(G(pc + 1, -1), cg), V::AbsDiff(cg, G(pc - 1, 1)))),
               V::AbsDiff(S(pc + 1, -1), S(pc - 1, 1)));
    const Vec nwSe =
        V::Add(V::Add(V::Add(V::AbsDiff(cc, S(pc + 2, 2)), V::AbsDiff(S(pc - 2, -2), cc)),
                      V::Add(V::AbsDiff(G(pc - 1, -1), cg), V::AbsDiff(cg, G(pc + 1, 1)))),
               V::AbsDiff(S(pc - 1, -1), S(pc + 1, 1)));
    const Vec down = V::Gt(neSw, nwSe);  // NW-SE
    const Vec d = Ops::Clamp(Ops::ByGreen(V::Select(down, G(pc - 1, -1), G(pc + 1, -1)), cg,
                                          V::Select(down, G(pc + 1, 1), G(pc - 1, 1)),
                                          V::Select(down, S(pc - 1, -1), S(pc + 1, -1)),
                                          V::Select(down, S(pc + 1, 1), S(pc - 1, 1))),
                             max);
    // Planes of the row's colour, of green and of the other colour, in
    // even and odd columns.
    const Vec ownE = pg ? cc : h, ownO = pg ? h : cc;
    const Vec otherE = pg ? d : v, otherO = pg ? v : d;
    const Vec greenE = pg ? cg : gc, greenO = pg ? gc : cg;
    T* out = r.out + size_t(x) * r.spp;
    if (r.rowColour == 0)
      V::StorePixels(out, ownE, ownO, greenE, greenO, otherE, otherO, r.spp);
    else
      V::StorePixels(out, otherE, otherO, greenE, greenO, ownE, ownO, r.spp);
  }
  return last < begin ? 0 : last + kStep - begin;
}

template <class V, class T>
int32_t EdgeAwarePixelsBody(const EdgeAwareRowOf<T>& r, int32_t begin, int32_t end) {
  return ColourOffset(begin, r.greenEven) ? EdgeAwarePixelSteps<V, T, 1>(r, begin, end)
                                          : EdgeAwarePixelSteps<V, T, 0>(r, begin, end);
}

}  // namespace kernels
