// The last stages of every run: mono unpack, reduction to 8 bits, resize,
// and FinalizeFrame (mirror, negative, rotation, in this order).
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/TraceLog.h"
#include "kernels/DibHelpers.h"
#include "kernels/KernelTypes.h"
#include "pipeline/Stages.h"
#include "platform/imagelib/ImageLibrary.h"

using kernels::DibRowBytes;

namespace {

// Turns a finished plane or image into the form the caller receives: samples are spread over
// output pixels, narrowed, resized, and lastly mirrored, inverted and turned. Images are addressed
// by byte strides from DibRowBytes, and the context's outBytesPerPixel serves as the number of
// samples per pixel for either sample width. Most steps work in place, so their loop order
// matters; the quarter turns instead copy the image to a buffer kept in the context. FinalizeFrame
// picks the sample type and depth for its buffers and passes them to FinalizeImage, which skips
// null ones.
template <class T>
T* RowOf(T* image, size_t stride, int32_t y) {
  using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(image) + stride * size_t(y));
}

// Swaps whole pixels from both ends inward, so the samples inside a pixel keep their order. With w
// = 5, columns 0 and 4 and then 1 and 3 change places, and column 2 stays.
template <class T>
void MirrorColumns(T* image, size_t stride, int32_t w, int32_t h, uint32_t spp) {
  for (int32_t y = 0; y < h; ++y) {
    T* row = RowOf(image, stride, y);
    for (int32_t x = 0; x < w / 2; ++x)
      std::swap_ranges(row + size_t(x) * spp, row + size_t(x + 1) * spp,
                       row + size_t(w - 1 - x) * spp);
  }
}

// Whole strides are swapped, padding included; with an odd height the middle row stays where it
// is.
template <class T>
void FlipRows(T* image, size_t stride, int32_t h) {
  for (int32_t y = 0; y < h / 2; ++y)
    std::swap_ranges(reinterpret_cast<uint8_t*>(RowOf(image, stride, y)),
                     reinterpret_cast<uint8_t*>(RowOf(image, stride, y)) + stride,
                     reinterpret_cast<uint8_t*>(RowOf(image, stride, h - 1 - y)));
}

// Bit 0 of the direction swaps left and right, bit 1 swaps top and bottom. The library handles
// both together in one call or the left-right case alone; a flip of rows alone uses FlipRows in
// either setting.
template <class T>
void MirrorFrame(const PlContextBase& ctx, T* image, int32_t w, int32_t h, uint32_t spp) {
  const size_t stride = DibRowBytes(w, spp, 8 * sizeof(T));
  const uint8_t dir = ctx.params.mirrorDirection;
  if (ctx.useIpp && (dir & 3) == 3) {
    imagelib::MirrorInPlace(image, int32_t(stride), w, h, int32_t(spp), imagelib::MirrorBoth);
    return;
  }
  if (dir & 1) {
    if (ctx.useIpp)
      imagelib::MirrorInPlace(image, int32_t(stride), w, h, int32_t(spp), imagelib::MirrorVertical);
    else
      MirrorColumns(image, stride, w, h, spp);
  }
  if (dir & 2) FlipRows(image, stride, h);
}

// The scalar path hands the full row of w * spp samples to the kernel, a fourth sample included.
// The 16-bit top value follows the depth, for example 4095 at depth 12, because samples do not
// fill the whole word.
template <class T>
void ApplyNegative(const PlContextBase& ctx, T* image, int32_t w, int32_t h, uint32_t spp,
                   uint8_t depth) {
  if (ctx.useSimd) {
    if constexpr (sizeof(T) == 1)
      kernels::NegativeByte(image, uint32_t(w), uint32_t(h), spp);
    else
      kernels::NegativeUshort(image, uint32_t(w), uint32_t(h), spp, depth);
    return;
  }
  const size_t stride = DibRowBytes(w, spp, 8 * sizeof(T));
  const T top = sizeof(T) == 1 ? T(255) : T((1u << depth) - 1);
  for (int32_t y = 0; y < h; ++y)
    kernels::NegativeScalar(RowOf(image, stride, y), 0, size_t(w) * spp, top);
}

