/*
 * Takes one frame through its whole-plane corrections, in place and in a fixed order: calibration,
 * black balance, white balance, then the user LUT. An empty tag type names the kind of plane and
 * selects a PlaneOps specialisation at compile time, which supplies the stage functions, their
 * trace names and their conditions. The shared stage templates own the order, so a change there
 * affects Bayer, mono and RGB frames alike. Requests for a black or white balance wait as flags in
 * the context, and the frame that takes one clears it.
 */
#include "pipeline/RawFrameStages.h"

#include <algorithm>

#include "core/ProcessFlags.h"
#include "kernels/SampleHelpers.h"
#include "pipeline/ParamChecks.h"
#include "pipeline/StageTrace.h"
#include "pipeline/Stages.h"

// Tags only, with no data. They stay outside the unnamed namespace because a template instantiated
// with a type local to this file could not be linked from another one.
struct BayerPlane {};
struct MonoPlane {};
struct RgbPlane {};

namespace {

// Needs both a table and the flag bit; the bit is set in the 0xFF that processFlags holds after
// PL_New, so a table applies until the bit is cleared.
template <class Ctx>
bool UserLutOn(const Ctx& ctx) {
  return ctx.userLut && (ctx.params.processFlags & PL_PROCESS_LINEAR);
}

// The operations of one plane kind, each over the whole plane.
template <class Plane, class Ctx>
struct PlaneOps;

// Camera samples, W x H, rows of exactly W samples.
template <class Ctx>
struct SampleOps {
  using Sample = typename Ctx::Sample;
  static void CaptureFfc(Ctx& c, Sample* p, const FrameGeometry& g) {
    CaptureFfcFrame(c, p, g.w, g.h);
  }
  // The leading :: reaches the free function; without it the name would find this member, which
  // hides it.
  static void ApplyFfc(Ctx& c, Sample* p, const FrameGeometry& g) { ::ApplyFfc(c, p, g.w, g.h); }
  static void CaptureDfc(Ctx& c, Sample* p, const FrameGeometry& g) {
    ::CaptureDfc(c, p, g.w, g.h);
  }
  static void ApplyDfc(Ctx& c, Sample* p, const FrameGeometry& g) { ::ApplyDfc(c, p, g.w, g.h); }
  static void FixHotPixels(Ctx& c, Sample* p, const FrameGeometry& g) {
    ::FixHotPixels(c, p, g.w, g.h);
  }
  static void ApplyUserLut(Ctx& c, Sample* p, const FrameGeometry& g) {
    ::ApplyUserLut(c, p, g.w, g.h);
  }
};

template <class Ctx>
struct PlaneOps<BayerPlane, Ctx> : SampleOps<Ctx> {
  using Sample = typename Ctx::Sample;
  static constexpr const char* kBlackBalanceInit = "BlackBalanceInit";
  static constexpr const char* kBlackLevel = "ApplyBlackLevel";
  static constexpr const char* kWhiteBalanceInit = "WhiteBalanceInit";
  // The LUT also runs on the frame a white balance measured.
  static constexpr bool kLutAfterMeasure = true;

