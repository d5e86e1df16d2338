/*
 * Turns a context's pixel rectangle into the area a one-push balance measures, and packs
 * ready-made sums for that area. BalanceRect has to succeed first, because it fills the area the
 * other two functions take. BinBalanceArea then rescales it in place for software-binned frames,
 * while StatisticsSums counts over whatever size it is given.
 */
#include "pipeline/BalanceArea.h"

#include <algorithm>

#include "core/TraceLog.h"
#include "pipeline/FrameGeometry.h"

bool BalanceRect(const PlContextBase& ctx, const int32_t* rectPx, const PlRect* roi,
                 const char* logName, BalanceArea& out) {
  int32_t l = rectPx[0], t = rectPx[1], r = rectPx[2], b = rectPx[3];
  int32_t w = ctx.width, h = ctx.height;
  if (roi) {
    if (l < roi->left || r > roi->right || t < roi->top || b > roi->bottom) {
      if (LogInfoOn())
        LogMessage("%s: bad rc, ae = [%d, %d, %d, %d], roi = [%d, %d, %d, %d]", logName, l, t, r, b,
                   roi->left, roi->top, roi->right, roi->bottom);
      return false;
    }
    // From here on coordinates are relative to the ROI: with roi.left 100, columns 150..250 become
    // 50..150.
    l -= roi->left;
    r -= roi->left;
    t -= roi->top;
    b -= roi->top;
    w = roi->right - roi->left;
    h = roi->bottom - roi->top;
  }
  out = {w, h, std::max(l, 0), std::max(t, 0), std::min(r, w), std::min(b, h)};
  return out.right > out.left && out.bottom > out.top;
}

void BinBalanceArea(BalanceArea& a, uint8_t b) {
  if (b <= 1) return;
  for (int32_t* v : {&a.w, &a.h, &a.left, &a.top, &a.right, &a.bottom}) *v = BinnedSize(*v, b);
}

ColourSums StatisticsSums(const uint8_t* block, const BalanceArea& a) {
  uint64_t sums[3];
  // Copied bytewise, so the block needs no 8-byte alignment.
  std::memcpy(sums, block, sizeof sums);
  ColourSums s{};
  for (int c = 0; c < 3; ++c) {
    s.sum[c] = double(sums[c]);
    s.count[c] = a.Pixels();
  }
  return s;
}
