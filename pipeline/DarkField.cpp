// Dark-field correction: the capture averages dark frames into a dark frame
// that is subtracted from later frames of the same size; pixels clearly
// brighter than the dark mean are listed as hot pixels and replaced by the
// mean of their same-colour neighbours.
#include <algorithm>
#include <limits>

#include "kernels/SampleHelpers.h"
#include "pipeline/BayerSite.h"
#include "pipeline/Calibration.h"
#include "pipeline/DibPixels.h"
#include "pipeline/Stages.h"

namespace {

// Stops at zero because the cast would wrap: 5 - 9 in bytes would turn a dark pixel into 252.
template <class Sample>
Sample SubFloor(Sample v, Sample d) {
  return v > d ? static_cast<Sample>(v - d) : Sample{0};
}

// The weight of a sample at (x, y): luma weight of its Bayer colour, 1 for
// a monochrome camera (or a frame without a pattern).
struct HotPixelWeights {
  bool bayer;
  int32_t index;
  double Of(int32_t x, int32_t y) const {
    if (!bayer) return 1.0;
    static constexpr double kLuma[3] = {0.299, 0.587, 0.114};
    return kLuma[kBayerSiteColour[index][y & 1][x & 1]];
  }
};

bool DarkFits(const PlContextBase& ctx, int32_t w, int32_t h) {
  return ctx.darkWidth == w && ctx.darkHeight == h;
}

// The position of red in a pixel; blue is at 2 minus it, green at 1 in both orders.
uint32_t RedByte(const PlContextBase& ctx) { return ctx.colorBgr ? 2 : 0; }

// The mean of the four samples d away from (x, y) in rows of w samples.
template <class Sample>
Sample NeighbourMean(const Sample* frame, size_t w, size_t x, size_t y, size_t d) {
  // Widened to 32 bits, as four 16-bit samples can sum to 262140. The coordinates are unsigned, so
  // the caller must keep x and y at least d from the border or the subtraction wraps.
  auto at = [&](size_t xx, size_t yy) -> uint32_t { return frame[yy * w + xx]; };
  return static_cast<Sample>((at(x, y - d) + at(x, y + d) + at(x - d, y) + at(x + d, y)) >> 2);
}

}  // namespace

template <class Ctx>
void DetectHotPixels(Ctx& ctx, int32_t w, int32_t h) {
  if (!ctx.darkFrame || w <= 4 || h <= 4) return;
  // The list is emptied only on a change of size; another capture of the same size appends to it.
  if (ctx.hotPixelWidth != w || ctx.hotPixelHeight != h) {
    // Positions of another frame size mean nothing here.
    ctx.hotPixels.clear();
    ctx.hotPixelWidth = w;
    ctx.hotPixelHeight = h;
  }
  const SampleOf<Ctx>* dark = ctx.darkFrame.get();
  const HotPixelWeights weight{ctx.colour && IsBayerPattern(ctx.bayerIndex), ctx.bayerIndex};
  // Brings samples to 8-bit units, so that the limits 64 and 16 hold at any depth: at 12 bits the
  // scale is 16 and a sample of 480 counts as 30.
  const double scale = ctx.depth > 8 ? double(1u << (ctx.depth - 8)) : 1.0;
  double s = 0;
  // Two rows and columns are left out on each side, here and below, so a position found has the
  // neighbours two away that FixHotPixels reads in a Bayer frame.
  for (int32_t y = 2; y < h - 2; ++y)
    for (int32_t x = 2; x < w - 2; ++x) s += weight.Of(x, y) * dark[size_t(y) * w + x];
  const double mean = s / (double(w) * double(h)) / scale;
  // Too bright for a dark frame.
  if (mean > 64) return;
  // Compared with weighted samples: at a mean of 2 the threshold is 18, which a green site passes
  // above 30.7 (18 / 0.587) and a monochrome one above 18.
  const double threshold = mean + 16;
  for (int32_t y = 2; y < h - 2; ++y)
    for (int32_t x = 2; x < w - 2; ++x)
      if (weight.Of(x, y) * dark[size_t(y) * w + x] / scale > threshold)
        ctx.hotPixels.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
}