// Exchanges each pixel with the one diagonally opposite, row pair by row pair. An odd height
// leaves a middle row that is its own partner, so it is mirrored by itself; without that step it
// would stay unturned.
template <class T>
void Rotate180(T* image, int32_t w, int32_t h, uint32_t spp) {
  const size_t stride = DibRowBytes(w, spp, 8 * sizeof(T));
  for (int32_t y = 0; y < h / 2; ++y) {
    T* top = RowOf(image, stride, y);
    T* bottom = RowOf(image, stride, h - 1 - y);
    for (int32_t x = 0; x < w; ++x)
      std::swap_ranges(top + size_t(x) * spp, top + size_t(x + 1) * spp,
                       bottom + size_t(w - 1 - x) * spp);
  }
  if (h & 1) MirrorColumns(RowOf(image, stride, h / 2), stride, w, 1, spp);
}

// The rotation work buffer holds one whole image in either orientation.
template <class T>
uint8_t* AllocRotateBuffer(PlContextBase& ctx, uint32_t spp) {
  constexpr uint32_t bits = 8 * sizeof(T);
  // Both orientations of the largest and of the current output size are measured, since padding
  // can make a turned image differ in bytes. The buffer is reused while it is big enough.
  const uint64_t bytes = std::max({DibImageBytes(ctx.maxHeight, ctx.maxWidth, spp, bits),
                                   DibImageBytes(ctx.maxWidth, ctx.maxHeight, spp, bits),
                                   DibImageBytes(ctx.outHeight, ctx.outWidth, spp, bits),
                                   DibImageBytes(ctx.outWidth, ctx.outHeight, spp, bits)});
  if (bytes > SIZE_MAX) return nullptr;
  if (!ctx.finalBuffer || ctx.finalBufferBytes < bytes) {
    ctx.finalBuffer = AllocPlBuffer<uint8_t>(size_t(bytes));
    // A failed allocation records size 0, so the next call tries again.
    ctx.finalBufferBytes = ctx.finalBuffer ? size_t(bytes) : 0;
  }
  return ctx.finalBuffer.get();
}

// 90: (row y, column x) goes to (row w - 1 - x, column y); 270: to (row x,
// column h - 1 - y). The image gets width h and height w.
template <class T>
void RotateQuarter(PlContextBase& ctx, T* image, int32_t w, int32_t h, uint32_t spp,
                   bool clockwise90) {
  const size_t stride = DibRowBytes(w, spp, 8 * sizeof(T));
  const size_t newStride = DibRowBytes(h, spp, 8 * sizeof(T));
  uint8_t* work = AllocRotateBuffer<T>(ctx, spp);
  // Both the old and the new layout must fit the buffer size. On failure the image stays unturned,
  // with its mirror and negative already applied.
  if (!work || stride * h > ctx.finalBufferBytes || newStride * w > ctx.finalBufferBytes) {
    if (LogErrorOn()) LogMessage("%s: no rotation buffer", "FinalizeFrame");
    return;
  }
  // The source is copied away first because the turned rows overwrite the image in a different
  // order and with a different stride. The image memory itself must have room for newStride * w
  // bytes.
  std::memcpy(work, image, stride * h);
  const T* src = reinterpret_cast<const T*>(work);
  for (int32_t y = 0; y < h; ++y) {
    const T* row = RowOf(src, stride, y);
    for (int32_t x = 0; x < w; ++x) {
      // With w = 4 and h = 3, the pixel at row 0, column 0 goes to row 3, column 0 for 90, and to
      // row 0, column 2 for 270.
      const int32_t ny = clockwise90 ? w - 1 - x : x;
      const int32_t nx = clockwise90 ? y : h - 1 - y;
      std::copy_n(row + size_t(x) * spp, spp, RowOf(image, newStride, ny) + size_t(nx) * spp);
    }
  }
}

template <class T>
void Rotate90(PlContextBase& ctx, T* image, int32_t w, int32_t h, uint32_t spp) {
  RotateQuarter(ctx, image, w, h, spp, true);
}

template <class T>
void Rotate270(PlContextBase& ctx, T* image, int32_t w, int32_t h, uint32_t spp) {
  RotateQuarter(ctx, image, w, h, spp, false);
}

