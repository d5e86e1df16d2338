/*
 * Clears, sums and delivers the histogram counts of a frame, and picks the work image of a video
 * run and brings it into the output. ClearHistogramCounts has to come before the counting,
 * MergeHistograms after it and DeliverHistogram last, since the counts only accumulate.
 * VideoWorkImage may return result16, the resize buffer or the output itself, and FinishVideo
 * takes that pointer back as work.
 */
#include "pipeline/RunSteps.h"

#include <algorithm>

#include "core/ProcessFlags.h"
#include "pipeline/StageTrace.h"
#include "pipeline/Stages.h"

void ClearHistogramCounts(PlContextBase& ctx) {
  std::fill_n(&ctx.histogramCounts[0][0][0], sizeof(ctx.histogramCounts) / sizeof(int32_t), 0);
}

void MergeHistograms(PlContextBase& ctx, int32_t w, int32_t h, uint8_t grey) {
  PlHistogramCounts sum{};
  const uint32_t slots[] = {0, 1, 2, PL_FRAME_THREAD_SLOT};
  for (uint32_t s : slots) {
    // Slots of workers that do not exist are skipped: with two workers, slots 0, 1 and the frame
    // thread's are summed.
    if (s != PL_FRAME_THREAD_SLOT && s >= ctx.workers.workerCount) continue;
    for (int c = 0; c < 4; ++c)
      for (int bin = 0; bin < 256; ++bin) sum[c][bin] += ctx.histogramCounts[s][c][bin];
  }
  // Widened before multiplying: 50000 x 50000 pixels would overflow 32 bits.
  NormaliseHistogram(ctx, sum, int64_t(w) * h, grey);
}

void DeliverHistogram(PlContextBase& ctx) {
  // Cleared even when no hook is set.
  ctx.histogramThisFrame = 0;
  if (!ctx.onHistogram) return;
  TraceStage(ctx, "OnHistogram");
  ctx.onHistogram(ctx.histogram[0], ctx.histogram[1], ctx.histogram[2], ctx.histogram[3],
                  ctx.onHistogramContext);
}

template <class Ctx>
typename Ctx::Sample* VideoWorkImage(Ctx& ctx, uint8_t* output, uint16_t* result16,
                                     const FrameGeometry& g) {
  if constexpr (sizeof(typename Ctx::Sample) == 2) {
    if (result16 && g.ow == g.w && g.oh == g.h) return result16;
  }
  if (ctx.resizeBuffer) return ctx.resizeBuffer.get();
  // The output holds OW x OH pixels: no room for a larger work image.
  constexpr uint32_t bits = 8 * sizeof(typename Ctx::Sample);
  const uint32_t spp = ctx.outBytesPerPixel;
  // An 8-bit frame of 640 x 480 at 3 samples needs 921600 bytes, an output of 320 x 240 holds
  // 230400: null.
  if (DibImageBytes(g.w, g.h, spp, bits) > DibImageBytes(g.ow, g.oh, spp, bits)) return nullptr;
  return reinterpret_cast<typename Ctx::Sample*>(output);
}

template uint8_t* VideoWorkImage(PlContext&, uint8_t*, uint16_t*, const FrameGeometry&);
template uint16_t* VideoWorkImage(PlContext16&, uint8_t*, uint16_t*, const FrameGeometry&);

bool GeometryUsable(const PlContextBase& ctx, const FrameGeometry& g) {
  return g.w > 0 && g.h > 0 && g.ow > 0 && g.oh > 0 && g.w <= ctx.width && g.h <= ctx.height;
}

void ResizeIntoOutput(PlContext& ctx, uint8_t* work, uint8_t* output, const FrameGeometry& g,
                      bool) {
  RunStage(ctx, "ResizeFrame", ResizeFrame<uint8_t>, ctx, g.ow, g.oh, g.w, g.h, output, work);
}

void ResizeIntoOutput(PlContext16& ctx, uint16_t* work, uint8_t* output, const FrameGeometry& g,
                      bool keep16) {
  const bool sameSize = g.ow == g.w && g.oh == g.h;
  // At equal size nothing is copied, so the samples stay in work; the still run passes the output
  // itself as work in that case.
  if (keep16) {
    // The output holds 16-bit samples: resized in them, never shifted.
    if (sameSize) return;
    RunStage(ctx, "ResizeFrame", ResizeFrame<uint16_t>, ctx, g.ow, g.oh, g.w, g.h,
             reinterpret_cast<uint16_t*>(output), work);
    return;
  }
  if (sameSize) {
    RunStage(ctx, "ShiftTo8Bit", ShiftTo8Bit, ctx, work, output, g.w, g.h);
    return;
  }
  // The 8-bit image goes into work's own memory, which saves a buffer but overwrites the 16-bit
  // samples.
  auto* work8 = reinterpret_cast<uint8_t*>(work);
  RunStage(ctx, "ShiftTo8Bit", ShiftTo8Bit, ctx, work, work8, g.w, g.h);
  RunStage(ctx, "ResizeFrame", ResizeFrame<uint8_t>, ctx, g.ow, g.oh, g.w, g.h, output, work8);
}

template <class Ctx>
void FinishVideo(Ctx& ctx, typename Ctx::Sample* work, uint8_t* output, uint16_t* result16,
                 const FrameGeometry& g, bool keep16) {
  ResizeIntoOutput(ctx, work, output, g, keep16);
  // FinalizeFrame is overloaded by context kind, so the lambda lets the call pick one; it takes
  // the output size because the resize has already run.
  RunStage(ctx, "FinalizeFrame", [&] { FinalizeFrame(ctx, output, result16, g.ow, g.oh); });
}

template void FinishVideo(PlContext&, uint8_t*, uint8_t*, uint16_t*, const FrameGeometry&, bool);
template void FinishVideo(PlContext16&, uint16_t*, uint8_t*, uint16_t*, const FrameGeometry&, bool);
