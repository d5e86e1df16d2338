// Histograms counted in software and taken from a camera's statistics
// block, the frame hook's counts, and the blinking AE-rectangle overlay.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "PipelineFixture.h"
#include "core/ProcessFlags.h"
#include "pipeline/DibPixels.h"
#include "pipeline/PlWorkers.h"
#include "pipeline/Stages.h"

namespace {

// A context of the sample width: 8-bit, or 16-bit at depth 12.
template <bool High>
struct Ctx;
// The block is declared before the context because members are built in that order: PL_New reads
// cb.info, so it must already be filled in.
template <>
struct Ctx<false> {
  CreateBlock cb;
  ContextPtr ctx;
  explicit Ctx(int32_t w = 16, int32_t h = 8) : cb(w, h), ctx(PL_New(cb.info)) {}
};
template <>
struct Ctx<true> {
  CreateBlock cb;
  Context16Ptr ctx;
  explicit Ctx(int32_t w = 16, int32_t h = 8) : cb(w, h) {
    // The 12-bit format has to be enabled before PL_New16 is called, so the context is made in the
    // body and not in the initialiser list.
    cb.formats[PixelFormatRaw12] = 1;
    ctx.reset(PL_New16(cb.info));
  }
};

// One pixel of three samples, in the context's byte order.
template <class T>
std::vector<T> Pixels(size_t n, T red, T green, T blue, bool bgr) {
  std::vector<T> v;
  for (size_t i = 0; i < n; ++i) {
    v.push_back(bgr ? blue : red);
    v.push_back(green);
    v.push_back(bgr ? red : blue);
  }
  return v;
}

// Exact float comparison works because a uniform image puts its whole share, 1.0, into one bin per
// channel. A failing ASSERT leaves only this function, and the caller carries on.
void ExpectOnlyBins(PlContextBase& c, const int (&bins)[4]) {
  for (int ch = 0; ch < 4; ++ch)
    for (int b = 0; b < 256; ++b)
      ASSERT_EQ(c.histogram[ch][b], b == bins[ch] ? 1.0f : 0.0f)
          << "channel " << ch << ", bin " << b;
}

// The luma bin is the weighted sum cut down, not rounded: 200, 10, 60 gives 59.8 + 5.87 + 6.84 =
// 72.51, so bin 72. At 12 bits sixteen values share a bin, so 20 lands in bin 1 and 4095 in bin
// 255.
TEST(Histogram, BinsOfUniformImages) {
  struct Case {
    const char* name;
    bool high;
    uint16_t red, green, blue;
    uint8_t grey;
    bool bgr;
    int bins[4];  // luma, red, green, blue
  } cases[] = {
      {"grey 100", false, 100, 100, 100, 0, true, {100, 100, 100, 100}},
      // 0.299 + 0.587 + 0.114 of 128 falls just below 128.
      {"grey 128", false, 128, 128, 128, 0, true, {127, 128, 128, 128}},
      {"colour, B,G,R", false, 200, 10, 60, 0, true, {72, 200, 10, 60}},
      {"colour, R,G,B", false, 200, 10, 60, 0, false, {72, 200, 10, 60}},
      {"monochrome: luma of the first sample everywhere",
       false,
       40,
       90,
       7,
       1,
       false,
       {40, 40, 40, 40}},
      {"12 bits: 4095 in the last bin", true, 4095, 4095, 4095, 0, true, {255, 255, 255, 255}},
      {"12 bits: 20 to bin 1", true, 20, 20, 20, 0, false, {1, 1, 1, 1}},
      // Above the depth's maximum: the last bin, nothing written beyond.
      {"12 bits: over-range samples", true, 65535, 40000, 4096, 0, true, {255, 255, 255, 255}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Generic so that one body serves both sample widths, with Sample taken from the context.
    // ASSERT_TRUE in here returns from the lambda, not from the test.
    auto run = [&](auto& c) {
      using Sample = typename std::remove_reference_t<decltype(*c.ctx)>::Sample;
      ASSERT_TRUE(c.ctx);
      c.ctx->colorBgr = k.bgr;
      c.ctx->outBytesPerPixel = 3;
      // 5 x 3 pixels of 3 samples: padded rows.
      const int32_t w = 5, h = 3;
      // DibStride gives bytes, while the image is indexed in samples. A row of 15 samples is
      // padded to 16 in both widths: 15 to 16 bytes, or 30 to 32.
      const size_t stride = DibStride(w, 3, 8 * sizeof(Sample)) / sizeof(Sample);
      // The padding keeps the value 33, which belongs to none of the expected bins. If the count
      // ran into it, a bin that must be 0 would be filled and ExpectOnlyBins would fail.
      std::vector<Sample> image(stride * h, Sample(33));
      const auto px = Pixels<Sample>(w, Sample(k.red), Sample(k.green), Sample(k.blue), k.bgr);
      for (int32_t y = 0; y < h; ++y) std::copy(px.begin(), px.end(), image.begin() + stride * y);
      PlHistogramCounts counts;
      CalcHistogram(*c.ctx, k.grey, image.data(), w, h, true, counts);
      ExpectOnlyBins(*c.ctx, k.bins);
      // The raw counts come back beside the normalised histogram: all 15 pixels in the one luma
      // bin.
      EXPECT_EQ(counts[0][k.bins[0]], w * h);
    };
    if (k.high) {
      Ctx<true> c;
      run(c);
    } else {
      Ctx<false> c;
      run(c);
    }
  }
}

// A colour video frame with 0, 1 and 3 workers: the same histograms,
// each summing to 1, also when the camera applies the level range.
TEST(Histogram, EveryStripeCountsWithAnyWorkerCount) {
  for (const uint8_t ispLevelRange : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "ispLevelRange " << int(ispLevelRange));
    // Collected afresh for each level-range setting, so results are compared across worker counts
    // but not between the two settings.
    std::vector<std::vector<float>> seen;
    for (const uint32_t processors : {2u, 4u, 8u}) {  // 0, 1 and 3 workers
      ScopedValue<uint32_t> cpus(ProcessorCount, processors);
      // 31 is prime, so the rows cannot be shared out equally among several stripes. A row missed
      // or counted twice at a boundary would change the result.
      constexpr int32_t w = 40, h = 31;
      CreateBlock cb(w, h);
      cb.info.hasToneMapping = 0;
      cb.info.ispLevelRange = ispLevelRange;
      ContextPtr ctx(PL_New(cb.info));
      ASSERT_TRUE(ctx);
      PL_Start(ctx.get());
      ctx->params.processFlags = 0;
      ctx->histogramMode = 1;
      std::vector<uint8_t> frame(size_t(w) * h);
      // Seeded inside the loop, so each worker count gets the same frame; otherwise the final
      // comparisons would mean nothing.
      std::mt19937 rng(3);
      for (uint8_t& s : frame) s = uint8_t(rng());
      std::vector<uint8_t> out(size_t(w) * h * 4);
      PL_ProcessVideo(ctx.get(), frame.data(), out.data(), nullptr, 1, 0);
      // The four channels of 256 bins lie back to back, so one range of 1024 floats copies them
      // all.
      std::vector<float> all(&ctx->histogram[0][0], &ctx->histogram[0][0] + 4 * 256);
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(std::accumulate(all.begin() + 256 * c, all.begin() + 256 * (c + 1), 0.0), 1.0,
                    1e-5)
            << "channel " << c << ", processors " << processors;
      seen.push_back(all);
      PL_Stop(ctx.get());
    }
    // Equality without a tolerance: the way rows are divided among workers must not change a
    // single bin, not even by rounding.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], seen[2]);
  }
}

// The block behind a monochrome frame: counts at +64, valid bit at +2128.
std::vector<uint8_t> FrameWithStatistics(size_t frameBytes, bool valid) {
  // The 72 bytes beyond offset 2128 leave room for the valid flag, and the zero fill leaves the
  // bins after the first three empty.
  std::vector<uint8_t> f(frameBytes + 2200, 0);
  uint8_t* block = f.data() + frameBytes;
  // They add up to 128, the pixel count of the 16 x 8 frame. The frame itself is all zeros, so
  // counting it in software would give bin 0 the full 1.0 and not 100/128, which tells the two
  // sources apart.
  const uint64_t counts[3] = {100, 28, 0};  // bins 0, 1 and 2
  std::memcpy(block + 64, counts, sizeof counts);
  block[2128] = valid ? 1 : 0;
  return f;
}

TEST(Histogram, CameraStatisticsBlock) {
  for (const bool high : {false, true}) {
    for (const bool valid : {false, true}) {
      SCOPED_TRACE(testing::Message() << (high ? "16-bit" : "8-bit") << (valid ? ", valid" : ""));
      constexpr int32_t w = 16, h = 8;
      auto run = [&](auto& c) {
        using Sample = typename std::remove_reference_t<decltype(*c.ctx)>::Sample;
        ASSERT_TRUE(c.ctx);
        c.ctx->params.processFlags = 0;
        c.ctx->histogramMode = 1;
        // A marker value: it must survive a frame whose block is not valid, and be overwritten
        // with 0 by a valid one.
        c.ctx->histogram[1][5] = 0.5f;  // kept when the block is not valid
        auto frame = FrameWithStatistics(size_t(w) * h * sizeof(Sample), valid);
        std::vector<uint8_t> out(size_t(w) * h * 8);
        PL_ProcessVideoMono(c.ctx.get(), reinterpret_cast<Sample*>(frame.data()), out.data(),
                            nullptr, nullptr, 1);
        if (!valid) {
          EXPECT_EQ(c.ctx->histogram[1][5], 0.5f);
          return;
        }
        // A monochrome frame has one set of counts, which goes to all four channels. 100/128 and
        // 28/128 are exact in binary, so EXPECT_EQ is enough.
        for (int ch = 0; ch < 4; ++ch) {
          EXPECT_EQ(c.ctx->histogram[ch][0], 100.0f / 128);
          EXPECT_EQ(c.ctx->histogram[ch][1], 28.0f / 128);
          EXPECT_EQ(c.ctx->histogram[ch][5], 0.0f);
        }
      };
      if (high) {
        Ctx<true> c(w, h);
        c.cb.info.colour = 0;
        // The constructor has already made a context from the colour settings, so it is replaced
        // by one made with colour off. ispLevelRange is set afterwards, since a value set on the
        // old context would be lost with it.
        c.ctx.reset(PL_New16(c.cb.info));
        c.ctx->ispLevelRange = 1;
        run(c);
      } else {
        Ctx<false> c(w, h);
        c.cb.info.colour = 0;
        c.ctx.reset(PL_New(c.cb.info));
        c.ctx->ispLevelRange = 1;
        run(c);
      }
    }
  }
}

// What RecordHook saw last, handed to it through the user pointer.
struct HookCall {
  std::vector<uint32_t> counts;
  uint32_t code = 0;
  int calls = 0;
};

// The low byte of the code is the bit depth and 0x8000 marks a single channel. Code 10 therefore
// means 3 x 1024 counts, and 0x8000 + 10 means 1024. The counts are copied so that the test can
// look at them after the call. The 7 is arbitrary, there to show that CallFrameHook passes the
// hook's result on.
int32_t __stdcall RecordHook(const uint32_t* counts, uint32_t code, void* user) {
  auto& h = *static_cast<HookCall*>(user);
  const size_t bins = size_t(1) << (code & 0xFF);
  h.counts.assign(counts, counts + ((code & 0x8000) ? bins : 3 * bins));
  h.code = code;
  ++h.calls;
  return 7;
}

TEST(Histogram, FrameHookCountsEveryValueAtFullDepth) {
  Ctx<true> c(4, 2);
  ASSERT_TRUE(c.ctx);
  // Lowered from 12 after creation: the hook must get 2^10 bins per channel, and samples above
  // 1023 must be clamped to the last one.
  c.ctx->depth = 10;
  c.ctx->colorBgr = 1;
  c.ctx->outBytesPerPixel = 3;
  HookCall hook;
  c.ctx->onFrameHook = RecordHook;
  c.ctx->onFrameHookContext = &hook;
  // 4 x 2 pixels, B,G,R: blue 5, green 1023, red 1000 and one over-range red.
  std::vector<uint16_t> image;
  // A row is 4 x 3 samples of 2 bytes, 24 bytes, so the rows need no padding and can simply be
  // appended.
  for (int i = 0; i < 8; ++i) {
    image.push_back(5);
    image.push_back(1023);
    image.push_back(i == 7 ? 60000 : 1000);
  }
  EXPECT_EQ(CallFrameHook(*c.ctx, image.data(), 4, 2, 0), 7);
  ASSERT_EQ(hook.counts.size(), 3u * 1024);
  EXPECT_EQ(hook.code, 10u);
  // The counts are ordered red, green, blue, 1024 bins each, although the samples lie in memory as
  // B,G,R.
  EXPECT_EQ(hook.counts[1000], 7u);         // red
  EXPECT_EQ(hook.counts[1023], 1u);         // the over-range red, in the last bin
  EXPECT_EQ(hook.counts[1024 + 1023], 8u);  // green
  EXPECT_EQ(hook.counts[2048 + 5], 8u);     // blue
  // 8 pixels of 3 samples: the over-range one is moved to another bin, not dropped.
  EXPECT_EQ(std::accumulate(hook.counts.begin(), hook.counts.end(), 0u), 24u);

  // The image still has three samples per pixel, so the count must step over the other two. The
  // first sample here is blue, 5.
  CallFrameHook(*c.ctx, image.data(), 4, 2, 1);  // monochrome: the first sample
  ASSERT_EQ(hook.counts.size(), 1024u);
  EXPECT_EQ(hook.code, 0x8000u + 10);
  EXPECT_EQ(hook.counts[5], 8u);
}

TEST(AeRectOverlay, BlinksOnThreeFramesOfFour) {
  Ctx<false> c(8, 4);
  ASSERT_TRUE(c.ctx);
  auto& ctx = *c.ctx;
  ctx.outBytesPerPixel = 3;
  ctx.upsideDown = 0;
  // The rectangle is left, top, right, bottom in frame coordinates, with right and bottom
  // exclusive.
  ctx.aeRectPx[0] = 2;
  ctx.aeRectPx[1] = 1;
  ctx.aeRectPx[2] = 4;
  ctx.aeRectPx[3] = 2;
  std::vector<uint8_t> image(8 * 3 * 4, 10);  // 24-byte rows: no padding
  for (int call = 1; call <= 8; ++call) {
    std::vector<uint8_t> before = image;
    DrawAeRect(ctx, image.data(), 8, 4, nullptr, 1);
    // Frame row 1 is memory row 2 of the bottom-up image.
    const size_t first = 2 * 24 + 2 * 3;
    // Calls 1 and 5 leave the image alone; 2 to 4 and 6 to 8 invert the rectangle. The cast is
    // needed because ~ works on int: the byte 10 becomes 245.
    const bool drawn = call % 4 != 1;
    EXPECT_EQ(image[first], drawn ? uint8_t(~before[first]) : before[first]) << call;
    // Restored after each call, since a second inversion would undo the first.
    image = before;
  }
  // The counter advances on the calls that draw nothing too, or the blinking would stop there.
  EXPECT_EQ(ctx.aeRectBlink, 8u);
}

// The ROI origin is subtracted first, then the result is divided by the binning and clamped to the
// image. In the last case left is (110 - 100) / 2 = 5 and bottom (66 - 50) / 2 = 8.
TEST(AeRectOverlay, MappedThroughRoiAndBinningAndClamped) {
  struct Case {
    const char* name;
    PlRect ae;
    const PlRect* roi;
    uint32_t binning;
    PlRect area;  // in the processed image
  };
  const PlRect roi{100, 50, 140, 70};
  const Case cases[] = {
      {"whole frame", {2, 1, 6, 3}, nullptr, 1, {2, 1, 6, 3}},
      {"zero width", {5, 1, 5, 3}, nullptr, 1, {5, 1, 5, 3}},
      {"beyond the image", {30, -4, 90, 6}, nullptr, 1, {30, 0, 40, 6}},
      {"inside the ROI", {110, 55, 120, 60}, &roi, 1, {10, 5, 20, 10}},
      {"across the ROI's edge", {90, 40, 120, 60}, &roi, 1, {0, 0, 20, 10}},
      {"binned by 2", {10, 4, 20, 12}, nullptr, 2, {5, 2, 10, 6}},
      {"ROI and binning", {110, 56, 130, 66}, &roi, 2, {5, 3, 15, 8}},
  };
  Ctx<false> c(40, 20);
  ASSERT_TRUE(c.ctx);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Copies four values starting at left, so it relies on PlRect holding left, top, right and
    // bottom next to each other in that order.
    std::copy_n(&k.ae.left, 4, c.ctx->aeRectPx);
    // The size passed is that of the processed image, so the 40 x 20 frame is halved when binned.
    const int32_t w = k.binning > 1 ? 20 : 40, h = k.binning > 1 ? 10 : 20;
    const PlRect a = AeOverlayArea(*c.ctx, w, h, k.roi, k.binning);
    EXPECT_EQ(a.left, k.area.left);
    EXPECT_EQ(a.top, k.area.top);
    EXPECT_EQ(a.right, k.area.right);
    EXPECT_EQ(a.bottom, k.area.bottom);
  }
}

