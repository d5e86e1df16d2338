// The colour video run of raw Bayer frames, both context kinds.
#include "pipeline/ParamChecks.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PlWorkers.h"
#include "pipeline/RawFrameStages.h"
#include "pipeline/RunSteps.h"
#include "pipeline/StageTrace.h"
#include "pipeline/Stages.h"

namespace {

// Stripe stages over n + 1 stripes: the workers take R = H / (n + 1) rows
// each, the calling thread the rest.
template <class Ctx>
void StripeStages(Ctx& ctx, typename Ctx::Sample* work, const FrameGeometry& g) {
  constexpr uint32_t bits = 8 * sizeof(typename Ctx::Sample);
  PlWorkerBlock& w = ctx.workers;
  const uint32_t n = w.workerCount;
  if (ctx.histogramThisFrame) ClearHistogramCounts(ctx);
  // Latched once per frame: the stripes, MergeHistograms and the frame hook all read this copy, so
  // a change of monochrome during the run cannot split the frame.
  w.stripeMono = ctx.params.monochrome;
  // Must come before SignalWorkers: it may rebuild the shared pair table that the stripes then
  // only read.
  PrepareStripeStages(ctx);
  if (n == 0) {
    RunStripeStages(ctx, work, g.h, 0, PL_FRAME_THREAD_SLOT, true);
    return;
  }
  const size_t stride = WorkStride(ctx, g.w, bits);
  // With h = 1082 and three workers, each takes 270 rows and the calling thread rows 810 to 1081,
  // 272 in all. With fewer rows than stripes the workers get none and the calling thread does
  // everything.
  const int32_t rows = g.h / static_cast<int32_t>(n + 1);
  for (uint32_t i = 0; i < n; ++i) {
    w.stripeStart[i] = reinterpret_cast<uint8_t*>(work + stride * i * rows);
    w.stripeRows[i] = rows;
  }
  SignalWorkers(ctx);
  const int32_t first = static_cast<int32_t>(n) * rows;
  RunStripeStages(ctx, work + stride * first, g.h - first, first, PL_FRAME_THREAD_SLOT, false);
  // The merge, the hook and the sharpening work on the whole image, so no stripe may still be
  // running.
  WaitForWorkers(ctx);
}

template <class Ctx>
void ProcessVideo(Ctx* ctx, typename Ctx::Sample* frame, uint8_t* output, uint16_t* result16,
                  const PlRect* roi, uint8_t binning, uint8_t stillMethod) {
  if (!ctx || !frame || !output) return;
  const FrameGeometry g = VideoGeometry(*ctx, roi, binning, false);
  if (!GeometryUsable(*ctx, g)) return;
  typename Ctx::Sample* work = VideoWorkImage(*ctx, output, result16, g);
  if (!work) return;
  // A refused frame above leaves a once-request for the next one.
  ctx->histogramThisFrame = (ctx->histogramMode.fetch_and(~1u) != 0) ? 1 : 0;
  // RunStripeStages reads these to skip vignetting on a cropped or binned frame, so they are set
  // before any stage runs.
  ctx->frameRoi = roi;
  ctx->frameBinning = binning;

  RawFrameStages<BayerPlane>(*ctx, frame, {roi, binning, nullptr}, g);
  const uint8_t method = stillMethod ? ctx->params.stillDemosaic : ctx->params.videoDemosaic;
  RunStage(*ctx, "PL_Demosaic", PL_Demosaic<Ctx>, *ctx, g.bayerIndex, ctx->bayerChannel, method,
           g.w, g.h, frame, work);
  StripeStages(*ctx, work, g);

  if (ctx->histogramThisFrame) {
    // Each stripe counted into its own slot; a lone run has nothing to merge.
    if (ctx->workers.workerCount) MergeHistograms(*ctx, g.w, g.h, ctx->workers.stripeMono);
    DeliverHistogram(*ctx);
  }
  // The hook sees the picture before sharpening and before the AE rectangle; drawing the rectangle
  // after ApplyUsm keeps its lines from being sharpened.
  if (ctx->onFrameHook)
    RunStage(*ctx, "CallFrameHook", CallFrameHook<Ctx>, *ctx, work, g.w, g.h,
             ctx->workers.stripeMono);
  RunStage(*ctx, "ApplyUsm", ApplyUsm<Ctx>, *ctx, work, g.w, g.h);
  if (ctx->aeRectShow)
    RunStage(*ctx, "DrawAeRect", DrawAeRect<Ctx>, *ctx, work, g.w, g.h, roi, binning);
  FinishVideo(*ctx, work, output, result16, g, IsWideColourOutput(ctx->outputFormat));
}

}  // namespace

void PL_ProcessVideo(PlContext* ctx, uint8_t* frame, uint8_t* output, const PlRect* roi,
                     uint8_t binning, uint8_t stillMethod) {
  ProcessVideo(ctx, frame, output, nullptr, roi, binning, stillMethod);
}

void PL_ProcessVideo(PlContext16* ctx, uint16_t* frame, uint8_t* output, uint16_t* result16,
                     const PlRect* roi, uint8_t binning, uint8_t stillMethod) {
  ProcessVideo(ctx, frame, output, result16, roi, binning, stillMethod);
}
