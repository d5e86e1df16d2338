// Flat-field correction: the capture sums flat frames, each sample gets the
// gain that lifts it to the mean of its colour (4096 = 1), and the gains
// multiply every sample of later frames of the same size.
#include <algorithm>

#include "kernels/SampleHelpers.h"
#include "pipeline/BayerSite.h"
#include "pipeline/Calibration.h"
#include "pipeline/DibPixels.h"
#include "pipeline/RawFrameStages.h"
#include "pipeline/Stages.h"

namespace {

// The largest gain: a sample times its gain stays within 32 bits.
uint32_t GainCap(uint8_t depth) { return 0xFFFFFFFFu >> depth; }

// S * 4096 / (v * N), a zero sum taken as 1, capped.
uint32_t FlatGain(double sum, uint32_t v, double n, uint32_t cap) {
  // The capture's frame count is a factor of both sums, so it cancels and the gain needs no
  // division by it. Sums of 100 and 300 have the mean 200: the first gets 400 * 4096 / (100 * 2) =
  // 8192, a gain of 2.
  const double g = sum * 4096.0 / (double(std::max(v, 1u)) * n);
  // Compared as double before the cast: converting a value beyond uint32_t is undefined, and a
  // dark sample under a bright mean can reach one.
  return g > double(cap) ? cap : static_cast<uint32_t>(g);
}

size_t FullPlane(const PlContextBase& ctx) { return size_t(ctx.width) * size_t(ctx.height); }

// An existing plane is kept whatever count is asked for. Callers therefore ask for the full
// context size, so that a plane first made for a small frame also holds a larger one later.
bool EnsurePlane(PlBuffer<uint32_t>& plane, size_t count) {
  if (!plane) plane = AllocPlBuffer<uint32_t>(count);
  return static_cast<bool>(plane);
}

// Called last, once the gains are written. A calculation that gives up, such as one on an
// all-black capture, leaves the recorded size and ffcReady as they were.
void GainsReady(PlContextBase& ctx, int32_t w, int32_t h) {
  ctx.ffcGainWidth = w;
  ctx.ffcGainHeight = h;
  ctx.ffcReady = 1;
}

// One mean over all samples.
void MonoGains(PlContextBase& ctx, const uint32_t* sum, int32_t w, int32_t h) {
  const size_t n = size_t(w) * size_t(h);
  double s = 0;
  for (size_t i = 0; i < n; ++i) s += sum[i];
  if (!(s > 0) || !EnsurePlane(ctx.ffcGain, FullPlane(ctx))) return;
  const uint32_t cap = GainCap(ctx.depth);
  uint32_t* gain = ctx.ffcGain.get();
  for (size_t i = 0; i < n; ++i) gain[i] = FlatGain(s, sum[i], double(n), cap);
  GainsReady(ctx, w, h);
}

// One mean per Bayer colour; every colour needs a positive sum.
void BayerGains(PlContextBase& ctx, const uint32_t* sum, int32_t w, int32_t h) {
  double s[3] = {};
  double n[3] = {};
  ForEachBayerSite(ctx.bayerIndex, sum, w, h, [&](const uint32_t& v, uint8_t c) {
    s[c] += v;
    n[c] += 1;
  });
  if (!(s[0] > 0 && s[1] > 0 && s[2] > 0)) return;
  if (!EnsurePlane(ctx.ffcGain, FullPlane(ctx))) return;
  const uint32_t cap = GainCap(ctx.depth);
  uint32_t* gain = ctx.ffcGain.get();
  ForEachBayerSite(ctx.bayerIndex, sum, w, h, [&](const uint32_t& v, uint8_t c) {
    // The offset of v inside sum is the sample's index, so the walk must pass references into sum;
    // a copy would give a meaningless offset.
    gain[&v - sum] = FlatGain(s[c], v, n[c], cap);
  });
  GainsReady(ctx, w, h);
}

// Gains belong to positions, so both sides must match: 640 x 480 gains have the right count for
// 480 x 640 but the wrong places.
bool GainsFit(const PlContextBase& ctx, int32_t w, int32_t h) {
  return ctx.ffcGainWidth == w && ctx.ffcGainHeight == h;
}

// Byte positions of red and blue in an RGB pixel of the context's order.
uint32_t RedByte(const PlContextBase& ctx) { return ctx.colorBgr ? 2 : 0; }

}  // namespace

template <class Ctx>
void CalcFfcGains(Ctx& ctx, int32_t w, int32_t h) {
  if (!ctx.ffcSum || size_t(w) * size_t(h) > ctx.ffcSumCount) return;
  // A pattern outside 0..3 has no colours: one mean then.
  if (ctx.colour && IsBayerPattern(ctx.bayerIndex))
    BayerGains(ctx, ctx.ffcSum.get(), w, h);
  else
    MonoGains(ctx, ctx.ffcSum.get(), w, h);
}

