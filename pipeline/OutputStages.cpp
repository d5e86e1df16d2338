// Mono unpack, reduction to 8 bits, resize and the final mirror, negative
// and rotation of both context kinds.
#include "pipeline/OutputStages.h"

#include <algorithm>

#include "pipeline/FrameOrientation.h"
#include "pipeline/FrameResize.h"
#include "pipeline/PlLog.h"
#include "pipeline/Stages.h"

namespace {

constexpr uint32_t kFourCcMono = 0x59595959;  // "YYYY"

template <class Ctx>
size_t RotateBufferBytes(const Ctx& ctx) {
  constexpr uint32_t bits = 8 * sizeof(typename Ctx::Sample);
  const uint32_t spp = ctx.outBytesPerPixel;
  const size_t products[] = {
      size_t(DibStride(ctx.maxHeight, spp, bits)) * size_t(std::max(ctx.maxWidth, 0)),
      size_t(std::max(ctx.maxHeight, 0)) * DibStride(ctx.maxWidth, spp, bits),
      size_t(DibStride(ctx.outHeight, spp, bits)) * size_t(std::max(ctx.outWidth, 0)),
      size_t(std::max(ctx.outHeight, 0)) * DibStride(ctx.outWidth, spp, bits)};
  return *std::max_element(std::begin(products), std::end(products));
}

template <class Ctx>
bool AllocRotateBuffer(Ctx& ctx, size_t need) {
  if (ctx.finalBuffer && ctx.finalBufferBytes >= need) return true;
  const size_t bytes = std::max(RotateBufferBytes(ctx), need);
  auto buffer = AllocPlBuffer<uint8_t>(bytes);
  if (!buffer) return false;
  ctx.finalBuffer = std::move(buffer);
  ctx.finalBufferBytes = bytes;
  return true;
}

bool AllocRotateBufferFor(PlContext& ctx, size_t need) { return AllocRotateBufferByte(ctx, need); }
bool AllocRotateBufferFor(PlContext16& ctx, size_t need) {
  return AllocRotateBufferUshort(ctx, need);
}

template <typename T>
void Negative(T* image, int32_t w, int32_t h, uint8_t spp, uint8_t depth, bool useSimd) {
  if constexpr (sizeof(T) == 1)
    ApplyNegative(image, w, h, spp, useSimd);
  else
    ApplyNegative(image, w, h, spp, depth, useSimd);
}

// Bits of an image's samples: the context's depth, but the camera's for a
// 16-bit image in the 8-bit context.
template <typename T, class Ctx>
uint8_t ImageDepth(const Ctx& ctx) {
  constexpr bool wideImage = sizeof(T) == 2, wideContext = sizeof(typename Ctx::Sample) == 2;
  return wideImage && !wideContext ? ctx.maxDepth : ctx.depth;
}

// Rotation by 90 or 270 degrees through the context's work buffer.
template <class Ctx, typename T>
void RotateQuarter(Ctx& ctx, T* image, int32_t w, int32_t h, bool ninety) {
  const uint8_t spp = ctx.outBytesPerPixel;
  if (!AllocRotateBufferFor(ctx, size_t(DibStride(w, spp, 8 * sizeof(T))) * h)) {
    PL_LOG("%s: no memory for the rotation buffer, frame not rotated", "FinalizeFrame");
    return;
  }
  if (ninety)
    Rotate90(image, ctx.finalBuffer.get(), w, h, spp);
  else
    Rotate270(image, ctx.finalBuffer.get(), w, h, spp);
}

// Mirror, negative, then the rotation of the first set bit of 90, 180, 270.
template <class Ctx, typename T>
void FinalizeImage(Ctx& ctx, T* image, int32_t w, int32_t h) {
  if (!image || w <= 0 || h <= 0) return;
  const uint8_t spp = ctx.outBytesPerPixel;
  const uint32_t flags = ctx.params.optionFlags;
  MirrorFrame(image, w, h, spp, ctx.params.mirrorDirection, ctx.useIpp != 0);
  if (flags & PL_OPT_NEGATIVE) Negative(image, w, h, spp, ImageDepth<T>(ctx), ctx.useSimd != 0);
  if (flags & PL_OPT_ROTATE_90)
    RotateQuarter(ctx, image, w, h, true);
  else if (flags & PL_OPT_ROTATE_180)
    Rotate180(image, w, h, spp);
  else if (flags & PL_OPT_ROTATE_270)
    RotateQuarter(ctx, image, w, h, false);
}

template <class Ctx>
void Unpack(Ctx& ctx, int32_t w, int32_t h, const typename Ctx::Sample* plane,
            typename Ctx::Sample* target) {
  using T = typename Ctx::Sample;
  if (ctx.onDemosaicHook) {
    ctx.onDemosaicHook(kFourCcMono, w, h, plane, target, ctx.depth, ctx.onDemosaicHookContext);
    return;
  }
  if (!plane || !target || w <= 0 || h <= 0) return;
  const uint8_t spp = ctx.outBytesPerPixel;
  const size_t stride = DibStride(w, spp, 8 * sizeof(T));
  for (int32_t i = 0; i < h; ++i) {
    const T* src = plane + size_t(i) * w;
    auto* row = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(target) +
                                     stride * (ctx.upsideDown ? i : h - 1 - i));
    for (int32_t x = 0; x < w; ++x) {
      T* p = row + size_t(x) * spp;
      if (spp == 1) {
        p[0] = src[x];
        continue;
      }
      p[0] = p[1] = p[2] = src[x];
      if (spp == 4) p[3] = 0;
    }
  }
}

}  // namespace

