// The unsharp-mask combination: each sample pushed away from its blurred
// value, out = v + ((amount * (v - b)) >> 7) where |v - b| > threshold, else
// v, clamped to 0..max. amount has 7 fraction bits (128 = 1); the shift is
// arithmetic. Over DIB rows of width x channels samples: the first sample
// of a pixel for one channel, the first three otherwise; a fourth sample
// and the row padding keep their values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace kernels {

// False, touching nothing, when no vector body serves the active set; the
// caller's scalar loop (below) then gives the same samples.
bool UsmApplyByte(const uint8_t* source, const uint8_t* blurred, uint8_t* target, uint32_t width,
                  uint32_t height, uint32_t channels, int32_t amount, int32_t threshold);
bool UsmApplyUshort(const uint16_t* source, const uint16_t* blurred, uint16_t* target,
                    uint32_t width, uint32_t height, uint32_t channels, uint8_t depth,
                    int32_t amount, int32_t threshold);

// The scalar loop over samples [begin, end) of one row of pixels of
// `channels` samples: the reference of the bodies.
template <class T>
void UsmCombineScalar(const T* source, const T* blurred, T* target, size_t begin, size_t end,
                      uint32_t channels, int32_t amount, int32_t threshold, int32_t max) {
  for (size_t i = begin; i < end; ++i) {
    if (channels == 4 && i % 4 == 3) continue;
    const int32_t v = source[i];
    const int32_t d = v - int32_t(blurred[i]);
    const int32_t t = std::abs(d) > threshold ? v + ((amount * d) >> 7) : v;
    target[i] = T(std::clamp(t, 0, max));
  }
}

// Vector bodies over the samples of one row (a whole number of pixels from
// the first sample): each does what it can and returns how many.
size_t UsmApplyByteAvx2(const uint8_t* source, const uint8_t* blurred, uint8_t* target, size_t n,
                        uint32_t channels, int32_t amount, int32_t threshold);
size_t UsmApplyUshortAvx2(const uint16_t* source, const uint16_t* blurred, uint16_t* target,
                          size_t n, uint32_t channels, int32_t amount, int32_t threshold,
                          int32_t max);

}  // namespace kernels
