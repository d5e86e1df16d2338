// The blinking overlay of the auto-exposure rectangle: its pixels inverted
// on three frames of every four.
#include <algorithm>

#include "pipeline/DibPixels.h"
#include "pipeline/FrameGeometry.h"
#include "pipeline/Stages.h"

// The region's offset is taken off before the division, since both rectangles are in unbinned
// pixels. A left edge of 600 with a region starting at 200 and binning 2 lands at 200.
PlRect AeOverlayArea(const PlContextBase& ctx, int32_t w, int32_t h, const PlRect* roi,
                     uint32_t binning) {
  // aeRectPx is in pixels of the whole unbinned frame.
  int32_t l = ctx.aeRectPx[0], t = ctx.aeRectPx[1], r = ctx.aeRectPx[2], b = ctx.aeRectPx[3];
  if (roi) {
    l -= roi->left;
    r -= roi->left;
    t -= roi->top;
    b -= roi->top;
  }
  if (binning > 1) {
    const int32_t f = int32_t(binning);
    l /= f;
    t /= f;
    r /= f;
    b /= f;
  }
  // The near edge is clamped first and then bounds the far one, so a rectangle outside the image
  // becomes empty and the drawing loops do nothing.
  l = std::clamp(l, 0, w);
  r = std::clamp(r, l, w);
  t = std::clamp(t, 0, h);
  b = std::clamp(b, t, h);
  return {l, t, r, b};
}

template <class Ctx>
void DrawAeRect(Ctx& ctx, SampleOf<Ctx>* image, int32_t w, int32_t h, const PlRect* roi,
                uint32_t binning) {
  using Sample = SampleOf<Ctx>;
  // The counter advances before the other checks, and counts 1, 5, 9 and so on leave the image
  // plain.
  if (++ctx.aeRectBlink % 4 == 1) return;
  const uint32_t spp = ctx.outBytesPerPixel;
  if (!image || w <= 0 || h <= 0 || spp == 0) return;
  const PlRect a = AeOverlayArea(ctx, w, h, roi, binning);
  const size_t stride = DibStride(w, spp, 8 * sizeof(Sample)) / sizeof(Sample);
  // A fourth sample per pixel is left as it is.
  const uint32_t samples = std::min(spp, 3u);
  for (int32_t y = a.top; y < a.bottom; ++y) {
    // Bottom-up rows unless the image is stored top-down.
    Sample* row = image + stride * size_t(ctx.upsideDown ? y : h - 1 - y);
    for (int32_t x = a.left; x < a.right; ++x)
      for (uint32_t c = 0; c < samples; ++c) {
        Sample& v = row[size_t(x) * spp + c];
        // The complement is computed as int, so the cast cuts it back to the sample width: 0x10
        // becomes 0xEF.
        v = Sample(~v);
      }
  }
}

template void DrawAeRect(PlContext&, uint8_t*, int32_t, int32_t, const PlRect*, uint32_t);
template void DrawAeRect(PlContext16&, uint16_t*, int32_t, int32_t, const PlRect*, uint32_t);
