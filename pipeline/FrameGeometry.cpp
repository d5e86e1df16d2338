/*
 * Derives the sizes a run works with by cropping to the ROI first and binning the result
 * afterwards.
 */
#include "pipeline/FrameGeometry.h"

#include "pipeline/PlWorkers.h"

FrameGeometry VideoGeometry(const PlContextBase& ctx, const PlRect* roi, uint32_t binning,
                            bool roiKeepsOutput) {
  FrameGeometry g{ctx.width, ctx.height, ctx.outWidth, ctx.outHeight, ctx.bayerIndex};
  if (roi) {
    g.w = roi->right - roi->left;
    g.h = roi->bottom - roi->top;
    if (!roiKeepsOutput) {
      g.ow = g.w;
      g.oh = g.h;
    }
    // An odd left or top edge starts the crop on another colour of the Bayer cell.
    g.bayerIndex = BayerIndexShift(ctx.bayerIndex, roi->left, roi->top);
  }
  g.w = BinnedSize(g.w, binning);
  g.h = BinnedSize(g.h, binning);
  g.ow = BinnedSize(g.ow, binning);
  g.oh = BinnedSize(g.oh, binning);
  return g;
}

// Five 3-sample pixels of 16 bits take 30 bytes, padded to 32, hence 16 samples.
uint32_t WorkStride(const PlContextBase& ctx, int32_t w, uint32_t bitsPerSample) {
  return DibStride(w, ctx.outBytesPerPixel, bitsPerSample) * 8 / bitsPerSample;
}

int32_t FrameWidth(const PlContextBase& ctx) {
  const int32_t w = ctx.frameRoi ? ctx.frameRoi->right - ctx.frameRoi->left : ctx.width;
  return BinnedSize(w, ctx.frameBinning);
}
