// Stand-in for the image library's Gaussian filter, as the sharpening uses
// it: sizes of the filter-state and work buffers, initialisation, and the
// blur of 1 or 3 interleaved channels with a replicated border. Steps are
// in bytes; source and target are different buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imagelib {

struct GaussianBufferBytes {
  size_t spec;
  size_t work;
};

// False for sizes the filter cannot serve (kernel size odd, 1..255; width
// and height positive; channels 1 or 3; 8 or 16 bits a sample).
bool GaussianBufferSizes(int32_t width, int32_t height, int32_t kernelSize, uint32_t bitsPerSample,
                         int32_t channels, GaussianBufferBytes& bytes);

// Writes the weights of sigma into spec (of the size above); false when the
// arguments are refused or sigma is not positive.
bool GaussianInit(int32_t width, int32_t height, int32_t kernelSize, float sigma,
                  uint32_t bitsPerSample, int32_t channels, uint8_t* spec);

// The blur of a width x height region, each result rounded to the nearest
// sample. False when the region or sample size is not the one spec was
// initialised for.
bool GaussianFilter(const uint8_t* source, int32_t sourceStep, uint8_t* target, int32_t targetStep,
                    int32_t width, int32_t height, const uint8_t* spec, uint8_t* work);
bool GaussianFilter(const uint16_t* source, int32_t sourceStep, uint16_t* target,
                    int32_t targetStep, int32_t width, int32_t height, const uint8_t* spec,
                    uint8_t* work);

}  // namespace imagelib
