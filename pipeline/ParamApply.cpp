// Turning the parameter block into the working state of a context: pixel
// rectangles, white-balance gains and every table built from params.
#include <algorithm>

#include "pipeline/ColourTemperature.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PlSettingsStore.h"
#include "pipeline/Stages.h"

namespace {

// (r x s + 5000000) / 10000000 in 64 bits, clamped to 0..s - 1.
int32_t PixelCorner(int32_t r, int32_t s) {
  // This also keeps the clamp below valid, as its upper bound s - 1 must not fall under 0.
  if (s <= 0) return 0;
  // Adding half the divisor rounds to nearest: 4000000 of 1920 gives 768, while 10000000 gives
  // 1920 and is clamped to 1919.
  const int64_t sum = int64_t(r) * int64_t(s) + 5000000;
  int64_t q = 0;
  if (sum >= 0) {
    const uint64_t u = uint64_t(sum) / 10000000u;
    q = u > 0xFFFFFFFFu ? 0 : int64_t(int32_t(uint32_t(u)));
  }
  return static_cast<int32_t>(std::clamp<int64_t>(q, 0, s - 1));
}

// In temperature and tint mode the gains are computed and left as they come. Otherwise they are
// unpacked from the parameters or kept from the context, then limited to 1..255. A packed wbTemp
// of 0x00800090 gives 144 and 128 for the first two gains; wbTint holds the third.
void WhiteBalanceGains(PlContextBase& ctx, bool takeGainsFromParams) {
  const PlParams& p = ctx.params;
  if (StoreTempTintMode(ctx.settings)) {
    TempTintToGain(p.wbTemp, p.wbTint, ctx.wbGain);
    return;
  }
  if (takeGainsFromParams) {
    const uint32_t packed = static_cast<uint32_t>(p.wbTemp);
    ctx.wbGain[0] = static_cast<int32_t>(packed & 0xFFFF);
    ctx.wbGain[1] = static_cast<int32_t>(packed >> 16);
    ctx.wbGain[2] = p.wbTint;
  }
  for (int32_t& g : ctx.wbGain) g = std::clamp(g, 1, 255);
}

// Rectangles and gains are settled before the tables are rebuilt, so a rebuild that reads them
// sees the new values.
template <class Ctx>
void ApplyParams(Ctx* ctx, bool takeGainsFromParams) {
  if (!ctx) return;
  const PlParams& p = ctx->params;
  RelativeRectToPixels(ctx, ctx->aeRectPx, p.aeRect);
  RelativeRectToPixels(ctx, ctx->awbRectPx, p.awbRect);
  RelativeRectToPixels(ctx, ctx->abbRectPx, p.abbRect);
  WhiteBalanceGains(*ctx, takeGainsFromParams);
  PL_UpdateLevelLut(ctx);
  PL_UpdateWhiteBalanceLut(ctx);
  PL_UpdateColorMatrix(ctx);
  PL_UpdateToneLut(ctx);
  if (p.vignetEnable && HasVignetTables(*ctx)) PL_ReplaceVignetTables(ctx);
}

}  // namespace

void RelativeRectToPixels(const PlContextBase* ctx, int32_t* px, const int32_t* rel) {
  if (!ctx || !px || !rel) return;
  px[0] = PixelCorner(rel[0], ctx->width);
  px[1] = PixelCorner(rel[1], ctx->height);
  px[2] = PixelCorner(rel[2], ctx->width);
  px[3] = PixelCorner(rel[3], ctx->height);
  // Corners given in reverse are exchanged, leaving left <= right and top <= bottom.
  if (px[2] < px[0]) std::swap(px[0], px[2]);
  if (px[3] < px[1]) std::swap(px[1], px[3]);
}

void PL_ApplyParams(PlContext* ctx, bool takeGainsFromParams) {
  ApplyParams(ctx, takeGainsFromParams);
}

void PL_ApplyParams(PlContext16* ctx, bool takeGainsFromParams) {
  ApplyParams(ctx, takeGainsFromParams);
}
