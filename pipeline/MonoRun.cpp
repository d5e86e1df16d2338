// The monochrome video run, both context kinds, all on the calling thread.
#include "core/ProcessFlags.h"
#include "pipeline/ParamChecks.h"
#include "pipeline/Pipeline.h"
#include "pipeline/RunSteps.h"
#include "pipeline/StageTrace.h"
#include "pipeline/Stages.h"

namespace {

// The offset in the frame's sample width: its low byte in the 8-bit kind,
// as the vector kernel takes it.
template <class Sample>
void SubtractFloorZero(Sample* frame, size_t count, uint16_t offset) {
  const Sample c = static_cast<Sample>(offset);
  for (size_t i = 0; i < count; ++i)
    frame[i] = frame[i] > c ? static_cast<Sample>(frame[i] - c) : Sample{0};
}

template <class Ctx>
void RawStagesMono(Ctx& ctx, typename Ctx::Sample* frame, const PlRect* roi, uint8_t binning,
                   const FrameGeometry& g) {
  CalibrationStages(ctx, frame, g);
  if (ctx.abbRequest.exchange(0)) {
    TraceStage(ctx, "BlackBalanceInitMono");
    BlackBalanceInitMono(ctx, frame, roi, binning);
    ReportBlackBalance(ctx);
  }
  if (!ctx.ispHasAbb && ctx.params.blackOffset[0] != 0) {
    TraceStage(ctx, "SubtractBlackLevel");
    SubtractFloorZero(frame, size_t(g.w) * size_t(g.h), ctx.params.blackOffset[0]);
  }
  UserLutStage(ctx, frame, g);
}

template <class Ctx>
void MonoHistogram(Ctx& ctx, const typename Ctx::Sample* frame, const typename Ctx::Sample* work,
                   uint8_t binning, const FrameGeometry& g) {
  if (ctx.histogramMode.fetch_and(~1u) == 0) return;
  if (binning == 1 && ctx.ispLevelRange) {
    TraceStage(ctx, "UseCameraHistogram");
    const auto* statistics =
        reinterpret_cast<const uint8_t*>(frame + size_t(g.w) * size_t(g.h)) + 64;
    UseCameraHistogram(ctx, statistics, g.w, g.h);
  } else {
    TraceStage(ctx, "CalcHistogram");
    ClearHistogramCounts(ctx);
    CalcHistogram(ctx, 1, work, g.w, g.h, true, ctx.histogramCounts[PL_FRAME_THREAD_SLOT]);
  }
  DeliverHistogram(ctx);
}

bool ToneAdjusted(const PlParams& p) {
  return p.contrast != 0 || p.gamma != 100 || p.brightness != 0;
}

template <class Ctx>
void ProcessVideoMono(Ctx* ctx, typename Ctx::Sample* frame, uint8_t* output, uint16_t* result16,
                      const PlRect* roi, uint8_t binning) {
  if (!ctx || !frame || !output) return;
  const FrameGeometry g = VideoGeometry(*ctx, roi, binning, false);
  if (!GeometryUsable(*ctx, g)) return;
  typename Ctx::Sample* work = VideoWorkImage(*ctx, output, result16, g);
  if (!work) return;

  RawStagesMono(*ctx, frame, roi, binning, g);
  TraceStage(*ctx, "UnpackMono");
  UnpackMono(*ctx, g.w, g.h, frame, work);
  if (!roi && ctx->params.vignetEnable && HasVignetTables(*ctx)) {
    TraceStage(*ctx, "ApplyVignet");
    ApplyVignet(*ctx, work, g.w, g.h, ctx->vignetDistance.get(), ctx->vignetGain.get());
  }
  if ((!ctx->hasIsp || ctx->ispNoGamma) && ToneAdjusted(ctx->params)) {
    TraceStage(*ctx, "AdjustMono");
    AdjustMono(*ctx, work, g.w, g.h);
  }
  MonoHistogram(*ctx, frame, work, binning, g);
  if (ctx->onFrameHook) {
    TraceStage(*ctx, "CallFrameHook");
    CallFrameHook(*ctx, work, g.w, g.h, 1);
  }
  if (!ctx->ispLevelRange && !LevelsNeutral(ctx->params)) {
    TraceStage(*ctx, "ApplyLevels");
    ApplyLevels(*ctx, 1, work, g.w, g.h);
  }
  TraceStage(*ctx, "ApplyUsm");
  ApplyUsm(*ctx, work, g.w, g.h);
  if (ctx->aeRectShow) {
    TraceStage(*ctx, "DrawAeRect");
    DrawAeRect(*ctx, work);
  }
  const bool keep16 =
      IsWideColourOutput(ctx->outputFormat) || ctx->outputFormat == OutputFormatGrey16;
  FinishVideo(*ctx, work, output, result16, g, keep16);
}

}  // namespace

void PL_ProcessVideoMono(PlContext* ctx, uint8_t* frame, uint8_t* output, uint16_t* result16,
                         const PlRect* roi, uint8_t binning) {
  ProcessVideoMono(ctx, frame, output, result16, roi, binning);
}

void PL_ProcessVideoMono(PlContext16* ctx, uint16_t* frame, uint8_t* output, uint16_t* result16,
                         const PlRect* roi, uint8_t binning) {
  ProcessVideoMono(ctx, frame, output, result16, roi, binning);
}
