// The demosaic stage: hook, dispatch, the image-library path, and whole
// video runs of flat colour patches.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "PipelineFixture.h"
#include "core/LogFlags.h"
#include "kernels/DemosaicAhd.h"
#include "kernels/DemosaicBilinear.h"
#include "kernels/DemosaicEdgeAware.h"
#include "kernels/DemosaicVng.h"
#include "kernels/KernelTypes.h"
#include "pipeline/Stages.h"
#include "platform/imagelib/ImageLibrary.h"

namespace {

using kernels::DibRowBytes;

struct Colour {
  uint16_t r, g, b;
};

// A Bayer frame of the context's layout rendered from colour patches: the
// frame is cut into a 3 x 2 grid, each cell one flat colour.
template <class T>
std::vector<T> RenderPatches(const PlContextBase& ctx, int w, int h, const Colour* patches) {
  std::vector<T> frame(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Colour& c = patches[(y * 2 / h) * 3 + x * 3 / w];
      const uint8_t ch = ctx.bayerChannel[4 * ctx.bayerIndex + 2 * (x & 1) + (y & 1)];
      const uint16_t red = ctx.colorBgr ? 2 : 0;
      frame[size_t(y) * w + x] = T(ch == 1 ? c.g : ch == red ? c.r : c.b);
    }
  return frame;
}

TEST(PipelineDemosaic, HookReplacesTheStageWithTheFourCcOfTheLayout) {
  CreateBlock cb(8, 8);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  struct Seen {
    uint32_t fourCc = 0;
    uint32_t depth = 0;
  } seen;
  ctx->onDemosaicHookContext = &seen;
  ctx->onDemosaicHook = [](uint32_t code, int32_t, int32_t, const void*, void* target,
                           uint32_t depth, void* c) __attribute__((stdcall)) {
    static_cast<Seen*>(c)->fourCc = code;
    static_cast<Seen*>(c)->depth = depth;
    static_cast<uint8_t*>(target)[0] = 0x42;
    return int32_t{77};
  };
  const char* names[5] = {"GBRG", "RGGB", "BGGR", "GRBG", "GRBG"};
  std::vector<uint8_t> frame(64, 9);
  for (int idx = 0; idx < 5; ++idx)
    for (uint8_t ipp : {0, 1})
      for (uint8_t method : {0, 1, 4, 9}) {
        ctx->useIpp = ipp;
        seen = Seen{};
        std::vector<uint8_t> out(DibRowBytes(8, 3, 8) * 8, 0);
        EXPECT_EQ(PL_Demosaic(*ctx, idx, ctx->bayerChannel, method, 8, 8, frame.data(), out.data()),
                  77);
        uint32_t want;
        std::memcpy(&want, names[idx], 4);
        EXPECT_EQ(seen.fourCc, want) << idx << " method " << int(method) << " ipp " << int(ipp);
        EXPECT_EQ(seen.depth, 8u);
        EXPECT_EQ(out[0], 0x42);
        EXPECT_TRUE(std::all_of(out.begin() + 1, out.end(), [](uint8_t v) { return v == 0; }));
      }
}

// The own kernel's image of each method, B,G,R or R,G,B by the context.
// The library's AHD (`libraryAhd`) knows no depth and writes R,G,B from a
// grid with red and blue exchanged for a B,G,R context: it works at the
// sample's full range, weighs red and blue the other way round there, and
// the stage caps its result at the depth.
template <class T, class Ctx>
std::vector<T> OwnImage(Ctx& ctx, uint8_t method, int32_t idx, int w, int h,
                        const std::vector<T>& frame, std::vector<T> out, bool libraryAhd = false) {
  const uint8_t spp = ctx.outBytesPerPixel, depth = ctx.depth;
  switch (method) {
    case DemosaicVng:
      kernels::DemosaicVng<T>(idx, ctx.bayerChannel, w, h, frame.data(), out.data(), depth, spp,
                              ctx.upsideDown);
      break;
    case DemosaicEdgeAware:
      kernels::DemosaicEdgeAware<T>(idx, ctx.bayerChannel, w, h, frame.data(), out.data(), depth,
                                    spp, ctx.upsideDown);
      break;
    case DemosaicAhd: {
      std::vector<uint8_t> work(kernels::AhdWorkBytes<T>(w, h));
      kernels::DemosaicAhd<T>(work.data(), libraryAhd ? 8 * sizeof(T) : depth,
                              ctx.colorBgr && !libraryAhd ? kernels::OrderBgr : kernels::OrderRgb,
                              idx, ctx.bayerChannel, w, h, frame.data(), out.data(), spp,
                              ctx.upsideDown);
      if (libraryAhd && sizeof(T) == 2)
        for (T& v : out) v = std::min<T>(v, T((1u << depth) - 1));
      break;
    }
    default:
      kernels::DemosaicBilinear<T>(idx, ctx.bayerChannel, w, h, frame.data(), out.data(), depth,
                                   spp, ctx.upsideDown);
  }
  return out;
}

// Each method, with the library allowed or not, gives its own kernel's
// image (the library stand-ins compute the same, with the fourth sample
// kept); methods 0, 4 and above give bilinear; a Bayer index outside 0..3
// does nothing.
template <class T, class Ctx>
void CheckDispatch(Ctx& ctx, int depth) {
  const int w = 13, h = 9;
  std::vector<T> frame(w * h);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = T((i * 37 + 11 + i * i) % (1u << depth));
  const size_t bytes = DibRowBytes(w, ctx.outBytesPerPixel, 8 * sizeof(T)) * h;
  const std::vector<T> blank(bytes / sizeof(T), T(0xA5));
  for (uint8_t ipp : {0, 1})
    for (uint8_t method = 0; method <= 6; ++method) {
      ctx.useIpp = ipp;
      const uint8_t kernel = method <= DemosaicAhd ? method : DemosaicBilinear;
      const auto reference = OwnImage<T>(ctx, kernel, 2, w, h, frame, blank, ipp);
      std::vector<T> out = blank;
      PL_Demosaic(ctx, 2, ctx.bayerChannel, method, w, h, frame.data(), out.data());
      EXPECT_TRUE(out == reference) << "method " << int(method) << " ipp " << int(ipp);
      std::vector<T> untouched = blank;
      PL_Demosaic(ctx, BayerNone, ctx.bayerChannel, method, w, h, frame.data(), untouched.data());
      EXPECT_TRUE(untouched == blank);
    }
  // The methods differ, so the comparisons above tell them apart.
  EXPECT_FALSE(OwnImage<T>(ctx, DemosaicVng, 2, w, h, frame, blank) ==
               OwnImage<T>(ctx, DemosaicBilinear, 2, w, h, frame, blank));
  EXPECT_FALSE(OwnImage<T>(ctx, DemosaicEdgeAware, 2, w, h, frame, blank) ==
               OwnImage<T>(ctx, DemosaicAhd, 2, w, h, frame, blank));
}

TEST(PipelineDemosaic, DispatchAndLibraryPathsGiveTheOwnKernelsImages) {
  for (uint8_t bgr : {0, 1})
    for (uint8_t topDown : {0, 1})
      for (bool four : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "bgr " << int(bgr) << " topDown " << int(topDown) << " four " << four);
        CreateBlock cb(13, 9);
        cb.info.colorBgr = bgr;
        cb.info.upsideDown = topDown;
        cb.info.outputFormat = four ? OutputFormatRgb32 : OutputFormatRgb24;
        cb.info.bayerIndex = BayerBggr;
        ScopedValue<uint32_t> flags(LogFlags, ENABLE_IPP);
        ContextPtr ctx(PL_New(cb.info));
        ASSERT_TRUE(ctx);
        ASSERT_TRUE(ctx->ippScratch[0]);
        CheckDispatch<uint8_t>(*ctx, 8);

        CreateBlock cb16(13, 9);
        cb16.formats[PixelFormatRaw12] = 1;
        cb16.info.colorBgr = bgr;
        cb16.info.upsideDown = topDown;
        cb16.info.outputFormat = four ? OutputFormatRgb64 : OutputFormatRgb48;
        Context16Ptr ctx16(PL_New16(cb16.info));
        ASSERT_TRUE(ctx16);
        CheckDispatch<uint16_t>(*ctx16, 12);
      }
}