  static void BlackBalanceInit(Ctx& c, Sample* p, const RawFrameInput& in) {
    ::BlackBalanceInit(c, p, in.roi, in.binning);
  }
  // One non-zero offset among the channels is enough to run the stage.
  static bool HasBlackOffsets(const Ctx& c) { return !AllBlackOffsetsZero(c.params); }
  static void BlackLevel(Ctx& c, Sample* p, const FrameGeometry& g) {
    ApplyBlackLevel(c, g.bayerIndex, p, g.w, g.h);
  }
  static bool WhiteBalances(const Ctx&) { return true; }
  static void WhiteBalanceInit(Ctx& c, Sample* p, const RawFrameInput& in) {
    ::WhiteBalanceInit(c, p, in.roi, in.binning);
  }
  // Unlike the RGB plane, the Bayer plane also needs the PipelineWB switch before the table is
  // applied here.
  static bool WhiteBalanceLutOn(const Ctx& c) {
    return Switches.PipelineWB && !c.hasIsp && c.wbLutOn;
  }
  static void WhiteBalanceLut(Ctx& c, Sample* p, const FrameGeometry& g) {
    ApplyWhiteBalanceLut(c, g.bayerIndex, p, g.w, g.h);
  }
};

// The offset in the frame's sample width: its low byte in the 8-bit kind,
// as the vector helper takes it.
template <class Ctx, class Sample>
void SubtractFloorZero(const Ctx& ctx, Sample* frame, const FrameGeometry& g, uint16_t offset) {
  // In the 8-bit kind an offset of 300 becomes 44 here, whereas SubFloor compares against the full
  // 16-bit value.
  const Sample c = static_cast<Sample>(offset);
  if (!ctx.useSimd) {
    // One flat run over the plane works because rows carry no padding. The sizes are widened
    // before the product, so it is not computed in 32-bit signed arithmetic.
    kernels::SubConstScalar(frame, 0, size_t(g.w) * size_t(g.h), c);
  } else if constexpr (sizeof(Sample) == 1) {
    // The test is made at compile time, so the helper for the other sample width is never compiled
    // against this pointer type.
    kernels::SubConstByte(uint32_t(g.w), uint32_t(g.h), frame, c);
  } else {
    kernels::SubConstUshort(uint32_t(g.w), uint32_t(g.h), frame, c);
  }
}

template <class Ctx>
struct PlaneOps<MonoPlane, Ctx> : SampleOps<Ctx> {
  using Sample = typename Ctx::Sample;
  static constexpr const char* kBlackBalanceInit = "BlackBalanceInitMono";
  static constexpr const char* kBlackLevel = "SubtractBlackLevel";
  static constexpr const char* kWhiteBalanceInit = nullptr;
  static constexpr bool kLutAfterMeasure = false;

  static void BlackBalanceInit(Ctx& c, Sample* p, const RawFrameInput& in) {
    BlackBalanceInitMono(c, p, in.roi, in.binning);
  }
  // A mono plane has a single channel, so only the first offset counts; the other two are ignored.
  static bool HasBlackOffsets(const Ctx& c) { return c.params.blackOffset[0] != 0; }
  static void BlackLevel(Ctx& c, Sample* p, const FrameGeometry& g) {
    SubtractFloorZero(c, p, g, c.params.blackOffset[0]);
  }
  static bool WhiteBalances(const Ctx&) { return false; }
  // Never reached, since WhiteBalances is false and BalanceStages returns first. It and the null
  // name above must exist because the shared template names them for every plane kind.
  static void WhiteBalanceInit(Ctx&, Sample*, const RawFrameInput&) {}
  static bool WhiteBalanceLutOn(const Ctx&) { return false; }
  static void WhiteBalanceLut(Ctx&, Sample*, const FrameGeometry&) {}
};

// Calls fn(red, green, blue) with the three samples of every pixel.
template <class Fn>
void ForEachPixel(const PlContext& ctx, uint8_t* rgb, const FrameGeometry& g, Fn fn) {
  const uint32_t bpp = ctx.outBytesPerPixel;
  // DIB rows are padded to four bytes, so each row is located by stride: 5 pixels of 3 bytes fill
  // 15 bytes but advance 16.
  const uint32_t stride = DibStride(g.w, bpp, 8);
  // Red and blue swap between bytes 0 and 2 with the byte order, so callers can work by colour. A
  // fourth byte, if the pixel has one, is not passed on.
  const uint32_t red = ctx.colorBgr ? 2 : 0;
  const uint32_t blue = 2 - red;
  for (int32_t y = 0; y < g.h; ++y) {
    uint8_t* px = rgb + size_t(stride) * y;
    for (int32_t x = 0; x < g.w; ++x, px += bpp) fn(px[red], px[1], px[blue]);
  }
}

// The comparison comes first because the cast would wrap: 10 - 12 is -2, which would become 254
// instead of 0.
uint8_t SubFloor(uint8_t v, uint16_t d) { return v > d ? static_cast<uint8_t>(v - d) : 0; }

// An 8-bit RGB DIB of outBytesPerPixel bytes per pixel.
template <>
struct PlaneOps<RgbPlane, PlContext> {
  static constexpr const char* kBlackBalanceInit = "BlackBalanceInitBmp";
  static constexpr const char* kBlackLevel = "ApplyBlackLevel";
  static constexpr const char* kWhiteBalanceInit = "WhiteBalanceInitBmp";
  // A measured frame keeps its samples; the LUT runs on the frames between.
  static constexpr bool kLutAfterMeasure = false;