TEST(AeRectOverlay, InvertsTheAreaInEitherRowOrderOnly) {
  for (const bool high : {false, true})
    for (const uint8_t topDown : {0, 1}) {
      SCOPED_TRACE(testing::Message()
                   << (high ? "16-bit" : "8-bit") << ", upsideDown " << int(topDown));
      constexpr int32_t w = 5, h = 4;
      auto run = [&](auto& c) {
        using Sample = typename std::remove_reference_t<decltype(*c.ctx)>::Sample;
        ASSERT_TRUE(c.ctx);
        c.ctx->upsideDown = topDown;
        // This counts samples, not bytes: the 16-bit run uses 4 as well, with 8 bytes per pixel.
        c.ctx->outBytesPerPixel = 4;
        const int32_t ae[4] = {1, 0, 3, 2};  // columns 1..2, frame rows 0..1
        std::copy_n(ae, 4, c.ctx->aeRectPx);
        // From 0 the first call would draw nothing, as the blinking test shows.
        c.ctx->aeRectBlink = 1;  // the next call draws
        std::vector<Sample> image(size_t(w) * 4 * h, Sample(3));
        DrawAeRect(*c.ctx, image.data(), w, h, nullptr, 1);
        for (int32_t m = 0; m < h; ++m)
          for (int32_t x = 0; x < w; ++x)
            for (int32_t s = 0; s < 4; ++s) {
              // With upsideDown 0 the last memory row is frame row 0, so rows 2 and 3 of memory
              // are inverted; with 1 it is rows 0 and 1.
              const int32_t frameRow = topDown ? m : h - 1 - m;
              // The fourth sample of a pixel must stay as it was, even inside the rectangle.
              const bool inside = frameRow < 2 && x >= 1 && x < 3 && s < 3;
              ASSERT_EQ(image[(size_t(m) * w + x) * 4 + s], inside ? Sample(~Sample(3)) : Sample(3))
                  << "memory row " << m << ", column " << x << ", sample " << s;
            }
      };
      if (high) {
        Ctx<true> c(w, h);
        run(c);
      } else {
        Ctx<false> c(w, h);
        run(c);
      }
    }
}

}  // namespace
