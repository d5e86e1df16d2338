// Vignetting tables and the luma scaling of the stage: worked values, the
// corner entry, gains that would be infinite, stripes against one pass.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "PipelineFixture.h"
#include "pipeline/Stages.h"

namespace {

// Checks the two tables behind the vignetting stage and the stage that applies them to interleaved
// samples. Build sets the amount and midpoint in the context and has both tables computed; a
// pixel's gain is then gain[distance[pixel]]. The first test reads the tables alone, the next two
// run ApplyVignet on small images, and the last counts stage calls while a whole monochrome frame
// is processed.
struct Tables {
  // One entry per pixel, row by row without padding: pixel (x, y) is at y * w + x.
  std::vector<int32_t> distance;
  // Indexed by distance from 0 to N inclusive, so it holds N + 1 gains: N = 40 needs 41.
  std::vector<double> gain;
};

Tables Build(PlContextBase& c, int32_t w, int32_t h, double amount, double mid) {
  c.params.vignetAmount = amount;
  c.params.vignetMidpoint = mid;
  // PL_CalcVignetTable receives bare pointers and no sizes, so both vectors must have their full
  // length before the call.
  Tables t{std::vector<int32_t>(size_t(w) * h), std::vector<double>(VignetGainCount(w, h))};
  PL_CalcVignetTable(c, w, h, t.distance.data(), t.gain.data());
  return t;
}

TEST(Vignetting, TablesFollowTheCos4LawUpToTheCorner) {
  CreateBlock cb(64, 48);
  ContextPtr ctx(PL_New(cb.info));
  // 4 x 2: half-diagonal 2.236, N = 2, and the corner (0, 0) is 2 away.
  Tables small = Build(*ctx, 4, 2, 1.0, 0.0);
  ASSERT_EQ(small.gain.size(), 3u);
  EXPECT_EQ(small.distance[0], 2);
  EXPECT_DOUBLE_EQ(small.gain[2], 1 / std::pow(std::cos(1.0), 4));

  // cos(pi / 3) is 1/2, so the corner gain is 1 / (1/2)^4 = 16. The negated amount gives the
  // reciprocal, 1/16.
  const double third = std::numbers::pi / 3;
  Tables up = Build(*ctx, 64, 48, third, 0.0);  // N = 40
  ASSERT_EQ(up.gain.size(), 41u);
  EXPECT_EQ(up.distance[0], 40);  // the corner
  EXPECT_EQ(up.distance[24 * 64 + 32], 0);
  EXPECT_DOUBLE_EQ(up.gain[0], 1.0);
  EXPECT_NEAR(up.gain[40], 16.0, 1e-9);
  for (size_t d = 1; d < up.gain.size(); ++d) EXPECT_GT(up.gain[d], up.gain[d - 1]);
  Tables down = Build(*ctx, 64, 48, -third, 0.0);
  EXPECT_NEAR(down.gain[40], 1.0 / 16, 1e-12);

  // Midpoint 0.25: the inner quarter of the half-diagonal keeps gain 1.
  Tables mid = Build(*ctx, 64, 48, third, 0.25);
  // 0.25 * 40 = 10, so entries 0 to 10 stay flat and 11 is the first to rise.
  for (int d = 0; d <= 10; ++d) EXPECT_EQ(mid.gain[d], 1.0) << d;
  EXPECT_GT(mid.gain[11], 1.0);

  // A right angle inside the frame: 1 / cos^4 would be infinite.
  Tables wild = Build(*ctx, 64, 48, 100.0, 0.0);
  for (double g : wild.gain) EXPECT_TRUE(std::isfinite(g) && g >= 1.0) << g;
}

TEST(Vignetting, LumaScalesAndColourDifferencesStay) {
  for (const bool high : {false, true}) {
    SCOPED_TRACE(high ? "12-bit" : "8-bit");
    CreateBlock cb(8, 4);
    if (high) cb.formats[PixelFormatRaw12] = 1;
    // Generic over the context type, which supplies Sample, so one body covers both sample depths.
    auto go = [&](auto& c) {
      using Sample = typename std::remove_reference_t<decltype(c)>::Sample;
      const uint32_t max = high ? 4095 : 255;
      const int32_t distance[4] = {0, 1, 2, 3};
      // Gain 1 (amount 0): one level lower at most; 16 saturates white.
      const double gain[4] = {1.0, 1.0, 16.0, std::numeric_limits<double>::quiet_NaN()};
      std::vector<Sample> px = {100,         100,         100,         Sample(max),
                                Sample(max), Sample(max), Sample(max), Sample(max),
                                Sample(max), 0,           0,           0};
      // Four pixels in one row: px[0] and px[3] get gain 1, px[6] gets 16, and px[9] gets NaN
      // through distance 3.
      ApplyVignet(c, px.data(), 4, 1, distance, gain);
      EXPECT_EQ(px[0], 99);
      EXPECT_EQ(px[3], max - 1);
      EXPECT_EQ(px[6], max);
      EXPECT_EQ(px[8], max);
      EXPECT_EQ(px[9], 0);  // NaN gain: 0, not an undefined conversion
    };
    if (high) {
      Context16Ptr ctx(PL_New16(cb.info));
      go(*ctx);
    } else {
      ContextPtr ctx(PL_New(cb.info));
      go(*ctx);
    }
  }
}

TEST(Vignetting, FourStripesEqualOnePass) {
  CreateBlock cb(37, 20);
  cb.info.outputFormat = OutputFormatRgb32;  // the fourth sample stays
  ContextPtr ctx(PL_New(cb.info));
  Tables t = Build(*ctx, 37, 20, 0.8, 0.1);
  const size_t stride = DibStride(37, 4, 8);
  std::vector<uint8_t> image(stride * 20);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + 5);
  std::vector<uint8_t> whole = image;
  ApplyVignet(*ctx, whole.data(), 37, 20, t.distance.data(), t.gain.data());
  // Without this, a stage that did nothing would pass the comparison of stripes below.
  EXPECT_NE(whole, image);
  for (size_t i = 3; i < 37 * 4; i += 4) EXPECT_EQ(whole[i], image[i]);
  std::vector<uint8_t> striped = image;
  // Image and distance advance by different steps: row 5 starts at byte 5 * 148 = 740 but at
  // distance entry 5 * 37 = 185. The gain table is indexed by distance, not position, so every
  // stripe takes it from the start.
  for (int32_t first : {0, 5, 10, 15})
    ApplyVignet(*ctx, striped.data() + stride * first, 37, 5, t.distance.data() + first * 37,
                t.gain.data());
  EXPECT_EQ(striped, whole);
}

