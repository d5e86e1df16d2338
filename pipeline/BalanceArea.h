// The measuring rectangle of the one-push balances: the context's pixel
// rectangle inside the frame's ROI, clipped to the frame, and for frames
// binned in software scaled by the binning factor.
#pragma once

#include <cstdint>
#include <cstring>

#include "pipeline/BayerSite.h"
#include "pipeline/PlContext.h"

struct BalanceArea {
  int32_t w;  // frame size the rectangle lies in
  int32_t h;
  int32_t left;  // image coordinates, top-down, right and bottom exclusive
  int32_t top;
  int32_t right;
  int32_t bottom;

  uint32_t Pixels() const { return uint32_t(right - left) * uint32_t(bottom - top); }
};

// False when nothing is measured: a rectangle outside the ROI (logged as
// "<logName>: bad rc, ...") or one that clips to nothing.
bool BalanceRect(const PlContextBase& ctx, const int32_t* rectPx, const PlRect* roi,
                 const char* logName, BalanceArea& out);

// The frame and the rectangle in the size of a frame binned by b.
void BinBalanceArea(BalanceArea& a, uint8_t b);

// Per-colour sums and counts: 0 red, 1 green, 2 blue.
struct ColourSums {
  double sum[3];
  uint32_t count[3];
};

// The samples of the rectangle of a raw Bayer frame of a.w x a.h samples,
// rows stored bottom-up; the colour of a site is the context's bayerChannel
// entry, whose red is 2 in B,G,R order and 0 in R,G,B order.
template <class Sample>
ColourSums SumBayerSites(const PlContextBase& ctx, const Sample* frame, const BalanceArea& a) {
  ColourSums s{};
  if (!IsBayerPattern(ctx.bayerIndex)) return s;
  const uint8_t* channel = ctx.bayerChannel + 4 * ctx.bayerIndex;
  for (int32_t y = a.top; y < a.bottom; ++y) {
    const int32_t r = a.h - 1 - y;
    const Sample* row = frame + size_t(r) * size_t(a.w);
    for (int32_t x = a.left; x < a.right; ++x) {
      const uint8_t v = channel[2 * (x & 1) + (r & 1)];
      const int c = ctx.colorBgr ? 2 - v : v;
      s.sum[c] += row[x];
      ++s.count[c];
    }
  }
  return s;
}

// The camera's three u64 sums of the rectangle at an address of its
// statistics block, each counted over the rectangle's whole area.
ColourSums StatisticsSums(const uint8_t* block, const BalanceArea& a);
