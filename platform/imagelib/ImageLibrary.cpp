/*
 * Turns Bayer planes into colour pixels through the project's kernels, and copies or mirrors
 * interleaved pixels with plain loops. Each demosaic overload forwards to a template for its
 * sample type, which builds a KernelCall to check the arguments and translate grid and step into
 * what the kernels take, and calls the kernel only if that succeeded. The copies and the mirror
 * work row by row through RowAt and do not check their pointers or steps. Nothing is kept between
 * calls; the AHD work buffer belongs to the caller.
 */
#include "platform/imagelib/ImageLibrary.h"

#include <algorithm>
#include <cstdlib>

#include "kernels/DemosaicAhd.h"
#include "kernels/DemosaicBilinear.h"
#include "kernels/DemosaicVng.h"
#include "kernels/KernelTypes.h"

namespace imagelib {

namespace {

// The step counts bytes, so the address is computed on a byte pointer. It may be negative: with
// step -1920, row 2 lies 3840 bytes before the base.
template <class T>
T* RowAt(T* base, int32_t step, int32_t y) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(base) + ptrdiff_t(step) * y);
}

template <class T>
const T* RowAt(const T* base, int32_t step, int32_t y) {
  return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(base) + ptrdiff_t(step) * y);
}

// Channel table of the own kernels for Bayer index 0 laid out as the grid,
// with red at channel `red` and blue opposite it.
bool GridTable(int32_t grid, uint8_t red, uint8_t* table) {
  static const char* const layouts[4] = {"BGGR", "RGGB", "GBRG", "GRBG"};
  // Must come before the layout lookup, since the grid is a plain integer from the caller.
  if (grid < 0 || grid > 3) return false;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      // The layout string is read row by row, but the table is indexed by column first. GBRG with
      // red 0 has G, B in the first row and R, G in the second, which gives the table 1, 0, 2, 1.
      const char c = layouts[grid][2 * y + x];
      table[2 * x + y] = c == 'R' ? red : c == 'G' ? 1 : uint8_t(2 - red);
    }
  }
  return true;
}

// Where an own kernel of the frame writes: the grid's table, and the first
// image row with its order from the sign of the step. False for arguments
// the operation cannot serve.
template <class T>
struct KernelCall {
  // GridTable fills the first four entries, the 2 x 2 cell for Bayer index 0; the other twelve
  // stay zero.
  uint8_t table[16] = {};
  T* first = nullptr;
  uint8_t topDown = 0;

  KernelCall(const T* source, int32_t sourceStep, int32_t width, int32_t height, T* target,
             int32_t targetStep, int32_t grid, uint8_t red, uint32_t spp) {
    // The kernels are handed no row steps. Source rows must therefore be packed, and the target
    // step must match in size the row length that DibRowBytes gives for this width and pixel size.
    const size_t row = kernels::DibRowBytes(width, spp, 8 * sizeof(T));
    // GridTable fills the table as part of this test. A refused call returns with first still
    // null, which is what Usable reports. A negative source step becomes a huge unsigned number
    // and so fails the comparison.
    if (!source || !target || !GridTable(grid, red, table) || width <= 0 || height <= 0 ||
        size_t(sourceStep) != size_t(width) * sizeof(T) || size_t(std::abs(targetStep)) != row)
      return;
    topDown = targetStep > 0;
    // With a negative step the target points at the row highest in memory, so the kernel gets the
    // lowest one instead, together with topDown 0. For height 480 and step -1920 that is 479 x
    // 1920 = 919680 bytes before the target.
    first = topDown ? target : RowAt(target, targetStep, height - 1);
  }
  bool Usable() const { return first != nullptr; }
};

template <class T>
bool Bilinear(const T* source, int32_t sourceStep, int32_t width, int32_t height, T* target,
              int32_t targetStep, int32_t grid) {
  // Red at channel 0 and three samples a pixel give R, G, B output.
  const KernelCall<T> k(source, sourceStep, width, height, target, targetStep, grid, 0, 3);
  if (!k.Usable()) return false;
  kernels::DemosaicBilinear<T>(0, k.table, width, height, source, k.first, 8 * sizeof(T), 3,
                               k.topDown);
  return true;
}

template <class T>
bool Vng(const T* source, int32_t sourceStep, int32_t width, int32_t height, T* target,
         int32_t targetStep, int32_t grid) {
  // Red at channel 2 puts blue at channel 0, so the same grid value yields B, G, R here, in pixels
  // of four samples.
  const KernelCall<T> k(source, sourceStep, width, height, target, targetStep, grid, 2, 4);
  if (!k.Usable()) return false;
  kernels::DemosaicVng<T>(0, k.table, width, height, source, k.first, 8 * sizeof(T), 4, k.topDown);
  return true;
}

template <class T>
bool Ahd(const T* source, int32_t sourceStep, int32_t width, int32_t height, T* target,
         int32_t targetStep, int32_t grid, uint8_t* work, int32_t workStep) {
  const KernelCall<T> k(source, sourceStep, width, height, target, targetStep, grid, 0, 3);
  // The size of the work buffer cannot be checked here; the caller must take it from
  // AhdWorkBufferBytes for the same frame and sample size.
  if (!k.Usable() || !work || workStep <= 0) return false;
  kernels::DemosaicAhd<T>(work, 8 * sizeof(T), kernels::OrderRgb, 0, k.table, width, height, source,
                          k.first, 3, k.topDown);
  return true;
}

