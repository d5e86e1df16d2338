// The colour stage: the colour-correction matrix combined with hue and
// saturation into fixed-point coefficients and product tables, applied with
// the tone LUT in one pass; and the tone LUT over monochrome frames.
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/ProcessFlags.h"
#include "pipeline/ColorKernels.h"
#include "pipeline/LutBuilders.h"
#include "pipeline/Pipeline.h"
#include "pipeline/Stages.h"

namespace {

static_assert(std::is_same_v<PlContext::ColorTerm, ColorTermOf<uint8_t>>);
static_assert(std::is_same_v<PlContext16::ColorTerm, ColorTermOf<uint16_t>>);

// Rows output red, green, blue; columns input red, green, blue.
void HueSaturationMatrix(int32_t hue, int32_t saturation, double* m) {
  const double theta = hue * 3.141592653589793 / 180;
  // Saturation 128 gives s = 1. With hue 0 the first row is then 0.299 + 0.701 = 1, 0.587 - 0.587
  // = 0 and 0.114 - 0.114 = 0, and the whole matrix is the identity. Saturation 0 leaves the luma
  // weights 0.299, 0.587 and 0.114 in every row, which makes the image grey.
  const double s = saturation * 0.0078125;
  const double c = std::cos(theta), n = std::sin(theta);
  const double rows[9] = {
      0.299 + s * (0.701 * c + 0.16774 * n),   0.587 + s * (-0.587 * c + 0.329309 * n),
      0.114 + s * (-0.114 * c - 0.497049 * n), 0.299 + s * (-0.299 * c - 0.328113 * n),
      0.587 + s * (0.413 * c + 0.035467 * n),  0.114 + s * (-0.114 * c + 0.292646 * n),
      0.299 + s * (-0.299 * c + 1.249547 * n), 0.587 + s * (-0.587 * c - 1.046339 * n),
      0.114 + s * (0.886 * c - 0.203207 * n)};
  std::copy_n(rows, 9, m);
}

// A coefficient truncated toward zero, bounded so that the sum of three
// table entries fits the kind's term.
int32_t Coefficient(double v, double bound) {
  // NaN passes through clamp unchanged and has no defined integer value, so it is caught first.
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -bound, bound));
}

// Rebuilds everything derived from hue, saturation and the correction matrix. It has to run again
// after any of these or the depth changes, since the colour stage reads only the stored results.
template <class Ctx>
void UpdateColorMatrix(Ctx* ctx) {
  if (!ctx) return;
  using Term = typename Ctx::ColorTerm;
  constexpr uint32_t entries = Ctx::TableSize;
  // For a 4-byte term the bound is 2147483647 / 765 = 2807168, so three products with a sample of
  // 255 add up to 2147483520 and still fit. The wider term only needs the coefficient itself to
  // fit 32 bits.
  const double bound = sizeof(Term) == 4 ? double(INT32_MAX / (3 * 255)) : double(INT32_MAX);
  HueSaturationMatrix(ctx->params.hue, ctx->params.saturation, ctx->hsMatrix);
  const uint32_t tmax = std::min<uint32_t>(DepthMax(ctx->depth), entries - 1);
  double isp[9];
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      double sum = 0;
      // The colour correction acts on the input first, and hue and saturation act on its result;
      // swapping the factors would give another matrix.
      for (int m = 0; m < 3; ++m) sum += ctx->hsMatrix[3 * j + m] * ctx->colorMatrix[3 * m + k];
      const int32_t coef = Coefficient(sum * 16384, bound);
      ctx->colorCoef[3 * j + k] = coef;
      // The callback gets the truncated coefficient scaled back, not the exact sum, so it matches
      // the tables: 0.3 becomes 4915 and is reported as about 0.29999.
      isp[3 * j + k] = coef * 0.00006103515625;  // 2^-14
      Term* table = ctx->colorTable[3 * j + k];
      // One product per possible sample value lets the pixel loop look up instead of multiply.
      // FillTableTail handles the entries above the depth's maximum.
      for (uint32_t i = 0; i <= tmax; ++i) table[i] = Term(i) * coef;
      FillTableTail(table, entries, tmax);
    }
  }
  if (ctx->hasIsp) ctx->callbacks.OnIspMatrix(isp, ctx->callbacks.context);
}

