// The still run, both context kinds: one frame of its own size on the
// calling thread, without workers, ROI, binning, calibration, one-push
// balances, histogram, hooks or overlay.
#include <algorithm>

#include "core/ProcessFlags.h"
#include "pipeline/ParamChecks.h"
#include "pipeline/Pipeline.h"
#include "pipeline/RawFrameStages.h"
#include "pipeline/RunSteps.h"
#include "pipeline/StageTrace.h"
#include "pipeline/Stages.h"

namespace {

template <class Ctx>
constexpr bool IsHighDepth = sizeof(typename Ctx::Sample) == 2;

bool WideBits(uint8_t bits) { return bits == 48 || bits == 64; }


// Bytes of a work image large enough for the frame and the output.
template <class Ctx>
uint64_t StillBufferBytes(const Ctx& ctx, const FrameGeometry& g) {
  constexpr uint32_t bits = 8 * sizeof(typename Ctx::Sample);
  return std::max(DibImageBytes(g.ow, g.oh, ctx.outBytesPerPixel, bits),
                  DibImageBytes(g.w, g.h, ctx.outBytesPerPixel, bits));
}

// The image FinalizeFrame sees in the output holds 16-bit samples in a
// high-depth context asked for 48 or 64 bits, or that keeps its 16-bit
// output; an 8-bit context's image holds 8-bit samples at any bits.
template <class Ctx>
bool OutputKeeps16(const Ctx& ctx) {
  return IsHighDepth<Ctx> &&
         (IsWideColourOutput(ctx.outputFormat) || ctx.outputFormat == OutputFormatGrey16);
}

// A work image of the output's own sample size can be the output itself.
template <class Ctx>
bool NeedsStillBuffer(const Ctx& ctx, uint8_t bits, const FrameGeometry& g) {
  const bool differs = g.ow != g.w || g.oh != g.h;
  if constexpr (IsHighDepth<Ctx>) return differs || !(WideBits(bits) || OutputKeeps16(ctx));
  return differs;
}

template <class Ctx>
bool WideStill(uint8_t bits) {
  return IsHighDepth<Ctx> && WideBits(bits);
}

// The caller's buffer holds the output size at the bits it asked for; the
// run must neither build its work image nor leave an image there that is
// larger.
template <class Ctx>
bool OutputHoldsStill(const Ctx& ctx, uint8_t bits, const FrameGeometry& g, bool workInOutput) {
  const uint32_t spp = ctx.outBytesPerPixel;
  const uint32_t finalBits = (WideStill<Ctx>(bits) || OutputKeeps16(ctx)) ? 16 : 8;
  uint64_t needed = DibImageBytes(g.ow, g.oh, spp, finalBits);
  if (workInOutput)
    needed = std::max(needed, DibImageBytes(g.w, g.h, spp, 8 * sizeof(typename Ctx::Sample)));
  return needed <= DibImageBytes(g.ow, g.oh, 1, bits);
}

// Vignetting over a still with tables of its own size; skipped when they
// cannot be had.
template <class Ctx>
void StillVignet(Ctx& ctx, typename Ctx::Sample* work, const FrameGeometry& g) {
  auto distance = AllocPlBuffer<int32_t>(size_t(g.w) * size_t(g.h));
  auto gain = AllocPlBuffer<double>(VignetGainCount(g.w, g.h));
  if (!distance || !gain) return;
  RunStage(ctx, "PL_CalcVignetTable", PL_CalcVignetTable, ctx, g.w, g.h, distance.get(),
           gain.get());
  RunStage(ctx, "ApplyVignet", ApplyVignet<Ctx>, ctx, work, g.w, g.h, distance.get(), gain.get());
}

template <class Ctx>
void ColourAndTone(Ctx& ctx, typename Ctx::Sample* work, const FrameGeometry& g) {
  const PlParams& p = ctx.params;
  if (ctx.colour)
    RunStage(ctx, "AdjustColor", AdjustColor<Ctx>, ctx, work, g.w, g.h, p.monochrome);
  else if (p.contrast != 0 || p.gamma != 100 || p.brightness != 0)
    RunStage(ctx, "AdjustMono", AdjustMono<Ctx>, ctx, work, g.w, g.h);
  if (!LevelsNeutral(p))
    RunStage(ctx, "ApplyLevels", ApplyLevels<Ctx>, ctx, ctx.colour ? p.monochrome : uint8_t{1},
             work, g.w, g.h);
  if (ctx.hasToneMapping && !ctx.hasIsp) {
    if (const auto* curve = SelectToneCurve(ctx, ctx.depth)) {
      PrepareToneCurve(ctx, curve);
      RunStage(ctx, "ApplyToneCurve", ApplyToneCurve<Ctx>, ctx, curve, work, g.w, g.h);
    }
  }
  RunStage(ctx, "ApplyUsm", ApplyUsm<Ctx>, ctx, work, g.w, g.h);
}

// Mirror, rotation and negative for stills of every depth, on the samples
// the output holds.
template <class Ctx>
void StillFinalize(Ctx& ctx, uint8_t* output, uint8_t bits, const FrameGeometry& g) {
  RunStage(ctx, "FinalizeFrame", [&] {
    if (WideStill<Ctx>(bits) && !OutputKeeps16(ctx))
      FinalizeFrame(ctx, nullptr, reinterpret_cast<uint16_t*>(output), g.ow, g.oh);
    else
      FinalizeFrame(ctx, output, nullptr, g.ow, g.oh);
  });
}

template <class Ctx>
bool ProcessStill(Ctx* ctx, typename Ctx::Sample* frame, uint8_t* output, uint8_t bits,
                  int32_t outWidth, int32_t outHeight, int32_t frameWidth, int32_t frameHeight) {
  if (!ctx) return false;
  const FrameGeometry g{frameWidth, frameHeight, outWidth, outHeight, ctx->bayerIndex};
  if (!frame || !output || g.w <= 0 || g.h <= 0 || g.ow <= 0 || g.oh <= 0) return false;
  if (!OutputHoldsStill(*ctx, bits, g, !NeedsStillBuffer(*ctx, bits, g))) return false;
  using Sample = typename Ctx::Sample;
  PlBuffer<Sample> temp;
  Sample* work = reinterpret_cast<Sample*>(output);
  if (NeedsStillBuffer(*ctx, bits, g)) {
    const uint64_t bytes = StillBufferBytes(*ctx, g);
    if (bytes > SIZE_MAX) return false;
    TraceStage(*ctx, "StillBuffer", PL_TRACE_WHOLE_FRAME, nullptr, 0, size_t(bytes));
    temp = AllocPlBuffer<Sample>(size_t(bytes) / sizeof(Sample));
    if (!temp) return false;
    work = temp.get();
  }

  if (!ctx->ispHasAbb && !AllBlackOffsetsZero(ctx->params))
    RunStage(*ctx, "ApplyBlackLevel", ApplyBlackLevel<Ctx>, *ctx, ctx->bayerIndex, frame, g.w,
             g.h);
  if (ctx->colour && Switches.PipelineWB && ctx->wbLutOn && !ctx->hasIsp)
    RunStage(*ctx, "ApplyWhiteBalanceLut", ApplyWhiteBalanceLut<Ctx>, *ctx, ctx->bayerIndex,
             frame, g.w, g.h);
  UserLutStage(*ctx, frame, g);
  if (ctx->colour)
    RunStage(*ctx, "PL_Demosaic", PL_Demosaic<Ctx>, *ctx, ctx->bayerIndex, ctx->bayerChannel,
             ctx->params.stillDemosaic, g.w, g.h, frame, work);
  else
    RunStage(*ctx, "UnpackMono", UnpackMono<Ctx>, *ctx, g.w, g.h, frame, work);
  if (ctx->params.vignetEnable) StillVignet(*ctx, work, g);
  ColourAndTone(*ctx, work, g);
  // What the output keeps is what FinalizeFrame finishes: 16-bit samples
  // for wide stills and for outputs that keep 16 bits (grey 16 too).
  const bool keep16 = WideBits(bits) || OutputKeeps16(*ctx);
  ResizeIntoOutput(*ctx, work, output, g, keep16);
  temp.reset();
  StillFinalize(*ctx, output, bits, g);
  return true;
}

}  // namespace

bool PL_ProcessStill(PlContext* ctx, uint8_t* frame, uint8_t* output, uint8_t bitsPerPixel,
                     int32_t outWidth, int32_t outHeight, int32_t frameWidth, int32_t frameHeight) {
  return ProcessStill(ctx, frame, output, bitsPerPixel, outWidth, outHeight, frameWidth,
                      frameHeight);
}

bool PL_ProcessStill(PlContext16* ctx, uint16_t* frame, uint8_t* output, uint8_t bitsPerPixel,
                     int32_t outWidth, int32_t outHeight, int32_t frameWidth, int32_t frameHeight) {
  return ProcessStill(ctx, frame, output, bitsPerPixel, outWidth, outHeight, frameWidth,
                      frameHeight);
}
