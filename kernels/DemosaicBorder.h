// The border pass of the demosaic kernels: the outer rows and columns,
// interpolated from each pixel's 3 x 3 neighbourhood.
#pragma once

#include <cstdint>

#include "kernels/BayerCell.h"
#include "kernels/DibImage.h"

// Pixels within border columns or rows of an edge. Each missing channel is
// the mean of the neighbours of that channel, capped at max and truncated;
// the pixel's own channel is its sample. Writes nothing when
// min(width, height) / 2 < border.
template <typename T>
void DemosaicBorder(const BayerCell& cell, const T* source, int32_t width, int32_t height,
                    int32_t border, T max, const DibView<T>& target);

extern template void DemosaicBorder<uint8_t>(const BayerCell&, const uint8_t*, int32_t, int32_t,
                                             int32_t, uint8_t, const DibView<uint8_t>&);
extern template void DemosaicBorder<uint16_t>(const BayerCell&, const uint16_t*, int32_t, int32_t,
                                              int32_t, uint16_t, const DibView<uint16_t>&);

// The members on a DIB target (3 or 4 samples per pixel, anything else
// writes nothing).
void DemosaicBorderByte(int32_t bayerIndex, const uint8_t* bayerChannel, const uint8_t* source,
                        uint8_t* target, int32_t width, int32_t height, int32_t border,
                        uint8_t depth, uint8_t samplesPerPixel, uint8_t upsideDown);
void DemosaicBorderUshort(int32_t bayerIndex, const uint8_t* bayerChannel, const uint16_t* source,
                          uint16_t* target, int32_t width, int32_t height, int32_t border,
                          uint8_t depth, uint8_t samplesPerPixel, uint8_t upsideDown);
