// The one-push white balance: one video frame measured over the
// white-balance rectangle, the gains that make it grey, stored in the
// context and the settings store, and reported to the application.
#include <algorithm>
#include <cmath>

#include "core/TraceLog.h"
#include "pipeline/BalanceArea.h"
#include "pipeline/ColourTemperature.h"
#include "pipeline/OnePushBalance.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PlSettingsStore.h"
#include "pipeline/Stages.h"

namespace {

constexpr const char* kWbGainKeys[3] = {"WBGainR", "WBGainG", "WBGainB"};

// A quotient outside the i32 range counts as negative.
int32_t TruncGain(double q) {
  // Written as a negated test so that NaN fails it too; casting such values would be undefined.
  // FinishWhiteBalance turns the -1 into neutral gains.
  if (!(q > -2147483648.0 && q < 2147483648.0)) return -1;
  return static_cast<int32_t>(q);
}

template <class Ctx>
void ApplyOnePush(Ctx& ctx, int32_t (&gains)[3]) {
  PlParams& p = ctx.params;
  PlSettingsStore* store = ctx.settings;
  if (StoreTempTintMode(store)) {
    p.wbTemp = 6503;
    p.wbTint = 1000;
    // When the conversion returns false, temperature and tint are forced into range and the gains
    // recomputed from them, so the stored pair and the gains in use agree.
    if (!GainToTempTint(gains, p.wbTemp, p.wbTint)) {
      p.wbTemp = std::clamp(p.wbTemp, 2000, 15000);
      p.wbTint = std::clamp(p.wbTint, 200, 2500);
      TempTintToGain(p.wbTemp, p.wbTint, gains);
    }
    // PL_UpdateWhiteBalanceLut reads ctx.wbGain, so the copy comes first.
    std::copy_n(gains, 3, ctx.wbGain);
    PL_UpdateWhiteBalanceLut(&ctx);
    if (store) {
      store->PutI32("WhiteBalanceTemp", p.wbTemp);
      store->PutI32("WhiteBalanceTint", p.wbTint);
    }
    return;
  }
  // Equal positive gains would scale to 128 anyway; the branch keeps three zeros from dividing by
  // zero.
  if (gains[0] == gains[1] && gains[1] == gains[2]) {
    std::fill_n(gains, 3, 128);
  } else {
    // Scales the largest gain to 128, rounding to nearest: 320, 256, 204 become 128, 102, 82 and
    // are stored as 0, -26, -46.
    const int64_t m = std::max({gains[0], gains[1], gains[2]});
    // At least 1: a black channel keeps a gain the settings can hold.
    for (int32_t& g : gains)
      g = int32_t(std::clamp<int64_t>((int64_t(g) * 128 + m / 2) / m, 1, 128));
  }
  std::copy_n(gains, 3, ctx.wbGain);
  PL_UpdateWhiteBalanceLut(&ctx);
  if (store)
    for (int c = 0; c < 3; ++c) store->PutI32(kWbGainKeys[c], gains[c] - 128);
}

template <class Ctx>
void FinishWhiteBalance(Ctx& ctx, const ColourSums& s) {
  // A colour without samples leaves the gains as they are.
  if (!s.count[0] || !s.count[1] || !s.count[2]) return;
  double mr = s.sum[0] / s.count[0];
  const double mg = s.sum[1] / s.count[1];
  const double mb = s.sum[2] / s.count[2];
  constexpr double tiny = 1.1920928955078125e-7;  // 2^-23
  // With green at 100 and equal base gains, the forced red mean gives a quotient of 2.56e14,
  // outside int32, so TruncGain returns -1 and both gains fall back to 256.
  if (mr <= tiny || mb <= tiny) mr = 1e-10;
  const double br = ctx.baseGain[0], bg = ctx.baseGain[1], bb = ctx.baseGain[2];
  // Here 256 is a gain of one relative to green. With equal base gains and means 80, 100 and 125,
  // red gets 100 * 256 / 80 = 320 and blue 204, truncated from 204.8.
  int32_t gains[3] = {TruncGain((bg * mg) / (br * mr / 256)), 256,
                      TruncGain((bg * mg) / (bb * mb / 256))};
  if (gains[0] <= 0 || gains[2] <= 0) gains[0] = gains[2] = 256;
  ApplyOnePush(ctx, gains);
}

void LogSums(const char* name, const ColourSums& s) {
  if (LogInfoOn()) LogMessage("%s: %f, %f, %f", name, s.sum[0], s.sum[1], s.sum[2]);
}

}  // namespace