// Mirroring comes before the turn, so its directions refer to the unturned image. One rotation at
// most is applied: if several bits are set, 90 wins over 180 and 180 over 270.
template <class T>
void FinalizeImage(PlContextBase& ctx, T* image, int32_t w, int32_t h, uint8_t depth) {
  if (!image || w <= 0 || h <= 0) return;
  const uint32_t spp = ctx.outBytesPerPixel;
  MirrorFrame(ctx, image, w, h, spp);
  const uint32_t options = ctx.params.optionFlags;
  if (options & PL_OPT_NEGATIVE) ApplyNegative(ctx, image, w, h, spp, depth);
  if (options & PL_OPT_ROTATE_90)
    Rotate90(ctx, image, w, h, spp);
  else if (options & PL_OPT_ROTATE_180)
    Rotate180(image, w, h, spp);
  else if (options & PL_OPT_ROTATE_270)
    Rotate270(ctx, image, w, h, spp);
}

// The plane is read as packed rows of w samples without padding, while the target rows come from
// DibTarget, which is given the upside-down setting. One-sample pixels take the value alone;
// otherwise it is repeated in three samples and a fourth is set to 0.
template <class Sample>
void UnpackPlane(const PlContextBase& ctx, int32_t w, int32_t h, const Sample* plane,
                 Sample* target) {
  const uint32_t spp = ctx.outBytesPerPixel;
  const kernels::DibTarget<Sample> out(target, w, h, uint8_t(spp), ctx.upsideDown);
  for (int32_t y = 0; y < h; ++y) {
    const Sample* src = plane + size_t(y) * w;
    Sample* row = out.Row(y);
    for (int32_t x = 0; x < w; ++x) {
      Sample* px = row + size_t(x) * spp;
      const Sample v = src[x];
      if (spp == 1) {
        px[0] = v;
        continue;
      }
      px[0] = px[1] = px[2] = v;
      if (spp == 4) px[3] = 0;
    }
  }
}

}  // namespace

// An installed hook replaces the built-in unpacking completely, so it is then the hook that has to
// fill the target.
template <class Ctx>
void UnpackMono(Ctx& ctx, int32_t w, int32_t h, const SampleOf<Ctx>* plane, SampleOf<Ctx>* target) {
  if (ctx.onDemosaicHook) {
    ctx.onDemosaicHook(0x59595959u, w, h, plane, target, ctx.depth, ctx.onDemosaicHookContext);
    return;
  }
  UnpackPlane(ctx, w, h, plane, target);
}

// The template bodies live in this source file, so callers in other sources link against these
// explicit instantiations.
template void UnpackMono(PlContext&, int32_t, int32_t, const uint8_t*, uint8_t*);
template void UnpackMono(PlContext16&, int32_t, int32_t, const uint16_t*, uint16_t*);

// Drops the low bits of the depth: at depth 12 the shift is 4 and 4095 becomes 255. When the SIMD
// kernel returns false, the scalar loop does the work.
void ShiftTo8Bit(const PlContextBase& ctx, const uint16_t* image, uint8_t* target, int32_t w,
                 int32_t h) {
  const uint32_t spp = ctx.outBytesPerPixel;
  const uint32_t shift = ctx.depth > 8 ? ctx.depth - 8u : 0u;
  if (ctx.useSimd &&
      kernels::ShiftUshortToByte(image, target, uint32_t(w), uint32_t(h), spp, ctx.depth))
    return;
  const size_t wide = DibRowBytes(w, spp, 16), narrow = DibRowBytes(w, spp, 8);
  // In place is allowed: each target row lies at or before its source row.
  for (int32_t y = 0; y < h; ++y)
    kernels::ShiftScalar(RowOf(image, wide, y), target + narrow * size_t(y), 0, size_t(w) * spp,
                         shift);
}

// Averages groups of f neighbouring columns, rounding down, and centres the part that is used.
// With w = 1920 and outW = 600, f is 3, 1800 columns are used and skip is 60. A fourth sample is
// not written.
template <class T>
void ResizeColumns(int32_t outW, int32_t w, int32_t h, T* output, const T* frame, uint32_t spp) {
  const int32_t f = w / outW;
  const int32_t skip = (w - f * outW) / 2;
  const size_t inStride = DibRowBytes(w, spp, 8 * sizeof(T)),
               outStride = DibRowBytes(outW, spp, 8 * sizeof(T));
  // Rows top to bottom and pixels left to right: works in place too.
  for (int32_t y = 0; y < h; ++y) {
    const T* src = RowOf(frame, inStride, y) + size_t(skip) * spp;
    T* dst = RowOf(output, outStride, y);
    for (int32_t x = 0; x < outW; ++x) {
      for (uint32_t c = 0; c < 3 && c < spp; ++c) {
        uint32_t sum = 0;
        for (int32_t k = 0; k < f; ++k) sum += src[(size_t(x) * f + k) * spp + c];
        dst[size_t(x) * spp + c] = T(sum / uint32_t(f));
      }
    }
  }
}

