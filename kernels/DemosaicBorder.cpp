#include "kernels/DemosaicBorder.h"

#include <algorithm>

#include "kernels/DemosaicArgs.h"

namespace {

template <typename T>
void BorderPixel(const BayerCell& cell, const T* source, int32_t width, int32_t height, int32_t x,
                 int32_t y, T max, T* pixel) {
  const uint8_t own = cell.At(x, y);
  uint64_t sum[3] = {};
  uint32_t count[3] = {};
  for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ++ny) {
    for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx) {
      const uint8_t c = cell.At(nx, ny);
      if (c == own) continue;
      sum[c] += source[size_t(ny) * width + nx];
      ++count[c];
    }
  }
  for (uint8_t c = 0; c < 3; ++c) {
    if (c == own) {
      pixel[c] = source[size_t(y) * width + x];
    } else if (count[c] == 0) {
      pixel[c] = 0;  // only in frames below 4 x 4, which are declined
    } else {
      const double mean = double(sum[c]) / count[c];
      pixel[c] = mean > max ? max : T(mean);
    }
  }
}

template <typename T>
void BorderMember(int32_t bayerIndex, const uint8_t* bayerChannel, const T* source, T* target,
                  int32_t width, int32_t height, int32_t border, uint8_t depth,
                  uint8_t samplesPerPixel, uint8_t upsideDown) {
  const auto args =
      CheckDemosaicArgs(bayerIndex, bayerChannel, width, height, source, target, samplesPerPixel);
  if (!args) return;
  DemosaicBorder(*args, source, width, height, border, SampleMax<T>(depth),
                 MakeDibView<T>(target, width, height, samplesPerPixel, upsideDown));
}

}  // namespace

template <typename T>
void DemosaicBorder(const BayerCell& cell, const T* source, int32_t width, int32_t height,
                    int32_t border, T max, const DibView<T>& target) {
  if (border <= 0 || std::min(width, height) / 2 < border) return;
  const int spp = target.samplesPerPixel;
  for (int32_t y = 0; y < height; ++y) {
    T* row = target.Row(y);
    const bool band = y < border || y >= height - border;
    for (int32_t x = 0; x < width; ++x) {
      if (!band && x == border) x = width - border;
      BorderPixel(cell, source, width, height, x, y, max, row + size_t(x) * spp);
    }
  }
}

template void DemosaicBorder<uint8_t>(const BayerCell&, const uint8_t*, int32_t, int32_t, int32_t,
                                      uint8_t, const DibView<uint8_t>&);
template void DemosaicBorder<uint16_t>(const BayerCell&, const uint16_t*, int32_t, int32_t, int32_t,
                                       uint16_t, const DibView<uint16_t>&);

void DemosaicBorderByte(int32_t bayerIndex, const uint8_t* bayerChannel, const uint8_t* source,
                        uint8_t* target, int32_t width, int32_t height, int32_t border,
                        uint8_t depth, uint8_t samplesPerPixel, uint8_t upsideDown) {
  BorderMember(bayerIndex, bayerChannel, source, target, width, height, border, depth,
               samplesPerPixel, upsideDown);
}

void DemosaicBorderUshort(int32_t bayerIndex, const uint8_t* bayerChannel, const uint16_t* source,
                          uint16_t* target, int32_t width, int32_t height, int32_t border,
                          uint8_t depth, uint8_t samplesPerPixel, uint8_t upsideDown) {
  BorderMember(bayerIndex, bayerChannel, source, target, width, height, border, depth,
               samplesPerPixel, upsideDown);
}