// Every heap of the process is intact: a write past a buffer breaks the
// block that follows it.
bool HeapsIntact() {
  HANDLE heaps[64];
  const DWORD n = GetProcessHeaps(64, heaps);
  for (DWORD i = 0; i < n && i < 64; ++i)
    if (!HeapValidate(heaps[i], 0, nullptr)) return false;
  return true;
}

// A still may be larger than the frame the context was made for, and the
// library's intermediate is sized for the latter: such a frame gives the
// own kernel's image instead of writing past the intermediate.
TEST(PipelineDemosaic, FrameLargerThanTheContextKeepsWithinTheIntermediate) {
  CreateBlock cb(16, 12);
  cb.info.outputFormat = OutputFormatRgb32;
  ScopedValue<uint32_t> flags(LogFlags, ENABLE_IPP);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  ASSERT_TRUE(ctx->ippScratch[0]);
  const int w = 64, h = 48;
  std::vector<uint8_t> frame(size_t(w) * h);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 37 + i / w);
  std::vector<uint8_t> viaStage(DibRowBytes(w, 4, 8) * h, 0xA5), own = viaStage;
  ASSERT_TRUE(HeapsIntact());
  PL_Demosaic(*ctx, ctx->bayerIndex, ctx->bayerChannel, DemosaicBilinearIpp, w, h, frame.data(),
              viaStage.data());
  EXPECT_TRUE(HeapsIntact());
  DemosaicBilinearByteBgr(ctx->bayerIndex, ctx->bayerChannel, w, h, frame.data(), own.data(), 8, 4,
                          ctx->upsideDown);
  EXPECT_TRUE(viaStage == own);
}

