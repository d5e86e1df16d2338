// The colour matrix of the colour stage over 8-bit pixels, in place: each
// of a pixel's three colours becomes
//   clamp((k[0] r + k[1] g + k[2] b) >> 14, 0, tmax)
// with k the output colour's row of nine 32-bit coefficients (red row
// first; their products with a sample and the sum of three fit 32 bits),
// then, when a tone table is given, its entry. The fourth sample of a
// 4-sample pixel is kept. The scalar loop is the colour stage's own
// (pipeline/ColorKernels.h); the body does the pixels of a row it can.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernels {

// Pixels [0, done) of a row of w pixels of spp (3 or 4) samples; red is the
// position of the red sample (0 or 2). tone32: 256 entries widened to 32
// bits, or null.
size_t ColorMatrixByteAvx2(uint8_t* row, size_t w, uint32_t spp, int red, const int32_t* coef,
                           const int32_t* tone32, uint32_t tmax);

}  // namespace kernels
