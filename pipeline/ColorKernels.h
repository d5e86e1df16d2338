// The kernels of the colour stage, over DIB rows of 3 or 4 samples a pixel,
// in place; a fourth sample is never touched. Red is the position of the red
// sample (2 in B,G,R order, 0 in R,G,B); green is always at 1. Each pixel's
// new samples are computed from its old ones before any is written. Plain
// C++ with no platform header, so the kernels also build natively.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "kernels/ColorMatrix.h"
#include "kernels/InstructionSet.h"
#include "pipeline/DibPixels.h"

// Products i x coefficient: 64 bits where 16-bit samples overflow 32.
template <class Sample>
using ColorTermOf = std::conditional_t<sizeof(Sample) == 1, int32_t, int64_t>;

template <class Sample>
struct ColorTables {
  const double* luma[3];               // i x 0.299, i x 0.587, i x 0.114
  const Sample* tone;                  // every sample value indexes it
  const ColorTermOf<Sample>* coef[9];  // (output colour, input colour), red row first
  double greyScale;                    // sum of the hue/saturation matrix's red row
  uint32_t tmax;
};

namespace color_kernels {

template <class Sample>
uint32_t Luma(const ColorTables<Sample>& t, uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint32_t>(t.luma[0][r] + t.luma[1][g] + t.luma[2][b]);
}

template <class Sample>
void SetGrey(Sample* px, Sample g) {
  px[0] = px[1] = px[2] = g;
}

// S >> 14 into 0..tmax (a negative S shifts to a negative value); without
// branches, which sums of either sign would mispredict.
template <class Term>
uint32_t ClampSum(Term s, uint32_t tmax) {
  const Term v = std::min<Term>(std::max<Term>(s >> 14, 0), Term(tmax));
  return static_cast<uint32_t>(v);
}

}  // namespace color_kernels

// Cameras with an on-camera ISP: only the grey conversion and, when the ISP
// takes no gamma, the tone LUT. Colour with gamma on the ISP: untouched.
template <class Sample, int Red>
void ColorIsp(Sample* image, int32_t w, int32_t rows, uint32_t spp, const ColorTables<Sample>& t,
              bool noGamma, bool grey) {
  using namespace color_kernels;
  constexpr int Blue = 2 - Red;
  if (!noGamma && !grey) return;
  ForEachDibPixel(image, w, rows, spp, [&](Sample* px) {
    if (!grey) {
      px[0] = t.tone[px[0]];
      px[1] = t.tone[px[1]];
      px[2] = t.tone[px[2]];
      return;
    }
    const uint32_t y = std::min(Luma(t, px[Red], px[1], px[Blue]), t.tmax);
    SetGrey(px, static_cast<Sample>(noGamma ? t.tone[y] : y));
  });
}

// Grey output without ISP: luma, scaled by the hue/saturation matrix when it
// is not neutral, then the tone LUT.
template <class Sample, int Red>
void ColorMono(Sample* image, int32_t w, int32_t rows, uint32_t spp, const ColorTables<Sample>& t,
               bool hueOrSaturation) {
  using namespace color_kernels;
  constexpr int Blue = 2 - Red;
  ForEachDibPixel(image, w, rows, spp, [&](Sample* px) {
    const uint32_t y = Luma(t, px[Red], px[1], px[Blue]);
    uint32_t v;
    if (hueOrSaturation) {
      const double x = double(y) * t.greyScale;
      v = !(x > 0) ? 0 : (x > t.tmax ? t.tmax : static_cast<uint32_t>(x));
    } else {
      v = std::min(y, t.tmax);
    }
    SetGrey(px, t.tone[v]);
  });
}

