// The run of colour frames that reach the pipeline as RGB: 8-bit only, in
// place in the output buffer, all on the calling thread.
#include "pipeline/ParamChecks.h"
#include "pipeline/Pipeline.h"
#include "pipeline/RawFrameStages.h"
#include "pipeline/RunSteps.h"
#include "pipeline/StageTrace.h"
#include "pipeline/Stages.h"

void PL_ProcessVideoBmp(PlContext* ctx, uint8_t* rgb, const PlRect* roi, uint8_t binning,
                        const uint8_t* cameraFrame) {
  if (!ctx || !rgb) return;
  const FrameGeometry g = VideoGeometry(*ctx, roi, binning, true);
  if (!GeometryUsable(*ctx, g)) return;
  // Read once, so that all stages of this frame agree on grey or colour.
  const uint8_t grey = ctx->params.monochrome;

  RawFrameStages<RgbPlane>(*ctx, rgb, {roi, binning, cameraFrame}, g);
  // The vignette stage runs only on whole frames without software binning; the shared lock is held
  // from the table check until the stage has finished, so a writer taking the mutex exclusively
  // cannot swap the tables in between.
  if (!roi && binning <= 1 && ctx->params.vignetEnable) {
    std::shared_lock lock(*ctx->vignetMutex);
    if (HasVignetTables(*ctx))
      RunStage(*ctx, "ApplyVignet", ApplyVignet<PlContext>, *ctx, rgb, g.w, g.h,
               ctx->vignetDistance.get(), ctx->vignetGain.get());
  }
  RunStage(*ctx, "AdjustColor", AdjustColor<PlContext>, *ctx, rgb, g.w, g.h, grey);
  // The test uses the mode before bit 0 is cleared, so that bit asks for one histogram only. Mode
  // 1 delivers once and becomes 0, mode 2 delivers for every frame, and mode 3 delivers and goes
  // on as 2.
  if (ctx->histogramMode.fetch_and(~1u) != 0) {
    ClearHistogramCounts(*ctx);
    // Counted after the colour stage but before the hook, levels and tone curve, so their changes
    // do not show in the histogram.
    RunStage(*ctx, "CalcHistogram", CalcHistogram<PlContext>, *ctx, grey, rgb, g.w, g.h, true,
             ctx->histogramCounts[PL_FRAME_THREAD_SLOT]);
    DeliverHistogram(*ctx);
  }
  if (ctx->onFrameHook)
    RunStage(*ctx, "CallFrameHook", CallFrameHook<PlContext>, *ctx, rgb, g.w, g.h, grey);
  if (!LevelsNeutral(ctx->params))
    RunStage(*ctx, "ApplyLevels", ApplyLevels<PlContext>, *ctx, grey, rgb, g.w, g.h);
  if (ctx->hasToneMapping && !ctx->hasIsp) {
    if (const uint8_t* curve = SelectToneCurve(*ctx, ctx->depth)) {
      PrepareToneCurve(*ctx, curve);
      RunStage(*ctx, "ApplyToneCurve", ApplyToneCurve<PlContext>, *ctx, curve, rgb, g.w, g.h);
    }
  }
  RunStage(*ctx, "ApplyUsm", ApplyUsm<PlContext>, *ctx, rgb, g.w, g.h);
  if (ctx->aeRectShow)
    RunStage(*ctx, "DrawAeRect", DrawAeRect<PlContext>, *ctx, rgb, g.w, g.h, roi, binning);
  // Source and target are the same buffer. Stages above this work on g.w x g.h, and what follows
  // must use the output size g.ow x g.oh.
  RunStage(*ctx, "ResizeFrame", ResizeFrame<uint8_t>, *ctx, g.ow, g.oh, g.w, g.h, rgb, rgb);
  RunStage(*ctx, "FinalizeFrame", [&] { FinalizeFrame(*ctx, rgb, nullptr, g.ow, g.oh); });
}