// Stretches h rows to outH rows within the same buffer, which must already hold outH rows. With h
// = 3 and outH = 7, g is 2: rows 0, 2 and 4 copy source rows 0 to 2, rows 1 and 3 average their
// neighbours, and row 6 repeats the last source row.
template <class T>
void ResizeRows(int32_t outH, int32_t w, int32_t h, T* image, uint32_t spp) {
  const int32_t g = outH / h;
  const size_t stride = DibRowBytes(w, spp, 8 * sizeof(T));
  // From the last row up, so the source rows are still intact; rows past
  // the frame repeat its last row.
  for (int32_t i = outH - 1; i >= 0; --i) {
    const int32_t r = std::min(i / g, h - 1);
    const int32_t next = std::min(r + 1, h - 1);
    T* dst = RowOf(image, stride, i);
    const T* a = RowOf(image, stride, r);
    const T* b = RowOf(image, stride, next);
    if (i % g == 0 || i / g >= h) {
      if (dst != a) std::memmove(dst, a, stride);
      continue;
    }
    // Rows between two source rows get the plain average whatever their distance to either one, so
    // a factor above 2 gives several equal rows.
    for (int32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < 3 && c < spp; ++c) {
        const size_t k = size_t(x) * spp + c;
        dst[k] = T((uint32_t(a[k]) + b[k]) / 2);
      }
  }
}

// Columns are reduced first, so the row step works on the narrower image already in output. Sizes
// that are not served return without touching output.
template <class T>
void ResizeFrame(const PlContextBase& ctx, int32_t outW, int32_t outH, int32_t w, int32_t h,
                 T* output, const T* frame) {
  const uint32_t spp = ctx.outBytesPerPixel;
  const uint32_t bits = 8 * sizeof(T);
  // Outputs wider or shorter than the frame are not served.
  if (outW <= 0 || outH <= 0 || w <= 0 || h <= 0 || outW > w || outH < h) return;
  if (outW == w && outH == h) {
    if (output != frame) std::memmove(output, frame, DibRowBytes(w, spp, bits) * size_t(h));
    return;
  }
  if (outW < w)
    ResizeColumns(outW, w, h, output, frame, spp);
  else if (output != frame)
    std::memmove(output, frame, DibRowBytes(w, spp, bits) * size_t(h));
  if (outH > h) ResizeRows(outH, outW, h, output, spp);
}

template void ResizeColumns(int32_t, int32_t, int32_t, uint8_t*, const uint8_t*, uint32_t);
template void ResizeColumns(int32_t, int32_t, int32_t, uint16_t*, const uint16_t*, uint32_t);
template void ResizeRows(int32_t, int32_t, int32_t, uint8_t*, uint32_t);
template void ResizeRows(int32_t, int32_t, int32_t, uint16_t*, uint32_t);
template void ResizeFrame(const PlContextBase&, int32_t, int32_t, int32_t, int32_t, uint8_t*,
                          const uint8_t*);
template void ResizeFrame(const PlContextBase&, int32_t, int32_t, int32_t, int32_t, uint16_t*,
                          const uint16_t*);

// The two buffers are finished independently, each with its own sample width, and either may be
// null.
void FinalizeFrame(PlContext& ctx, uint8_t* image8, uint16_t* image16, int32_t w, int32_t h) {
  FinalizeImage(ctx, image8, w, h, 8);
  FinalizeImage(ctx, image16, w, h, ctx.maxDepth);
}

void FinalizeFrame(PlContext16& ctx, uint8_t* first, uint16_t* second, int32_t w, int32_t h) {
  const uint32_t f = ctx.outputFormat;
  // In these formats the first buffer really holds 16-bit samples despite its pointer type, and
  // the second is left alone.
  if (f == OutputFormatRgb48 || f == OutputFormatGrey16 || f == OutputFormatRgb64) {
    FinalizeImage(ctx, reinterpret_cast<uint16_t*>(first), w, h, ctx.depth);
    return;
  }
  FinalizeImage(ctx, first, w, h, 8);
  FinalizeImage(ctx, second, w, h, ctx.depth);
}
