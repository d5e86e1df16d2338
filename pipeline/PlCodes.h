// Codes shared by every stage of the pipeline.
#pragma once

#include <cstdint>

enum PixelFormat : uint8_t {
  PixelFormatRaw8 = 0,
  PixelFormatRaw10 = 1,
  PixelFormatRaw12 = 2,
  PixelFormatRaw14 = 3,
  PixelFormatRaw16 = 4,
  PixelFormatY411 = 5,
  PixelFormatVuyy = 6,
  PixelFormatY444 = 7,
  PixelFormatRgb = 8,
  PixelFormatSensor9 = 9,
  PixelFormatSensor10 = 10,  // counts as a 12-bit format
  PixelFormatUyvy = 11,
  PixelFormatCount = 12,
};

// Bayer patterns, first row then second row, as bayerChannel gives them:
// 0 = G R / B G, 1 = R G / G B, 2 = B G / G R, 3 = G B / R G.
enum BayerIndex : int32_t {
  BayerGrbg = 0,
  BayerRggb = 1,
  BayerBggr = 2,
  BayerGbrg = 3,
  BayerNone = 4,
};

enum DemosaicMethod : uint8_t {
  DemosaicBilinear = 0,
  DemosaicVng = 1,
  DemosaicEdgeAware = 2,
  DemosaicAhd = 3,
  DemosaicBilinearIpp = 4,
  DemosaicMethodMax = 4,
};

enum OutputFormat : uint32_t {
  OutputFormatRgb24 = 0,
  OutputFormatRgb48 = 1,
  OutputFormatRgb32 = 2,
  OutputFormatGrey8 = 3,
  OutputFormatGrey16 = 4,
  OutputFormatRgb64 = 5,
};

// Samples per output pixel (channels of two bytes for the 16-bit codes).
// Bytes per pixel of raw pixel-format codes 0..11; 0 for unknown codes.
constexpr uint32_t PixelFormatBytes(uint32_t format) {
  constexpr uint8_t bytes[PixelFormatCount] = {1, 2, 2, 2, 2, 2, 2, 3, 3, 1, 2, 2};
  return format < PixelFormatCount ? bytes[format] : 0;
}

constexpr uint8_t OutBytesPerPixel(uint32_t outputFormat) {
  switch (outputFormat) {
    case OutputFormatRgb32:
    case OutputFormatRgb64:
      return 4;
    case OutputFormatGrey8:
    case OutputFormatGrey16:
      return 1;
    default:
      return 3;
  }
}

// Output formats that keep 16-bit samples in a high-depth context.
constexpr bool IsWideColourOutput(uint32_t outputFormat) {
  return outputFormat == OutputFormatRgb48 || outputFormat == OutputFormatRgb64;
}

// Bytes of one Windows DIB row: padded to a multiple of 4 bytes.
constexpr uint32_t DibStride(int32_t width, uint32_t samplesPerPixel, uint32_t bitsPerSample) {
  return (static_cast<uint32_t>(width) * samplesPerPixel * bitsPerSample + 31) / 32 * 4;
}

// Bytes of a DIB of w x h pixels, in 64 bits so that no size wraps.
constexpr uint64_t DibImageBytes(int32_t w, int32_t h, uint32_t samplesPerPixel,
                                 uint32_t bitsPerSample) {
  if (w <= 0 || h <= 0) return 0;
  return (uint64_t(w) * samplesPerPixel * bitsPerSample + 31) / 32 * 4 * uint64_t(h);
}

// A rectangle {left, top, right, bottom} in pixels.
struct PlRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// The Bayer index of a frame whose first pixel is at column x, row y of a
// frame with the given index: odd x moves 0<->1 and 2<->3, odd y 0<->2 and
// 1<->3 (the meaning of bayerChannel).
constexpr int32_t BayerIndexShift(int32_t index, int32_t x, int32_t y) {
  if (index < 0 || index > 3) return index;
  return index ^ ((x & 1) ? 1 : 0) ^ ((y & 1) ? 2 : 0);
}
