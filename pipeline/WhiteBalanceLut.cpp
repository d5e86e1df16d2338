// White balance in software: one gain LUT per colour over the raw Bayer
// samples, from the products of the model's base gains and the white-balance
// gains; an on-camera ISP gets the gains instead.
#include <algorithm>

#include "pipeline/BayerSite.h"
#include "pipeline/DibPixels.h"
#include "pipeline/LutBuilders.h"
#include "pipeline/Pipeline.h"
#include "pipeline/Stages.h"

namespace {

template <class T>
void CalcLuts(const int64_t* g, T* const* luts, uint8_t depth) {
  constexpr size_t entries = sizeof(T) == 1 ? 256 : 65536;
  const uint32_t tmax = std::min<uint32_t>(DepthMax(depth), entries - 1);
  const int64_t m = std::min({g[0], g[1], g[2]});
  for (int c = 0; c < 3; ++c) {
    T* lut = luts[c];
    for (uint32_t i = 0; i <= tmax; ++i)
      lut[i] = static_cast<T>(m <= 0 ? i : ClampTrunc(double(i) * double(g[c]) / double(m), tmax));
    FillTableTail(lut, entries, tmax);
  }
}

// The gains for the camera's ISP: the smallest is 256; all 256 when the
// gains cannot be expressed.
void IspGains(const int64_t* g, int32_t* out) {
  const int64_t m = std::min({g[0], g[1], g[2]});
  std::fill_n(out, 3, 256);
  if (m < 1) return;
  int64_t v[3];
  for (int c = 0; c < 3; ++c) {
    v[c] = g[c] * 256 / m;
    if (v[c] > 65535) return;
  }
  for (int c = 0; c < 3; ++c) out[c] = static_cast<int32_t>(v[c]);
}

template <class Ctx>
void UpdateWhiteBalanceLut(Ctx* ctx) {
  if (!ctx) return;
  int64_t g[3];
  for (int c = 0; c < 3; ++c) g[c] = int64_t(ctx->baseGain[c]) * int64_t(ctx->wbGain[c]);
  int32_t isp[3] = {256, 256, 256};
  if (g[0] == g[1] && g[1] == g[2]) {
    ctx->wbLutOn = 0;
  } else {
    typename Ctx::Sample* luts[3] = {ctx->wbLut[0], ctx->wbLut[1], ctx->wbLut[2]};
    CalcWhiteBalanceLut(g, luts, ctx->depth);
    ctx->wbLutOn = 1;
    IspGains(g, isp);
  }
  if (ctx->hasIsp) ctx->callbacks.OnIspWhiteBalance(isp, ctx->callbacks.context);
}

}  // namespace

void CalcWhiteBalanceLut(const int64_t* g, uint8_t* const* luts, uint8_t depth) {
  CalcLuts(g, luts, depth);
}

void CalcWhiteBalanceLut(const int64_t* g, uint16_t* const* luts, uint8_t depth) {
  CalcLuts(g, luts, depth);
}

void PL_UpdateWhiteBalanceLut(PlContext* ctx) { UpdateWhiteBalanceLut(ctx); }
void PL_UpdateWhiteBalanceLut(PlContext16* ctx) { UpdateWhiteBalanceLut(ctx); }

template <class Ctx>
void ApplyWhiteBalanceLut(Ctx& ctx, int32_t bayerIndex, SampleOf<Ctx>* frame, int32_t w,
                          int32_t h) {
  const auto& lut = ctx.wbLut;
  ForEachBayerSite(bayerIndex, frame, w, h,
                   [&lut](SampleOf<Ctx>& v, uint8_t colour) { v = lut[colour][v]; });
}

template void ApplyWhiteBalanceLut(PlContext&, int32_t, uint8_t*, int32_t, int32_t);
template void ApplyWhiteBalanceLut(PlContext16&, int32_t, uint16_t*, int32_t, int32_t);
