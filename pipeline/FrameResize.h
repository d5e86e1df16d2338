// Resize of a finished 8-bit DIB from the frame size C x D to the output
// size A x B: fewer columns by averaging groups of pixels, more rows by
// copying and blending rows. Only the first three samples of a pixel are
// computed; row copies take whole rows.
#pragma once

#include <cstdint>

// Whether ResizeFrame can serve the sizes: equal, or an output no wider and
// no shorter than the frame (all sizes positive).
bool ResizeSupported(int32_t outW, int32_t outH, int32_t w, int32_t h);

// A x D from C x D: factor f = C / A, the first (C - f * A) / 2 pixels of a
// row skipped, each output pixel the truncated mean of f source pixels.
// Output rows may lie in the source buffer at or before their source row.
void ResizeColumns(int32_t outW, int32_t w, int32_t h, uint8_t* output, const uint8_t* frame,
                   uint8_t spp);

// A x B from A x D with B >= D: g = B / D, output row i from source row
// r = i / g, a copy when i is a multiple of g, else the mean of rows r and
// r + 1. Rows past the last source row repeat it. Rows are written from the
// last, so output may be the source buffer.
void ResizeRows(int32_t outH, int32_t w, int32_t h, uint8_t* output, const uint8_t* frame,
                uint8_t spp);

// The whole resize; frame is the processed buffer, large enough for either
// size. Equal sizes copy the frame into the output when they are different
// buffers. Sizes it cannot serve leave the output alone.
void ResizeFrame(int32_t outW, int32_t outH, int32_t w, int32_t h, uint8_t* output, uint8_t* frame,
                 uint8_t spp);