TEST(Vignetting, BinnedFramesAreLeftAlone) {
  CreateBlock cb(32, 16);
  cb.info.colour = 0;
  ContextPtr ctx(PL_New(cb.info));
  ctx->params.vignetEnable = 1;
  // Both tables are present but never computed here; only the calls are counted, not the pixels.
  ctx->vignetDistance = AllocPlBuffer<int32_t>(32 * 16);
  ctx->vignetGain = AllocPlBuffer<double>(VignetGainCount(32, 16));
  StageRecorder rec;
  rec.Attach(*ctx);
  std::vector<uint8_t> frame(32 * 16, 50), out(32 * 16 * 4);
  PL_ProcessVideoMono(ctx.get(), frame.data(), out.data(), nullptr, nullptr, 2);
  const auto stages = rec.FrameThreadStages();
  EXPECT_EQ(std::count(stages.begin(), stages.end(), "ApplyVignet"), 0);
  // The same context and tables with 1 as the last argument: the stage now runs, so the earlier
  // zero came from the binning and not from a missing setup.
  PL_ProcessVideoMono(ctx.get(), frame.data(), out.data(), nullptr, nullptr, 1);
  const auto again = rec.FrameThreadStages();
  EXPECT_EQ(std::count(again.begin(), again.end(), "ApplyVignet"), 1);
}

}  // namespace