// A colour context with one sample per pixel has no room for the three
// that every path writes: the target stays as it was on the library path too.
TEST(PipelineDemosaic, OneSamplePerPixelLeavesTheTargetAlone) {
  const int w = 12, h = 8;
  ScopedValue<uint32_t> flags(LogFlags, ENABLE_IPP);
  auto check = [&](auto& ctx, auto sample) {
    using T = decltype(sample);
    ASSERT_EQ(ctx.outBytesPerPixel, 1);
    std::vector<T> frame(size_t(w) * h, T(77));
    std::vector<T> out(DibRowBytes(w, 4, 8 * sizeof(T)) / sizeof(T) * h, T(0xA5));
    for (uint8_t method : {DemosaicBilinear, DemosaicBilinearIpp}) {
      PL_Demosaic(ctx, ctx.bayerIndex, ctx.bayerChannel, method, w, h, frame.data(), out.data());
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](T v) { return v == T(0xA5); }))
          << int(method);
    }
  };
  CreateBlock cb(w, h);
  cb.info.outputFormat = OutputFormatGrey8;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  check(*ctx, uint8_t{});
  CreateBlock cb16(w, h);
  cb16.formats[PixelFormatRaw12] = 1;
  cb16.info.outputFormat = OutputFormatGrey16;
  Context16Ptr ctx16(PL_New16(cb16.info));
  ASSERT_TRUE(ctx16);
  check(*ctx16, uint16_t{});
}

TEST(PipelineDemosaic, LibraryGridCodesNameTheOwnLayouts) {
  // R,G,B library output: grid table B of each index against the own kernel
  // in R,G,B order, bottom-up through a negative step.
  const int32_t gridB[4] = {3, 1, 0, 2};
  const int w = 9, h = 7;
  const int32_t step = int32_t(DibRowBytes(w, 3, 8));
  for (int32_t idx = 0; idx < 4; ++idx) {
    CreateBlock cb(w, h);
    cb.info.colorBgr = 0;
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    std::vector<uint8_t> frame(w * h);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 29 + 3);
    std::vector<uint8_t> own(size_t(step) * h, 0), lib(size_t(step) * h, 0);
    ctx->useIpp = 0;
    PL_Demosaic(*ctx, idx, ctx->bayerChannel, DemosaicBilinear, w, h, frame.data(), own.data());
    ASSERT_TRUE(imagelib::BayerToRgbBilinear(
        frame.data(), w, w, h, lib.data() + size_t(step) * (h - 1), -step, gridB[idx]));
    EXPECT_TRUE(own == lib) << idx;
  }
  uint8_t px[4] = {};
  EXPECT_FALSE(imagelib::BayerToRgbBilinear(px, 1, 1, 1, px, 4, 7));
}

// The high-depth library VNG and AHD know no depth: the stage caps every
// sample of the target at it afterwards; the library bilinear is not capped.
TEST(PipelineDemosaic, LibraryVngAndAhdAreCappedAtTheDepth) {
  const int w = 12, h = 10;
  ScopedValue<uint32_t> flags(LogFlags, ENABLE_IPP);
  for (bool four : {false, true}) {
    CreateBlock cb(w, h);
    cb.formats[PixelFormatRaw12] = 1;
    cb.info.outputFormat = four ? OutputFormatRgb64 : OutputFormatRgb48;
    Context16Ptr ctx(PL_New16(cb.info));
    ASSERT_TRUE(ctx);
    ASSERT_EQ(ctx->depth, 12);
    std::vector<uint16_t> frame(size_t(w) * h);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i % 3 ? 5000 : 300 + i);
    const size_t samples = DibRowBytes(w, ctx->outBytesPerPixel, 16) / 2 * h;
    for (uint8_t method : {DemosaicVng, DemosaicAhd, DemosaicBilinearIpp}) {
      std::vector<uint16_t> out(samples, 0xFFFF);
      PL_Demosaic(*ctx, ctx->bayerIndex, ctx->bayerChannel, method, w, h, frame.data(), out.data());
      const uint16_t top = *std::max_element(out.begin(), out.end());
      if (method == DemosaicBilinearIpp)
        EXPECT_GT(top, 4095) << four;
      else
        EXPECT_EQ(top, 4095) << int(method) << " four " << four;
    }
  }
}

