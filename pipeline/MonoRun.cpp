// The monochrome video run, both context kinds, all on the calling thread.
#include "pipeline/ParamChecks.h"
#include "pipeline/Pipeline.h"
#include "pipeline/RawFrameStages.h"
#include "pipeline/RunSteps.h"
#include "pipeline/StageTrace.h"
#include "pipeline/Stages.h"

namespace {

// Carries one raw monochrome frame through a fixed chain of stages to the output image. The raw
// stages work on the frame itself; UnpackMono then fills a work image, which the later stages
// change in place until FinishVideo hands it on. Settings in the context decide which optional
// stages run, and the histogram is taken after the tone step but before the levels, so it shows
// the samples that the levels will stretch.
template <class Ctx>
void MonoHistogram(Ctx& ctx, const typename Ctx::Sample* frame, const typename Ctx::Sample* work,
                   uint8_t binning, const FrameGeometry& g) {
  // fetch_and returns the old mode while clearing bit 0, so a request made through that bit alone
  // yields one histogram, while other bits keep it running for later frames.
  if (ctx.histogramMode.fetch_and(~1u) == 0) return;
  // The camera's own statistics lie behind the w * h frame samples, 64 bytes further on; otherwise
  // the counts are cleared and taken from the work image.
  if (binning == 1 && ctx.ispLevelRange) {
    const auto* statistics =
        reinterpret_cast<const uint8_t*>(frame + size_t(g.w) * size_t(g.h)) + 64;
    RunStage(ctx, "UseCameraHistogram", UseCameraHistogram<Ctx>, ctx, statistics, g.w, g.h);
  } else {
    ClearHistogramCounts(ctx);
    RunStage(ctx, "CalcHistogram", CalcHistogram<Ctx>, ctx, 1, work, g.w, g.h, true,
             ctx.histogramCounts[PL_FRAME_THREAD_SLOT]);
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

  RawFrameStages<MonoPlane>(*ctx, frame, {roi, binning, nullptr}, g);
  RunStage(*ctx, "UnpackMono", UnpackMono<Ctx>, *ctx, g.w, g.h, frame, work);
  // The correction is limited to full, unbinned frames. The shared lock is taken before the tables
  // are tested and held until the stage ends, so a writer holding the lock exclusively cannot
  // replace them in between.
  if (!roi && binning <= 1 && ctx->params.vignetEnable) {
    std::shared_lock lock(*ctx->vignetMutex);
    if (HasVignetTables(*ctx))
      RunStage(*ctx, "ApplyVignet", ApplyVignet<Ctx>, *ctx, work, g.w, g.h,
               ctx->vignetDistance.get(), ctx->vignetGain.get());
  }
  if ((!ctx->hasIsp || ctx->ispNoGamma) && ToneAdjusted(ctx->params))
    RunStage(*ctx, "AdjustMono", AdjustMono<Ctx>, *ctx, work, g.w, g.h);
  MonoHistogram(*ctx, frame, work, binning, g);
  if (ctx->onFrameHook)
    RunStage(*ctx, "CallFrameHook", CallFrameHook<Ctx>, *ctx, work, g.w, g.h, 1);
  if (!ctx->ispLevelRange && !LevelsNeutral(ctx->params))
    RunStage(*ctx, "ApplyLevels", ApplyLevels<Ctx>, *ctx, 1, work, g.w, g.h);
  RunStage(*ctx, "ApplyUsm", ApplyUsm<Ctx>, *ctx, work, g.w, g.h);
  if (ctx->aeRectShow)
    RunStage(*ctx, "DrawAeRect", DrawAeRect<Ctx>, *ctx, work, g.w, g.h, roi, binning);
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
