// The demosaic stage: hook, dispatch by method and library use, and a whole
// colour video run of flat patches.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "PipelineFixture.h"
#include "core/LogFlags.h"
#include "kernels/DemosaicBilinear.h"
#include "pipeline/Stages.h"
#include "tests/kernels/BayerTestImages.h"

using kerneltest::kFill;
using kerneltest::Rgb;

namespace {

constexpr int W = 16, H = 12;

// A context of either kind with or without the image library.
template <class Ctx>
std::unique_ptr<Ctx, ContextDeleter> MakeContext(CreateBlock& cb, bool useIpp) {
  ScopedValue<uint32_t> flags(LogFlags,
                              useIpp ? (LogFlags | ENABLE_IPP) : (LogFlags & ~ENABLE_IPP));
  if constexpr (std::is_same_v<Ctx, PlContext16>) {
    cb.formats[PixelFormatRaw12] = 1;
    return std::unique_ptr<Ctx, ContextDeleter>(PL_New16(cb.info));
  } else {
    return std::unique_ptr<Ctx, ContextDeleter>(PL_New(cb.info));
  }
}

template <typename T>
std::vector<T> RandomPlane(unsigned max, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<T> plane(size_t(W) * H);
  for (auto& v : plane) v = T(rng() % (max + 1));
  return plane;
}

template <class Ctx>
std::vector<uint8_t> Target(const Ctx& ctx) {
  return std::vector<uint8_t>(
      size_t(DibStride(W, ctx.outBytesPerPixel, 8 * sizeof(typename Ctx::Sample))) * H, kFill);
}

template <class Ctx>
using SampleT = typename Ctx::Sample;

template <class Ctx>
void RunStage(Ctx& ctx, uint8_t method, int32_t index, const std::vector<SampleT<Ctx>>& plane,
              std::vector<uint8_t>& target) {
  PL_Demosaic(ctx, index, ctx.bayerChannel, method, W, H, plane.data(),
              reinterpret_cast<SampleT<Ctx>*>(target.data()));
}

// The own bilinear kernel of the context's order, the image every method
// gives until the other kernels exist.
template <class Ctx>
std::vector<uint8_t> OwnBilinearImage(const Ctx& ctx, int32_t index,
                                      const std::vector<SampleT<Ctx>>& plane) {
  kerneltest::Frame<SampleT<Ctx>> f{
      W, H, index, ctx.colorBgr != 0, ctx.outBytesPerPixel, ctx.upsideDown != 0, ctx.depth};
  f.samples = plane;
  auto target = kerneltest::FilledTarget(f);
  kerneltest::RunBilinear(f, ctx.bayerChannel, target.data());
  return target;
}

template <class Ctx>
void ExpectEveryMethodGivesTheBilinearImage() {
  const unsigned max = sizeof(SampleT<Ctx>) == 1 ? 255 : 4095;
  for (bool useIpp : {false, true}) {
    CreateBlock cb(W, H);
    auto ctx = MakeContext<Ctx>(cb, useIpp);
    ASSERT_TRUE(ctx);
    ASSERT_EQ(ctx->useIpp, useIpp);
    const auto plane = RandomPlane<SampleT<Ctx>>(max, 9);
    for (bool bgr : {true, false})
      for (uint8_t spp : {3, 4})
        for (uint8_t upsideDown : {0, 1})
          for (int32_t index = 0; index < 4; ++index) {
            PL_SetByteOrder(ctx.get(), bgr);
            ctx->outBytesPerPixel = spp;
            ctx->upsideDown = upsideDown;
            const auto expected = OwnBilinearImage(*ctx, index, plane);
            for (uint8_t method = 0; method <= 6; ++method) {
              SCOPED_TRACE(testing::Message()
                           << "ipp " << useIpp << (bgr ? " BGR" : " RGB") << " spp " << int(spp)
                           << " upsideDown " << int(upsideDown) << " index " << index << " method "
                           << int(method));
              auto target = Target(*ctx);
              RunStage(*ctx, method, index, plane, target);
              ASSERT_EQ(target, expected);
            }
          }
  }
}

// Method 4 through the library, and the methods whose kernels come later,
// give the own bilinear image: same layout, same row order, fourth samples
// kept.
TEST(DemosaicStage, EveryMethodGivesTheBilinearImageWithOrWithoutTheLibrary) {
  ExpectEveryMethodGivesTheBilinearImage<PlContext>();
  ExpectEveryMethodGivesTheBilinearImage<PlContext16>();
}

// Without the library's intermediate a 4-sample frame still demosaics, with
// the own kernel.
TEST(DemosaicStage, LibraryPathWithoutIntermediateFallsBackToTheOwnKernel) {
  CreateBlock cb(W, H);
  auto ctx = MakeContext<PlContext>(cb, true);
  ASSERT_TRUE(ctx);
  ctx->ippScratch[0].reset();
  ctx->outBytesPerPixel = 4;
  const auto plane = RandomPlane<uint8_t>(255, 12);
  auto target = Target(*ctx);
  RunStage(*ctx, DemosaicBilinearIpp, 1, plane, target);
  EXPECT_EQ(target, OwnBilinearImage(*ctx, 1, plane));
}

TEST(DemosaicStage, PureRedLandsInTheRedChannelOfEachByteOrder) {
  CreateBlock cb(W, H);
  auto ctx = MakeContext<PlContext>(cb, true);
  ASSERT_TRUE(ctx);
  for (bool bgr : {true, false})
    for (uint8_t method : {0, 4})
      for (int32_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(testing::Message()
                     << (bgr ? "BGR" : "RGB") << " method " << int(method) << " index " << index);
        PL_SetByteOrder(ctx.get(), bgr);
        const auto plane = kerneltest::RenderBayer<uint8_t>(W, H, index, [](int, int) {
          return Rgb{230, 0, 0};
        });
        auto target = Target(*ctx);
        RunStage(*ctx, method, index, plane, target);
        const int red = bgr ? 2 : 0;
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
              ASSERT_EQ(target[y * DibStride(W, 3, 8) + x * 3 + c], c == red ? 230 : 0)
                  << x << "," << y << "," << c;
      }
}

struct HookCall {
  int calls = 0;
  uint32_t fourCc = 0;
  int32_t width = 0, height = 0;
  const void* source = nullptr;
  void* target = nullptr;
  uint32_t depth = 0;
};

int32_t RecordingHook(uint32_t fourCc, int32_t width, int32_t height, const void* source,
                      void* target, uint32_t depth, void* context) {
  auto& call = *static_cast<HookCall*>(context);
  ++call.calls;
  call = {call.calls, fourCc, width, height, source, target, depth};
  std::memset(target, 0x3C, 10);
  return 77;
}

// The hook replaces every method, with the FourCC read column by column.
TEST(DemosaicStage, HookRunsInsteadOfEveryMethod) {
  const char* const fourCcs[] = {"GBRG", "RGGB", "BGGR", "GRBG", "GRBG"};
  CreateBlock cb(W, H);
  cb.formats[PixelFormatRaw14] = 1;
  auto ctx = MakeContext<PlContext16>(cb, true);
  ASSERT_TRUE(ctx);
  HookCall call;
  ctx->onDemosaicHook = RecordingHook;
  ctx->onDemosaicHookContext = &call;
  const auto plane = RandomPlane<uint16_t>(4095, 3);
  for (int32_t index = 0; index <= 4; ++index)
    for (uint8_t method : {0, 1, 2, 3, 4, 9}) {
      SCOPED_TRACE(testing::Message() << "index " << index << " method " << int(method));
      auto target = Target(*ctx);
      call = {};
      const int32_t result = PL_Demosaic(*ctx, index, ctx->bayerChannel, method, W, H, plane.data(),
                                         reinterpret_cast<uint16_t*>(target.data()));
      EXPECT_EQ(result, 77);
      ASSERT_EQ(call.calls, 1);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&call.fourCc), 4), fourCcs[index]);
      EXPECT_EQ(call.width, W);
      EXPECT_EQ(call.height, H);
      EXPECT_EQ(call.source, plane.data());
      EXPECT_EQ(call.target, target.data());
      EXPECT_EQ(call.depth, 14u);
      std::vector<uint8_t> expected(target.size(), kFill);
      std::memset(expected.data(), 0x3C, 10);
      EXPECT_EQ(target, expected);
    }
}

