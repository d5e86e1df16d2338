// The one-push white and black balance: the colour-temperature fit, the
// measured gains and offsets over Bayer, RGB and grey frames, the camera's
// statistics, the rectangle rules and the reports.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PipelineFixture.h"
#include "pipeline/BalanceArea.h"
#include "pipeline/ColourTemperature.h"
#include "pipeline/Stages.h"

namespace {

// The first index is the context's bayerIndex, the second the parity of the buffer row, and each
// string gives the colours at even and odd x. Entry 0 has green and red on even rows, blue and
// green on odd ones, so its column 0 holds no red.
constexpr const char* kPatterns[4][2] = {{"GR", "BG"}, {"RG", "GB"}, {"BG", "GR"}, {"GB", "RG"}};

// Colour 0 red, 1 green, 2 blue of a buffer sample (rows as stored).
int SiteColour(int index, int x, int row) {
  const char c = kPatterns[index][row & 1][x & 1];
  return c == 'R' ? 0 : c == 'G' ? 1 : 2;
}

// A raw frame whose samples come from next(colour), site by site in
// buffer order.
template <class T, class Fn>
std::vector<T> BayerFrame(int index, int w, int h, Fn next, size_t extraBytes = 0) {
  // The tail for the camera's statistics is rounded up to whole samples, 72 bytes giving 36
  // samples of 16 bits, and stays zero until a test copies sums into it. next runs once per site
  // in row order, so a callback may keep counts, as the black balance test does.
  std::vector<T> f(size_t(w) * h + (extraBytes + sizeof(T) - 1) / sizeof(T));
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) f[size_t(r) * w + x] = T(next(SiteColour(index, x, r)));
  return f;
}

// Right and bottom are exclusive: 0, 0, 16, 8 covers a whole frame of 16 x 8.
void SetRect(int32_t* rect, int32_t l, int32_t t, int32_t r, int32_t b) {
  rect[0] = l, rect[1] = t, rect[2] = r, rect[3] = b;
}

// Raising only green leaves the temperature alone: gains 256, 300, 256 stay at 6503 and give a
// tint of 1000 x 300 / 256, rounded to 1172. Gains are whole numbers, so the fit is no exact
// inverse: 256, 308, 417, which TempTintToGain makes from 5000 and 1000, come back as 5005 and
// 999.
TEST(ColourTemperature, TemperatureAndTintOfGains) {
  struct Case {
    int32_t gains[3];
    int32_t temperature, tint;
    bool inRange;
  } cases[] = {
      {{256, 256, 256}, 6503, 1000, true},  {{256, 308, 417}, 5005, 999, true},
      {{300, 256, 200}, 8826, 997, true},   {{256, 300, 256}, 6503, 1172, true},
      {{256, 20, 256}, 6503, 12800, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gains[0] << ", " << c.gains[1] << ", " << c.gains[2]);
    int32_t t = 0, tint = 0;
    EXPECT_EQ(GainToTempTint(c.gains, t, tint), c.inRange);
    // When the gains lie out of range only the return value is tested; the numbers of that case
    // are not compared.
    if (c.inRange) {
      EXPECT_EQ(t, c.temperature);
      EXPECT_EQ(tint, c.tint);
    }
  }
}

