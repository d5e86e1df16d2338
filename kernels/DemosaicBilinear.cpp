#include "kernels/DemosaicBilinear.h"

#include "kernels/DemosaicBorder.h"
#include "kernels/KernelTypes.h"

namespace kernels {

namespace {

template <class T>
void InteriorCell(const T* s, size_t w, const CellSite& site, T* px) {
  // s points at the sample; neighbours by offset.
  const uint32_t n = s[-ptrdiff_t(w)], so = s[w], we = s[-1], e = s[1];
  if (site.green) {
    px[1] = T((uint32_t(s[0]) + s[-ptrdiff_t(w) - 1]) >> 1);
    px[site.horizontal] = T((we + e) >> 1);
    px[site.vertical] = T((n + so) >> 1);
    return;
  }
  const uint32_t diagonal =
      uint32_t(s[-ptrdiff_t(w) - 1]) + s[-ptrdiff_t(w) + 1] + s[w - 1] + s[w + 1];
  px[site.own] = s[0];
  px[1] = T((n + so + we + e) >> 2);
  px[site.opposite] = T(diagonal >> 2);
}

}  // namespace

template <class T>
void DemosaicBilinear(int32_t bayerIndex, const uint8_t* table, int32_t width, int32_t height,
                      const T* source, T* target, uint8_t depth, uint8_t spp, uint8_t upsideDown) {
  if (!KernelLayoutUsable(bayerIndex, spp)) return;
  DemosaicBorder(bayerIndex, table, source, target, width, height, 2, depth, spp, upsideDown);
  if (width <= 4) return;
  CellSite sites[2][2];
  if (!CellSites(table, bayerIndex, sites)) return;
  const DibTarget<T> out(target, width, height, spp, upsideDown);
  const int32_t cells = (width - 5) / 2 + 1;
  const size_t w = size_t(width);
  for (int32_t y = 2; y < height - 2; y += 2) {
    for (int dy = 0; dy < 2; ++dy) {
      T* row = out.Row(y + dy);
      const T* src = source + w * size_t(y + dy);
      for (int32_t i = 0; i < cells; ++i) {
        const int32_t x = 2 + 2 * i;
        InteriorCell(src + x, w, sites[dy][0], row + size_t(x) * spp);
        InteriorCell(src + x + 1, w, sites[dy][1], row + size_t(x + 1) * spp);
      }
    }
  }
}

template void DemosaicBilinear(int32_t, const uint8_t*, int32_t, int32_t, const uint8_t*, uint8_t*,
                               uint8_t, uint8_t, uint8_t);
template void DemosaicBilinear(int32_t, const uint8_t*, int32_t, int32_t, const uint16_t*,
                               uint16_t*, uint8_t, uint8_t, uint8_t);

}  // namespace kernels

void DemosaicBilinearByteBgr(int32_t bayerIndex, const uint8_t* table, int32_t width,
                             int32_t height, const uint8_t* source, uint8_t* target, uint8_t depth,
                             uint8_t spp, uint8_t upsideDown) {
  kernels::DemosaicBilinear(bayerIndex, table, width, height, source, target, depth, spp,
                            upsideDown);
}
void DemosaicBilinearByteRgb(int32_t bayerIndex, const uint8_t* table, int32_t width,
                             int32_t height, const uint8_t* source, uint8_t* target, uint8_t depth,
                             uint8_t spp, uint8_t upsideDown) {
  kernels::DemosaicBilinear(bayerIndex, table, width, height, source, target, depth, spp,
                            upsideDown);
}
void DemosaicBilinearUshortBgr(int32_t bayerIndex, const uint8_t* table, int32_t width,
                               int32_t height, const uint16_t* source, uint16_t* target,
                               uint8_t depth, uint8_t spp, uint8_t upsideDown) {
  kernels::DemosaicBilinear(bayerIndex, table, width, height, source, target, depth, spp,
                            upsideDown);
}
void DemosaicBilinearUshortRgb(int32_t bayerIndex, const uint8_t* table, int32_t width,
                               int32_t height, const uint16_t* source, uint16_t* target,
                               uint8_t depth, uint8_t spp, uint8_t upsideDown) {
  kernels::DemosaicBilinear(bayerIndex, table, width, height, source, target, depth, spp,
                            upsideDown);
}
