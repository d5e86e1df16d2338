/*
 * Writes pictures as uncompressed BMP files, 24-bit colour or 8-bit grey. Each public function
 * checks its arguments, works out the padded row size, and hands a header from Header to
 * WriteFile, which puts headers, palette and rows on disk in that order. A failed write returns
 * false and leaves the partial file behind.
 */
#include "tools/BmpFile.h"

#include <cstdio>
#include <vector>

namespace {

// BMP rows end on a four-byte boundary: 5 pixels of 3 bytes give 15, plus 3 is 18, masked down to
// 16.
uint32_t Stride(uint32_t w, uint32_t pixelBytes) { return (w * pixelBytes + 3) & ~3u; }

// The headers, palette entries and rows written as one file.
bool WriteFile(const std::wstring& path, const BITMAPINFOHEADER& info, const RGBQUAD* palette,
               uint32_t paletteSize, const uint8_t* rows) {
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  // 14 + 40 = 54 bytes without a palette, 54 + 1024 = 1078 with 256 entries.
  file.bfOffBits = sizeof file + sizeof info + paletteSize * sizeof(RGBQUAD);
  file.bfSize = file.bfOffBits + info.biSizeImage;
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  bool ok = fwrite(&file, sizeof file, 1, f) == 1 && fwrite(&info, sizeof info, 1, f) == 1;
  if (ok && paletteSize) ok = fwrite(palette, sizeof(RGBQUAD), paletteSize, f) == paletteSize;
  ok = ok && fwrite(rows, 1, info.biSizeImage, f) == info.biSizeImage;
  // fclose comes first so the file is closed even after a failed write, and a failed final flush
  // counts as failure.
  return fclose(f) == 0 && ok;
}

BITMAPINFOHEADER Header(int32_t w, int32_t h, uint16_t bits, uint32_t imageBytes) {
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = w;
  info.biHeight = h;
  info.biPlanes = 1;
  info.biBitCount = bits;
  info.biSizeImage = imageBytes;
  if (bits == 8) info.biClrUsed = 256;
  return info;
}

}  // namespace

bool WriteRgb24Bmp(const std::wstring& path, const uint8_t* rows, size_t size, int32_t w,
                   int32_t h) {
  // The sign only tells the row order, so sizes use the magnitude while the header keeps h as
  // given.
  const uint32_t height = uint32_t(h < 0 ? -h : h);
  if (w <= 0 || height == 0) return false;
  const uint32_t stride = Stride(uint32_t(w), 3);
  if (size < size_t(stride) * height) return false;
  return WriteFile(path, Header(w, h, 24, stride * height), nullptr, 0, rows);
}

bool WriteGreyBmp(const std::wstring& path, const uint8_t* samples, uint32_t w, uint32_t h,
                  uint32_t sampleBytes, uint32_t shift) {
  if (w == 0 || h == 0 || (sampleBytes != 1 && sampleBytes != 2)) return false;
  const uint32_t stride = Stride(w, 1);
  // Zero-filled, which leaves the padding after each row's w pixels at zero.
  std::vector<uint8_t> rows(size_t(stride) * h);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* out = rows.data() + size_t(stride) * y;
    const uint8_t* in = samples + size_t(w) * sampleBytes * y;
    for (uint32_t x = 0; x < w; ++x) {
      // Bytes 0x34, 0x12 give 0x1234; with shift 4 that is 0x123 = 291, stored as 255.
      const uint32_t v = sampleBytes == 1 ? in[x] : uint32_t(in[2 * x] | in[2 * x + 1] << 8);
      const uint32_t grey = v >> shift;
      out[x] = uint8_t(grey > 255 ? 255 : grey);
    }
  }
  RGBQUAD palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
  return WriteFile(path, Header(int32_t(w), int32_t(h), 8, stride * h), palette, 256, rows.data());
}
