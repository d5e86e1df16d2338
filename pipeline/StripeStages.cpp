// The colour stages after demosaic that the workers share with the calling
// thread, each over one stripe of consecutive rows.
#include <shared_mutex>

#include "core/ProcessFlags.h"
#include "pipeline/FrameGeometry.h"
#include "pipeline/ParamChecks.h"
#include "pipeline/PlWorkers.h"
#include "pipeline/StageTrace.h"
#include "pipeline/Stages.h"

namespace {

// The curve the stripe stages apply, or null.
template <class Ctx>
const SampleOf<Ctx>* StripeToneCurve(Ctx& ctx) {
  return ctx.hasToneMapping && !ctx.hasIsp ? SelectToneCurve(ctx, ctx.depth) : nullptr;
}

}  // namespace

template <class Ctx>
void PrepareStripeStages(Ctx& ctx) {
  PrepareToneCurve(ctx, StripeToneCurve(ctx));
}

template <class Ctx>
void RunStripeStages(Ctx& ctx, typename Ctx::Sample* rows, int32_t rowCount, int32_t firstRow,
                     uint32_t slot, bool alone) {
  const int32_t w = FrameWidth(ctx);
  const int32_t traceSlot = alone ? PL_TRACE_WHOLE_FRAME : static_cast<int32_t>(slot);
  const uint8_t grey = ctx.workers.stripeMono;
  auto trace = [&](const char* stage) { TraceStage(ctx, stage, traceSlot, rows, rowCount); };

  // The tables are for the whole unbinned frame.
  if (!ctx.frameRoi && ctx.frameBinning <= 1 && ctx.params.vignetEnable) {
    std::shared_lock lock(*ctx.vignetMutex);
    if (HasVignetTables(ctx)) {
      trace("ApplyVignet");
      ApplyVignet(ctx, rows, w, rowCount, ctx.vignetDistance.get() + size_t(firstRow) * w,
                  ctx.vignetGain.get());
    }
  }
  trace("AdjustColor");
  AdjustColor(ctx, rows, w, rowCount, grey);
  // Every stripe counts: the frame's histogram sums them all.
  if (ctx.histogramThisFrame) {
    trace("CalcHistogram");
    CalcHistogram(ctx, grey, rows, w, rowCount, alone, ctx.histogramCounts[slot]);
  }
  // The camera applies the level range: skipped on every stripe alike.
  if (!LevelsNeutral(ctx.params) && !ctx.ispLevelRange) {
    trace("ApplyLevels");
    ApplyLevels(ctx, grey, rows, w, rowCount);
  }
  if (const auto* curve = StripeToneCurve(ctx)) {
    trace("ApplyToneCurve");
    ApplyToneCurve(ctx, curve, rows, w, rowCount);
  }
}

template void PrepareStripeStages(PlContext&);
template void PrepareStripeStages(PlContext16&);
template void RunStripeStages(PlContext&, uint8_t*, int32_t, int32_t, uint32_t, bool);
template void RunStripeStages(PlContext16&, uint16_t*, int32_t, int32_t, uint32_t, bool);
