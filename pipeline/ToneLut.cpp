// The tone LUT (contrast, brightness, gamma and the tone curve), the choice
// of the curve, and the two frame stages that apply a curve or the user LUT.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/TraceLog.h"
#include "kernels/ToneCurve.h"
#include "pipeline/DibPixels.h"
#include "pipeline/LutBuilders.h"
#include "pipeline/Pipeline.h"
#include "pipeline/Stages.h"

namespace {

// The three steps of the tone LUT, entry by entry; the constants 0.5 and
// 255 do not scale with the depth.
struct ToneSteps {
  // Both the last index of the table and the highest value a step may give, so that a result can
  // index the next table.
  uint32_t tmax;
  int32_t contrast;
  int32_t brightness2;  // 2 x brightness
  int32_t gamma;

  uint32_t Contrast(uint32_t i) const {
    if (contrast == 0) return i;
    const double mid = (double(tmax) + 1) * 0.5 * contrast;
    return ClampTrunc(double(i) + (double(i) - mid) / 255, tmax);
  }
  // Positive values divide by 255 - brightness2, negative ones scale down linearly. Brightness 50
  // makes brightness2 100, so v = 100 becomes 100 * 255 / 155 = 164; brightness -50 gives 100 - 39
  // = 61. As brightness2 is even, the divisor cannot be zero, but it turns negative from
  // brightness 128 on.
  uint32_t Bright(uint32_t v) const {
    if (brightness2 == 0) return v;
    if (brightness2 > 0) return ClampTrunc((255.0 / (255 - brightness2) - 1) * v + v, tmax);
    const int32_t sum = static_cast<int32_t>(v) + (brightness2 * static_cast<int32_t>(v)) / 255;
    return static_cast<uint32_t>(std::clamp<int32_t>(sum, 0, static_cast<int32_t>(tmax)));
  }
  // Raises v, scaled to 0..1, to the power gamma / 100: at tmax 255, gamma 200 takes 128 to 64 and
  // gamma 50 takes it to 180. Gamma 100 returns early because the result is truncated, and a
  // rounding error in the round trip could cost a level.
  uint32_t Gamma(uint32_t v) const {
    if (gamma == 100) return v;
    return ClampTrunc(std::pow(double(v) / tmax, gamma / 100.0) * tmax, tmax);
  }
};

template <class T>
void DumpLut(const char* name, const T* table, uint32_t tmax) {
  if constexpr (sizeof(T) == 1)
    DumpLutByte(name, table, tmax);
  else
    DumpLutUshort(name, table, tmax);
}

// The intermediate tables exist only for the dump.
template <class T>
void DumpToneSteps(const ToneSteps& s, const T* curve, const T* result) {
  const size_t n = size_t(s.tmax) + 1;
  std::vector<T> c(n), b(n), g(n);
  // Each step runs on the plain index here, not on the result of the step before; the chained
  // result is only in FinalLut.
  for (size_t i = 0; i < n; ++i) {
    c[i] = static_cast<T>(s.Contrast(uint32_t(i)));
    b[i] = static_cast<T>(s.Bright(uint32_t(i)));
    g[i] = static_cast<T>(s.Gamma(uint32_t(i)));
  }
  DumpLut("LutContrast", c.data(), s.tmax);
  DumpLut("LutBright", b.data(), s.tmax);
  DumpLut("LutGamma", g.data(), s.tmax);
  if (curve) DumpLut("CurveLut", curve, s.tmax);
  DumpLut("FinalLut", result, s.tmax);
}

// Writes entries 0 to tmax and no more; UpdateToneLut fills the rest of a larger table. Both
// target and a non-null curve need tmax + 1 entries.
template <class T>
void CalcToneCurve(T* target, uint8_t depth, int32_t contrast, int32_t brightness, int32_t gamma,
                   const T* curve) {
  if (!target) return;
  constexpr uint32_t full = sizeof(T) == 1 ? 255u : 65535u;
  const ToneSteps s{std::min(DepthMax(depth), full), contrast, 2 * brightness, gamma};
  if (LogDeviceOn())
    LogMessage("%s: bitdepth = %u, con = %d, bri = %d, gmm = %d, curve = %d, tmax = %u",
               "CalcToneCurveLut", depth, contrast, brightness, gamma, curve ? 1 : 0, s.tmax);
  for (uint32_t i = 0; i <= s.tmax; ++i) {
    // The order matters, as each step truncates and feeds the next. With contrast 0, brightness 50
    // and gamma 200 at 8 bits, entry 100 goes to 164 and then to 105, and a curve is looked up at
    // 105.
    const uint32_t v = s.Gamma(s.Bright(s.Contrast(i)));
    target[i] = curve ? curve[v] : static_cast<T>(v);
  }
  if (LogDeviceOn() && LutDumpOn()) DumpToneSteps(s, curve, target);
}

template <class Ctx>
void UpdateToneLut(Ctx* ctx) {
  if (!ctx) return;
  const PlParams& p = ctx->params;
  const uint32_t tmax = DepthMax(ctx->depth);
  // No curve goes in here: without an ISP, RunStripeStages applies it as a stage of its own, so
  // the LUT must not carry it too.
  if (!ctx->hasIsp || ctx->ispNoGamma) {
    CalcToneCurveLut(ctx->toneLut, ctx->depth, p.contrast, p.brightness, p.gamma, nullptr);
    FillTableTail(ctx->toneLut, Ctx::TableSize, tmax);
    return;
  }
  if (ctx->depth == 8 && ctx->maxDepth > 8) {
    // The camera's ISP works at its own depth: a table of that size for the
    // hand-off only; the context's own LUT stays as it is.
    const size_t n = size_t(DepthMax(ctx->maxDepth)) + 1;
    std::unique_ptr<uint16_t[]> table(new (std::nothrow) uint16_t[n]);
    if (!table) return;
    const uint16_t* curve =
        ctx->hasToneMapping ? SelectToneCurve16(*ctx, ctx->acesTableHigh, ctx->maxDepth) : nullptr;
    CalcToneCurveLut(table.get(), ctx->maxDepth, p.contrast, p.brightness, p.gamma, curve);
    // The table is freed on return, so the callback has to use or copy it before it returns.
    ctx->callbacks.OnIspLut(table.get(), ctx->callbacks.context);
    return;
  }
  CalcToneCurveLut(ctx->toneLut, ctx->depth, p.contrast, p.brightness, p.gamma,
                   ctx->hasToneMapping ? SelectToneCurve(*ctx, ctx->depth) : nullptr);
  FillTableTail(ctx->toneLut, Ctx::TableSize, tmax);
  ctx->callbacks.OnIspLut(ctx->toneLut, ctx->callbacks.context);
}

}  // namespace