  static void CaptureFfc(PlContext& c, uint8_t* p, const FrameGeometry& g) {
    CaptureFfcRgb(c, p, g.w, g.h);
  }
  static void ApplyFfc(PlContext& c, uint8_t* p, const FrameGeometry& g) {
    ApplyFfcRgb(c, p, g.w, g.h);
  }
  static void CaptureDfc(PlContext& c, uint8_t* p, const FrameGeometry& g) {
    CaptureDfcRgb(c, p, g.w, g.h);
  }
  static void ApplyDfc(PlContext& c, uint8_t* p, const FrameGeometry& g) {
    ApplyDfcRgb(c, p, g.w, g.h);
  }
  static void FixHotPixels(PlContext& c, uint8_t* p, const FrameGeometry& g) {
    FixHotPixelsRgb(c, p, g.w, g.h);
  }
  static void BlackBalanceInit(PlContext& c, uint8_t*, const RawFrameInput& in) {
    // The plane itself is not passed on; the measurement is given the camera frame, while the
    // white balance below gets both.
    BlackBalanceInitBmp(c, in.roi, in.binning, in.cameraFrame);
  }
  static bool HasBlackOffsets(const PlContext& c) { return !AllBlackOffsetsZero(c.params); }
  static void BlackLevel(PlContext& c, uint8_t* p, const FrameGeometry& g) {
    const uint16_t* d = c.params.blackOffset;
    // Offsets are stored as red, green, blue, and ForEachPixel delivers the samples in that order
    // for either byte layout.
    ForEachPixel(c, p, g, [d](uint8_t& r, uint8_t& gr, uint8_t& b) {
      r = SubFloor(r, d[0]);
      gr = SubFloor(gr, d[1]);
      b = SubFloor(b, d[2]);
    });
  }
  // An RGB plane can also come from a camera without colour, which has nothing to balance.
  static bool WhiteBalances(const PlContext& c) { return c.colour; }
  static void WhiteBalanceInit(PlContext& c, uint8_t* p, const RawFrameInput& in) {
    WhiteBalanceInitBmp(c, p, in.roi, in.binning, in.cameraFrame);
  }
  static bool WhiteBalanceLutOn(const PlContext& c) { return !c.hasIsp && c.wbLutOn; }
  static void WhiteBalanceLut(PlContext& c, uint8_t* p, const FrameGeometry& g) {
    const auto& lut = c.wbLut;
    ForEachPixel(c, p, g, [&lut](uint8_t& r, uint8_t& gr, uint8_t& b) {
      r = lut[0][r];
      gr = lut[1][gr];
      b = lut[2][b];
    });
  }
  static void ApplyUserLut(PlContext& c, uint8_t* p, const FrameGeometry& g) {
    const uint8_t* lut = c.userLut;
    // One table serves all three channels, unlike the white balance, which has a table for each.
    ForEachPixel(c, p, g, [lut](uint8_t& r, uint8_t& gr, uint8_t& b) {
      r = lut[r];
      gr = lut[gr];
      b = lut[b];
    });
  }
};

template <class Plane, class Ctx>
void CalibrationStages(Ctx& ctx, typename Ctx::Sample* p, const FrameGeometry& g) {
  using Ops = PlaneOps<Plane, Ctx>;
  // Each capture runs before its own correction, so it gets samples that correction has not yet
  // touched in this frame. The DFC capture does see the result of ApplyFfc when that is on, so
  // swapping the pairs would change what is captured.
  if (ctx.ffcCapturing) RunStage(ctx, "CaptureFfc", Ops::CaptureFfc, ctx, p, g);
  if (ctx.ffcOn && ctx.ffcReady) RunStage(ctx, "ApplyFfc", Ops::ApplyFfc, ctx, p, g);
  if (ctx.dfcCapturing) RunStage(ctx, "CaptureDfc", Ops::CaptureDfc, ctx, p, g);
  // Hot pixels are fixed only on frames that went through ApplyDfc, so this return skips both
  // stages.
  if (!(ctx.dfcOn && ctx.dfcReady)) return;
  RunStage(ctx, "ApplyDfc", Ops::ApplyDfc, ctx, p, g);
  if (!Switches.DisableDefect) RunStage(ctx, "FixHotPixels", Ops::FixHotPixels, ctx, p, g);
}

template <class Plane, class Ctx>
void BalanceStages(Ctx& ctx, typename Ctx::Sample* p, const RawFrameInput& in,
                   const FrameGeometry& g) {
  using Ops = PlaneOps<Plane, Ctx>;
  // Reading and clearing in one step makes a request serve a single frame, and one that arrives
  // during the measurement is kept for the next frame.
  if (ctx.abbRequest.exchange(0)) {
    RunStage(ctx, Ops::kBlackBalanceInit, Ops::BlackBalanceInit, ctx, p, in);
    ReportBlackBalance(ctx);
  }
  // Tested after the measurement, so offsets it has just changed already count for this frame.
  // With ispHasAbb set the subtraction is skipped here, though a requested measurement still runs.
  if (!ctx.ispHasAbb && Ops::HasBlackOffsets(ctx))
    RunStage(ctx, Ops::kBlackLevel, Ops::BlackLevel, ctx, p, g);
  // Returns before the request is read, so on a plane that does not white balance a pending
  // awbRequest stays set.
  if (!Ops::WhiteBalances(ctx)) return;
  if (ctx.awbRequest.exchange(0)) {
    RunStage(ctx, Ops::kWhiteBalanceInit, Ops::WhiteBalanceInit, ctx, p, in);
    RunStage(ctx, "PL_ReportWhiteBalance", PL_ReportWhiteBalance, &ctx);
    // Leaves only the balance stages; the user LUT still runs on this frame in RawFrameStages.
    if (!Ops::kLutAfterMeasure) return;
  }
  if (Ops::WhiteBalanceLutOn(ctx))
    RunStage(ctx, "ApplyWhiteBalanceLut", Ops::WhiteBalanceLut, ctx, p, g);
}

}  // namespace