// The combined matrix from the coefficient tables, then (Tone) the tone LUT;
// 8-bit rows run the AVX2 body first with that set. Tables and limits are
// copied into locals: the sample writes could alias them, and reloading
// them per pixel costs more than the lookups.
template <class Sample, int Red, bool Tone>
void ColorMatrix(Sample* image, int32_t w, int32_t rows, uint32_t spp,
                 const ColorTables<Sample>& t) {
  using namespace color_kernels;
  constexpr int Blue = 2 - Red;
  const auto *c0 = t.coef[0], *c1 = t.coef[1], *c2 = t.coef[2];
  const auto *c3 = t.coef[3], *c4 = t.coef[4], *c5 = t.coef[5];
  const auto *c6 = t.coef[6], *c7 = t.coef[7], *c8 = t.coef[8];
  const Sample* tone = t.tone;
  const uint32_t tmax = t.tmax;
  auto pixel = [=](Sample* px) {
    const Sample r = px[Red], g = px[1], b = px[Blue];
    uint32_t red = ClampSum(c0[r] + c1[g] + c2[b], tmax);
    uint32_t green = ClampSum(c3[r] + c4[g] + c5[b], tmax);
    uint32_t blue = ClampSum(c6[r] + c7[g] + c8[b], tmax);
    if constexpr (Tone) {
      red = tone[red];
      green = tone[green];
      blue = tone[blue];
    }
    px[Red] = static_cast<Sample>(red);
    px[1] = static_cast<Sample>(green);
    px[Blue] = static_cast<Sample>(blue);
  };
  if constexpr (sizeof(Sample) == 1) {
    if (kernels::ActiveInstructionSet() == kernels::InstructionSet::Avx2 && image && w > 0 &&
        (spp == 3 || spp == 4)) {
      // Every entry of a table is i x its coefficient, so entry 1 is the
      // coefficient and the body's products equal the lookups.
      int32_t coef[9];
      for (int k = 0; k < 9; ++k) coef[k] = t.coef[k][1];
      int32_t tone32[256];
      if constexpr (Tone)
        for (int i = 0; i < 256; ++i) tone32[i] = tone[i];
      const size_t stride = DibStride(w, spp, 8);
      for (int32_t y = 0; y < rows; ++y) {
        Sample* row = image + stride * size_t(y);
        const size_t done = kernels::ColorMatrixByteAvx2(row, size_t(w), spp, Red, coef,
                                                         Tone ? tone32 : nullptr, tmax);
        for (size_t x = done; x < size_t(w); ++x) pixel(row + x * spp);
      }
      return;
    }
  }
  ForEachDibPixel(image, w, rows, spp, pixel);
}

template <class Sample>
void ToneOnly(Sample* image, int32_t w, int32_t rows, uint32_t spp, const ColorTables<Sample>& t) {
  const Sample* tone = t.tone;
  ForEachDibPixel(image, w, rows, spp, [tone](Sample* px) {
    px[0] = tone[px[0]];
    px[1] = tone[px[1]];
    px[2] = tone[px[2]];
  });
}

// The full colour path: the matrix and the tone LUT, each when active;
// neither leaves the rows untouched.
template <class Sample, int Red>
void ColorFullPath(Sample* image, int32_t w, int32_t rows, uint32_t spp,
                   const ColorTables<Sample>& t, bool matrix, bool tone) {
  if (matrix && tone) return ColorMatrix<Sample, Red, true>(image, w, rows, spp, t);
  if (matrix) return ColorMatrix<Sample, Red, false>(image, w, rows, spp, t);
  if (tone) ToneOnly(image, w, rows, spp, t);
}

// The named twins.
constexpr auto ColorIspByteBgr = &ColorIsp<uint8_t, 2>;
constexpr auto ColorIspByteRgb = &ColorIsp<uint8_t, 0>;
constexpr auto ColorIspUshortBgr = &ColorIsp<uint16_t, 2>;
constexpr auto ColorIspUshortRgb = &ColorIsp<uint16_t, 0>;
constexpr auto ColorMonoByteBgr = &ColorMono<uint8_t, 2>;
constexpr auto ColorMonoByteRgb = &ColorMono<uint8_t, 0>;
constexpr auto ColorMonoUshortBgr = &ColorMono<uint16_t, 2>;
constexpr auto ColorMonoUshortRgb = &ColorMono<uint16_t, 0>;
constexpr auto ColorMatrixByteBgr = &ColorFullPath<uint8_t, 2>;
constexpr auto ColorMatrixByteRgb = &ColorFullPath<uint8_t, 0>;
constexpr auto ColorMatrixLutUshortBgr = &ColorMatrix<uint16_t, 2, true>;
constexpr auto ColorMatrixLutUshortRgb = &ColorMatrix<uint16_t, 0, true>;
constexpr auto ColorMatrixUshortBgr = &ColorMatrix<uint16_t, 2, false>;
constexpr auto ColorMatrixUshortRgb = &ColorMatrix<uint16_t, 0, false>;