void CalcToneCurveLut(uint8_t* target, uint8_t depth, int32_t contrast, int32_t brightness,
                      int32_t gamma, const uint8_t* curve) {
  CalcToneCurve(target, depth, contrast, brightness, gamma, curve);
}

void CalcToneCurveLut(uint16_t* target, uint8_t depth, int32_t contrast, int32_t brightness,
                      int32_t gamma, const uint16_t* curve) {
  CalcToneCurve(target, depth, contrast, brightness, gamma, curve);
}

void PL_UpdateToneLut(PlContext* ctx) { UpdateToneLut(ctx); }
void PL_UpdateToneLut(PlContext16* ctx) { UpdateToneLut(ctx); }

// A user curve wins over both tables, but only while some tone bit is set; the built-in bit then
// decides between the built-in table and the one passed in.
const uint8_t* SelectToneCurve8(const PlContextBase& ctx, const uint8_t* aces8) {
  const uint32_t bits = ctx.params.optionFlags;
  if (!(bits & PL_OPT_TONE_MASK)) return nullptr;
  if (ctx.userCurve8) return ctx.userCurve8;
  return (bits & PL_OPT_TONE_BUILTIN) ? BuiltinToneTable8() : aces8;
}

// Same precedence as SelectToneCurve8. The depth picks only among the built-in tables; a user
// curve or acesHigh is returned as it is, so its length has to suit the depth already.
const uint16_t* SelectToneCurve16(const PlContextBase& ctx, const uint16_t* acesHigh,
                                  uint8_t depth) {
  const uint32_t bits = ctx.params.optionFlags;
  if (!(bits & PL_OPT_TONE_MASK)) return nullptr;
  if (ctx.userCurve16) return ctx.userCurve16;
  return (bits & PL_OPT_TONE_BUILTIN) ? BuiltinToneTable16(depth) : acesHigh;
}

