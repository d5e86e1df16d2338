// Software binning of a raw frame in place: factor 2..8 (others do
// nothing), mode 0x00 saturating sum, 0x40 plain sum, any other average;
// 16-bit samples above 8 bits; Bayer layout keeps the pattern. The result
// is packed from the start of the buffer (kernels::BinnedSize per side).
#pragma once
#include <cstdint>

void SoftwareBinning(void* buffer, uint32_t width, uint32_t height, uint32_t factor, uint8_t mode,
                     uint32_t bits, bool bayer);

// One side of a frame after SoftwareBinning by factor (unchanged for the
// factors it leaves alone).
uint32_t SoftwareBinnedSize(uint32_t size, uint32_t factor);

// Whether frames of a raw pixel format can be binned: those of one sample
// per pixel (raw 8 to 16 bits, and the two sensor formats once converted to
// a Bayer mosaic). YUV and RGB frames hold several samples per pixel and are
// never binned.
bool SoftwareBinnable(uint32_t pixelFormat);
