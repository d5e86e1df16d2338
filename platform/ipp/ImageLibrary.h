// The image-library calls the pipeline makes: Bayer demosaic, channel copies
// between 3- and 4-sample pixels and in-place mirroring, over whole images
// addressed by a first row and a row step in bytes (negative steps walk a
// bottom-up buffer from its last row). Our own implementation on the
// project's kernels.
#pragma once

#include <cstdint>

namespace ipp {

enum Status : int32_t {
  StatusOk = 0,
  StatusBadArgument = -5,
  StatusSizeError = -6,
  StatusNullPointer = -8,
  StatusStepError = -14,
};

struct Size {
  int32_t width;
  int32_t height;
};

struct Rect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// The 2 x 2 Bayer cell, first row then second row, in the library's output
// order R, G, B.
enum BayerGrid : int32_t {
  GridBggr = 0,  // B G / G R
  GridRggb = 1,  // R G / G B
  GridGbrg = 2,  // G B / R G
  GridGrbg = 3,  // G R / B G
};

// Bilinear demosaic of a whole frame (roi at (0, 0) of srcSize, source rows
// of exactly width samples) into pixels of R, G, B. Interpolation mode 0 is
// the only one.
Status DemosaicBilinear8u(const uint8_t* src, Rect roi, Size srcSize, int32_t srcStep, uint8_t* dst,
                          int32_t dstStep, int32_t grid, int32_t interpolation);
Status DemosaicBilinear16u(const uint16_t* src, Rect roi, Size srcSize, int32_t srcStep,
                           uint16_t* dst, int32_t dstStep, int32_t grid, int32_t interpolation);

// Channel copies: 4 samples to 3 drop the fourth; 3 to 4 fill the first
// three samples of each target pixel and leave the fourth alone.
Status Copy4To3_8u(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, Size size);
Status Copy4To3_16u(const uint16_t* src, int32_t srcStep, uint16_t* dst, int32_t dstStep,
                    Size size);
Status Copy3To4_8u(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, Size size);
Status Copy3To4_16u(const uint16_t* src, int32_t srcStep, uint16_t* dst, int32_t dstStep,
                    Size size);

enum MirrorAxis : int32_t {
  MirrorHorizontalAxis = 0,  // top-bottom
  MirrorVerticalAxis = 1,    // left-right
  MirrorBothAxes = 2,
};

// In-place mirror of an image of 1, 3 or 4 samples per pixel.
Status MirrorInPlace8u(uint8_t* image, int32_t step, Size size, int32_t channels, MirrorAxis axis);
Status MirrorInPlace16u(uint16_t* image, int32_t step, Size size, int32_t channels,
                        MirrorAxis axis);

}  // namespace ipp
