// The demosaic stage: the host's hook when installed, else the image
// library's path where the method has one and useIpp allows it, else the
// own kernel of the method.
#include <algorithm>
#include <cstring>

#include "kernels/DemosaicAhd.h"
#include "kernels/DemosaicBilinear.h"
#include "kernels/DemosaicEdgeAware.h"
#include "kernels/DemosaicVng.h"
#include "kernels/DibHelpers.h"
#include "kernels/KernelTypes.h"
#include "pipeline/Stages.h"
#include "platform/imagelib/ImageLibrary.h"

namespace {

constexpr uint32_t FourCc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

uint32_t BayerFourCc(int32_t bayerIndex) {
  switch (bayerIndex) {
    case 0:
      return FourCc("GBRG");
    case 1:
      return FourCc("RGGB");
    case 2:
      return FourCc("BGGR");
    default:
      return FourCc("GRBG");
  }
}

// Grid codes of the library by Bayer index: table A for R,G,B library output
// into a B,G,R context (and VNG into R,G,B), table B for the others.
constexpr int32_t kGridA[4] = {2, 0, 1, 3};
constexpr int32_t kGridB[4] = {3, 1, 0, 2};

template <class Ctx>
using Sample = typename Ctx::Sample;

template <class Ctx>
void OwnBilinear(Ctx& ctx, int32_t bayerIndex, const uint8_t* table, int32_t w, int32_t h,
                 const Sample<Ctx>* source, Sample<Ctx>* target) {
  kernels::DemosaicBilinear<Sample<Ctx>>(bayerIndex, table, w, h, source, target, ctx.depth,
                                         ctx.outBytesPerPixel, ctx.upsideDown);
}

template <class Ctx>
void OwnVng(Ctx& ctx, int32_t bayerIndex, const uint8_t* table, int32_t w, int32_t h,
            const Sample<Ctx>* source, Sample<Ctx>* target) {
  kernels::DemosaicVng<Sample<Ctx>>(bayerIndex, table, w, h, source, target, ctx.depth,
                                    ctx.outBytesPerPixel, ctx.upsideDown);
}

template <class Ctx>
void OwnEdgeAware(Ctx& ctx, int32_t bayerIndex, const uint8_t* table, int32_t w, int32_t h,
                  const Sample<Ctx>* source, Sample<Ctx>* target) {
  kernels::DemosaicEdgeAware<Sample<Ctx>>(bayerIndex, table, w, h, source, target, ctx.depth,
                                          ctx.outBytesPerPixel, ctx.upsideDown);
}

// AHD on the context's work area, made at its first frame; bilinear when
// memory cannot hold that area.
template <class Ctx>
void OwnAhd(Ctx& ctx, int32_t bayerIndex, const uint8_t* table, int32_t w, int32_t h,
            const Sample<Ctx>* source, Sample<Ctx>* target) {
  const kernels::AhdContext ahd{&ctx.ahdWork, ctx.depth, ctx.maxWidth, ctx.maxHeight};
  if (!kernels::DemosaicAhd<Sample<Ctx>>(ahd, ctx.colorBgr ? kernels::OrderBgr : kernels::OrderRgb,
                                         bayerIndex, table, w, h, source, target,
                                         ctx.outBytesPerPixel, ctx.upsideDown))
    OwnBilinear(ctx, bayerIndex, table, w, h, source, target);
}

// The intermediate holds one frame of the context's sizes; a larger frame
// (a still of another resolution) does not fit.
bool IntermediateHolds(const PlContextBase& ctx, int32_t w, int32_t h) {
  return w <= std::max(ctx.width, ctx.outWidth) && h <= std::max(ctx.height, ctx.outHeight);
}

template <class T>
T* StepBytes(T* p, ptrdiff_t bytes) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(p) + bytes);
}

// Where a library demosaic of `step` bytes a row writes: the first row and
// a positive step top-down, else the last row and the negated step.
template <class T>
struct LibraryRows {
  T* first;
  int32_t step;
  LibraryRows(T* buffer, int32_t rowBytes, int32_t h, uint8_t upsideDown)
      : first(upsideDown ? buffer : StepBytes(buffer, ptrdiff_t(rowBytes) * (h - 1))),
        step(upsideDown ? rowBytes : -rowBytes) {}
};

// Library bilinear and AHD (R,G,B output): straight into a 3-sample target,
// or through the intermediate and a 3-to-4 copy. False when it cannot run,
// as for a target of other sample counts.
template <class Ctx, class Demosaic>
bool LibraryRgb(Ctx& ctx, int32_t w, int32_t h, Sample<Ctx>* target, Demosaic demosaic) {
  using T = Sample<Ctx>;
  constexpr uint32_t bits = 8 * sizeof(T);
  const int32_t step3 = int32_t(kernels::DibRowBytes(w, 3, bits));
  const bool four = ctx.outBytesPerPixel == 4;
  if (!four && ctx.outBytesPerPixel != 3) return false;
  T* out = four ? reinterpret_cast<T*>(ctx.ippScratch[0].get()) : target;
  if (!out || (four && !IntermediateHolds(ctx, w, h))) return false;
  const LibraryRows<T> rows(out, step3, h, ctx.upsideDown);
  if (!demosaic(rows.first, rows.step)) return false;
  if (four) imagelib::Copy3To4<T>(out, step3, target, int32_t(w * 4 * sizeof(T)), w, h);
  return true;
}