// Swaps whole pixels from both ends towards the middle, so the channel order within a pixel is
// kept. For width 5, pixels 0 and 4 and then 1 and 3 change places, and pixel 2 stays.
template <class T>
void MirrorRow(T* row, int32_t width, int32_t channels) {
  for (int32_t x = 0; x < width / 2; ++x)
    std::swap_ranges(row + size_t(x) * channels, row + size_t(x + 1) * channels,
                     row + size_t(width - 1 - x) * channels);
}

// The first three samples of every pixel, between pixels of From and To samples.
template <class T, size_t From, size_t To>
void CopyThreeSamples(const T* source, int32_t sourceStep, T* target, int32_t targetStep,
                      int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    const T* s = RowAt(source, sourceStep, y);
    T* t = RowAt(target, targetStep, y);
    // In a four-sample target the fourth sample is never written, so it keeps what the buffer
    // held.
    for (int32_t x = 0; x < width; ++x) std::copy_n(s + From * size_t(x), 3, t + To * size_t(x));
  }
}

}  // namespace

bool BayerToRgbBilinear(const uint8_t* source, int32_t sourceStep, int32_t width, int32_t height,
                        uint8_t* target, int32_t targetStep, int32_t grid) {
  return Bilinear(source, sourceStep, width, height, target, targetStep, grid);
}

bool BayerToRgbBilinear(const uint16_t* source, int32_t sourceStep, int32_t width, int32_t height,
                        uint16_t* target, int32_t targetStep, int32_t grid) {
  return Bilinear(source, sourceStep, width, height, target, targetStep, grid);
}

bool BayerToBgrxVng(const uint8_t* source, int32_t sourceStep, int32_t width, int32_t height,
                    uint8_t* target, int32_t targetStep, int32_t grid) {
  return Vng(source, sourceStep, width, height, target, targetStep, grid);
}

bool BayerToBgrxVng(const uint16_t* source, int32_t sourceStep, int32_t width, int32_t height,
                    uint16_t* target, int32_t targetStep, int32_t grid) {
  return Vng(source, sourceStep, width, height, target, targetStep, grid);
}

// Any depth above 8 bits is held in 16-bit samples, so 12 bits needs the same buffer as 16.
size_t AhdWorkBufferBytes(int32_t width, int32_t height, uint32_t bitsPerSample) {
  return bitsPerSample > 8 ? kernels::AhdWorkBytes<uint16_t>(width, height)
                           : kernels::AhdWorkBytes<uint8_t>(width, height);
}

bool BayerToRgbAhd(const uint8_t* source, int32_t sourceStep, int32_t width, int32_t height,
                   uint8_t* target, int32_t targetStep, int32_t grid, uint8_t* work,
                   int32_t workStep) {
  return Ahd(source, sourceStep, width, height, target, targetStep, grid, work, workStep);
}

bool BayerToRgbAhd(const uint16_t* source, int32_t sourceStep, int32_t width, int32_t height,
                   uint16_t* target, int32_t targetStep, int32_t grid, uint8_t* work,
                   int32_t workStep) {
  return Ahd(source, sourceStep, width, height, target, targetStep, grid, work, workStep);
}

template <class T>
void Copy4To3(const T* source, int32_t sourceStep, T* target, int32_t targetStep, int32_t width,
              int32_t height) {
  CopyThreeSamples<T, 4, 3>(source, sourceStep, target, targetStep, width, height);
}

template <class T>
void Copy3To4(const T* source, int32_t sourceStep, T* target, int32_t targetStep, int32_t width,
              int32_t height) {
  CopyThreeSamples<T, 3, 4>(source, sourceStep, target, targetStep, width, height);
}

// Both axis values reverse each row left to right; MirrorBoth then also swaps the rows top to
// bottom, which together turns the image by 180 degrees.
template <class T>
void MirrorInPlace(T* image, int32_t step, int32_t width, int32_t height, int32_t channels,
                   MirrorAxis axis) {
  if (channels != 1 && channels != 3 && channels != 4) return;
  for (int32_t y = 0; y < height; ++y) MirrorRow(RowAt(image, step, y), width, channels);
  if (axis != MirrorBoth) return;
  // Only the pixels of a row are exchanged, so padding at the row ends stays where it is. With an
  // odd height the middle row needs no swap.
  const size_t samples = size_t(width) * channels;
  for (int32_t y = 0; y < height / 2; ++y)
    std::swap_ranges(RowAt(image, step, y), RowAt(image, step, y) + samples,
                     RowAt(image, step, height - 1 - y));
}

// The template bodies are visible only in this source file, so callers can link just the sample
// types instantiated here; another type needs its own lines.
template void Copy4To3(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t);
template void Copy4To3(const uint16_t*, int32_t, uint16_t*, int32_t, int32_t, int32_t);
template void Copy3To4(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t, int32_t);
template void Copy3To4(const uint16_t*, int32_t, uint16_t*, int32_t, int32_t, int32_t);
template void MirrorInPlace(uint8_t*, int32_t, int32_t, int32_t, int32_t, MirrorAxis);
template void MirrorInPlace(uint16_t*, int32_t, int32_t, int32_t, int32_t, MirrorAxis);

}  // namespace imagelib
