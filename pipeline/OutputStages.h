// The output stages' helpers beside the context-level stages of Stages.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pipeline/PlContext.h"

// Per row, each of w * spp 16-bit samples shifted right by depth - 8 and
// stored as its low byte. target may be the image itself.
void ShiftTo8Bit(const uint16_t* image, uint8_t* target, int32_t w, int32_t h, uint8_t spp,
                 uint8_t depth, bool useSimd);

// The rotation work buffer: one image of the context's largest sizes in
// either orientation (8-bit strides, or 16-bit in the high-depth context),
// and at least need bytes. Allocated once and kept; false when memory is
// short.
bool AllocRotateBufferByte(PlContext& ctx, size_t need);
bool AllocRotateBufferUshort(PlContext16& ctx, size_t need);
