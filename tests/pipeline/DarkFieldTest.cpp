// Dark frames averaged from captures, their subtraction, the hot pixels
// found in them and their repair, and captures ended or resized midway.
#include <gtest/gtest.h>

#include "CalibrationRuns.h"
#include "core/ProcessFlags.h"
#include "pipeline/Stages.h"

namespace {

using Hot = std::vector<std::pair<int, int>>;

template <class Ctx>
Hot HotList(const Ctx& c) {
  Hot out;
  for (const PlHotPixel& p : c.hotPixels) out.push_back({p.x, p.y});
  return out;
}

TEST(DarkField, CaptureAveragesAndTheDarkFrameIsSubtracted) {
  CreateBlock cb(8, 6);
  cb.info.colour = 0;
  ContextPtr ctx(PL_New(cb.info));
  RawStagesOnlyCalibrate(*ctx);
  PL_SetDfcStatus(ctx.get(), int32_t(0xFF000004));
  PL_DfcOnce(ctx.get());
  for (uint8_t v : {10, 11, 11, 11}) {  // sum 43
    std::vector<uint8_t> dark(48, v);
    dark[5] = 200;  // a frame is its own: the next run brings the next frame
    RunRaw(ctx.get(), dark);
  }
  EXPECT_EQ(CountCalls(cb.callbacks, "OnDfcDone"), 4u);
  ASSERT_EQ(ctx->dfcReady, 1);
  EXPECT_EQ(ctx->darkFrame[0], 10);
  EXPECT_EQ(ctx->darkFrame[5], 200);
  ASSERT_EQ(PL_SetDfcStatus(ctx.get(), 1), PL_S_OK);
  std::vector<uint8_t> frame(48, 30);
  frame[1] = 5;
  frame[5] = 255;
  RunRaw(ctx.get(), frame);
  EXPECT_EQ(frame[0], 20);
  EXPECT_EQ(frame[1], 0);
  EXPECT_EQ(frame[5], 55);
}

TEST(DarkField, HotPixelsAreClearlyBrighterThanTheDarkMean) {
  struct Plant {
    int x, y, v;
  };
  struct Case {
    const char* name;
    bool colour;
    bool high;
    int fill;  // every inner sample but the plants
    std::vector<Plant> plants;
    Hot hot;
  } cases[] = {
      // RGGB. Weighted inner sum 32 * 57.132 - 32 + 79.06: mean 7.33,
      // threshold 23.33. Green 50 (29.35) and red 90 (26.91) are hot,
      // blue 200 (22.8) is not, nor the green filler (18.8).
      {"colour weights", true, false, 32, {{3, 2, 50}, {5, 5, 200}, {4, 4, 90}}, {{3, 2}, {4, 4}}},
      // Mean (143 * 160 + 800) / 256 / 16 = 5.8 in 8-bit units: 800 (50)
      // is hot, 160 (10) is not.
      {"grey 12-bit", false, true, 160, {{7, 9, 800}}, {{7, 9}}},
      // Mean 0.5625 * 120 = 67.5 > 64: too bright for a dark frame.
      {"too bright", false, false, 120, {{7, 7, 255}}, {}},
      // Within two pixels of the border nothing is listed.
      {"border",
       false,
       false,
       0,
       {{1, 8, 255}, {8, 1, 255}, {14, 8, 255}, {2, 13, 255}},
       {{2, 13}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CreateBlock cb(16, 16);
    cb.info.colour = k.colour;
    auto check = [&](auto& c) {
      using Sample = typename std::remove_reference_t<decltype(c)>::Sample;
      c.darkFrame = AllocPlBuffer<Sample>(256);
      for (int y = 2; y < 14; ++y)
        for (int x = 2; x < 14; ++x) c.darkFrame[16 * y + x] = Sample(k.fill);
      for (const Plant& p : k.plants) c.darkFrame[16 * p.y + p.x] = Sample(p.v);
      DetectHotPixels(c, 16, 16);
      EXPECT_EQ(HotList(c), k.hot);
    };
    if (k.high) {
      cb.formats[PixelFormatRaw12] = 1;
      Context16Ptr ctx(PL_New16(cb.info));
      check(*ctx);
    } else {
      ContextPtr ctx(PL_New(cb.info));
      check(*ctx);
    }
  }
}

// A Bayer dark frame of 16 x 12 with two hot pixels, captured twice.
struct HotPixelScene {
  CreateBlock cb{16, 12};
  ContextPtr ctx{PL_New(cb.info)};
  HotPixelScene() {
    RawStagesOnlyCalibrate(*ctx);
    for (int i = 0; i < 2; ++i) {
      PL_DfcOnce(ctx.get());
      std::vector<uint8_t> dark(16 * 12, 2);
      dark[16 * 5 + 6] = 120;
      dark[16 * 8 + 3] = 90;
      RunRaw(ctx.get(), dark);
    }
    PL_SetDfcStatus(ctx.get(), 1);
  }
};

TEST(DarkField, HotPixelsTakeTheMeanOfTheirSameColourNeighbours) {
  HotPixelScene s;
  // Each capture appends what it finds.
  EXPECT_EQ(HotList(*s.ctx), (Hot{{6, 5}, {3, 8}, {6, 5}, {3, 8}}));
  std::vector<uint8_t> frame(16 * 12);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(40 + i % 7);
  frame[16 * 5 + 4] = 102;  // (4, 5), two left of (6, 5)
  frame[16 * 5 + 6] = 250;
  // After the subtraction of the dark frame.
  std::vector<uint8_t> subtracted = frame;
  for (uint8_t& v : subtracted) v = uint8_t(v - 2);
  subtracted[16 * 5 + 6] = 250 - 120;
  subtracted[16 * 8 + 3] = 0;  // 45 - 90
  std::vector<uint8_t> repaired = subtracted;
  auto mean = [&](int x, int y) {
    auto at = [&](int xx, int yy) { return int(subtracted[16 * yy + xx]); };
    return uint8_t((at(x, y - 2) + at(x, y + 2) + at(x - 2, y) + at(x + 2, y)) >> 2);
  };
  repaired[16 * 5 + 6] = mean(6, 5);
  repaired[16 * 8 + 3] = mean(3, 8);
  ASSERT_NE(repaired, subtracted);

  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "defect correction on" : "off");
    if (on)
      s.ctx->params.optionFlags |= PL_OPT_DEFECT;
    else
      s.ctx->params.optionFlags &= ~uint32_t(PL_OPT_DEFECT);
    ScopedValue<bool> allowed(Switches.DisableDefect, false);
    std::vector<uint8_t> f = frame;
    RunRaw(s.ctx.get(), f);
    EXPECT_EQ(f, on ? repaired : subtracted);
    EXPECT_EQ(s.ctx->hotPixels.size(), 4u);  // the list is kept either way
  }
}

TEST(DarkField, FramesOfAnotherSizeAreNeitherSubtractedNorRepaired) {
  HotPixelScene s;
  // A ROI frame of 8 x 6 in a buffer of exactly its size.
  const PlRect roi{0, 0, 8, 6};
  std::vector<uint8_t> part(8 * 6, 77);
  RunRaw(s.ctx.get(), part, &roi);
  EXPECT_EQ(part, std::vector<uint8_t>(8 * 6, 77));
  // Binning 2 of the full frame: 8 x 6 too.
  std::vector<uint8_t> binned(8 * 6, 77);
  RunRaw(s.ctx.get(), binned, nullptr, 2);
  EXPECT_EQ(binned, std::vector<uint8_t>(8 * 6, 77));
}

TEST(DarkField, DiscardOrFewerFramesDuringACaptureEndItCleanly) {
  CreateBlock cb(8, 6);
  cb.info.colour = 0;
  ContextPtr ctx(PL_New(cb.info));
  RawStagesOnlyCalibrate(*ctx);
  std::vector<uint8_t> dark(48, 9);
  PL_DfcOnce(ctx.get());
  RunRaw(ctx.get(), dark);
  ASSERT_EQ(ctx->dfcReady, 1);

  // Discarded midway: the capture ends, later frames add nothing.
  PL_SetDfcStatus(ctx.get(), int32_t(0xFF000003));
  PL_DfcOnce(ctx.get());
  RunRaw(ctx.get(), dark);
  ASSERT_EQ(PL_SetDfcStatus(ctx.get(), -1), PL_S_OK);
  EXPECT_EQ(ctx->dfcCapturing, 0);
  const size_t done = CountCalls(cb.callbacks, "OnDfcDone");
  RunRaw(ctx.get(), dark);
  EXPECT_EQ(CountCalls(cb.callbacks, "OnDfcDone"), done);
  EXPECT_EQ(ctx->dfcReady, 0);

  // The frame count lowered below the frames taken: the next frame ends the
  // capture with the mean of all four.
  PL_SetDfcStatus(ctx.get(), int32_t(0xFF000005));
  PL_DfcOnce(ctx.get());
  for (uint8_t v : {4, 8, 12}) {
    std::vector<uint8_t> f(48, v);
    RunRaw(ctx.get(), f);
  }
  PL_SetDfcStatus(ctx.get(), int32_t(0xFF000002));
  std::vector<uint8_t> f(48, 16);
  RunRaw(ctx.get(), f);
  ASSERT_EQ(ctx->dfcReady, 1);
  EXPECT_EQ(ctx->dfcCapturing, 0);
  EXPECT_EQ(ctx->darkFrame[0], 10);
}

TEST(DarkField, RgbFramesGetADarkPlanePerColour) {
  for (const bool bgr : {true, false}) {
    SCOPED_TRACE(bgr ? "B,G,R" : "R,G,B");
    CreateBlock cb(3, 2);
    cb.info.pixelFormat = PixelFormatUyvy;
    cb.info.colorBgr = bgr;
    ContextPtr ctx(PL_New(cb.info));
    RawStagesOnlyCalibrate(*ctx);
    const uint32_t red = bgr ? 2 : 0, blue = 2 - red;
    auto frame = [&](uint8_t r, uint8_t g, uint8_t b) {
      std::vector<uint8_t> rgb(24, 0xEE);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
          uint8_t* px = &rgb[12 * y + 3 * x];
          px[red] = r;
          px[1] = g;
          px[blue] = b;
        }
      return rgb;
    };
    PL_SetDfcStatus(ctx.get(), int32_t(0xFF000002));
    PL_DfcOnce(ctx.get());
    for (uint8_t v : {10, 13}) {
      auto rgb = frame(v, uint8_t(2 * v), uint8_t(3 * v));
      PL_ProcessVideoBmp(ctx.get(), rgb.data(), nullptr, 1, rgb.data());
    }
    ASSERT_EQ(ctx->dfcReady, 1);
    EXPECT_EQ(ctx->darkFrameRgb[0][4], 11);  // 23 / 2
    EXPECT_EQ(ctx->darkFrameRgb[1][4], 23);
    EXPECT_EQ(ctx->darkFrameRgb[2][4], 34);
    EXPECT_TRUE(ctx->hotPixels.empty());
    auto rgb = frame(30, 20, 100);
    ApplyDfcRgb(*ctx, rgb.data(), 3, 2);
    EXPECT_EQ(rgb[red], 19);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[blue], 66);
    EXPECT_EQ(rgb[10], 0xEE);
  }
}

