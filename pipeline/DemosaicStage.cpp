// The demosaic stage of both context kinds: the host's hook when one is
// installed, else the method's kernel, through the image library where the
// context allows it.
#include <algorithm>

#include "kernels/DemosaicBilinear.h"
#include "pipeline/Stages.h"
#include "platform/ipp/ImageLibrary.h"

namespace {

constexpr uint32_t FourCc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// The hook's name of a Bayer index reads the 2 x 2 cell column by column.
uint32_t DemosaicFourCc(int32_t bayerIndex) {
  switch (bayerIndex) {
    case BayerGrbg:
      return FourCc("GBRG");
    case BayerRggb:
      return FourCc("RGGB");
    case BayerBggr:
      return FourCc("BGGR");
    default:
      return FourCc("GRBG");
  }
}

// Library grid codes by Bayer index. Its bilinear output is R,G,B: table A
// names the layout with red and blue exchanged, for B,G,R contexts.
constexpr int32_t kGridA[4] = {2, 0, 1, 3};
constexpr int32_t kGridB[4] = {3, 1, 0, 2};

void OwnBilinear(const PlContext& ctx, int32_t index, const uint8_t* table, int32_t w, int32_t h,
                 const uint8_t* source, uint8_t* target) {
  auto* kernel = ctx.colorBgr ? DemosaicBilinearByteBgr : DemosaicBilinearByteRgb;
  kernel(index, table, w, h, source, target, ctx.depth, ctx.outBytesPerPixel, ctx.upsideDown);
}

void OwnBilinear(const PlContext16& ctx, int32_t index, const uint8_t* table, int32_t w, int32_t h,
                 const uint16_t* source, uint16_t* target) {
  auto* kernel = ctx.colorBgr ? DemosaicBilinearUshortBgr : DemosaicBilinearUshortRgb;
  kernel(index, table, w, h, source, target, ctx.depth, ctx.outBytesPerPixel, ctx.upsideDown);
}

void LibraryDemosaic(const uint8_t* src, int32_t w, int32_t h, uint8_t* first, int32_t step,
                     int32_t grid) {
  ipp::DemosaicBilinear8u(src, {0, 0, w, h}, {w, h}, w, first, step, grid, 0);
}
void LibraryDemosaic(const uint16_t* src, int32_t w, int32_t h, uint16_t* first, int32_t step,
                     int32_t grid) {
  ipp::DemosaicBilinear16u(src, {0, 0, w, h}, {w, h}, 2 * w, first, step, grid, 0);
}
void LibraryCopy3To4(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep,
                     ipp::Size size) {
  ipp::Copy3To4_8u(src, srcStep, dst, dstStep, size);
}
void LibraryCopy3To4(const uint16_t* src, int32_t srcStep, uint16_t* dst, int32_t dstStep,
                     ipp::Size size) {
  ipp::Copy3To4_16u(src, srcStep, dst, dstStep, size);
}

// Bilinear through the library: 3 samples straight into the target, or into
// the intermediate and then into the first three of 4. The demosaic writes
// bottom-up through a negative step unless upsideDown is set; the copy runs
// top-down. False when there is no intermediate for this frame.
template <class Ctx>
bool LibraryBilinear(Ctx& ctx, int32_t index, int32_t w, int32_t h,
                     const typename Ctx::Sample* source, typename Ctx::Sample* target) {
  using T = typename Ctx::Sample;
  const bool four = ctx.outBytesPerPixel == 4;
  const bool fits =
      w <= std::max(ctx.width, ctx.outWidth) && h <= std::max(ctx.height, ctx.outHeight);
  if (four && (!ctx.ippScratch[0] || !fits)) return false;
  T* out = four ? reinterpret_cast<T*>(ctx.ippScratch[0].get()) : target;
  const int32_t step = int32_t(DibStride(w, 3, 8 * sizeof(T)));
  T* first = ctx.upsideDown
                 ? out
                 : reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(out) + size_t(step) * (h - 1));
  const int32_t grid = ctx.colorBgr ? kGridA[index] : kGridB[index];
  LibraryDemosaic(source, w, h, first, ctx.upsideDown ? step : -step, grid);
  if (four) LibraryCopy3To4(out, step, target, int32_t(DibStride(w, 4, 8 * sizeof(T))), {w, h});
  return true;
}

}  // namespace

template <class Ctx>
int32_t PL_Demosaic(Ctx& ctx, int32_t bayerIndex, const uint8_t* bayerChannel, uint8_t method,
                    int32_t w, int32_t h, const SampleOf<Ctx>* source, SampleOf<Ctx>* target) {
  if (ctx.onDemosaicHook)
    return ctx.onDemosaicHook(DemosaicFourCc(bayerIndex), w, h, source, target, ctx.depth,
                              ctx.onDemosaicHookContext);
  if (bayerIndex < 0 || bayerIndex > 3 || !source || !target || w <= 0 || h <= 0) return 0;
  switch (method) {
    case DemosaicVng:
    case DemosaicEdgeAware:
    case DemosaicAhd:
      break;  // bilinear until their own kernels arrive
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
