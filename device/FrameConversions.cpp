/*
 * Cuts raw frames down to a crop rectangle and turns the four-colour mosaic into a Bayer mosaic.
 * ConvertMosaicFrame picks the 8-bit or 12-bit form by format; both run one template that computes
 * the inner rows and fills the border from them. The conversion reads neighbouring pixels and the
 * row two below, so it needs a separate work buffer, while cropping can work in place because data
 * only moves towards the start.
 */
#include "device/FrameConversions.h"

#include <algorithm>
#include <cstring>
#include <utility>


namespace {


constexpr uint32_t kMosaicMinWidth = 4;
constexpr uint32_t kMosaicMinHeight = 6;

template <typename T, int kMax>
void MosaicRow(const T* x0, const T* x2, T* out, uint32_t r, uint32_t width) {
  for (uint32_t c = 1; c + 1 < width; ++c) {
    // How far the pixel lies below the mean of its left and right neighbours: 10, 4, 20 gives 15 -
    // 4 = 11. b is the same for row r + 2.
    int a = (x0[c - 1] + x0[c + 1]) / 2 - x0[c];
    int b = (x2[c - 1] + x2[c + 1]) / 2 - x2[c];
    const int m = (x0[c] + x0[c + 1] + x2[c] + x2[c + 1]) / 4;
    if (r % 4 == 0 || r % 4 == 3) std::swap(a, b);
    if (c & 1) {
      a = -a;
      b = -b;
    }
    int v;
    const bool evenRow = (r & 1) == 0, evenCol = (c & 1) == 0;
    // On a flat area of 100 both differences are 0, so P and S give 100 but Q gives 200; results
    // past kMax are clamped.
    if (evenRow && evenCol)
      v = m + (b >> 1) + 2 * a;  // P
    else if (!evenRow && !evenCol)
      v = m - 2 * b - (a >> 1);  // S
    else
      v = 2 * m - a + b;  // Q
    out[c] = static_cast<T>(std::clamp(v, 0, kMax));
  }
  // Copying from two columns in keeps the odd/even column pattern. Width 4 is the least at which
  // both sources have been computed.
  out[0] = out[2];
  out[width - 1] = out[width - 3];
}

template <typename T, int kMax>
bool MosaicToBayer(const T* source, T* destination, uint32_t width, uint32_t height) {
  if (width < kMosaicMinWidth || height < kMosaicMinHeight) return false;
  const size_t w = width;
  for (uint32_t r = 2; r + 2 < height; ++r)
    MosaicRow<T, kMax>(source + r * w, source + (r + 2) * w, destination + r * w, r, width);
  const size_t rowBytes = w * sizeof(T);
  std::memcpy(destination, destination + 2 * w, 2 * rowBytes);
  std::memcpy(destination + (height - 2) * w, destination + (height - 4) * w, 2 * rowBytes);
  return true;
}

}  // namespace

bool IsHighDepthFormat(uint32_t format) {
  return (format >= 1 && format <= 4) || format == 10;
}

bool CropInPlace(uint8_t* buffer, uint32_t fullWidth, uint32_t fullHeight, uint32_t cropWidth,
                 uint32_t rows, uint32_t x, uint32_t y, uint32_t bytesPerPixel,
                 uint32_t trailerLength) {
  // Comparing against the remaining width avoids x + cropWidth, which could wrap in 32 bits.
  if (x > fullWidth || cropWidth > fullWidth - x) return false;
  if (y > fullHeight || rows > fullHeight - y) return false;
  const size_t rowBytes = size_t(fullWidth) * bytesPerPixel;
  const size_t moveBytes = size_t(cropWidth) * bytesPerPixel;
  const uint8_t* src = buffer + (size_t(y) * fullWidth + x) * bytesPerPixel;
  uint8_t* dst = buffer;
  // Rows go in ascending order, so a packed row never covers one still to be moved.
  for (uint32_t i = 0; i < rows; ++i, src += rowBytes, dst += moveBytes)
    std::memmove(dst, src, moveBytes);
  // An 8 x 4 one-byte frame cropped to 4 x 2 moves its trailer from offset 32 to 8.
  if (trailerLength) std::memmove(dst, buffer + size_t(fullHeight) * rowBytes, trailerLength);
  return true;
}

bool MosaicToBayer8(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height) {
  return MosaicToBayer<uint8_t, 255>(source, destination, width, height);
}

bool MosaicToBayer12(const uint16_t* source, uint16_t* destination, uint32_t width,
                     uint32_t height) {
  return MosaicToBayer<uint16_t, 4095>(source, destination, width, height);
}

bool ConvertMosaicFrame(uint8_t* frame, uint8_t* work, size_t workBytes, uint32_t width,
                        uint32_t height, uint32_t format, ModelFlags flags) {
  if (!(flags & (CAP_FORMAT9 | CAP_FORMAT10))) return false;
  const uint32_t bpp = PixelFormatBytes(format);
  const bool twelveBit = format == 10;
  if (!twelveBit && bpp != 1) return false;
  // In 64 bits: a 32-bit size_t wraps for frames larger than memory.
  const uint64_t bytes = uint64_t(width) * height * bpp;
  if (bytes > workBytes) return false;
  const bool done =
      twelveBit ? MosaicToBayer12(reinterpret_cast<const uint16_t*>(frame),
                                  reinterpret_cast<uint16_t*>(work), width, height)
                : MosaicToBayer8(frame, work, width, height);
  if (done) std::memcpy(frame, work, static_cast<size_t>(bytes));
  return done;
}
