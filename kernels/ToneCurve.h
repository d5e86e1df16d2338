// The tone curve over rows of interleaved pixels, in place: every sample is
// replaced by its curve entry, except the fourth sample of a 4-sample pixel,
// which is kept. 16-bit samples above tmax take entry tmax; 8-bit samples
// index the 256 entries directly.
//
// 8-bit rows go two samples a lookup through a pair table (65536 entries,
// entry a + 256 b = curve[a] + 256 curve[b], made by ToneCurvePairs); 16-bit
// rows gather eight entries a step with AVX2. The scalar loop finishes every
// row and is the reference of both.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kernels {

// Entries of a pair table.
constexpr size_t kTonePairEntries = 65536;

// Fills pairs (kTonePairEntries entries) from a 256-entry curve.
void ToneCurvePairs(const uint8_t* curve, uint16_t* pairs);

// rows rows of w pixels of spp samples, stride samples apart. pairs
// may be null (the scalar loop then does the rows); it must have been made
// from this curve.
void ToneCurveByte(uint8_t* image, uint32_t w, uint32_t rows, size_t stride, uint32_t spp,
                   const uint8_t* curve, const uint16_t* pairs);
// The curve holds at least tmax + 1 entries.
void ToneCurveUshort(uint16_t* image, uint32_t w, uint32_t rows, size_t stride, uint32_t spp,
                     const uint16_t* curve, uint32_t tmax);

// One sample's curve entry: a 16-bit sample above tmax takes entry tmax.
template <class T>
T ToneEntry(const T* curve, T v, uint32_t tmax) {
  if constexpr (sizeof(T) == 1)
    return curve[v];
  else
    return curve[std::min<uint32_t>(v, tmax)];
}

// Samples [begin, end) of a row of spp-sample pixels: the reference. Only
// the first three samples of a pixel are colours.
template <class T>
void ToneCurveScalar(T* row, size_t begin, size_t end, uint32_t spp, const T* curve,
                     uint32_t tmax) {
  if (spp <= 3) {
    for (size_t i = begin; i < end; ++i) row[i] = ToneEntry(curve, row[i], tmax);
    return;
  }
  for (size_t i = begin; i < end; ++i)
    if (i % spp < 3) row[i] = ToneEntry(curve, row[i], tmax);
}

// Bodies: each does the samples of a row of n samples it can, from the
// first, and returns how many.
size_t ToneCurvePairsBody(uint8_t* row, size_t n, uint32_t spp, const uint8_t* curve,
                          const uint16_t* pairs);
size_t ToneCurveUshortAvx2(uint16_t* row, size_t n, uint32_t spp, const uint16_t* curve,
                           uint32_t tmax);

}  // namespace kernels
