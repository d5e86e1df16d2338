// Defaults, whole-block writes and the small setters of the parameter block.
#include <algorithm>
#include <cmath>

#include "core/TraceLog.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PlSettingsStore.h"

namespace {

// In units of 1e-7 of the frame size, the rectangle runs from 0.4 to 0.6 on both axes: the middle
// fifth of the width and height.
constexpr int32_t kRectDefault[4] = {4000000, 4000000, 6000000, 6000000};
constexpr double kVignetMidpointDefault = 0.125;

// The two low bits of cgDefault each choose their own flag, so 0 sets neither. With hasCg set,
// cgDefault 2 and no low noise the result is 0x1000 | 0x100 | 0x200 = 0x1300.
uint32_t DefaultOptionFlags(const PlContextBase& ctx) {
  uint32_t flags = PL_OPT_DEFECT | PL_OPT_TONE_ACES;
  if (ctx.hasCg) {
    if (ctx.cgDefault & 1) flags |= PL_OPT_CG_1;
    if (ctx.cgDefault & 2) flags |= PL_OPT_CG_2;
  }
  if (ctx.hasLowNoise && ctx.lowNoiseDefault) flags |= PL_OPT_LOW_NOISE;
  return flags;
}

// A value that is not a number takes the default instead of passing the clamp.
double ClampReal(double v, double lo, double hi, double def) {
  return std::isnan(v) ? def : std::clamp(v, lo, hi);
}

// A rectangle of zero width or height counts as empty, and so does one with swapped edges.
bool RectEmpty(const int32_t* r) { return r[0] >= r[2] || r[1] >= r[3]; }

// Works on the caller's private copy, so values outside their range never reach ctx.params through
// SetParams. A camera without colour gets fixed neutral colour values whatever the block held.
void ClampBlock(const PlContextBase& ctx, PlParams& p) {
  p.aeTarget = std::clamp<uint8_t>(p.aeTarget, 16, 220);
  if (ctx.colour) {
    p.hue = std::clamp(p.hue, -180, 180);
    p.saturation = std::clamp(p.saturation, 0, 255);
    p.brightness = std::clamp(p.brightness, -64, 64);
    // Only temperature and tint have these ranges. In RGB-gain mode the same fields hold gains,
    // and the packed default 0x00800080 (8388736) would be cut to 15000.
    if (StoreTempTintMode(ctx.settings)) {
      p.wbTemp = std::clamp(p.wbTemp, 2000, 15000);
      p.wbTint = std::clamp(p.wbTint, 200, 2500);
    }
  } else {
    p.hue = 0;
    p.saturation = 128;
    p.brightness = 0;
    p.monochrome = 1;
    p.wbTemp = 6503;
    p.wbTint = 1000;
  }
  p.contrast = std::clamp(p.contrast, -100, 100);
  p.gamma = std::clamp(p.gamma, 20, 180);
  p.vignetAmount = ClampReal(p.vignetAmount, -100.0, 100.0, 0.0);
  p.vignetMidpoint = ClampReal(p.vignetMidpoint, 0.0, 0.25, kVignetMidpointDefault);
  if (RectEmpty(p.abbRect)) std::copy_n(kRectDefault, 4, p.abbRect);
}

template <class Ctx>
bool SetParams(Ctx* ctx, const PlParams* params) {
  if (!ctx || !params) return false;
  {
    // The new block and the auto exposure state that depends on it change under one lock, so
    // another holder of aeMutex sees both old or both new. Clamping a local copy first keeps
    // half-checked values out of the context.
    std::lock_guard lock(*ctx->aeMutex);
    PlParams p = *params;
    ClampBlock(*ctx, p);
    ctx->params = p;
    ctx->aeMismatchCount = 0;
    ctx->aeStatus = 0;
    ctx->appliedExpoTime = p.expoTime;
    ctx->appliedGain = p.expoGain;
  }
  // Runs after the inner scope has released aeMutex; keep it outside that scope.
  PL_ApplyParams(ctx, true);
  return true;
}

}  // namespace