// The user LUT comes last, so the balance measurements get samples it has not altered in this
// frame.
template <class Plane, class Ctx>
void RawFrameStages(Ctx& ctx, typename Ctx::Sample* plane, const RawFrameInput& in,
                    const FrameGeometry& g) {
  using Ops = PlaneOps<Plane, Ctx>;
  CalibrationStages<Plane>(ctx, plane, g);
  BalanceStages<Plane>(ctx, plane, in, g);
  if (UserLutOn(ctx)) RunStage(ctx, "ApplyUserLut", Ops::ApplyUserLut, ctx, plane, g);
}

// The template body is visible only here, so other files can link just the combinations listed.
// The RGB plane has no 16-bit entry because its PlaneOps exists for PlContext alone.
template void RawFrameStages<BayerPlane>(PlContext&, uint8_t*, const RawFrameInput&,
                                         const FrameGeometry&);
template void RawFrameStages<BayerPlane>(PlContext16&, uint16_t*, const RawFrameInput&,
                                         const FrameGeometry&);
template void RawFrameStages<MonoPlane>(PlContext&, uint8_t*, const RawFrameInput&,
                                        const FrameGeometry&);
template void RawFrameStages<MonoPlane>(PlContext16&, uint16_t*, const RawFrameInput&,
                                        const FrameGeometry&);
template void RawFrameStages<RgbPlane>(PlContext&, uint8_t*, const RawFrameInput&,
                                       const FrameGeometry&);

// Applies the user LUT by itself, under the same condition as RawFrameStages. Running both on one
// frame would map its samples twice.
template <class Ctx>
void UserLutStage(Ctx& ctx, typename Ctx::Sample* frame, const FrameGeometry& g) {
  if (UserLutOn(ctx)) RunStage(ctx, "ApplyUserLut", ApplyUserLut<Ctx>, ctx, frame, g.w, g.h);
}

template void UserLutStage(PlContext&, uint8_t*, const FrameGeometry&);
template void UserLutStage(PlContext16&, uint16_t*, const FrameGeometry&);

// The callback is optional: when it is null, the step is still passed to TraceStage and nothing
// more is done.
void ReportBlackBalance(PlContextBase& ctx) {
  TraceStage(ctx, "OnBlackBalance");
  if (ctx.callbacks.OnBlackBalance)
    ctx.callbacks.OnBlackBalance(ctx.params.blackOffset, ctx.callbacks.context);
}