void CalcWhiteBalanceGains(PlContext& ctx, const ColourSums& s) { FinishWhiteBalance(ctx, s); }
void CalcWhiteBalanceGains(PlContext16& ctx, const ColourSums& s) { FinishWhiteBalance(ctx, s); }
void ApplyOnePushWhiteBalance(PlContext& ctx, int32_t (&gains)[3]) { ApplyOnePush(ctx, gains); }
void ApplyOnePushWhiteBalance(PlContext16& ctx, int32_t (&gains)[3]) { ApplyOnePush(ctx, gains); }

template <class Ctx>
void WhiteBalanceInit(Ctx& ctx, const SampleOf<Ctx>* frame, const PlRect* roi, uint8_t binning) {
  BalanceArea a;
  if (!frame || !BalanceRect(ctx, ctx.awbRectPx, roi, "WhiteBalanceInit", a)) return;
  ColourSums s;
  if (ctx.hasIsp) {
    // The statistics follow the image, so the offset counts samples of the frame's own type before
    // the cast and bytes after it.
    const auto* block = reinterpret_cast<const uint8_t*>(frame + size_t(a.w) * size_t(a.h)) + 24;
    s = StatisticsSums(block, a);
    LogSums("WhiteBalanceInit", s);
  } else {
    // Only the rectangle for summing pixels is adjusted for binning; the camera statistics take it
    // unadjusted.
    BinBalanceArea(a, binning);
    s = SumBayerSites(ctx, frame, a);
  }
  FinishWhiteBalance(ctx, s);
}

template void WhiteBalanceInit(PlContext&, const uint8_t*, const PlRect*, uint8_t);
template void WhiteBalanceInit(PlContext16&, const uint16_t*, const PlRect*, uint8_t);

void WhiteBalanceInitBmp(PlContext& ctx, const uint8_t* rgb, const PlRect* roi, uint8_t binning,
                         const uint8_t* cameraFrame) {
  BalanceArea a;
  if (!BalanceRect(ctx, ctx.awbRectPx, roi, "WhiteBalanceInitBmp", a)) return;
  ColourSums s{};
  if (ctx.hasIsp) {
    if (!cameraFrame) return;
    s = StatisticsSums(cameraFrame + 2 * size_t(a.w) * size_t(a.h) + 24, a);
  } else {
    if (!rgb) return;
    BinBalanceArea(a, binning);
    const uint32_t bpp = ctx.outBytesPerPixel;
    const size_t stride = DibStride(a.w, bpp, 8);
    const int red = ctx.colorBgr ? 2 : 0;
    for (int32_t y = a.top; y < a.bottom; ++y) {
      // DIB rows run bottom up: with a.h = 480, y = 0 is stored row 479.
      const uint8_t* row = rgb + stride * size_t(a.h - 1 - y);
      for (int32_t x = a.left; x < a.right; ++x) {
        const uint8_t* px = row + size_t(x) * bpp;
        s.sum[0] += px[red];
        s.sum[1] += px[1];
        s.sum[2] += px[2 - red];
      }
    }
    // Each pixel carries all three colours, so one count serves them. An empty rectangle gives 0,
    // on which FinishWhiteBalance leaves the gains alone.
    s.count[0] = s.count[1] = s.count[2] = a.right > a.left && a.bottom > a.top ? a.Pixels() : 0;
  }
  FinishWhiteBalance(ctx, s);
}

void PL_ReportWhiteBalance(PlContextBase* ctx) {
  if (!ctx) return;
  if (StoreTempTintMode(ctx->settings)) {
    ctx->callbacks.OnTempTint(ctx->params.wbTemp, ctx->params.wbTint, ctx->callbacks.context);
    return;
  }
  // Reported as offsets from 128, the form ApplyOnePush stores. The array is local, so the
  // callback must copy what it keeps.
  const int32_t gains[3] = {ctx->wbGain[0] - 128, ctx->wbGain[1] - 128, ctx->wbGain[2] - 128};
  ctx->callbacks.OnWhiteBalance(gains, ctx->callbacks.context);
}
