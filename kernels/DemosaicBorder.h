// The border pass of the demosaic kernels: the outer b rows and columns, each
// missing channel the mean of the 3 x 3 neighbours of that channel.
#pragma once

#include <cstdint>

namespace kernels {

template <class T>
void DemosaicBorder(int32_t bayerIndex, const uint8_t* table, const T* source, T* target,
                    int32_t width, int32_t height, int32_t border, uint8_t depth, uint8_t spp,
                    uint8_t upsideDown);

}  // namespace kernels

void DemosaicBorderByte(int32_t bayerIndex, const uint8_t* table, const uint8_t* source,
                        uint8_t* target, int32_t width, int32_t height, int32_t border,
                        uint8_t depth, uint8_t spp, uint8_t upsideDown);
void DemosaicBorderUshort(int32_t bayerIndex, const uint8_t* table, const uint16_t* source,
                          uint16_t* target, int32_t width, int32_t height, int32_t border,
                          uint8_t depth, uint8_t spp, uint8_t upsideDown);

// The maximum when *value is above it, 0 when negative, else the value.
uint8_t ClampByte(const int32_t* value, uint8_t max);
uint16_t ClampUshort(const int32_t* value, uint16_t max);
