// The ACES tone-mapping tables, built once when a context is created.
#include <algorithm>
#include <cmath>

#include "core/TraceLog.h"
#include "pipeline/DibPixels.h"
#include "pipeline/LutBuilders.h"
#include "pipeline/Stages.h"

namespace {

// A NaN also ends up as 0 here, because std::max(0.0, v) keeps its first argument when the
// comparison is false.
double Clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

double Filmic(double v) { return v * (2.51 * v + 0.03) / (v * (2.43 * v + 0.59) + 0.14); }

// sRGB encoding of a linear value, clamped to 0..1.
double SrgbEncode(double t) {
  // Within rounding error of 1 the result is exactly 1, so the white end of the table reaches n
  // and does not truncate to n - 1.
  if (t + 2.220446049250313e-16 >= 1) return 1;
  const double w = t <= 0.0031308 ? 12.92 * t : 1.055 * std::pow(t, 0.4166666666666667) - 0.055;
  return Clamp01(w);
}

template <class T>
void AcesCurve(double white, double exponent, double black, T* table, uint32_t n, int depth) {
  if (!table) return;
  if (LogLutOn() && LogInfoOn())
    LogMessage("%s: %f, %f, %f, bits = %d", "GenerateACESCurve", white, exponent, black, depth);
  // The curve is fixed by its two ends in log space. At o = white, l equals la, the power is 10^0
  // = 1 and the entry is n. At o = f the ratio is 1, so with exponent 1 the linear value is 10^lc,
  // which encodes to about 1/255.
  const double la = std::log10(Clamp01(Filmic(white)));
  const double f = white * black / 255;  // 255 at every depth
  const double lf = std::log10(Clamp01(Filmic(f)));
  // The linear value whose sRGB encoding is 1/255: 1 / (255 x 12.92).
  const double lc = std::log10(0.0003035269835488375);
  // The loop includes n, so the table must hold n + 1 entries, 256 for the 8-bit one.
  for (uint32_t i = 0; i <= n; ++i) {
    const double o = double(i) / n * (white - f) + f;
    const double l = std::log10(Clamp01(Filmic(o)));
    const double t = Clamp01(std::pow(10.0, (la - l) / (la - lf) * lc * exponent));
    table[i] = static_cast<T>(SrgbEncode(t) * n);
  }
  if constexpr (sizeof(T) == 1)
    DumpLutByte("GenerateACESCurve", table, n);
  else
    DumpLutUshort("GenerateACESCurve", table, n);
}

}  // namespace

void GenerateACESCurve(double white, double exponent, double black, uint8_t* table) {
  AcesCurve(white, exponent, black, table, 255, 8);
}

void GenerateACESCurve(double white, double exponent, double black, uint16_t* table,
                       uint8_t depth) {
  // The cap bounds the last index written, while the log still shows the depth as passed.
  AcesCurve(white, exponent, black, table, DepthMax(std::min<uint8_t>(depth, 16)), depth);
}

template <class Ctx>
void GenerateAcesTables(Ctx& ctx, const double* acesParam) {
  // Without parameters both tables keep their contents.
  if (!acesParam) return;
  GenerateACESCurve(acesParam[0], acesParam[1], acesParam[2], ctx.acesTable8);
  if (ctx.maxDepth <= 8) return;
  GenerateACESCurve(acesParam[0], acesParam[1], acesParam[2], ctx.acesTableHigh, ctx.maxDepth);
  FillTableTail(ctx.acesTableHigh, 65536, DepthMax(ctx.maxDepth));
}

// The template body lives in this source file, so another context type needs its own instantiation
// here.
template void GenerateAcesTables(PlContext&, const double*);
template void GenerateAcesTables(PlContext16&, const double*);
