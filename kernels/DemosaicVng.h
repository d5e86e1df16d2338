// VNG demosaic: eight gradients over the 5 x 5 neighbourhood of every
// interior pixel; the directions at most min + max / 2 each add their
// colours, and every missing channel is the own sample plus the mean colour
// difference they show. The outer two rows and columns come from the border
// pass. Every value depends on the source alone.
#pragma once

#include <cstdint>

namespace kernels {

template <class T>
void DemosaicVng(int32_t bayerIndex, const uint8_t* table, int32_t width, int32_t height,
                 const T* source, T* target, uint8_t depth, uint8_t spp, uint8_t upsideDown);

}  // namespace kernels

void DemosaicVngByteBgr(int32_t bayerIndex, const uint8_t* table, int32_t width, int32_t height,
                        const uint8_t* source, uint8_t* target, uint8_t depth, uint8_t spp,
                        uint8_t upsideDown);
void DemosaicVngByteRgb(int32_t bayerIndex, const uint8_t* table, int32_t width, int32_t height,
                        const uint8_t* source, uint8_t* target, uint8_t depth, uint8_t spp,
                        uint8_t upsideDown);
void DemosaicVngUshortBgr(int32_t bayerIndex, const uint8_t* table, int32_t width, int32_t height,
                          const uint16_t* source, uint16_t* target, uint8_t depth, uint8_t spp,
                          uint8_t upsideDown);
void DemosaicVngUshortRgb(int32_t bayerIndex, const uint8_t* table, int32_t width, int32_t height,
                          const uint16_t* source, uint16_t* target, uint8_t depth, uint8_t spp,
                          uint8_t upsideDown);