// The coefficient tables are borrowed from the context, so the result must not outlive it or be
// used while they are rebuilt.
template <class Ctx>
ColorTables<SampleOf<Ctx>> TablesOf(const Ctx& ctx) {
  ColorTables<SampleOf<Ctx>> t{};
  for (int c = 0; c < 3; ++c) t.luma[c] = ctx.lumaWeight[c];
  t.tone = ctx.toneLut;
  for (int i = 0; i < 9; ++i) t.coef[i] = ctx.colorTable[i];
  // A row's sum is the factor it applies to a pixel with equal red, green and blue.
  t.greyScale = ctx.hsMatrix[0] + ctx.hsMatrix[1] + ctx.hsMatrix[2];
  t.tmax = std::min<uint32_t>(DepthMax(ctx.depth), Ctx::TableSize - 1);
  return t;
}

bool ToneActive(const PlParams& p) {
  return p.contrast != 0 || p.gamma != 100 || p.brightness != 0;
}

bool HueOrSaturation(const PlParams& p) { return p.hue != 0 || p.saturation != 128; }

template <class Sample, int Red>
void AdjustColorIn(const PlContextBase& ctx, Sample* image, int32_t w, int32_t rows, uint32_t spp,
                   const ColorTables<Sample>& t, bool grey) {
  const PlParams& p = ctx.params;
  // The order of the cases matters: with an ISP neither the matrix nor the tone test below is
  // consulted, and a grey frame never reaches the full colour path.
  if (ctx.hasIsp) return ColorIsp<Sample, Red>(image, w, rows, spp, t, ctx.ispNoGamma, grey);
  if (grey) return ColorMono<Sample, Red>(image, w, rows, spp, t, HueOrSaturation(p));
  const bool matrix = ctx.matrixActive || HueOrSaturation(p);
  const bool tone = ToneActive(p);
  ColorFullPath<Sample, Red>(image, w, rows, spp, t, matrix, tone);
}

}  // namespace

void PL_UpdateColorMatrix(PlContext* ctx) { UpdateColorMatrix(ctx); }
void PL_UpdateColorMatrix(PlContext16* ctx) { UpdateColorMatrix(ctx); }

template <class Ctx>
void AdjustColor(Ctx& ctx, SampleOf<Ctx>* image, int32_t w, int32_t rows, uint8_t grey) {
  const uint32_t spp = ctx.outBytesPerPixel;
  // Pixels of fewer than three samples have no separate colours to mix. With the switch off the
  // tone LUT is skipped too, as it is applied in the same pass.
  if (!Switches.PipelineMatrix || spp < 3) return;
  const auto t = TablesOf(ctx);
  // The channel order is fixed as a template argument, giving the position of red in a pixel: 2
  // for B,G,R and 0 for R,G,B.
  if (ctx.colorBgr)
    AdjustColorIn<SampleOf<Ctx>, 2>(ctx, image, w, rows, spp, t, grey != 0);
  else
    AdjustColorIn<SampleOf<Ctx>, 0>(ctx, image, w, rows, spp, t, grey != 0);
}

template <class Ctx>
void AdjustMono(Ctx& ctx, SampleOf<Ctx>* image, int32_t w, int32_t h) {
  using Sample = SampleOf<Ctx>;
  const uint32_t spp = ctx.outBytesPerPixel;
  const Sample* tone = ctx.toneLut;
  if (spp == 1) {
    ForEachDibPixel(image, w, h, 1, [tone](Sample* px) { px[0] = tone[px[0]]; });
    return;
  }
  // At most three samples are written, so the fourth of a four-sample pixel keeps its value.
  const uint32_t colours = std::min<uint32_t>(spp, 3);
  ForEachDibPixel(image, w, h, spp, [&](Sample* px) {
    // Looked up before the loop, because the loop overwrites the first sample, which is the index.
    const Sample g = tone[px[0]];
    for (uint32_t c = 0; c < colours; ++c) px[c] = g;
  });
}

template void AdjustColor(PlContext&, uint8_t*, int32_t, int32_t, uint8_t);
template void AdjustColor(PlContext16&, uint16_t*, int32_t, int32_t, uint8_t);
template void AdjustMono(PlContext&, uint8_t*, int32_t, int32_t);
template void AdjustMono(PlContext16&, uint16_t*, int32_t, int32_t);
