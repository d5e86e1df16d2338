/*
 * Demosaics, copies and mirrors whole images for 8- and 16-bit samples. Each public function fixes
 * the sample type and forwards to a template, which checks its arguments and returns an error
 * status before it writes any sample. Null pointers are tested first and sizes next, so the step
 * checks work with positive dimensions. Rows are then reached through byte steps that may be
 * negative, except for the demosaic source, which must be packed.
 */
#include "platform/ipp/ImageLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "kernels/DemosaicBilinear.h"

namespace ipp {
namespace {

// One template serves both const and mutable rows: Byte takes on the constness of T, so the casts
// never remove it. The offset is computed in ptrdiff_t, where a 32-bit product could overflow on
// large images.
template <typename T>
T* RowAt(T* first, int32_t step, int32_t y) {
  using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(first) + ptrdiff_t(y) * step);
}

// Tests the size of the step without its sign, so bottom-up images pass. In 64 bits the product
// cannot wrap: 640 pixels of three 16-bit samples need 3840 bytes, so -3840 passes and 3838 does
// not.
template <typename T>
bool StepHolds(int32_t step, int32_t width, int32_t samples) {
  return std::abs(int64_t(step)) >= int64_t(width) * samples * int64_t(sizeof(T));
}

// The channel table cell of a grid in R, G, B order.
BayerCell GridCell(int32_t grid) {
  constexpr uint8_t R = 0, G = 1, B = 2;
  static const BayerCell cells[4] = {
      {{{B, G}, {G, R}}}, {{{R, G}, {G, B}}}, {{{G, B}, {R, G}}}, {{{G, R}, {B, G}}}};
  // The index is not checked here, so Bilinear has to refuse an unknown grid before it calls this.
  return cells[grid];
}

template <typename T>
Status Bilinear(const T* src, Rect roi, Size srcSize, int32_t srcStep, T* dst, int32_t dstStep,
                int32_t grid, int32_t interpolation) {
  if (!src || !dst) return StatusNullPointer;
  // Only the whole frame is served, so the region must start at the origin and equal the source
  // size, with at least 4 pixels each way.
  if (srcSize.width < 4 || srcSize.height < 4 || roi.x != 0 || roi.y != 0 ||
      roi.width != srcSize.width || roi.height != srcSize.height)
    return StatusSizeError;
  // The kernel call below takes no source step, so the rows must follow each other without
  // padding; a negative source step never matches either.
  if (srcStep != int64_t(srcSize.width) * int64_t(sizeof(T)) ||
      !StepHolds<T>(dstStep, srcSize.width, 3))
    return StatusStepError;
  if (grid < GridBggr || grid > GridGrbg || interpolation != 0) return StatusBadArgument;
  const DibView<T> target{reinterpret_cast<uint8_t*>(dst), dstStep, 3};
  // The complement is computed as int and cast back to T, giving the largest sample value, 255 or
  // 65535.
  DemosaicBilinearRows(GridCell(grid), srcSize.width, srcSize.height, src, target, T(~T(0)));
  return StatusOk;
}

template <typename T, int From, int To>
Status CopyChannels(const T* src, int32_t srcStep, T* dst, int32_t dstStep, Size size) {
  if (!src || !dst) return StatusNullPointer;
  if (size.width <= 0 || size.height <= 0) return StatusSizeError;
  if (!StepHolds<T>(srcStep, size.width, From) || !StepHolds<T>(dstStep, size.width, To))
    return StatusStepError;
  for (int32_t y = 0; y < size.height; ++y) {
    const T* s = RowAt(src, srcStep, y);
    T* d = RowAt(dst, dstStep, y);
    // The pointers advance by their own pixel sizes while three samples are copied, so a fourth
    // target sample is left untouched.
    for (int32_t x = 0; x < size.width; ++x, s += From, d += To) std::copy_n(s, 3, d);
  }
  return StatusOk;
}

template <typename T>
void MirrorRow(T* row, int32_t width, int32_t channels) {
  // Stops when the indices meet or cross, so the middle pixel of an odd width is not swapped with
  // itself.
  for (int32_t x = 0, m = width - 1; x < m; ++x, --m)
    std::swap_ranges(row + size_t(x) * channels, row + size_t(x + 1) * channels,
                     row + size_t(m) * channels);
}

template <typename T>
Status Mirror(T* image, int32_t step, Size size, int32_t channels, MirrorAxis axis) {
  if (!image) return StatusNullPointer;
  if (size.width <= 0 || size.height <= 0) return StatusSizeError;
  if (channels != 1 && channels != 3 && channels != 4) return StatusBadArgument;
  if (axis < MirrorHorizontalAxis || axis > MirrorBothAxes) return StatusBadArgument;
  if (!StepHolds<T>(step, size.width, channels)) return StatusStepError;
  const size_t rowSamples = size_t(size.width) * channels;
  // Each of the two passes is skipped only for the opposite single axis, so MirrorBothAxes runs
  // both of them.
  if (axis != MirrorHorizontalAxis)
    for (int32_t y = 0; y < size.height; ++y)
      MirrorRow(RowAt(image, step, y), size.width, channels);
  // For height 5 this swaps rows 0 and 4, then 1 and 3. Only rowSamples samples move, so row
  // padding stays in place.
  if (axis != MirrorVerticalAxis)
    for (int32_t y = 0, m = size.height - 1; y < m; ++y, --m)
      std::swap_ranges(RowAt(image, step, y), RowAt(image, step, y) + rowSamples,
                       RowAt(image, step, m));
  return StatusOk;
}

}  // namespace

Status DemosaicBilinear8u(const uint8_t* src, Rect roi, Size srcSize, int32_t srcStep, uint8_t* dst,
                          int32_t dstStep, int32_t grid, int32_t interpolation) {
  return Bilinear(src, roi, srcSize, srcStep, dst, dstStep, grid, interpolation);
}
Status DemosaicBilinear16u(const uint16_t* src, Rect roi, Size srcSize, int32_t srcStep,
                           uint16_t* dst, int32_t dstStep, int32_t grid, int32_t interpolation) {
  return Bilinear(src, roi, srcSize, srcStep, dst, dstStep, grid, interpolation);
}

Status Copy4To3_8u(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, Size size) {
  return CopyChannels<uint8_t, 4, 3>(src, srcStep, dst, dstStep, size);
}
Status Copy4To3_16u(const uint16_t* src, int32_t srcStep, uint16_t* dst, int32_t dstStep,
                    Size size) {
  return CopyChannels<uint16_t, 4, 3>(src, srcStep, dst, dstStep, size);
}
Status Copy3To4_8u(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, Size size) {
  return CopyChannels<uint8_t, 3, 4>(src, srcStep, dst, dstStep, size);
}
Status Copy3To4_16u(const uint16_t* src, int32_t srcStep, uint16_t* dst, int32_t dstStep,
                    Size size) {
  return CopyChannels<uint16_t, 3, 4>(src, srcStep, dst, dstStep, size);
}

Status MirrorInPlace8u(uint8_t* image, int32_t step, Size size, int32_t channels, MirrorAxis axis) {
  return Mirror(image, step, size, channels, axis);
}
Status MirrorInPlace16u(uint16_t* image, int32_t step, Size size, int32_t channels,
                        MirrorAxis axis) {
  return Mirror(image, step, size, channels, axis);
}

}  // namespace ipp
