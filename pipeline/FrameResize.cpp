/*
 * Resizes by whole factors in two passes, columns before rows, so that the row pass handles the
 * narrower image. When both passes run with separate buffers, the frame buffer holds the
 * intermediate and its original content is lost.
 */
#include "pipeline/FrameResize.h"

#include <algorithm>
#include <cstring>

#include "pipeline/PlCodes.h"

bool ResizeSupported(int32_t outW, int32_t outH, int32_t w, int32_t h) {
  return outW > 0 && outH > 0 && w > 0 && h > 0 && outW <= w && outH >= h;
}

void ResizeColumns(int32_t outW, int32_t w, int32_t h, uint8_t* output, const uint8_t* frame,
                   uint8_t spp) {
  // For w = 11 and outW = 3, f is 3 and skip is 1: pixels 1 to 9 are averaged, 0 and 10 dropped.
  const int32_t f = w / outW, skip = (w - f * outW) / 2;
  const size_t from = DibStride(w, spp, 8), to = DibStride(outW, spp, 8);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* src = frame + from * y + size_t(skip) * spp;
    uint8_t* dst = output + to * y;
    for (int32_t x = 0; x < outW; ++x, dst += spp) {
      unsigned sum[3] = {};
      for (int32_t k = 0; k < f; ++k, src += spp)
        for (int c = 0; c < 3; ++c) sum[c] += src[c];
      for (int c = 0; c < 3; ++c) dst[c] = uint8_t(sum[c] / unsigned(f));
    }
  }
}

void ResizeRows(int32_t outH, int32_t w, int32_t h, uint8_t* output, const uint8_t* frame,
                uint8_t spp) {
  const int32_t g = outH / h;
  const size_t stride = DibStride(w, spp, 8);
  auto row = [&](int32_t r) { return frame + stride * std::min(r, h - 1); };
  for (int32_t i = outH - 1; i >= 0; --i) {
    const int32_t r = i / g;
    uint8_t* dst = output + stride * i;
    if (i % g == 0) {
      std::memmove(dst, row(r), stride);
      continue;
    }
    const uint8_t* a = row(r);
    // In place, row r + 1 is at most i, so it is not overwritten yet. For i = 1 it is the target
    // row itself, which works because both samples are read before the write.
    const uint8_t* b = row(r + 1);
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t k = size_t(x) * spp + c;
        dst[k] = uint8_t((unsigned(a[k]) + b[k]) / 2);
      }
  }
}

void ResizeFrame(int32_t outW, int32_t outH, int32_t w, int32_t h, uint8_t* output, uint8_t* frame,
                 uint8_t spp) {
  if (!output || !frame || !ResizeSupported(outW, outH, w, h)) return;
  if (outW == w && outH == h) {
    if (output != frame) std::memmove(output, frame, size_t(DibStride(w, spp, 8)) * h);
    return;
  }
  if (outW < w) {
    ResizeColumns(outW, w, h, output, frame, spp);
    if (outH == h) return;
    // The row pass reads from frame, so the narrowed image moves back there first.
    if (output != frame) std::memmove(frame, output, size_t(DibStride(outW, spp, 8)) * h);
  }
  ResizeRows(outH, outW, h, output, frame, spp);
}