template <class Ctx>
bool LibraryBilinear(Ctx& ctx, int32_t bayerIndex, int32_t w, int32_t h, const Sample<Ctx>* source,
                     Sample<Ctx>* target) {
  const int32_t grid = ctx.colorBgr ? kGridA[bayerIndex] : kGridB[bayerIndex];
  return LibraryRgb(ctx, w, h, target, [&](Sample<Ctx>* first, int32_t step) {
    return imagelib::BayerToRgbBilinear(source, int32_t(w * sizeof(Sample<Ctx>)), w, h, first, step,
                                        grid);
  });
}

// The library AHD's work buffer, the second scratch block: made at the
// first library AHD frame for the context's sizes.
template <class Ctx>
uint8_t* LibraryAhdWork(Ctx& ctx, int32_t w, int32_t h) {
  if (!IntermediateHolds(ctx, w, h)) return nullptr;
  if (!ctx.ippScratch[1])
    ctx.ippScratch[1] = AllocPlBuffer<uint8_t>(
        imagelib::AhdWorkBufferBytes(std::max(ctx.width, ctx.outWidth),
                                     std::max(ctx.height, ctx.outHeight), 8 * sizeof(Sample<Ctx>)));
  return ctx.ippScratch[1].get();
}

template <class Ctx>
bool LibraryAhd(Ctx& ctx, int32_t bayerIndex, int32_t w, int32_t h, const Sample<Ctx>* source,
                Sample<Ctx>* target) {
  using T = Sample<Ctx>;
  const int32_t grid = ctx.colorBgr ? kGridA[bayerIndex] : kGridB[bayerIndex];
  uint8_t* work = LibraryAhdWork(ctx, w, h);
  if (!work) return false;
  const int32_t workStep =
      int32_t(kernels::DibRowBytes(w + 6, ctx.outBytesPerPixel, 8 * sizeof(T)));
  return LibraryRgb(ctx, w, h, target, [&](T* first, int32_t step) {
    return imagelib::BayerToRgbAhd(source, int32_t(w * sizeof(T)), w, h, first, step, grid, work,
                                   workStep);
  });
}

// Library VNG (B,G,R and a fourth sample): straight into a 4-sample target,
// or through the intermediate and a 4-to-3 copy.
template <class Ctx>
bool LibraryVng(Ctx& ctx, int32_t bayerIndex, int32_t w, int32_t h, const Sample<Ctx>* source,
                Sample<Ctx>* target) {
  using T = Sample<Ctx>;
  const int32_t grid = ctx.colorBgr ? kGridB[bayerIndex] : kGridA[bayerIndex];
  const int32_t step4 = int32_t(w * 4 * sizeof(T));
  const bool three = ctx.outBytesPerPixel == 3;
  if (!three && ctx.outBytesPerPixel != 4) return false;
  T* out = three ? reinterpret_cast<T*>(ctx.ippScratch[0].get()) : target;
  if (!out || (three && !IntermediateHolds(ctx, w, h))) return false;
  const LibraryRows<T> rows(out, step4, h, ctx.upsideDown);
  if (!imagelib::BayerToBgrxVng(source, int32_t(w * sizeof(T)), w, h, rows.first, rows.step, grid))
    return false;
  if (three)
    imagelib::Copy4To3<T>(out, step4, target, int32_t(kernels::DibRowBytes(w, 3, 8 * sizeof(T))), w,
                          h);
  return true;
}

// After the 16-bit library VNG and AHD, which know no depth: every sample
// of the target's rows capped at the processing depth.
template <class Ctx>
void ClampToDepth(const Ctx& ctx, int32_t w, int32_t h, Sample<Ctx>* target) {
  if constexpr (sizeof(Sample<Ctx>) == 2) {
    if (ctx.depth >= 16) return;
    kernels::ClampUshort(target, uint32_t(w), uint32_t(h), ctx.outBytesPerPixel, ctx.depth);
  }
}

}  // namespace

template <class Ctx>
int32_t PL_Demosaic(Ctx& ctx, int32_t bayerIndex, const uint8_t* bayerChannel, uint8_t method,
                    int32_t w, int32_t h, const Sample<Ctx>* source, Sample<Ctx>* target) {
  if (ctx.onDemosaicHook)
    return ctx.onDemosaicHook(BayerFourCc(bayerIndex), w, h, source, target, ctx.depth,
                              ctx.onDemosaicHookContext);
  // Outside 0..3 there is no colour layout to read.
  if (bayerIndex < 0 || bayerIndex > 3 || w <= 0 || h <= 0) return 0;
  switch (method) {
    case DemosaicVng:
      if (ctx.useIpp && LibraryVng(ctx, bayerIndex, w, h, source, target))
        ClampToDepth(ctx, w, h, target);
      else
        OwnVng(ctx, bayerIndex, bayerChannel, w, h, source, target);
      return 0;
    case DemosaicEdgeAware:
      OwnEdgeAware(ctx, bayerIndex, bayerChannel, w, h, source, target);
      return 0;
    case DemosaicAhd:
      if (ctx.useIpp && LibraryAhd(ctx, bayerIndex, w, h, source, target))
        ClampToDepth(ctx, w, h, target);
      else
        OwnAhd(ctx, bayerIndex, bayerChannel, w, h, source, target);
      return 0;
    case DemosaicBilinearIpp:
      if (ctx.useIpp && LibraryBilinear(ctx, bayerIndex, w, h, source, target)) return 0;
      break;
    default:
      break;
  }
  OwnBilinear(ctx, bayerIndex, bayerChannel, w, h, source, target);
  return 0;
}

template int32_t PL_Demosaic(PlContext&, int32_t, const uint8_t*, uint8_t, int32_t, int32_t,
                             const uint8_t*, uint8_t*);
template int32_t PL_Demosaic(PlContext16&, int32_t, const uint8_t*, uint8_t, int32_t, int32_t,
                             const uint16_t*, uint16_t*);
