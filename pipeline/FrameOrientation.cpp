/*
 * Reorders or inverts the pixels of an image inside its own buffer. Mirrors, row flips and the
 * half turn swap pairs, so they need at most one spare row; the quarter turns change the row
 * length and go through a caller's work buffer instead. Row addresses come from a byte stride
 * computed from the width and samples per pixel, so callers must pass the image's current width,
 * which after a quarter turn is the former height.
 */
#include "pipeline/FrameOrientation.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "pipeline/PlCodes.h"
#include "platform/ipp/ImageLibrary.h"

namespace {

template <typename T>
uint32_t StrideOf(int32_t w, uint8_t spp) {
  return DibStride(w, spp, 8 * sizeof(T));
}

// The stride counts bytes, so the offset is applied to a byte pointer and not to T, which would
// double it for 16-bit samples.
template <typename T>
T* RowOf(T* image, uint32_t stride, int32_t y) {
  using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(image) + size_t(stride) * y);
}

template <typename T>
void SwapPixels(T* a, T* b, uint8_t spp) {
  std::swap_ranges(a, a + spp, b);
}

// Swaps whole pixels, which keeps the channel order within each. The middle pixel of an odd width
// stays in place.
template <typename T>
void ReverseRow(T* row, int32_t w, uint8_t spp) {
  for (int32_t x = 0; x < w / 2; ++x)
    SwapPixels(row + size_t(x) * spp, row + size_t(w - 1 - x) * spp, spp);
}

ipp::Status LibraryMirror(uint8_t* image, int32_t step, ipp::Size size, int32_t spp,
                          ipp::MirrorAxis axis) {
  return ipp::MirrorInPlace8u(image, step, size, spp, axis);
}
ipp::Status LibraryMirror(uint16_t* image, int32_t step, ipp::Size size, int32_t spp,
                          ipp::MirrorAxis axis) {
  return ipp::MirrorInPlace16u(image, step, size, spp, axis);
}

template <typename T>
void Negative(T* image, int32_t w, int32_t h, uint8_t spp, T max) {
  const uint32_t stride = StrideOf<T>(w, spp);
  for (int32_t y = 0; y < h; ++y) {
    T* row = RowOf(image, stride, y);
    // Stops at the last sample and leaves the row padding alone. At depth 12 a sample of 5000
    // gives 4095 - 5000 = -905, stored as 64631.
    for (size_t i = 0, n = size_t(w) * spp; i < n; ++i) row[i] = T(max - row[i]);
  }
}

// Copies the image into work and writes each source pixel where place(x, y)
// puts it in the image of h pixels by w rows.
template <typename T, typename Place>
void RotateThroughWork(T* image, uint8_t* work, int32_t w, int32_t h, uint8_t spp, Place place) {
  // The image buffer must hold the padded result, which can be larger than the source: 3 x 1 bytes
  // take 4, but turned into 3 rows of 1 they take 12.
  const uint32_t from = StrideOf<T>(w, spp), to = StrideOf<T>(h, spp);
  // Without the copy, early writes would land on source pixels that have not been read yet.
  std::memcpy(work, image, size_t(from) * h);
  const T* src = reinterpret_cast<const T*>(work);
  for (int32_t y = 0; y < h; ++y) {
    const T* row = RowOf(src, from, y);
    for (int32_t x = 0; x < w; ++x) {
      const auto [row2, column2] = place(x, y);
      std::copy_n(row + size_t(x) * spp, spp, RowOf(image, to, row2) + size_t(column2) * spp);
    }
  }
}

}  // namespace

template <typename T>
void MirrorFrame(T* image, int32_t w, int32_t h, uint8_t spp, uint8_t mirrorDirection,
                 bool useIpp) {
  const int32_t step = int32_t(StrideOf<T>(w, spp));
  if (useIpp && (mirrorDirection & 3) == 3) {
    LibraryMirror(image, step, {w, h}, spp, ipp::MirrorBothAxes);
    return;
  }
  // The two bits are independent. Without the library, both set means each row is reversed and
  // then the rows are swapped.
  if (mirrorDirection & 1) {
    if (useIpp)
      LibraryMirror(image, step, {w, h}, spp, ipp::MirrorVerticalAxis);
    else
      for (int32_t y = 0; y < h; ++y) ReverseRow(RowOf(image, step, y), w, spp);
  }
  if (mirrorDirection & 2) FlipRows(image, w, h, spp);
}

// Exchanges full strides through one spare row, padding included; the middle row of an odd height
// is not touched.
template <typename T>
void FlipRows(T* image, int32_t w, int32_t h, uint8_t spp) {
  const uint32_t stride = StrideOf<T>(w, spp);
  std::vector<uint8_t> temp(stride);
  auto* bytes = reinterpret_cast<uint8_t*>(image);
  for (int32_t i = 0; i < h / 2; ++i) {
    uint8_t* a = bytes + size_t(stride) * i;
    uint8_t* b = bytes + size_t(stride) * (h - 1 - i);
    std::memcpy(temp.data(), a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, temp.data(), stride);
  }
}

void ApplyNegative(uint8_t* image, int32_t w, int32_t h, uint8_t spp, bool) {
  Negative<uint8_t>(image, w, h, spp, 255);
}

// The depth is held to 16 so that the maximum fits a sample: 12 gives 4095, 16 or more gives
// 65535.
void ApplyNegative(uint16_t* image, int32_t w, int32_t h, uint8_t spp, uint8_t depth, bool) {
  Negative<uint16_t>(image, w, h, spp, uint16_t((1u << std::min<int>(depth, 16)) - 1));
}

template <typename T>
void Rotate90(T* image, uint8_t* work, int32_t w, int32_t h, uint8_t spp) {
  // The last pixel of memory row 0 becomes the first of the result: with w = 3, (x 2, y 0) goes to
  // row 0, column 0.
  RotateThroughWork(image, work, w, h, spp, [&](int32_t x, int32_t y) {
    return std::pair{w - 1 - x, y};
  });
}

template <typename T>
void Rotate270(T* image, uint8_t* work, int32_t w, int32_t h, uint8_t spp) {
  RotateThroughWork(image, work, w, h, spp, [&](int32_t x, int32_t y) {
    return std::pair{x, h - 1 - y};
  });
}

template <typename T>
void Rotate180(T* image, int32_t w, int32_t h, uint8_t spp) {
  const uint32_t stride = StrideOf<T>(w, spp);
  for (int32_t y = 0; y < h / 2; ++y) {
    T* top = RowOf(image, stride, y);
    T* bottom = RowOf(image, stride, h - 1 - y);
    for (int32_t x = 0; x < w; ++x)
      SwapPixels(top + size_t(x) * spp, bottom + size_t(w - 1 - x) * spp, spp);
  }
  // The middle row is its own partner, so the loop leaves it out: swapping across its full width
  // would exchange each pair twice and undo itself.
  if (h % 2) ReverseRow(RowOf(image, stride, h / 2), w, spp);
}

#define PL_ORIENTATION_FOR(T)                                              \
  template void MirrorFrame(T*, int32_t, int32_t, uint8_t, uint8_t, bool); \
  template void FlipRows(T*, int32_t, int32_t, uint8_t);                   \
  template void Rotate90(T*, uint8_t*, int32_t, int32_t, uint8_t);         \
  template void Rotate180(T*, int32_t, int32_t, uint8_t);                  \
  template void Rotate270(T*, uint8_t*, int32_t, int32_t, uint8_t);

PL_ORIENTATION_FOR(uint8_t)
PL_ORIENTATION_FOR(uint16_t)
