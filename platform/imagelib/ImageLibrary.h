// Stand-in for the image library the pipeline may call while useIpp is set:
// exactly the operations the pipeline uses, built on the project's own
// kernels and plain loops. Steps are in bytes; a negative target step with
// the address of the last row writes the image bottom-up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imagelib {

// Bayer layout of the first two rows, read row by row, in the library's
// R,G,B output order.
enum BayerGrid : int32_t {
  GridBggr = 0,
  GridRggb = 1,
  GridGbrg = 2,
  GridGrbg = 3,
};

// Bayer plane to 3-sample R,G,B pixels by bilinear interpolation. The source
// rows are exactly width samples. Returns false for arguments it cannot serve.
bool BayerToRgbBilinear(const uint8_t* source, int32_t sourceStep, int32_t width, int32_t height,
                        uint8_t* target, int32_t targetStep, int32_t grid);
bool BayerToRgbBilinear(const uint16_t* source, int32_t sourceStep, int32_t width, int32_t height,
                        uint16_t* target, int32_t targetStep, int32_t grid);

// Bayer plane to 4-sample B,G,R pixels by VNG; the fourth sample is left as
// it was. The grid names the layout in true colours.
bool BayerToBgrxVng(const uint8_t* source, int32_t sourceStep, int32_t width, int32_t height,
                    uint8_t* target, int32_t targetStep, int32_t grid);
bool BayerToBgrxVng(const uint16_t* source, int32_t sourceStep, int32_t width, int32_t height,
                    uint16_t* target, int32_t targetStep, int32_t grid);

// Bytes of the work buffer that BayerToRgbAhd needs for a frame.
size_t AhdWorkBufferBytes(int32_t width, int32_t height, uint32_t bitsPerSample);

// Bayer plane to 3-sample R,G,B pixels by AHD, in a work buffer of at least
// AhdWorkBufferBytes for the frame.
bool BayerToRgbAhd(const uint8_t* source, int32_t sourceStep, int32_t width, int32_t height,
                   uint8_t* target, int32_t targetStep, int32_t grid, uint8_t* work,
                   int32_t workStep);
bool BayerToRgbAhd(const uint16_t* source, int32_t sourceStep, int32_t width, int32_t height,
                   uint16_t* target, int32_t targetStep, int32_t grid, uint8_t* work,
                   int32_t workStep);

// Channel copies: the fourth sample dropped, or the first three of four set.
template <class T>
void Copy4To3(const T* source, int32_t sourceStep, T* target, int32_t targetStep, int32_t width,
              int32_t height);
template <class T>
void Copy3To4(const T* source, int32_t sourceStep, T* target, int32_t targetStep, int32_t width,
              int32_t height);

enum MirrorAxis { MirrorVertical, MirrorBoth };

// In-place mirror of 1, 3 or 4 channels; other channel counts do nothing.
template <class T>
void MirrorInPlace(T* image, int32_t step, int32_t width, int32_t height, int32_t channels,
                   MirrorAxis axis);

}  // namespace imagelib