template <class Ctx>
void CaptureDfc(Ctx& ctx, const SampleOf<Ctx>* frame, int32_t w, int32_t h) {
  using Sample = SampleOf<Ctx>;
  const size_t n = size_t(w) * size_t(h);
  CaptureFrame(
      ctx, DarkField(ctx), w, h, 1,
      [&](uint32_t* sum) {
        // The count is a byte, so 255 frames of 65535 add up to 16711425 at most, well within 32
        // bits.
        for (size_t i = 0; i < n; ++i) sum[i] += frame[i];
      },
      [&](uint8_t count) {
        // Sized for the context's full frame rather than w x h, because the buffer is kept for
        // later captures, which may have another size. If memory fails, the sizes and dfcReady
        // stay as they were.
        if (!ctx.darkFrame) ctx.darkFrame = AllocPlBuffer<Sample>(size_t(ctx.width) * ctx.height);
        if (!ctx.darkFrame) return;
        // The mean of the frames added, whatever the frame count became meanwhile.
        const uint32_t* sum = ctx.dfcSum.get();
        Sample* dark = ctx.darkFrame.get();
        constexpr uint32_t top = std::numeric_limits<Sample>::max();
        for (size_t i = 0; i < n; ++i) dark[i] = static_cast<Sample>(std::min(sum[i] / count, top));
        ctx.darkWidth = w;
        ctx.darkHeight = h;
        ctx.dfcReady = 1;
        // Must come after the averaging, since the detection reads the finished dark frame.
        RunStage(ctx, "DetectHotPixels", DetectHotPixels<Ctx>, ctx, w, h);
      });
}

template <class Ctx>
void ApplyDfc(Ctx& ctx, SampleOf<Ctx>* frame, int32_t w, int32_t h) {
  if (!ctx.darkFrame || !DarkFits(ctx, w, h)) return;
  const SampleOf<Ctx>* dark = ctx.darkFrame.get();
  // The vector helper whatever useSimd says; the loop where it cannot run.
  bool done;
  if constexpr (sizeof(SampleOf<Ctx>) == 1)
    done = kernels::SubImageByte(uint32_t(w), uint32_t(h), frame, dark);
  else
    done = kernels::SubImageUshort(uint32_t(w), uint32_t(h), frame, dark);
  // Leaving here keeps the dark frame from being subtracted twice; the scalar loop starts at
  // sample 0 and covers the whole frame.
  if (done) return;
  kernels::SubImageScalar(frame, dark, 0, size_t(w) * size_t(h));
}

template <class Ctx>
void FixHotPixels(Ctx& ctx, SampleOf<Ctx>* frame, int32_t w, int32_t h) {
  if (!(ctx.params.optionFlags & PL_OPT_DEFECT) || ctx.hotPixels.empty()) return;
  if (ctx.hotPixelWidth != w || ctx.hotPixelHeight != h) return;
  // Same-colour neighbours: two away in a Bayer frame, adjacent in a grey one.
  const int32_t d = (ctx.colour && IsBayerPattern(ctx.bayerIndex)) ? 2 : 1;
  // Works in place and in list order, so a listed neighbour contributes its repaired value if it
  // came earlier and its raw value if it comes later.
  for (const PlHotPixel& p : ctx.hotPixels) {
    if (p.x < d || p.y < d || p.x + d >= w || p.y + d >= h) continue;
    frame[size_t(p.y) * w + p.x] = NeighbourMean(frame, size_t(w), p.x, p.y, size_t(d));
  }
}

void AverageDfcRgb(PlContext& ctx, int32_t w, int32_t h, uint8_t count) {
  const size_t full = size_t(ctx.width) * size_t(ctx.height);
  // All three planes must exist before anything is recorded; on failure those already made stay
  // for the next attempt.
  for (auto& plane : ctx.darkFrameRgb) {
    if (!plane) plane = AllocPlBuffer<uint8_t>(full);
    if (!plane) return;
  }
  const uint32_t red = RedByte(ctx);
  // The sums keep the byte order of the pixels, but the planes are red, green, blue in either
  // order: with B,G,R pixels, plane 0 reads byte 2 of each triple.
  const uint32_t bytes[3] = {red, 1, 2 - red};
  const uint32_t* sum = ctx.dfcSum.get();
  const size_t n = size_t(w) * size_t(h);
  for (int c = 0; c < 3; ++c) {
    uint8_t* plane = ctx.darkFrameRgb[c].get();
    for (size_t i = 0; i < n; ++i)
      plane[i] = static_cast<uint8_t>(std::min(sum[3 * i + bytes[c]] / count, 255u));
  }
  ctx.darkWidth = w;
  ctx.darkHeight = h;
  ctx.dfcReady = 1;
}

