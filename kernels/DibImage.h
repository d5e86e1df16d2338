// Image layout shared by the pixel kernels.
//
// Targets are DIBs: rows padded to a multiple of 4 bytes, image row y stored
// in row y when the upside-down flag is set, else in row height - 1 - y.
// Pixels have 3 or 4 samples; kernels write only the first three.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Bytes of one Windows DIB row: padded to a multiple of 4 bytes.
constexpr uint32_t DibStride(int32_t width, uint32_t samplesPerPixel, uint32_t bitsPerSample) {
  return (static_cast<uint32_t>(width) * samplesPerPixel * bitsPerSample + 31) / 32 * 4;
}

// Largest sample of a depth: 255 >> (8 - depth), 65535 >> (16 - depth);
// depths beyond the sample width give the full range.
template <typename T>
constexpr T SampleMax(uint8_t depth) {
  static_assert(std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t>);
  constexpr int bits = int(sizeof(T)) * 8;
  constexpr unsigned full = (1u << bits) - 1;
  return depth >= bits ? T(full) : T(full >> (bits - depth));
}

// Rows of an image addressed by image row, whatever their order in memory.
template <typename T>
struct DibView {
  uint8_t* row0 = nullptr;  // image row 0
  ptrdiff_t step = 0;       // bytes from image row y to row y + 1
  int samplesPerPixel = 3;

  T* Row(int32_t y) const { return reinterpret_cast<T*>(row0 + y * step); }
};

// The view of a DIB target of width x height pixels.
template <typename T>
DibView<T> MakeDibView(void* target, int32_t width, int32_t height, int samplesPerPixel,
                       bool upsideDown) {
  const ptrdiff_t stride = DibStride(width, uint32_t(samplesPerPixel), sizeof(T) * 8);
  auto* base = static_cast<uint8_t*>(target);
  if (upsideDown) return {base, stride, samplesPerPixel};
  return {base + (height - 1) * stride, -stride, samplesPerPixel};
}