template <class Ctx>
const SampleOf<Ctx>* SelectToneCurve(Ctx& ctx, uint8_t depth) {
  if constexpr (sizeof(SampleOf<Ctx>) == 1)
    return SelectToneCurve8(ctx, ctx.acesTable8);
  else
    return SelectToneCurve16(ctx, ctx.acesTableHigh, depth);
}

// Rebuilds the byte pair table only when the curve's contents differ from the saved copy;
// comparing bytes, not pointers, also catches a curve rewritten in place. It changes the context,
// so StripeStages has it run before the workers start. 16-bit contexts keep no pairs.
template <class Ctx>
void PrepareToneCurve(Ctx& ctx, const SampleOf<Ctx>* curve) {
  if constexpr (sizeof(SampleOf<Ctx>) == 1) {
    if (!curve) return;
    const bool made = ctx.tonePairs != nullptr;
    if (made && std::memcmp(ctx.tonePairsCurve, curve, sizeof ctx.tonePairsCurve) == 0) return;
    if (!made) ctx.tonePairs = AllocPlBuffer<uint16_t>(kernels::kTonePairEntries);
    // A failed allocation is not fatal: ApplyToneCurve then hands the kernel the curve with null
    // pairs.
    if (!ctx.tonePairs) return;
    std::memcpy(ctx.tonePairsCurve, curve, sizeof ctx.tonePairsCurve);
    kernels::ToneCurvePairs(ctx.tonePairsCurve, ctx.tonePairs.get());
  }
}

template <class Ctx>
void ApplyToneCurve(Ctx& ctx, const SampleOf<Ctx>* curve, SampleOf<Ctx>* image, int32_t w,
                    int32_t rows) {
  if (!curve || !image || w <= 0 || rows <= 0) return;
  using Sample = SampleOf<Ctx>;
  const uint32_t spp = ctx.outBytesPerPixel;
  if (spp == 0) return;
  // DibStride counts bytes with row padding, the kernels count samples. Five pixels of three
  // 16-bit samples take 30 bytes, padded to 32, hence 16 samples.
  const size_t stride = DibStride(w, spp, 8 * sizeof(Sample)) / sizeof(Sample);
  if constexpr (sizeof(Sample) == 1) {
    // The pairs serve only the curve they were made from.
    const bool pairs = ctx.tonePairs &&
                       std::memcmp(ctx.tonePairsCurve, curve, sizeof ctx.tonePairsCurve) == 0;
    kernels::ToneCurveByte(image, uint32_t(w), uint32_t(rows), stride, spp, curve,
                           pairs ? ctx.tonePairs.get() : nullptr);
  } else {
    kernels::ToneCurveUshort(image, uint32_t(w), uint32_t(rows), stride, spp, curve,
                             DepthMax(ctx.depth));
  }
}

// Works in place on w * h samples with no row padding, so the frame must be packed, one sample per
// pixel.
template <class Ctx>
void ApplyUserLut(Ctx& ctx, SampleOf<Ctx>* frame, int32_t w, int32_t h) {
  const SampleOf<Ctx>* lut = ctx.userLut;
  if (!lut || !frame || w <= 0 || h <= 0) return;
  const size_t n = size_t(w) * size_t(h);
  if constexpr (sizeof(SampleOf<Ctx>) == 1) {
    for (size_t i = 0; i < n; ++i) frame[i] = lut[frame[i]];
  } else {
    // The caller's LUT holds 2^depth entries: larger samples take the last.
    const uint32_t tmax = DepthMax(ctx.depth);
    for (size_t i = 0; i < n; ++i) frame[i] = lut[std::min<uint32_t>(frame[i], tmax)];
  }
}

// The templates are defined in this source file, so other units can link only to the instances
// listed here; a further context kind needs its own entry.
#define PL_TONE_STAGES_FOR(Ctx)                                                               \
  template const SampleOf<Ctx>* SelectToneCurve(Ctx&, uint8_t);                               \
  template void PrepareToneCurve(Ctx&, const SampleOf<Ctx>*);                                 \
  template void ApplyToneCurve(Ctx&, const SampleOf<Ctx>*, SampleOf<Ctx>*, int32_t, int32_t); \
  template void ApplyUserLut(Ctx&, SampleOf<Ctx>*, int32_t, int32_t);

PL_TONE_STAGES_FOR(PlContext)
PL_TONE_STAGES_FOR(PlContext16)
