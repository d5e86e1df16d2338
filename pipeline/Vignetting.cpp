// Vignetting correction: the distance of every pixel from the frame centre,
// a cos^4 gain per whole-pixel distance, and the luma of each pixel scaled
// by the gain of its distance with its colour differences kept.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "pipeline/DibPixels.h"
#include "pipeline/Pipeline.h"
#include "pipeline/Stages.h"

namespace {

// Gains beyond this saturate every sample anyway; it keeps 1 / cos^4 at a
// right angle (infinite) and its products finite.
constexpr double kGainCap = 65536.0;

int32_t GainSteps(int32_t w, int32_t h) {
  return int32_t(std::sqrt(double(h) * 0.5 * double(h) * 0.5 + double(w) * 0.5 * double(w) * 0.5) +
                 0.5);
}

// v clamped to 0..max and truncated; NaN gives 0.
uint32_t ClampSample(double v, uint32_t max) {
  if (!(v > 0)) return 0;
  if (v > double(max)) return max;
  return uint32_t(v);
}

}  // namespace

size_t VignetGainCount(int32_t w, int32_t h) {
  // One entry more than the steps: a corner's distance can equal them.
  return size_t(std::max(GainSteps(w, h), 0)) + 1;
}

void PL_CalcVignetTable(PlContextBase& ctx, int32_t w, int32_t h, int32_t* distance, double* gain) {
  if (!distance || !gain || w <= 0 || h <= 0) return;
  const int32_t n = GainSteps(w, h);
  const int32_t cx = w / 2, cy = h / 2;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const double dx = double(cx - x), dy = double(cy - y);
      distance[size_t(y) * w + x] = std::min(int32_t(std::sqrt(dy * dy + dx * dx)), n);
    }
  const double amount = ctx.params.vignetAmount;
  const double mid = ctx.params.vignetMidpoint * n;
  for (int32_t d = 0; d <= n; ++d) {
    const double theta = n > 0 ? std::max(0.0, d - mid) / n * amount : 0.0;
    const double c4 = std::pow(std::cos(theta), 4.0);
    double g = amount >= 0 ? 1.0 / c4 : c4;
    if (!(g <= kGainCap)) g = kGainCap;  // also NaN
    gain[d] = g;
  }
}

bool PL_ReplaceVignetTables(PlContextBase* ctx) {
  if (!ctx || ctx->width <= 0 || ctx->height <= 0) return false;
  auto distance = AllocPlBuffer<int32_t>(size_t(ctx->width) * size_t(ctx->height));
  auto gain = AllocPlBuffer<double>(VignetGainCount(ctx->width, ctx->height));
  if (!distance || !gain) return false;
  PL_CalcVignetTable(*ctx, ctx->width, ctx->height, distance.get(), gain.get());
  {
    std::unique_lock lock(*ctx->vignetMutex);
    std::swap(ctx->vignetDistance, distance);
    std::swap(ctx->vignetGain, gain);
  }
  // The old pair goes here, after no run can hold it any more.
  return true;
}

template <class Ctx>
void ApplyVignet(Ctx& ctx, SampleOf<Ctx>* image, int32_t w, int32_t rows, const int32_t* distance,
                 const double* gain) {
  if (!image || !distance || !gain || ctx.outBytesPerPixel < 3) return;
  using Sample = SampleOf<Ctx>;
  const uint32_t max = DepthMax(ctx.depth);
  const uint32_t red = ctx.colorBgr ? 2 : 0, blue = 2 - red;
  const int32_t* d = distance;
  ForEachDibPixel(image, w, rows, ctx.outBytesPerPixel, [&](Sample* px) {
    const double c = gain[*d++];
    const double r = px[red], g = px[1], b = px[blue];
    const double cr = 0.29901792 * c, cg = 0.58697404 * c, cb = 0.11399476 * c;
    const double k = 18.6304 * c;
    const double r2 = (cr + 0.70096) * r + (cg - 0.58701) * g + (cb - 0.11395) * b + k - 18.634;
    const double g2 = (cr - 0.299) * r + (cg + 0.41304) * g + (cb - 0.11403) * b + k - 18.639;
    const double b2 = (cr - 0.29895) * r + (cg - 0.58701) * g + (cb + 0.88595) * b + k - 18.635;
    px[red] = Sample(ClampSample(r2, max));
    px[1] = Sample(ClampSample(g2, max));
    px[blue] = Sample(ClampSample(b2, max));
  });
}

template void ApplyVignet(PlContext&, uint8_t*, int32_t, int32_t, const int32_t*, const double*);
template void ApplyVignet(PlContext16&, uint16_t*, int32_t, int32_t, const int32_t*, const double*);
