/*
 * Converts packed 4:2:2 YUV to 24-bit pixels in B, G, R order through lookup tables, which must be
 * filled first. Each four source bytes hold two lumas sharing one U and V.
 */
#include "core/YuvConversions.h"

#include <algorithm>
#include <cstddef>

#include "core/YuvTables.h"

namespace {

uint8_t Clamp8(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

void Bgr(uint8_t* out, uint8_t y, uint8_t u, uint8_t v) {
  const int32_t luma = YuvTable1164[y];
  out[0] = Clamp8(luma + YuvTable2018[u]);
  out[1] = Clamp8(luma - YuvTable0391[u] - YuvTable0813[v]);
  out[2] = Clamp8(luma + YuvTable1596[v]);
}

}  // namespace

void Yuv422ToRgb(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height) {
  // An odd pixel count drops the last pixel: 3 x 1 gives one group, two pixels.
  const size_t groups = size_t(width) * height / 2;
  for (size_t g = 0; g < groups; ++g, source += 4, destination += 6) {
    Bgr(destination, source[1], source[0], source[2]);
    Bgr(destination + 3, source[3], source[0], source[2]);
  }
}

void VuyyToBgr(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height) {
  const size_t groups = size_t(width) * height / 2;
  for (size_t g = 0; g < groups; ++g, source += 4, destination += 6) {
    // The first pixel's luma is the last byte of the group.
    Bgr(destination, source[3], source[1], source[0]);
    Bgr(destination + 3, source[2], source[1], source[0]);
  }
}