bool AllocRotateBufferByte(PlContext& ctx, size_t need) { return AllocRotateBuffer(ctx, need); }
bool AllocRotateBufferUshort(PlContext16& ctx, size_t need) { return AllocRotateBuffer(ctx, need); }

template <class Ctx>
void UnpackMono(Ctx& ctx, int32_t w, int32_t h, const SampleOf<Ctx>* plane, SampleOf<Ctx>* target) {
  Unpack(ctx, w, h, plane, target);
}

template void UnpackMono(PlContext&, int32_t, int32_t, const uint8_t*, uint8_t*);
template void UnpackMono(PlContext16&, int32_t, int32_t, const uint16_t*, uint16_t*);

void ShiftTo8Bit(const uint16_t* image, uint8_t* target, int32_t w, int32_t h, uint8_t spp,
                 uint8_t depth, bool) {
  if (!image || !target || w <= 0 || h <= 0) return;
  const unsigned shift = depth > 8 ? depth - 8u : 0u;
  const size_t from = DibStride(w, spp, 16), to = DibStride(w, spp, 8);
  for (int32_t y = 0; y < h; ++y) {
    const auto* src =
        reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(image) + from * y);
    uint8_t* dst = target + to * y;
    for (size_t i = 0, n = size_t(w) * spp; i < n; ++i) dst[i] = uint8_t(src[i] >> shift);
  }
}

void ShiftTo8Bit(const PlContextBase& ctx, const uint16_t* image, uint8_t* target, int32_t w,
                 int32_t h) {
  ShiftTo8Bit(image, target, w, h, ctx.outBytesPerPixel, ctx.depth, ctx.useSimd != 0);
}

void ResizeFrame(const PlContextBase& ctx, int32_t outW, int32_t outH, int32_t w, int32_t h,
                 uint8_t* output, uint8_t* frame) {
  ResizeFrame(outW, outH, w, h, output, frame, ctx.outBytesPerPixel);
}

void FinalizeFrame(PlContext& ctx, uint8_t* image8, uint16_t* image16, int32_t w, int32_t h) {
  FinalizeImage(ctx, image8, w, h);
  FinalizeImage(ctx, image16, w, h);
}

// Formats 1, 4 and 5 hand over one 16-bit image, as the first (or, from a
// still, the second) argument.
void FinalizeFrame(PlContext16& ctx, uint8_t* first, uint16_t* second, int32_t w, int32_t h) {
  const uint32_t f = ctx.outputFormat;
  if ((f == OutputFormatRgb48 || f == OutputFormatGrey16 || f == OutputFormatRgb64) && first) {
    FinalizeImage(ctx, reinterpret_cast<uint16_t*>(first), w, h);
    return;
  }
  FinalizeImage(ctx, first, w, h);
  FinalizeImage(ctx, second, w, h);
}
