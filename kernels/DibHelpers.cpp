#include "kernels/DibHelpers.h"

#include "kernels/HelperDispatch.h"
#include "kernels/KernelTypes.h"

namespace kernels {

namespace {

// Calls fn(first sample of the run, samples) for the runs of an image of
// rows of width x channels samples at the DIB strides of the given sample
// sizes: the whole image when no stride has padding, else row by row.
template <class Fn>
void ForEachRun(uint32_t width, uint32_t height, uint32_t channels, Fn fn) {
  const size_t row = size_t(width) * channels;
  if (row == 0 || height == 0) return;
  const size_t stride = DibRowBytes(int32_t(width), channels, 8);
  const size_t wide = DibRowBytes(int32_t(width), channels, 16) / 2;
  // Unpadded 8-bit rows are unpadded 16-bit rows too.
  if (stride == row) {
    fn(size_t(0), size_t(0), row * height);
    return;
  }
  for (uint32_t y = 0; y < height; ++y) fn(wide * y, stride * y, row);
}

uint16_t DepthTop(uint8_t depth) {
  return uint16_t(MaxSample<uint16_t>(std::max<uint8_t>(depth, 1)));
}

}  // namespace

void NegativeByte(uint8_t* image, uint32_t width, uint32_t height, uint32_t channels) {
  ForEachRun(width, height, channels, [&](size_t, size_t at, size_t n) {
    uint8_t* p = image + at;
    auto rest = [&](size_t done) { NegativeScalar<uint8_t>(p, done, n, 255); };
    if (!RunBody(
            kAnyVectorSet, [&] { return NegativeByteAvx2(p, n); },
            [&] { return NegativeByteSse2(p, n); }, rest))
      rest(0);
  });
}

void NegativeUshort(uint16_t* image, uint32_t width, uint32_t height, uint32_t channels,
                    uint8_t depth) {
  const uint16_t top = DepthTop(depth);
  ForEachRun(width, height, channels, [&](size_t at, size_t, size_t n) {
    uint16_t* p = image + at;
    auto rest = [&](size_t done) { NegativeScalar(p, done, n, top); };
    if (!RunBody(
            kAnyVectorSet, [&] { return NegativeUshortAvx2(p, n, top); },
            [&] { return NegativeUshortSse2(p, n, top); }, rest))
      rest(0);
  });
}

void ClampUshort(uint16_t* image, uint32_t width, uint32_t height, uint32_t channels,
                 uint8_t depth) {
  const uint16_t max = DepthTop(depth);
  ForEachRun(width, height, channels, [&](size_t at, size_t, size_t n) {
    uint16_t* p = image + at;
    auto rest = [&](size_t done) { ClampScalar(p, done, n, max); };
    // The 128-bit body needs SSE4.1 (unsigned 16-bit minimum).
    if (!RunBody(
            InstructionSet::Sse41, [&] { return ClampUshortAvx2(p, n, max); },
            [&] { return ClampUshortSse41(p, n, max); }, rest))
      rest(0);
  });
}

bool ShiftUshortToByte(const uint16_t* source, uint8_t* target, uint32_t width, uint32_t height,
                       uint32_t channels, uint8_t depth) {
  if (ActiveInstructionSet() == InstructionSet::Scalar) return false;
  const uint32_t shift = depth > 8 ? depth - 8u : 0u;
  // In place, each run's target lies at or before its source, and every
  // step reads before it writes.
  ForEachRun(width, height, channels, [&](size_t from, size_t to, size_t n) {
    const uint16_t* s = source + from;
    uint8_t* t = target + to;
    RunBody(
        kAnyVectorSet, [&] { return ShiftUshortToByteAvx2(s, t, n, shift); },
        [&] { return ShiftUshortToByteSse2(s, t, n, shift); },
        [&](size_t done) { ShiftScalar(s, t, done, n, shift); });
  });
  return true;
}

}  // namespace kernels