// The block is zeroed first, so a field not set below, such as hue or contrast, defaults to 0. A
// null context gives the all-zero block.
void PL_DefaultParams(const PlContextBase* ctx, PlParams& out) {
  out = PlParams{};
  if (!ctx) return;
  out.aeTarget = 120;
  out.aeEnable = StoreAeAtStart(ctx->settings) ? 1 : 0;
  out.expoTime = ctx->timeDefault;
  out.expoGain = ctx->gainDefault;
  if (StoreTempTintMode(ctx->settings)) {
    out.wbTemp = 6503;
    out.wbTint = 1000;
  } else {
    // Red and green gains of 128 sit in the two 16-bit halves, and the blue gain below is 128 too,
    // so the three channels start out equal.
    out.wbTemp = 0x00800080;
    out.wbTint = 128;
  }
  out.saturation = 128;
  out.gamma = 100;
  out.monochrome = ctx->colour ? 0 : 1;
  out.aePolicy = ctx->aePolicyDefault;
  out.aeThreshold = 5;
  for (int32_t* rect : {out.aeRect, out.awbRect, out.abbRect}) std::copy_n(kRectDefault, 4, rect);
  out.hz50 = 2;
  out.vignetMidpoint = kVignetMidpointDefault;
  out.optionFlags = DefaultOptionFlags(*ctx);
  std::fill_n(out.levelHigh, 4, uint8_t{255});
  out.aePercent = ctx->aePercentMode ? 10 : 0;
}

bool PL_SetParams(PlContext* ctx, const PlParams* params) { return SetParams(ctx, params); }
bool PL_SetParams(PlContext16* ctx, const PlParams* params) { return SetParams(ctx, params); }

void PL_SetByteOrder(PlContextBase* ctx, bool bgr) {
  if (LogInfoOn()) LogMessage("%s: ColorBGR = %s", "PL_SetByteOrder", TrueFalse(bgr));
  if (!ctx) return;
  ctx->colorBgr = bgr ? 1 : 0;
  // These are byte positions inside an output pixel; green stays at 1 in both orders. With bgr
  // false, r is 0 and b is 2, so the first group of the table reads 1, 2, 0, 1.
  const uint8_t r = bgr ? 2 : 0;
  const uint8_t b = bgr ? 0 : 2;
  // Per index: (x even, y even), (x even, y odd), (x odd, y even), (x odd, y odd).
  const uint8_t table[16] = {1, b, r, 1, r, 1, 1, b, b, 1, 1, r, 1, r, b, 1};
  std::copy_n(table, 16, ctx->bayerChannel);
}

// A zero argument leaves that limit alone. The store receives the value as passed, while the live
// limit is capped by the camera's range: with a range of 100 to 5000, 9000 is stored but 5000
// applies, and 50 is stored but leaves the live limit as it was.
void PL_SetAeMax(PlContextBase* ctx, uint32_t maxTime, uint16_t maxGain) {
  if (!ctx) return;
  if (maxTime) {
    if (ctx->settings) ctx->settings->PutDword("AeMaxTime", maxTime);
    const uint32_t limit = std::min(maxTime, ctx->timeMax);
    if (limit > ctx->timeMin) ctx->aeTimeMax = limit;
  }
  if (maxGain) {
    if (ctx->settings) ctx->settings->PutU16("AeMaxGain", maxGain);
    const uint16_t limit = std::min(maxGain, ctx->gainMax);
    if (limit > ctx->gainMin) ctx->aeGainMax = limit;
  }
}

// Selector 0 sets both methods, 1 video, 2 still. PL_S_FALSE comes back only for selector 0 when
// both already hold the method; the single selectors return PL_S_OK even if nothing changed.
PlResult PL_SetDemosaic(PlContextBase* ctx, uint8_t method, int32_t which) {
  if (!ctx) return PL_E_UNEXPECTED;
  if (method > DemosaicMethodMax || which < 0 || which > 2) return PL_E_INVALIDARG;
  PlParams& p = ctx->params;
  if (which == 0) {
    if (p.videoDemosaic == method && p.stillDemosaic == method) return PL_S_FALSE;
    p.videoDemosaic = p.stillDemosaic = method;
  } else if (which == 1) {
    p.videoDemosaic = method;
  } else {
    p.stillDemosaic = method;
  }
  return PL_S_OK;
}

PlResult PL_GetDemosaic(const PlContextBase* ctx, uint8_t* out, int32_t which) {
  if (!ctx || !out) return PL_E_UNEXPECTED;
  const PlParams& p = ctx->params;
  switch (which) {
    case 0:
      // One answer for both exists only while they agree; otherwise the call fails and leaves the
      // output unwritten.
      if (p.videoDemosaic != p.stillDemosaic) return PL_E_INVALIDARG;
      *out = p.videoDemosaic;
      return PL_S_OK;
    case 1:
      *out = p.videoDemosaic;
      return PL_S_OK;
    case 2:
      *out = p.stillDemosaic;
      return PL_S_OK;
    default:
      return PL_E_INVALIDARG;
  }
}

void PL_SetHistogramCallback(PlContextBase* ctx, PlHistogramHook hook, void* hookContext,
                             uint32_t mode) {
  if (!ctx) return;
  ctx->onHistogram = hook;
  ctx->onHistogramContext = hookContext;
  ctx->histogramMode = mode;
}
