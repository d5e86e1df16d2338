// Bilinear demosaic: the border pass of width 2, then 2 x 2 cells from
// (2, 2). The four members compute the same values; the channel table the
// stage passes tells which channel number red and blue receive.
#pragma once

#include <cstdint>

namespace kernels {

template <class T>
void DemosaicBilinear(int32_t bayerIndex, const uint8_t* table, int32_t width, int32_t height,
                      const T* source, T* target, uint8_t depth, uint8_t spp, uint8_t upsideDown);

}  // namespace kernels

void DemosaicBilinearByteBgr(int32_t bayerIndex, const uint8_t* table, int32_t width,
                             int32_t height, const uint8_t* source, uint8_t* target, uint8_t depth,
                             uint8_t spp, uint8_t upsideDown);
void DemosaicBilinearByteRgb(int32_t bayerIndex, const uint8_t* table, int32_t width,
                             int32_t height, const uint8_t* source, uint8_t* target, uint8_t depth,
                             uint8_t spp, uint8_t upsideDown);
void DemosaicBilinearUshortBgr(int32_t bayerIndex, const uint8_t* table, int32_t width,
                               int32_t height, const uint16_t* source, uint16_t* target,
                               uint8_t depth, uint8_t spp, uint8_t upsideDown);
void DemosaicBilinearUshortRgb(int32_t bayerIndex, const uint8_t* table, int32_t width,
                               int32_t height, const uint16_t* source, uint16_t* target,
                               uint8_t depth, uint8_t spp, uint8_t upsideDown);