// Every pixel format through the run it takes: capture both calibrations,
// switch them on, discard them, capture again.
TEST(Calibration, CaptureDiscardCaptureOnEveryPixelFormat) {
  for (uint8_t format = 0; format < PixelFormatCount; ++format)
    for (const bool colour : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << "format " << int(format) << (colour ? " colour" : " grey"));
      CreateBlock cb(12, 8);
      cb.info.pixelFormat = format;
      cb.info.colour = colour;
      cb.formats[format] = 1;
      const bool high = format >= 1 && format <= 4 || format == PixelFormatSensor10;
      const bool rgbRun = colour && (format == PixelFormatVuyy || format == PixelFormatUyvy);
      auto cycle = [&](auto* ctx, auto run) {
        RawStagesOnlyCalibrate(*ctx);
        for (int round = 0; round < 2; ++round) {
          PL_SetFfcStatus(ctx, int32_t(0xFF000002));
          PL_SetDfcStatus(ctx, int32_t(0xFF000002));
          PL_FfcOnce(ctx);
          PL_DfcOnce(ctx);
          for (int i = 0; i < 3; ++i) run(ctx, uint8_t(20 + i));
          ASSERT_EQ(ctx->ffcReady, 1);
          ASSERT_EQ(ctx->dfcReady, 1);
          EXPECT_EQ(PL_SetFfcStatus(ctx, 1), PL_S_OK);
          EXPECT_EQ(PL_SetDfcStatus(ctx, 1), PL_S_OK);
          run(ctx, 30);
          EXPECT_EQ(PL_SetFfcStatus(ctx, -1), PL_S_OK);
          EXPECT_EQ(PL_SetDfcStatus(ctx, -1), PL_S_OK);
          run(ctx, 30);
        }
      };
      if (high) {
        Context16Ptr ctx(PL_New16(cb.info));
        ASSERT_TRUE(ctx);
        cycle(ctx.get(), [](PlContext16* c, uint8_t v) {
          std::vector<uint16_t> f(12 * 8, uint16_t(v * 16));
          f[13] = uint16_t(v * 40);
          RunRaw(c, f);
        });
      } else {
        ContextPtr ctx(PL_New(cb.info));
        ASSERT_TRUE(ctx);
        cycle(ctx.get(), [rgbRun](PlContext* c, uint8_t v) {
          if (rgbRun) {
            std::vector<uint8_t> rgb(size_t(DibStride(12, 3, 8)) * 8, v);
            PL_ProcessVideoBmp(c, rgb.data(), nullptr, 1, rgb.data());
            return;
          }
          std::vector<uint8_t> f(12 * 8, v);
          f[13] = uint8_t(v * 3);
          RunRaw(c, f);
        });
      }
    }
}

}  // namespace