TEST(BalanceArea, RectangleInTheRoiClippedAndBinned) {
  CreateBlock cb(1000, 750);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  const int32_t rect[4] = {400, 300, 600, 450};
  BalanceArea a;
  ASSERT_TRUE(BalanceRect(*ctx, rect, nullptr, "test", a));
  // Halving can give odd values, which drop to the even number below: the height 750 / 2 = 375
  // becomes 374.
  BinBalanceArea(a, 2);
  EXPECT_EQ(a.w, 500);
  EXPECT_EQ(a.h, 374);
  EXPECT_EQ(a.left, 200);
  EXPECT_EQ(a.top, 150);
  EXPECT_EQ(a.right, 300);
  EXPECT_EQ(a.bottom, 224);  // 225 is odd

  // With an ROI the area is expressed in the ROI's own coordinates: left is 400 - 300 = 100 and
  // bottom 450 - 200 = 250.
  const PlRect roi{300, 200, 700, 500};
  ASSERT_TRUE(BalanceRect(*ctx, rect, &roi, "test", a));
  EXPECT_EQ(a.w, 400);
  EXPECT_EQ(a.left, 100);
  EXPECT_EQ(a.bottom, 250);
  // This ROI begins 50 columns to the right of the rectangle's left edge. A partial overlap is
  // refused, not clipped, whereas the frame itself does clip.
  const PlRect tight{450, 200, 700, 500};
  EXPECT_FALSE(BalanceRect(*ctx, rect, &tight, "test", a));
  const int32_t outside[4] = {1200, 0, 1300, 100};
  EXPECT_FALSE(BalanceRect(*ctx, outside, nullptr, "test", a));  // clips to nothing
}

// Means red 50, green 100, blue 80 with base gains 256: gains (512, 256,
// 320); in RGB-gain mode scaled to a largest 128.
TEST(WhiteBalance, OnePushOnACastFrameInBothModesAndByteOrders) {
  for (bool tempTint : {false, true}) {
    for (uint8_t bgr : {0, 1}) {
      SCOPED_TRACE(testing::Message()
                   << (tempTint ? "temperature/tint " : "RGB gains ") << (bgr ? "BGR" : "RGB"));
      CreateBlock cb(16, 8);
      cb.info.colorBgr = bgr;
      cb.settings.tempTint = tempTint;
      ContextPtr ctx(PL_New(cb.info));
      ASSERT_TRUE(ctx);
      SetRect(ctx->awbRectPx, 0, 0, 16, 8);
      const int means[3] = {50, 100, 80};
      auto frame = BayerFrame<uint8_t>(ctx->bayerIndex, 16, 8, [&](int c) { return means[c]; });
      // Creation may already have written keys; the comparisons below want only those of the
      // measurement.
      cb.settings.writes.clear();
      WhiteBalanceInit(*ctx, frame.data(), nullptr, 1);
      if (tempTint) {
        int32_t t = 0, tint = 0;
        const int32_t measured[3] = {512, 256, 320};
        const bool fits = GainToTempTint(measured, t, tint);
        // The expected values come from the same fit, so this pins what the stage does with its
        // result: it stores a fit in range as it is and clamps one out of range to 2000..15000 and
        // 200..2500.
        EXPECT_EQ(ctx->params.wbTemp, fits ? t : std::clamp(t, 2000, 15000));
        EXPECT_EQ(ctx->params.wbTint, fits ? tint : std::clamp(tint, 200, 2500));
        EXPECT_EQ(
            cb.settings.writes,
            (std::vector<std::string>{"WhiteBalanceTemp=" + std::to_string(ctx->params.wbTemp),
                                      "WhiteBalanceTint=" + std::to_string(ctx->params.wbTint)}));
        continue;
      }
      // Index 0 is red whichever byte order the output has, so both passes expect the same gains.
      EXPECT_EQ(std::vector<int32_t>(ctx->wbGain, ctx->wbGain + 3),
                (std::vector<int32_t>{128, 64, 80}));
      // The keys hold the gain less 128, the unity of this mode: 64 is written as -64 and 80 as
      // -48.
      EXPECT_EQ(cb.settings.writes,
                (std::vector<std::string>{"WBGainR=0", "WBGainG=-64", "WBGainB=-48"}));
      // After the LUT the three channel means are equal.
      ASSERT_TRUE(ctx->wbLutOn);
      // The table works relative to the smallest gain, 64: red 50 x 128 / 64, green 100 x 64 / 64
      // and blue 80 x 80 / 64 all give 100.
      ApplyWhiteBalanceLut(*ctx, ctx->bayerIndex, frame.data(), 16, 8);
      for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(frame[size_t(r) * 16 + x], 100) << x << ", " << r;
    }
  }
}

