// The levels: a linear stretch of each channel's low..high range to the full
// range, through one LUT per sample position and one for grey output.
// Level channels are 0 blue, 1 green, 2 red, 3 grey in either byte order.
#include <algorithm>

#include "pipeline/DibPixels.h"
#include "pipeline/LutBuilders.h"
#include "pipeline/Pipeline.h"
#include "pipeline/Stages.h"

namespace {

// Low in 8-bit units against samples of depth bits; a pair with high <= low
// leaves the channel unchanged.
template <class T>
void LevelTable(T* lut, size_t entries, uint8_t low, uint8_t high, uint8_t depth) {
  const uint32_t tmax = std::min<uint32_t>(DepthMax(depth), entries - 1);
  const int64_t base = int64_t(low) << (depth > 8 ? depth - 8 : 0);
  for (uint32_t i = 0; i <= tmax; ++i) {
    if (high <= low) {
      lut[i] = static_cast<T>(i);
      continue;
    }
    const int64_t d = std::max<int64_t>(0, int64_t(i) - base);
    lut[i] = static_cast<T>(ClampTrunc(double(d) * 255 / (high - low), tmax));
  }
  FillTableTail(lut, entries, tmax);
}

template <class Ctx>
void UpdateLevelLut(Ctx* ctx, bool bgr) {
  if (!ctx) return;
  const PlParams& p = ctx->params;
  constexpr size_t n = Ctx::TableSize;
  // Sample position of level channel k (0 blue, 1 green, 2 red).
  for (int k = 0; k < 3; ++k) {
    const int position = bgr ? k : 2 - k;
    LevelTable(ctx->levelLut[position], n, p.levelLow[k], p.levelHigh[k], ctx->depth);
  }
  LevelTable(ctx->levelLutMono, n, p.levelLow[3], p.levelHigh[3], ctx->depth);
}

}  // namespace

void PL_UpdateLevelLutBgr(PlContext* ctx) { UpdateLevelLut(ctx, true); }
void PL_UpdateLevelLutRgb(PlContext* ctx) { UpdateLevelLut(ctx, false); }
void PL_UpdateLevelLutBgr(PlContext16* ctx) { UpdateLevelLut(ctx, true); }
void PL_UpdateLevelLutRgb(PlContext16* ctx) { UpdateLevelLut(ctx, false); }

void PL_UpdateLevelLut(PlContext* ctx) {
  if (ctx && ctx->colorBgr)
    PL_UpdateLevelLutBgr(ctx);
  else
    PL_UpdateLevelLutRgb(ctx);
}

void PL_UpdateLevelLut(PlContext16* ctx) {
  if (ctx && ctx->colorBgr)
    PL_UpdateLevelLutBgr(ctx);
  else
    PL_UpdateLevelLutRgb(ctx);
}

template <class Ctx>
void ApplyLevels(Ctx& ctx, uint8_t grey, SampleOf<Ctx>* image, int32_t w, int32_t rows) {
  using Sample = SampleOf<Ctx>;
  const uint32_t spp = ctx.outBytesPerPixel;
  const Sample* mono = ctx.levelLutMono;
  if (grey || spp < 3) {
    // Grey output: the first sample decides all three (a one-sample image
    // has only that one).
    const uint32_t colours = std::min<uint32_t>(spp, 3);
    ForEachDibPixel(image, w, rows, spp, [&](Sample* px) {
      const Sample g = mono[px[0]];
      for (uint32_t c = 0; c < colours; ++c) px[c] = g;
    });
    return;
  }
  const auto& lut = ctx.levelLut;
  ForEachDibPixel(image, w, rows, spp, [&](Sample* px) {
    px[0] = lut[0][px[0]];
    px[1] = lut[1][px[1]];
    px[2] = lut[2][px[2]];
  });
}

template void ApplyLevels(PlContext&, uint8_t, uint8_t*, int32_t, int32_t);
template void ApplyLevels(PlContext16&, uint8_t, uint16_t*, int32_t, int32_t);
