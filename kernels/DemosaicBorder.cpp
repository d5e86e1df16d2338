#include "kernels/DemosaicBorder.h"

#include "kernels/KernelTypes.h"

namespace kernels {

namespace {

// kEdge: the pixel may lie on the frame's edge, so its neighbours are
// checked against the frame.
template <class T, bool kEdge>
void BorderPixel(int32_t bayerIndex, const uint8_t* table, const T* source, int32_t width,
                 int32_t height, uint32_t max, int32_t x, int32_t y, T* pixel) {
  const uint8_t own = SiteChannel(table, bayerIndex, x, y);
  uint32_t sum[3] = {};  // at most 8 samples below 2^16
  uint32_t count[3] = {};
  for (int32_t dy = -1; dy <= 1; ++dy) {
    for (int32_t dx = -1; dx <= 1; ++dx) {
      const int32_t nx = x + dx, ny = y + dy;
      if (dx == 0 && dy == 0) continue;
      if (kEdge && (nx < 0 || ny < 0 || nx >= width || ny >= height)) continue;
      const uint8_t c = SiteChannel(table, bayerIndex, nx, ny);
      if (c == own || c > 2) continue;
      sum[c] += source[size_t(ny) * width + nx];
      ++count[c];
    }
  }
  for (uint8_t c = 0; c < 3; ++c) {
    if (c == own) {
      pixel[c] = source[size_t(y) * width + x];
    } else if (count[c]) {
      // The truncated mean: the integer quotient.
      const uint32_t mean = sum[c] / count[c];
      pixel[c] = T(mean > max ? max : mean);
    }
  }
}

}  // namespace

template <class T>
void DemosaicBorder(int32_t bayerIndex, const uint8_t* table, const T* source, T* target,
                    int32_t width, int32_t height, int32_t border, uint8_t depth, uint8_t spp,
                    uint8_t upsideDown) {
  if (!KernelLayoutUsable(bayerIndex, spp) || border <= 0) return;
  if ((width < height ? width : height) / 2 < border) return;
  const DibTarget<T> out(target, width, height, spp, upsideDown);
  const uint32_t max = MaxSample<T>(depth);
  for (int32_t y = 0; y < height; ++y) {
    const bool band = y >= border && y < height - border;
    T* row = out.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      if (band && x == border) x = width - border;
      T* pixel = row + size_t(x) * spp;
      if (x > 0 && y > 0 && x < width - 1 && y < height - 1)
        BorderPixel<T, false>(bayerIndex, table, source, width, height, max, x, y, pixel);
      else
        BorderPixel<T, true>(bayerIndex, table, source, width, height, max, x, y, pixel);
    }
  }
}

template void DemosaicBorder(int32_t, const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t,
                             int32_t, uint8_t, uint8_t, uint8_t);
template void DemosaicBorder(int32_t, const uint8_t*, const uint16_t*, uint16_t*, int32_t, int32_t,
                             int32_t, uint8_t, uint8_t, uint8_t);

}  // namespace kernels

void DemosaicBorderByte(int32_t bayerIndex, const uint8_t* table, const uint8_t* source,
                        uint8_t* target, int32_t width, int32_t height, int32_t border,
                        uint8_t depth, uint8_t spp, uint8_t upsideDown) {
  kernels::DemosaicBorder(bayerIndex, table, source, target, width, height, border, depth, spp,
                          upsideDown);
}

void DemosaicBorderUshort(int32_t bayerIndex, const uint8_t* table, const uint16_t* source,
                          uint16_t* target, int32_t width, int32_t height, int32_t border,
                          uint8_t depth, uint8_t spp, uint8_t upsideDown) {
  kernels::DemosaicBorder(bayerIndex, table, source, target, width, height, border, depth, spp,
                          upsideDown);
}

uint8_t ClampByte(const int32_t* value, uint8_t max) {
  return *value > max ? max : *value < 0 ? 0 : uint8_t(*value);
}

uint16_t ClampUshort(const int32_t* value, uint16_t max) {
  return *value > max ? max : *value < 0 ? 0 : uint16_t(*value);
}
