/*
 * Runs the unsharp-mask combination over whole images of 8-bit or 16-bit samples. Each entry point
 * wraps its AVX2 row body in a lambda that carries the settings, and Combine walks the rows,
 * calling that body and then UsmCombineScalar from the index the body returned.
 */
#include "kernels/UsmCombine.h"

#include "kernels/InstructionSet.h"
#include "kernels/KernelTypes.h"

namespace kernels {

namespace {

// Row by row: a body per row, the scalar loop finishing it. Only AVX2 has a
// body (32-bit lanes for the products at 256 bits).
template <class T, class Body>
bool Combine(const T* source, const T* blurred, T* target, uint32_t width, uint32_t height,
             uint32_t channels, int32_t amount, int32_t threshold, int32_t max, Body body) {
  if (ActiveInstructionSet() != InstructionSet::Avx2) return false;
  // DibRowBytes counts bytes but the pointers step in samples, hence the division. The one stride
  // serves all three images, so they must share the same row layout.
  const size_t stride = DibRowBytes(int32_t(width), channels, 8 * sizeof(T)) / sizeof(T);
  const size_t n = size_t(width) * channels;
  for (uint32_t y = 0; y < height; ++y) {
    const size_t at = stride * y;
    const size_t done = body(source + at, blurred + at, target + at, n);
    // The scalar loop gets the row start plus an index, not advanced pointers, because it finds
    // the fourth sample by i % 4 from the row start.
    UsmCombineScalar(source + at, blurred + at, target + at, done, n, channels, amount, threshold,
                     max);
  }
  return true;
}

}  // namespace

bool UsmApplyByte(const uint8_t* source, const uint8_t* blurred, uint8_t* target, uint32_t width,
                  uint32_t height, uint32_t channels, int32_t amount, int32_t threshold) {
  return Combine(source, blurred, target, width, height, channels, amount, threshold, 255,
                 [&](const uint8_t* s, const uint8_t* b, uint8_t* t, size_t n) {
                   return UsmApplyByteAvx2(s, b, t, n, channels, amount, threshold);
                 });
}

bool UsmApplyUshort(const uint16_t* source, const uint16_t* blurred, uint16_t* target,
                    uint32_t width, uint32_t height, uint32_t channels, uint8_t depth,
                    int32_t amount, int32_t threshold) {
  // A depth of 0 is treated as 1 before the clamp limit is derived from it.
  const int32_t max = int32_t(MaxSample<uint16_t>(std::max<uint8_t>(depth, 1)));
  return Combine(source, blurred, target, width, height, channels, amount, threshold, max,
                 [&](const uint16_t* s, const uint16_t* b, uint16_t* t, size_t n) {
                   return UsmApplyUshortAvx2(s, b, t, n, channels, amount, threshold, max);
                 });
}

}  // namespace kernels
