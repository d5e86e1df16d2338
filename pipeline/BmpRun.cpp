// The run of colour frames that reach the pipeline as RGB: 8-bit only, in
// place in the output buffer, all on the calling thread.
#include "core/ProcessFlags.h"
#include "pipeline/ParamChecks.h"
#include "pipeline/Pipeline.h"
#include "pipeline/RunSteps.h"
#include "pipeline/StageTrace.h"
#include "pipeline/Stages.h"

namespace {

// Calls fn(red, green, blue) with the three samples of every pixel.
template <class Fn>
void ForEachPixel(const PlContext& ctx, uint8_t* rgb, const FrameGeometry& g, Fn fn) {
  const uint32_t bpp = ctx.outBytesPerPixel;
  const uint32_t stride = DibStride(g.w, bpp, 8);
  const uint32_t red = ctx.colorBgr ? 2 : 0;
  const uint32_t blue = 2 - red;
  for (int32_t y = 0; y < g.h; ++y) {
    uint8_t* px = rgb + size_t(stride) * y;
    for (int32_t x = 0; x < g.w; ++x, px += bpp) fn(px[red], px[1], px[blue]);
  }
}

uint8_t SubFloor(uint8_t v, uint16_t d) { return v > d ? static_cast<uint8_t>(v - d) : 0; }

void CalibrationStagesRgb(PlContext& ctx, uint8_t* rgb, const FrameGeometry& g) {
  if (ctx.ffcCapturing) {
    TraceStage(ctx, "CaptureFfc");
    CaptureFfcRgb(ctx, rgb, g.w, g.h);
  }
  if (ctx.ffcOn && ctx.ffcReady) {
    TraceStage(ctx, "ApplyFfc");
    ApplyFfcRgb(ctx, rgb, g.w, g.h);
  }
  if (ctx.dfcCapturing) {
    TraceStage(ctx, "CaptureDfc");
    CaptureDfcRgb(ctx, rgb, g.w, g.h);
  }
  if (ctx.dfcOn && ctx.dfcReady) {
    TraceStage(ctx, "ApplyDfc");
    ApplyDfcRgb(ctx, rgb, g.w, g.h);
    if (!Switches.DisableDefect) {
      TraceStage(ctx, "FixHotPixels");
      FixHotPixelsRgb(ctx, rgb, g.w);
    }
  }
}

void BalanceStagesRgb(PlContext& ctx, uint8_t* rgb, const PlRect* roi, uint8_t binning,
                      const uint8_t* cameraFrame, const FrameGeometry& g) {
  if (ctx.abbRequest.exchange(0)) {
    TraceStage(ctx, "BlackBalanceInitBmp");
    BlackBalanceInitBmp(ctx, roi, binning, cameraFrame);
    ReportBlackBalance(ctx);
  }
  if (!ctx.ispHasAbb && !AllBlackOffsetsZero(ctx.params)) {
    TraceStage(ctx, "ApplyBlackLevel");
    const uint16_t* d = ctx.params.blackOffset;
    ForEachPixel(ctx, rgb, g, [d](uint8_t& r, uint8_t& gr, uint8_t& b) {
      r = SubFloor(r, d[0]);
      gr = SubFloor(gr, d[1]);
      b = SubFloor(b, d[2]);
    });
  }
  if (!ctx.colour) return;
  if (ctx.awbRequest.exchange(0)) {
    TraceStage(ctx, "WhiteBalanceInitBmp");
    WhiteBalanceInitBmp(ctx, rgb, roi, binning, cameraFrame);
    TraceStage(ctx, "PL_ReportWhiteBalance");
    PL_ReportWhiteBalance(&ctx);
  } else if (!ctx.hasIsp && ctx.wbLutOn) {
    TraceStage(ctx, "ApplyWhiteBalanceLut");
    const auto& lut = ctx.wbLut;
    ForEachPixel(ctx, rgb, g, [&lut](uint8_t& r, uint8_t& gr, uint8_t& b) {
      r = lut[0][r];
      gr = lut[1][gr];
      b = lut[2][b];
    });
  }
}

}  // namespace

void PL_ProcessVideoBmp(PlContext* ctx, uint8_t* rgb, const PlRect* roi, uint8_t binning,
                        const uint8_t* cameraFrame) {
  if (!ctx || !rgb) return;
  const FrameGeometry g = VideoGeometry(*ctx, roi, binning, true);
  if (!GeometryUsable(*ctx, g)) return;
  const uint8_t grey = ctx->params.monochrome;

  CalibrationStagesRgb(*ctx, rgb, g);
  BalanceStagesRgb(*ctx, rgb, roi, binning, cameraFrame, g);
  if (ctx->userLut && (ctx->params.processFlags & PL_PROCESS_LINEAR)) {
    TraceStage(*ctx, "ApplyUserLut");
    const uint8_t* lut = ctx->userLut;
    ForEachPixel(*ctx, rgb, g, [lut](uint8_t& r, uint8_t& gr, uint8_t& b) {
      r = lut[r];
      gr = lut[gr];
      b = lut[b];
    });
  }
  if (!roi && ctx->params.vignetEnable && HasVignetTables(*ctx)) {
    TraceStage(*ctx, "ApplyVignet");
    ApplyVignet(*ctx, rgb, g.w, g.h, ctx->vignetDistance.get(), ctx->vignetGain.get());
  }
  TraceStage(*ctx, "AdjustColor");
  AdjustColor(*ctx, rgb, g.w, g.h, grey);
  if (ctx->histogramMode.fetch_and(~1u) != 0) {
    TraceStage(*ctx, "CalcHistogram");
    ClearHistogramCounts(*ctx);
    CalcHistogram(*ctx, grey, rgb, g.w, g.h, true, ctx->histogramCounts[PL_FRAME_THREAD_SLOT]);
    DeliverHistogram(*ctx);
  }
  if (ctx->onFrameHook) {
    TraceStage(*ctx, "CallFrameHook");
    CallFrameHook(*ctx, rgb, g.w, g.h, grey);
  }
  if (!LevelsNeutral(ctx->params)) {
    TraceStage(*ctx, "ApplyLevels");
    ApplyLevels(*ctx, grey, rgb, g.w, g.h);
  }
  if (ctx->hasToneMapping && !ctx->hasIsp) {
    if (const uint8_t* curve = SelectToneCurve(*ctx, ctx->depth)) {
      TraceStage(*ctx, "ApplyToneCurve");
      ApplyToneCurve(*ctx, curve, rgb, g.w, g.h);
    }
  }
  TraceStage(*ctx, "ApplyUsm");
  ApplyUsm(*ctx, rgb, g.w, g.h);
  if (ctx->aeRectShow) {
    TraceStage(*ctx, "DrawAeRect");
    DrawAeRect(*ctx, rgb);
  }
  TraceStage(*ctx, "ResizeFrame");
  ResizeFrame(*ctx, g.ow, g.oh, g.w, g.h, rgb, rgb);
  TraceStage(*ctx, "FinalizeFrame");
  FinalizeFrame(*ctx, rgb, nullptr, g.ow, g.oh);
}
