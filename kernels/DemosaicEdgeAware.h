// Edge-aware demosaic: green along the cheapest of four directions, then the
// colours at green sites from their row and column, then the opposite colour
// at red and blue sites along the smoother diagonal, each steered by green.
// The later passes read what the earlier ones wrote, through the target's
// row order. The outer two rows and columns come from the border pass.
#pragma once

#include <cstdint>

namespace kernels {

template <class T>
void DemosaicEdgeAware(int32_t bayerIndex, const uint8_t* table, int32_t width, int32_t height,
                       const T* source, T* target, uint8_t depth, uint8_t spp, uint8_t upsideDown);

// InterpolateByGreen for arguments that are samples (0..65535), as the
// kernels call it: the same result, without branches.
int32_t InterpolateByGreenSamples(int32_t gA, int32_t gC, int32_t gB, int32_t cA, int32_t cB);

}  // namespace kernels

// The colour at a pixel of green gC between neighbours A and B (greens gA,
// gB, colours cA, cB): linear in green when gC lies strictly between gA and
// gB, else their mean colour plus a quarter of the green Laplacian.
int32_t InterpolateByGreen(int32_t gA, int32_t gC, int32_t gB, int32_t cA, int32_t cB);

void DemosaicEdgeAwareByteBgr(int32_t bayerIndex, const uint8_t* table, int32_t width,
                              int32_t height, const uint8_t* source, uint8_t* target, uint8_t depth,
                              uint8_t spp, uint8_t upsideDown);
void DemosaicEdgeAwareByteRgb(int32_t bayerIndex, const uint8_t* table, int32_t width,
                              int32_t height, const uint8_t* source, uint8_t* target, uint8_t depth,
                              uint8_t spp, uint8_t upsideDown);
void DemosaicEdgeAwareUshortBgr(int32_t bayerIndex, const uint8_t* table, int32_t width,
                                int32_t height, const uint16_t* source, uint16_t* target,
                                uint8_t depth, uint8_t spp, uint8_t upsideDown);
void DemosaicEdgeAwareUshortRgb(int32_t bayerIndex, const uint8_t* table, int32_t width,
                                int32_t height, const uint16_t* source, uint16_t* target,
                                uint8_t depth, uint8_t spp, uint8_t upsideDown);