TEST(DemosaicStage, BayerIndexOutsideTheTableWritesNothing) {
  CreateBlock cb(W, H);
  auto ctx = MakeContext<PlContext>(cb, true);
  ASSERT_TRUE(ctx);
  const auto plane = RandomPlane<uint8_t>(255, 4);
  for (int32_t index : {4, -1, 100})
    for (uint8_t method : {0, 4}) {
      auto target = Target(*ctx);
      RunStage(*ctx, method, index, plane, target);
      EXPECT_EQ(target, std::vector<uint8_t>(target.size(), kFill)) << index;
    }
}

// Four flat patches through a whole video run come out exact away from the
// patch edges, in both byte orders and row orders.
TEST(DemosaicStage, VideoRunReproducesFlatPatches) {
  constexpr int w = 32, h = 24;
  const Rgb patches[4] = {{200, 40, 10}, {15, 180, 90}, {60, 70, 250}, {128, 128, 128}};
  auto patchAt = [&](int x, int y) { return patches[(y >= h / 2) * 2 + (x >= w / 2)]; };
  for (bool bgr : {true, false})
    for (uint8_t upsideDown : {0, 1}) {
      SCOPED_TRACE(testing::Message()
                   << (bgr ? "BGR" : "RGB") << " upsideDown " << int(upsideDown));
      CreateBlock cb(w, h);
      cb.info.hasToneMapping = 0;
      cb.info.colorBgr = bgr;
      cb.info.upsideDown = upsideDown;
      ContextPtr ctx(PL_New(cb.info));
      ASSERT_TRUE(ctx);
      ctx->params.mirrorDirection = 0;
      ctx->params.optionFlags = 0;
      auto frame = kerneltest::RenderBayer<uint8_t>(w, h, ctx->bayerIndex, patchAt);
      std::vector<uint8_t> output(size_t(DibStride(w, 3, 8)) * h, 0);
      PL_ProcessVideo(ctx.get(), frame.data(), output.data(), nullptr, 1, 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          if (x % (w / 2) < 2 || x % (w / 2) >= w / 2 - 2 || y % (h / 2) < 2 ||
              y % (h / 2) >= h / 2 - 2)
            continue;
          const uint8_t* p =
              &output[size_t(upsideDown ? y : h - 1 - y) * DibStride(w, 3, 8) + x * 3];
          const Rgb c = patchAt(x, y);
          ASSERT_EQ(p[bgr ? 2 : 0], c.r) << x << "," << y;
          ASSERT_EQ(p[1], c.g) << x << "," << y;
          ASSERT_EQ(p[bgr ? 0 : 2], c.b) << x << "," << y;
        }
    }
}

}  // namespace