void CaptureDfcRgb(PlContext& ctx, const uint8_t* rgb, int32_t w, int32_t h) {
  CaptureFrame(
      ctx, DarkField(ctx), w, h, 3,
      [&](uint32_t* sum) {
        // The sums are packed three to a pixel, without row padding or a fourth byte, which is why
        // AverageDfcRgb can index them by 3 * i.
        ForEachDibPixel(rgb, w, h, ctx.outBytesPerPixel, [&sum](const uint8_t* px) {
          *sum++ += px[0];
          *sum++ += px[1];
          *sum++ += px[2];
        });
      },
      [&](uint8_t count) { RunStage(ctx, "AverageDfcRgb", AverageDfcRgb, ctx, w, h, count); });
}

void ApplyDfcRgb(PlContext& ctx, uint8_t* rgb, int32_t w, int32_t h) {
  for (const auto& plane : ctx.darkFrameRgb)
    if (!plane) return;
  if (!DarkFits(ctx, w, h)) return;
  const uint32_t red = RedByte(ctx);
  const uint8_t* dark[3] = {ctx.darkFrameRgb[0].get(), ctx.darkFrameRgb[1].get(),
                            ctx.darkFrameRgb[2].get()};
  // Counts pixels, not bytes: the planes have no row padding, and this walk visits the pixels in
  // the same order as the capture did.
  size_t i = 0;
  ForEachDibPixel(rgb, w, h, ctx.outBytesPerPixel, [&](uint8_t* px) {
    px[red] = SubFloor(px[red], dark[0][i]);
    px[1] = SubFloor(px[1], dark[1][i]);
    px[2 - red] = SubFloor(px[2 - red], dark[2][i]);
    ++i;
  });
}

void FixHotPixelsRgb(PlContext& ctx, uint8_t* rgb, int32_t w, int32_t h) {
  if (!(ctx.params.optionFlags & PL_OPT_DEFECT) || ctx.hotPixels.empty()) return;
  if (ctx.hotPixelWidth != w || ctx.hotPixelHeight != h) return;
  const uint32_t spp = ctx.outBytesPerPixel;
  const size_t stride = DibStride(w, spp, 8);
  for (const PlHotPixel& p : ctx.hotPixels) {
    // One pixel of margin is enough, as each pixel here holds all three colours and its adjacent
    // ones serve as neighbours, even for a Bayer camera.
    if (p.x < 1 || p.y < 1 || p.x + 1 >= w || p.y + 1 >= h) continue;
    for (uint32_t c = 0; c < 3; ++c) {
      // Rows are addressed through the DIB stride, which pads to four bytes: 5 pixels of 3 bytes
      // take 16, not 15.
      auto at = [&](int32_t x, int32_t y) -> uint32_t { return rgb[stride * y + spp * x + c]; };
      rgb[stride * p.y + spp * p.x + c] = static_cast<uint8_t>(
          (at(p.x, p.y - 1) + at(p.x, p.y + 1) + at(p.x - 1, p.y) + at(p.x + 1, p.y)) >> 2);
    }
  }
}

// The templates are defined in a source file, so other units can link only to the instances made
// here; a further context type needs its own line below.
#define PL_DARK_FIELD_FOR(Ctx)                                            \
  template void DetectHotPixels(Ctx&, int32_t, int32_t);                  \
  template void CaptureDfc(Ctx&, const SampleOf<Ctx>*, int32_t, int32_t); \
  template void ApplyDfc(Ctx&, SampleOf<Ctx>*, int32_t, int32_t);         \
  template void FixHotPixels(Ctx&, SampleOf<Ctx>*, int32_t, int32_t);

PL_DARK_FIELD_FOR(PlContext)
PL_DARK_FIELD_FOR(PlContext16)