TEST(WhiteBalance, EqualMeansInRgbModeGiveUnityAndTheReportCarriesZeros) {
  CreateBlock cb(8, 4);
  cb.settings.tempTint = false;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  SetRect(ctx->awbRectPx, 0, 0, 8, 4);
  auto frame = BayerFrame<uint8_t>(ctx->bayerIndex, 8, 4, [](int) { return 90; });
  WhiteBalanceInit(*ctx, frame.data(), nullptr, 1);
  EXPECT_EQ(std::vector<int32_t>(ctx->wbGain, ctx->wbGain + 3),
            (std::vector<int32_t>{128, 128, 128}));
  EXPECT_FALSE(ctx->wbLutOn);
  std::vector<int32_t> reported;
  // The callback captures nothing, so it reaches the local vector through this static pointer,
  // which must be set before the report is made.
  static std::vector<int32_t>* sink;
  sink = &reported;
  ctx->callbacks.OnWhiteBalance = [](const int32_t* g, void*) { sink->assign(g, g + 3); };
  PL_ReportWhiteBalance(ctx.get());
  EXPECT_EQ(reported, (std::vector<int32_t>{0, 0, 0}));
}

TEST(WhiteBalance, MeasurementsThatCannotBalanceLeaveOrResetTheGains) {
  struct Case {
    const char* name;
    int means[3];
    int32_t rect[4];
    std::vector<int32_t> gains;  // RGB-gain mode, starting from 100, 110, 120
  } cases[] = {
      {"black red: unity", {0, 100, 80}, {0, 0, 8, 4}, {128, 128, 128}},
      {"one column: no blue sample", {50, 100, 80}, {0, 0, 1, 4}, {100, 110, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateBlock cb(8, 4);
    cb.settings.tempTint = false;
    cb.info.bayerIndex = BayerGrbg;  // column 0 holds green and blue
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    // Three unequal values away from 128 tell kept gains from reset ones. A red mean of 0 resets
    // all three to unity, while a rectangle without a single red site leaves them as they were.
    ctx->wbGain[0] = 100, ctx->wbGain[1] = 110, ctx->wbGain[2] = 120;
    std::copy_n(c.rect, 4, ctx->awbRectPx);
    auto frame = BayerFrame<uint8_t>(ctx->bayerIndex, 8, 4, [&](int k) { return c.means[k]; });
    // The case is recognised by the start of its name, so renaming it would silently drop this
    // check.
    if (std::string(c.name).rfind("one column", 0) == 0) {
      // Column 0 has no red site: the measurement must not turn NaN into gains.
      for (int r = 0; r < 4; ++r) ASSERT_NE(SiteColour(ctx->bayerIndex, 0, r), 0);
    }
    WhiteBalanceInit(*ctx, frame.data(), nullptr, 1);
    EXPECT_EQ(std::vector<int32_t>(ctx->wbGain, ctx->wbGain + 3), c.gains);
  }
}

TEST(WhiteBalance, CameraStatisticsAndRgbFrames) {
  // ISP: sums behind the 16-bit samples at +24 bytes, over the rectangle's area.
  CreateBlock cb(8, 4);
  cb.formats[PixelFormatRaw12] = 1;
  cb.info.hasIsp = 1;
  cb.settings.tempTint = false;
  Context16Ptr ctx(PL_New16(cb.info));
  ASSERT_TRUE(ctx);
  SetRect(ctx->awbRectPx, 0, 0, 4, 4);
  // Every sample is 7, so gains measured from the pixels would come out equal; only the sums can
  // produce the unequal ones expected below.
  auto frame = BayerFrame<uint16_t>(
      ctx->bayerIndex, 8, 4, [](int) { return 7; }, 72);
  // Each sum is divided by the whole 4 x 4 area, not by the number of sites of its colour: 16 x 50
  // over 16 is a red mean of 50.
  const uint64_t sums[3] = {16 * 50, 16 * 100, 16 * 80};
  std::memcpy(reinterpret_cast<uint8_t*>(frame.data() + 32) + 24, sums, sizeof sums);
  WhiteBalanceInit(*ctx, frame.data(), nullptr, 1);
  EXPECT_EQ(std::vector<int32_t>(ctx->wbGain, ctx->wbGain + 3),
            (std::vector<int32_t>{128, 64, 80}));

  // An RGB DIB: every pixel adds its three samples.
  for (uint8_t bgr : {0, 1}) {
    SCOPED_TRACE(bgr ? "BGR" : "RGB");
    CreateBlock rb(3, 2);
    rb.info.colorBgr = bgr;
    rb.settings.tempTint = false;
    ContextPtr c8(PL_New(rb.info));
    ASSERT_TRUE(c8);
    SetRect(c8->awbRectPx, 0, 0, 3, 2);
    // The three padding bytes of each row keep 0xEE, which would shift the means if the stage read
    // rows without their stride.
    std::vector<uint8_t> rgb(24, 0xEE);  // rows of 9 bytes padded to 12
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        uint8_t* px = rgb.data() + 12 * y + 3 * x;
        px[bgr ? 2 : 0] = 50;
        px[1] = 100;
        px[bgr ? 0 : 2] = 80;
      }
    WhiteBalanceInitBmp(*c8, rgb.data(), nullptr, 1, nullptr);
    EXPECT_EQ(std::vector<int32_t>(c8->wbGain, c8->wbGain + 3),
              (std::vector<int32_t>{128, 64, 80}));
  }
}

TEST(WhiteBalance, RequestWithTheRectangleOutsideTheRoiStillReports) {
  CreateBlock cb(64, 32);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  // A marker no measurement here would leave in place; finding 300 afterwards shows that the gains
  // were not touched.
  ctx->wbGain[0] = 300;
  const PlRect roi{0, 0, 16, 8};  // the default rectangle is the centre fifth
  std::vector<uint8_t> frame(16 * 8, 60), out(16 * 8 * 3);
  // The request must be cleared even when the rectangle is refused, or it would still be pending
  // on the next frame.
  ctx->awbRequest = 1;
  cb.callbacks.calls.clear();
  PL_ProcessVideo(ctx.get(), frame.data(), out.data(), &roi, 1, 0);
  EXPECT_EQ(ctx->awbRequest, 0);
  EXPECT_EQ(ctx->wbGain[0], 300);
  EXPECT_EQ(cb.callbacks.calls, std::vector<std::string>{"OnTempTint"});
}

TEST(BlackBalance, MeansTruncateIntoTheOffsets) {
  CreateBlock cb(20, 10);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  SetRect(ctx->abbRectPx, 0, 0, 20, 10);
  // 50 red sites averaging 10.6, 100 green 12.2, 50 blue 9.9.
  int seen[3] = {};
  // seen counts the sites per colour, which sets the means: red is (30 x 11 + 20 x 10) / 50 = 10.6
  // and blue (45 x 10 + 5 x 9) / 50 = 9.9. Rounding to the nearest would give 11 and 10 where 10
  // and 9 are expected.
  auto frame = BayerFrame<uint8_t>(ctx->bayerIndex, 20, 10, [&](int c) {
    const int n = seen[c]++;
    switch (c) {
      case 0:
        return n < 30 ? 11 : 10;
      case 1:
        return n < 20 ? 13 : 12;
      default:
        return n < 45 ? 10 : 9;
    }
  });
  BlackBalanceInit(*ctx, frame.data(), nullptr, 1);
  EXPECT_EQ(std::vector<uint16_t>(ctx->params.blackOffset, ctx->params.blackOffset + 3),
            (std::vector<uint16_t>{10, 12, 9}));
  EXPECT_TRUE(cb.callbacks.calls.empty());  // no ISP to hand them to
}

TEST(BlackBalance, MonochromeAndTheCameraSums) {
  struct Case {
    const char* name;
    bool isp;
  } cases[] = {{"samples", false}, {"camera sum", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateBlock cb(10, 1);
    cb.info.colour = 0;
    cb.formats[PixelFormatRaw12] = 1;
    cb.info.ispHasAbb = c.isp;
    Context16Ptr ctx(PL_New16(cb.info));
    ASSERT_TRUE(ctx);
    SetRect(ctx->abbRectPx, 0, 0, 10, 1);
    // The 16 samples behind the ten pixels are 32 bytes, just enough for the 24 bytes that are
    // skipped and one sum of 8.
    std::vector<uint16_t> frame(10 + 16, 401);
    frame[3] = 400;  // mean 400.9
    const uint64_t sum = 4009;
    std::memcpy(reinterpret_cast<uint8_t*>(frame.data() + 10) + 24, &sum, sizeof sum);
    if (c.isp) std::fill_n(frame.data(), 10, uint16_t(7));  // the camera's sum counts
    BlackBalanceInitMono(*ctx, frame.data(), nullptr, 1);
    EXPECT_EQ(std::vector<uint16_t>(ctx->params.blackOffset, ctx->params.blackOffset + 3),
              (std::vector<uint16_t>{400, 400, 400}));
    // Only a camera with its own black balance is handed the offsets, through a single callback.
    EXPECT_EQ(cb.callbacks.calls.size(), c.isp ? 1u : 0u);
  }
}

TEST(BlackBalance, RgbFramesWithAndWithoutTheCameraSums) {
  for (bool isp : {false, true}) {
    SCOPED_TRACE(isp ? "camera sums" : "no camera sums");
    CreateBlock cb(4, 2);
    cb.info.ispHasAbb = isp;
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    // Starting from 5 shows that without camera sums the offsets are reset to 0 and not merely
    // left alone.
    std::fill_n(ctx->params.blackOffset, 3, uint16_t(5));
    SetRect(ctx->abbRectPx, 0, 0, 4, 2);
    // Eight samples of 2 bytes come first, then 72 bytes of statistics. The black sums fill the
    // last 24 of them, at +48, behind the place at +24 where the white balance test puts its sums.
    std::vector<uint8_t> camera(2 * 4 * 2 + 72);
    const uint64_t sums[3] = {8 * 21, 8 * 9, 8 * 30};
    std::memcpy(camera.data() + 16 + 48, sums, sizeof sums);
    BlackBalanceInitBmp(*ctx, nullptr, 1, camera.data());
    const std::vector<uint16_t> want =
        isp ? std::vector<uint16_t>{21, 9, 30} : std::vector<uint16_t>{0, 0, 0};
    EXPECT_EQ(std::vector<uint16_t>(ctx->params.blackOffset, ctx->params.blackOffset + 3), want);
    EXPECT_EQ(cb.callbacks.calls,
              isp ? std::vector<std::string>{"OnIspBlackBalance"} : std::vector<std::string>{});
  }
}

TEST(BlackBalance, TheOffsetsApplyToTheMeasuredFrameAndOutsideTheRoiNothingChanges) {
  CreateBlock cb(16, 8);
  cb.info.hasToneMapping = 0;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  std::vector<uint8_t> frame(16 * 8, 50), out(16 * 8 * 3);
  ctx->abbRequest = 1;
  PL_ProcessVideo(ctx.get(), frame.data(), out.data(), nullptr, 1, 0);
  EXPECT_EQ(cb.callbacks.blackOffsets, (std::vector<uint16_t>{50, 50, 50}));
  // The offset of 50 is subtracted in the input buffer itself, within the same call that measured
  // it.
  for (uint8_t v : frame) ASSERT_EQ(v, 0);

  // The 3 is a marker: the second request cannot measure inside the small ROI, yet the callback
  // still reports the offsets in force.
  std::fill_n(ctx->params.blackOffset, 3, uint16_t(3));
  const PlRect roi{0, 0, 4, 2};
  std::vector<uint8_t> small(4 * 2, 50), smallOut(4 * 2 * 3);
  ctx->abbRequest = 1;
  PL_ProcessVideo(ctx.get(), small.data(), smallOut.data(), &roi, 1, 0);
  EXPECT_EQ(cb.callbacks.blackOffsets, (std::vector<uint16_t>{3, 3, 3}));
}

}  // namespace
