// The anti-flicker grid of exposure times and the relative rectangle form
// kept in the parameter block.
#include "pipeline/Pipeline.h"

namespace {

// One corner in 1e-7 of the size s; 0 when s is 0 or it does not fit.
int32_t RelativeCorner(int32_t p, int32_t s) {
  if (s <= 0) return 0;
  const uint64_t q = (static_cast<uint64_t>(static_cast<uint32_t>(p)) * 10000000u +
                      static_cast<uint64_t>(s) / 2) /
                     static_cast<uint64_t>(s);
  return q > 0xFFFFFFFFu ? 0 : static_cast<int32_t>(static_cast<uint32_t>(q));
}

}  // namespace

uint32_t PL_RoundExpoTime(const PlContextBase* ctx, uint32_t t) {
  if (!ctx) return t;
  switch (ctx->params.hz50) {
    case 1: {  // 50 Hz: 10 ms periods
      uint32_t n = t / 10000 + (t % 10000 >= 5000 ? 1 : 0);
      if (n == 0) return 10000;
      if (static_cast<uint64_t>(n) * 10000 > ctx->timeMax) --n;
      return n * 10000;
    }
    case 0: {  // 60 Hz: 25/3 ms periods
      const uint64_t t3 = 3ull * t;
      uint32_t n = static_cast<uint32_t>(t3 / 25000 + (t3 % 25000 >= 12500 ? 1 : 0));
      if (n == 0) return 8333;
      if (static_cast<uint64_t>(n) * 25000 / 3 > ctx->timeMax) --n;
      return static_cast<uint32_t>(static_cast<uint64_t>(n) * 25000 / 3);
    }
    default: return t;
  }
}

PlRect PL_GetRelativeRect(const PlContextBase* ctx, const PlRect& px) {
  if (!ctx) return {};
  return {RelativeCorner(px.left, ctx->width), RelativeCorner(px.top, ctx->height),
          RelativeCorner(px.right, ctx->width), RelativeCorner(px.bottom, ctx->height)};
}
