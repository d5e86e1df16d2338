// Bayer frames and DIB targets for the kernel tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kernels/DemosaicBilinear.h"
#include "kernels/DibImage.h"

namespace kerneltest {

constexpr uint8_t kFill = 0xA5;  // target bytes before a kernel runs

template <typename T>
struct Frame {
  int width, height, bayerIndex;
  bool bgr;
  int spp;
  bool upsideDown;
  int depth;
  std::vector<T> samples = {};  // rows top-down, width samples each
};

// The channel table as the pipeline context builds it: entry
// 4 * index + 2 * (x & 1) + (y & 1).
inline std::array<uint8_t, 16> ChannelTable(bool bgr) {
  const uint8_t r = bgr ? 2 : 0, b = bgr ? 0 : 2;
  return {1, b, r, 1, r, 1, 1, b, b, 1, 1, r, 1, r, b, 1};
}

template <typename T>
std::vector<uint8_t> FilledTarget(const Frame<T>& f) {
  return std::vector<uint8_t>(size_t(DibStride(f.width, f.spp, 8 * sizeof(T))) * f.height, kFill);
}

template <typename T>
void RunBilinear(const Frame<T>& f, const uint8_t* table, uint8_t* target) {
  const auto spp = uint8_t(f.spp), depth = uint8_t(f.depth), up = uint8_t(f.upsideDown);
  if constexpr (sizeof(T) == 1) {
    auto* fn = f.bgr ? DemosaicBilinearByteBgr : DemosaicBilinearByteRgb;
    fn(f.bayerIndex, table, f.width, f.height, f.samples.data(), target, depth, spp, up);
  } else {
    auto* fn = f.bgr ? DemosaicBilinearUshortBgr : DemosaicBilinearUshortRgb;
    fn(f.bayerIndex, table, f.width, f.height, f.samples.data(),
       reinterpret_cast<uint16_t*>(target), depth, spp, up);
  }
}

struct Rgb {
  unsigned r, g, b;
};

// The Bayer plane of an image given as a colour per pixel; the layouts of
// the four indices, first row then second: G R/B G, R G/G B, B G/G R,
// G B/R G.
template <typename T, typename ColourAt>
std::vector<T> RenderBayer(int width, int height, int bayerIndex, ColourAt colourAt) {
  static const char* const kLayouts[4] = {"GRBG", "RGGB", "BGGR", "GBRG"};
  std::vector<T> plane(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = colourAt(x, y);
      const char site = kLayouts[bayerIndex][2 * (y % 2) + x % 2];
      plane[size_t(y) * width + x] = T(site == 'R' ? c.r : site == 'G' ? c.g : c.b);
    }
  return plane;
}

}  // namespace kerneltest