// Gives CaptureFrame two steps: one adds this frame to the sums, the other turns the sums into
// gains. The raw frame is read without row padding.
template <class Ctx>
void CaptureFfcFrame(Ctx& ctx, const typename Ctx::Sample* frame, int32_t w, int32_t h) {
  const size_t n = size_t(w) * size_t(h);
  CaptureFrame(
      ctx, FlatField(ctx), w, h, 1,
      [&](uint32_t* sum) {
        for (size_t i = 0; i < n; ++i) sum[i] += frame[i];
      },
      [&](uint8_t) { RunStage(ctx, "CalcFfcGains", CalcFfcGains<Ctx>, ctx, w, h); });
}

template <class Ctx>
void ApplyFfc(Ctx& ctx, SampleOf<Ctx>* frame, int32_t w, int32_t h) {
  if (!ctx.ffcGain || !GainsFit(ctx, w, h)) return;
  using Sample = SampleOf<Ctx>;
  const uint32_t max = DepthMax(ctx.depth);
  const uint32_t* gain = ctx.ffcGain.get();
  if (ctx.useSimd) {
    bool done;
    if constexpr (sizeof(Sample) == 1)
      done = kernels::MulGainByte(uint32_t(w), uint32_t(h), frame, gain);
    else
      done = kernels::MulGainUshort(uint32_t(w), uint32_t(h), frame, ctx.depth, gain);
    if (done) return;
  }
  // The scalar kernel gets the whole frame, so a SIMD kernel that returns false must have left the
  // samples alone, or some would be multiplied twice.
  kernels::MulGainScalar(frame, gain, 0, size_t(w) * size_t(h), max);
}

void CaptureFfcRgb(PlContext& ctx, const uint8_t* rgb, int32_t w, int32_t h) {
  CaptureFrame(
      ctx, FlatField(ctx), w, h, 3,
      [&](uint32_t* sum) {
        // Stores three sums per pixel in memory order, without row padding or a fourth sample;
        // CalcFfcGainsRgb relies on that packing.
        ForEachDibPixel(rgb, w, h, ctx.outBytesPerPixel, [&sum](const uint8_t* px) {
          *sum++ += px[0];
          *sum++ += px[1];
          *sum++ += px[2];
        });
      },
      [&](uint8_t) { RunStage(ctx, "CalcFfcGainsRgb", CalcFfcGainsRgb, ctx, w, h); });
}

void CalcFfcGainsRgb(PlContext& ctx, int32_t w, int32_t h) {
  const size_t n = size_t(w) * size_t(h);
  if (!ctx.ffcSum || 3 * n > ctx.ffcSumCount) return;
  const uint32_t* sum = ctx.ffcSum.get();
  // Byte of the summed pixel for red, green and blue.
  const uint32_t red = RedByte(ctx);
  // {2, 1, 0} for B,G,R contexts and {0, 1, 2} for R,G,B, so gain plane 0 is red in either case.
  const uint32_t bytes[3] = {red, 1, 2 - red};
  double s[3] = {};
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) s[c] += sum[3 * i + bytes[c]];
  if (!(s[0] > 0 && s[1] > 0 && s[2] > 0)) return;
  // A failure part way leaves a plane missing; ApplyFfcRgb then does nothing, as it asks for all
  // three.
  for (auto& plane : ctx.ffcGainRgb)
    if (!EnsurePlane(plane, FullPlane(ctx))) return;
  const uint32_t cap = GainCap(ctx.depth);
  for (int c = 0; c < 3; ++c) {
    uint32_t* gain = ctx.ffcGainRgb[c].get();
    for (size_t i = 0; i < n; ++i) gain[i] = FlatGain(s[c], sum[3 * i + bytes[c]], double(n), cap);
  }
  GainsReady(ctx, w, h);
}

void ApplyFfcRgb(PlContext& ctx, uint8_t* rgb, int32_t w, int32_t h) {
  if (!ctx.ffcGainRgb[0] || !ctx.ffcGainRgb[1] || !ctx.ffcGainRgb[2] || !GainsFit(ctx, w, h))
    return;
  const uint32_t red = RedByte(ctx);
  const uint32_t* gains[3] = {ctx.ffcGainRgb[0].get(), ctx.ffcGainRgb[1].get(),
                              ctx.ffcGainRgb[2].get()};
  // Counts pixels, not bytes: the gain planes have no row padding, while the image rows may.
  size_t i = 0;
  ForEachDibPixel(rgb, w, h, ctx.outBytesPerPixel, [&](uint8_t* px) {
    uint8_t* samples[3] = {px + red, px + 1, px + 2 - red};
    for (int c = 0; c < 3; ++c) {
      // At depth 8 the cap is 0xFFFFFF, so 255 times a gain still fits 32 bits. With gain 8192,
      // 100 becomes 200 and 200 stops at 255.
      const uint32_t p = uint32_t(*samples[c]) * gains[c][i];
      *samples[c] = static_cast<uint8_t>(std::min(p >> 12, 255u));
    }
    ++i;
  });
}

#define PL_FLAT_FIELD_FOR(Ctx)                                                 \
  template void CalcFfcGains(Ctx&, int32_t, int32_t);                          \
  template void CaptureFfcFrame(Ctx&, const SampleOf<Ctx>*, int32_t, int32_t); \
  template void ApplyFfc(Ctx&, SampleOf<Ctx>*, int32_t, int32_t);

PL_FLAT_FIELD_FOR(PlContext)
PL_FLAT_FIELD_FOR(PlContext16)
