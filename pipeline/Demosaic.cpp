// The demosaic stage: the host's hook when installed, else the image
// library's path where the method has one and useIpp allows it, else the
// own kernel of the method.
#include <algorithm>
#include <cstring>

#include "kernels/DemosaicBilinear.h"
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

// The intermediate holds one frame of the context's sizes; a larger frame
// (a still of another resolution) does not fit.
bool IntermediateHolds(const PlContextBase& ctx, int32_t w, int32_t h) {
  return w <= std::max(ctx.width, ctx.outWidth) && h <= std::max(ctx.height, ctx.outHeight);
}

// Library bilinear (R,G,B output): straight into a 3-sample target, or
// through the intermediate and a 3-to-4 copy. False when it cannot run,
// as for a target of other sample counts.
template <class Ctx>
bool LibraryBilinear(Ctx& ctx, int32_t bayerIndex, int32_t w, int32_t h, const Sample<Ctx>* source,
                     Sample<Ctx>* target) {
  using T = Sample<Ctx>;
  constexpr uint32_t bits = 8 * sizeof(T);
  const int32_t grid = ctx.colorBgr ? kGridA[bayerIndex] : kGridB[bayerIndex];
  const int32_t step3 = int32_t(kernels::DibRowBytes(w, 3, bits));
  const bool four = ctx.outBytesPerPixel == 4;
  if (!four && ctx.outBytesPerPixel != 3) return false;
  T* out = four ? reinterpret_cast<T*>(ctx.ippScratch[0].get()) : target;
  if (!out || (four && !IntermediateHolds(ctx, w, h))) return false;
  T* first = ctx.upsideDown
                 ? out
                 : reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(out) + size_t(step3) * (h - 1));
  if (!imagelib::BayerToRgbBilinear(source, int32_t(w * sizeof(T)), w, h, first,
                                    ctx.upsideDown ? step3 : -step3, grid))
    return false;
  if (four) imagelib::Copy3To4<T>(out, step3, target, int32_t(w * 4 * sizeof(T)), w, h);
  return true;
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
  if (method == DemosaicBilinearIpp && ctx.useIpp &&
      LibraryBilinear(ctx, bayerIndex, w, h, source, target))
    return 0;
  // VNG, edge-aware and AHD run the bilinear kernels until their own arrive.
  OwnBilinear(ctx, bayerIndex, bayerChannel, w, h, source, target);
  return 0;
}

template int32_t PL_Demosaic(PlContext&, int32_t, const uint8_t*, uint8_t, int32_t, int32_t,
                             const uint8_t*, uint8_t*);
template int32_t PL_Demosaic(PlContext16&, int32_t, const uint8_t*, uint8_t, int32_t, int32_t,
                             const uint16_t*, uint16_t*);
