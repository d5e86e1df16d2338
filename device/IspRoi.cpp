#include <algorithm>

#include "device/IspCameraModel.h"

namespace {

LONG Down(LONG v, LONG grid) { return v >= 0 ? v / grid * grid : -((-v + grid - 1) / grid) * grid; }
LONG Up(LONG v, LONG grid) { return -Down(-v, grid); }

// Grows [low, high) to at least size: to the high side when there is more
// room there; then shifted back inside [0, limit).
void Widen(LONG& low, LONG& high, LONG size, LONG limit) {
  if (high - low < size) {
    if (low < limit - high)
      high = low + size;
    else
      low = high - size;
  }
  if (low < 0) {
    high -= low;
    low = 0;
  }
  if (high > limit) {
    low = std::max<LONG>(0, low - (high - limit));
    high = limit;
  }
}

}  // namespace

void AlignIspRoi(RECT* out, const RECT& in, LONG rowGrid, const IspRoiLimits& limits,
                 bool fullSize) {
  if (!out) return;
  RECT r = {Down(in.left, 8), Down(in.top, rowGrid), Up(in.right, 8), Up(in.bottom, rowGrid)};
  const LONG w = static_cast<LONG>(limits.width);
  const LONG h = static_cast<LONG>(limits.height);
  if (fullSize && !r.left && !r.top && !r.right && !r.bottom) r = {0, 0, w, h};
  Widen(r.left, r.right, fullSize ? limits.minWidth : 0, w);
  Widen(r.top, r.bottom, fullSize ? limits.minHeight : 0, h);
  *out = r;
}