// The own AHD makes its work area at the first frame, for the context's
// largest frame, and reuses it; the image does not depend on what an
// earlier frame left there.
TEST(PipelineDemosaic, OwnAhdKeepsItsWorkAreaBetweenFrames) {
  CreateBlock cb(24, 16);
  cb.info.maxWidth = 48;
  cb.info.maxHeight = 32;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  ctx->useIpp = 0;
  EXPECT_EQ(ctx->ahdWork.Bytes(), 0u);
  const int w = 24, h = 16;
  std::vector<uint8_t> a(size_t(w) * h), b(size_t(w) * h);
  for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i * 53 + i / w), b[i] = uint8_t(255 - i);
  const size_t bytes = DibRowBytes(w, 3, 8) * h;
  std::vector<uint8_t> first(bytes), again(bytes), other(bytes);
  PL_Demosaic(*ctx, ctx->bayerIndex, ctx->bayerChannel, DemosaicAhd, w, h, a.data(), first.data());
  const size_t made = ctx->ahdWork.Bytes();
  EXPECT_EQ(made, kernels::AhdWorkBytes<uint8_t>(48, 32));
  PL_Demosaic(*ctx, ctx->bayerIndex, ctx->bayerChannel, DemosaicAhd, w, h, b.data(), other.data());
  PL_Demosaic(*ctx, ctx->bayerIndex, ctx->bayerChannel, DemosaicAhd, w, h, a.data(), again.data());
  EXPECT_EQ(ctx->ahdWork.Bytes(), made);
  EXPECT_TRUE(first == again);
  EXPECT_FALSE(first == other);
}

// A still larger than the library's buffers were made for runs the own
// kernels of its method instead, within bounds.
TEST(PipelineDemosaic, LargerFrameOnTheLibraryPathRunsTheOwnKernel) {
  CreateBlock cb(16, 12);
  ScopedValue<uint32_t> flags(LogFlags, ENABLE_IPP);
  for (uint8_t spp : {3, 4}) {
    cb.info.outputFormat = spp == 4 ? OutputFormatRgb32 : OutputFormatRgb24;
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    const int w = 40, h = 30;
    std::vector<uint8_t> frame(size_t(w) * h);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 37 + i / w);
    const std::vector<uint8_t> blank(DibRowBytes(w, spp, 8) * h, 0xA5);
    for (uint8_t method : {DemosaicVng, DemosaicAhd}) {
      std::vector<uint8_t> out = blank;
      PL_Demosaic(*ctx, ctx->bayerIndex, ctx->bayerChannel, method, w, h, frame.data(), out.data());
      EXPECT_TRUE(HeapsIntact());
      EXPECT_TRUE(out == OwnImage<uint8_t>(*ctx, method, ctx->bayerIndex, w, h, frame, blank))
          << int(method) << " spp " << int(spp);
    }
  }
}

TEST(PipelineDemosaic, VideoRunOfFlatPatchesReproducesEachPatch) {
  const Colour patches[6] = {{200, 30, 10},   {10, 220, 40}, {5, 60, 250},
                             {128, 128, 128}, {255, 255, 0}, {0, 0, 0}};
  const int w = 48, h = 32;
  for (uint8_t bgr : {0, 1})
    for (uint8_t topDown : {0, 1})
      for (int32_t idx = 0; idx < 4; ++idx) {
        SCOPED_TRACE(testing::Message()
                     << "bgr " << int(bgr) << " topDown " << int(topDown) << " index " << idx);
        CreateBlock cb(w, h);
        cb.info.colorBgr = bgr;
        cb.info.upsideDown = topDown;
        cb.info.bayerIndex = uint32_t(idx);
        ContextPtr ctx(PL_New(cb.info));
        ASSERT_TRUE(ctx);
        ctx->params.optionFlags &= ~uint32_t(PL_OPT_TONE_MASK);  // "ToneMapping" 0
        auto frame = RenderPatches<uint8_t>(*ctx, w, h, patches);
        const size_t stride = DibRowBytes(w, 3, 8);
        std::vector<uint8_t> out(stride * h, 0xEE);
        PL_ProcessVideo(ctx.get(), frame.data(), out.data(), nullptr, 1, 0);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            // Two pixels inside every patch edge.
            const int px = x % (w / 3), py = y % (h / 2);
            if (px < 2 || px >= w / 3 - 2 || py < 2 || py >= h / 2 - 2) continue;
            const Colour& c = patches[(y * 2 / h) * 3 + x * 3 / w];
            const uint8_t* p = out.data() + stride * (topDown ? y : h - 1 - y) + 3 * x;
            ASSERT_EQ(p[bgr ? 2 : 0], c.r) << x << "," << y;
            ASSERT_EQ(p[1], c.g) << x << "," << y;
            ASSERT_EQ(p[bgr ? 0 : 2], c.b) << x << "," << y;
          }
      }
}

}  // namespace
