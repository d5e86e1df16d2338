// Bilinear demosaic: the border pass, then 2 x 2 cells from (2, 2) with
// neighbour means of fixed offsets per Bayer index.
#pragma once

#include <cstdint>

#include "kernels/BayerCell.h"
#include "kernels/DibImage.h"

// The family on any row layout. max caps only the border pass; interior
// means are not clamped.
template <typename T>
void DemosaicBilinearRows(const BayerCell& cell, int32_t width, int32_t height, const T* source,
                          const DibView<T>& target, T max);

extern template void DemosaicBilinearRows<uint8_t>(const BayerCell&, int32_t, int32_t,
                                                   const uint8_t*, const DibView<uint8_t>&,
                                                   uint8_t);
extern template void DemosaicBilinearRows<uint16_t>(const BayerCell&, int32_t, int32_t,
                                                    const uint16_t*, const DibView<uint16_t>&,
                                                    uint16_t);

// The members on a DIB target. The B,G,R and R,G,B members differ only in
// the channel table the caller builds for its order. Frames below 4 x 4,
// bad indices or tables and sample counts other than 3 or 4 write nothing.
void DemosaicBilinearByteBgr(int32_t bayerIndex, const uint8_t* bayerChannel, int32_t width,
                             int32_t height, const uint8_t* source, uint8_t* target, uint8_t depth,
                             uint8_t samplesPerPixel, uint8_t upsideDown);
void DemosaicBilinearByteRgb(int32_t bayerIndex, const uint8_t* bayerChannel, int32_t width,
                             int32_t height, const uint8_t* source, uint8_t* target, uint8_t depth,
                             uint8_t samplesPerPixel, uint8_t upsideDown);
void DemosaicBilinearUshortBgr(int32_t bayerIndex, const uint8_t* bayerChannel, int32_t width,
                               int32_t height, const uint16_t* source, uint16_t* target,
                               uint8_t depth, uint8_t samplesPerPixel, uint8_t upsideDown);
void DemosaicBilinearUshortRgb(int32_t bayerIndex, const uint8_t* bayerChannel, int32_t width,
                               int32_t height, const uint16_t* source, uint16_t* target,
                               uint8_t depth, uint8_t samplesPerPixel, uint8_t upsideDown);
