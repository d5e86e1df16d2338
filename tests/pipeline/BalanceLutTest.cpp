// Black level, the white-balance LUTs with their ISP gains, and the levels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PipelineFixture.h"
#include "core/ProcessFlags.h"
#include "pipeline/Stages.h"

namespace {

// Each pattern as its two rows, read left to right.
constexpr const char* kPatterns[4][2] = {{"GR", "BG"}, {"RG", "GB"}, {"BG", "GR"}, {"GB", "RG"}};

// The result indexes arrays ordered red, green, blue; a letter other than R or G counts as blue.
int ColourIndex(char c) { return c == 'R' ? 0 : c == 'G' ? 1 : 2; }

// The low bits of x and y repeat the two-by-two pattern over the plane: for index 0, site (1, 0)
// is red and (0, 1) is blue. Only 0 to 3 are valid, as index 4 would read past the table.
char SiteColour(int index, int x, int y) { return kPatterns[index][y & 1][x & 1]; }

// A w x h plane whose samples hold the value of their site's colour.
template <class T>
std::vector<T> SitePlane(int index, int w, int h, const int* byColour) {
  // Index 4 stands for a plane without a Bayer pattern: its samples all take the first value, and
  // the check on index keeps SiteColour from being called.
  std::vector<T> plane(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      plane[size_t(y) * w + x] = T(byColour[index < 4 ? ColourIndex(SiteColour(index, x, y)) : 0]);
  return plane;
}

TEST(BlackLevel, EachSiteLosesItsColoursOffsetFlooredAtZero) {
  struct Case {
    const char* name;
    bool high;
    int values[3];   // red, green, blue
    int offsets[3];  // red, green, blue
    int expected[3];
  } cases[] = {
      {"8-bit", false, {40, 80, 120}, {10, 20, 30}, {30, 60, 90}},
      {"8-bit, offsets above the samples", false, {40, 80, 120}, {50, 100, 200}, {0, 0, 0}},
      {"16-bit offsets beyond a byte", true, {3000, 2000, 1000}, {1000, 300, 999}, {2000, 1700, 1}},
      {"16-bit, offsets above the samples",
       true,
       {3000, 2000, 1000},
       {3001, 2000, 4000},
       {0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (int index = 0; index <= 4; ++index) {
      SCOPED_TRACE(testing::Message() << c.name << ", Bayer index " << index);
      CreateBlock cb(4, 4);
      cb.formats[PixelFormatRaw16] = 1;
      ContextPtr ctx8(c.high ? nullptr : PL_New(cb.info));
      Context16Ptr ctx16(c.high ? PL_New16(cb.info) : nullptr);
      // Only the context of the tested depth exists. The cast gives both arms a common type, so
      // the shared fields can be set in one place.
      PlContextBase& base = c.high ? static_cast<PlContextBase&>(*ctx16) : *ctx8;
      for (int i = 0; i < 3; ++i) base.params.blackOffset[i] = uint16_t(c.offsets[i]);
      const int* want = index < 4 ? c.expected : c.values;  // index 4: unchanged
      if (c.high) {
        auto plane = SitePlane<uint16_t>(index, 4, 4, c.values);
        ApplyBlackLevel(*ctx16, index, plane.data(), 4, 4);
        EXPECT_EQ(plane, SitePlane<uint16_t>(index, 4, 4, want));
      } else {
        auto plane = SitePlane<uint8_t>(index, 4, 4, c.values);
        ApplyBlackLevel(*ctx8, index, plane.data(), 4, 4);
        EXPECT_EQ(plane, SitePlane<uint8_t>(index, 4, 4, want));
      }
    }
  }
}

// A channel's product is its base gain times its white-balance gain. With positive gains, ratio is
// that product over the row's smallest, and the ISP gain is 256 times the ratio: bases 512, 256
// and 384 with equal gains give 2, 1 and 1.5, hence 512, 256 and 384. A ratio of 65280 would need
// 16711680, so all three ISP gains are then expected at 256 while the tables keep the ratio. A
// zero gain makes the tables an identity, yet they count as on.
TEST(WhiteBalanceLut, ProductsBuildTheTablesAndTheIspGains) {
  struct Case {
    const char* name;
    int32_t base[3], gain[3];
    bool lutOn;
    double ratio[3];  // table entry i = min(tmax, trunc(i x ratio))
    int32_t isp[3];
  } cases[] = {
      {"equal products", {256, 256, 256}, {128, 128, 128}, false, {}, {256, 256, 256}},
      {"red doubled", {256, 256, 256}, {200, 100, 100}, true, {2, 1, 1}, {512, 256, 256}},
      {"base gains count", {512, 256, 384}, {100, 100, 100}, true, {2, 1, 1.5}, {512, 256, 384}},
      // 2^23 x 256 overflows 32 bits; the ISP gain itself fits.
      {"large products", {32768, 512, 512}, {256, 256, 256}, true, {64, 1, 1}, {16384, 256, 256}},
      {"ISP gain beyond 65535",
       {65536, 256, 256},
       {255, 1, 1},
       true,
       {65280, 1, 1},
       {256, 256, 256}},
      {"non-positive gain", {256, 256, 256}, {0, 128, 128}, true, {1, 1, 1}, {256, 256, 256}},
  };
  for (const Case& c : cases) {
    for (bool high : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (high ? ", 12-bit" : ", 8-bit"));
      CreateBlock cb;
      cb.formats[PixelFormatRaw12] = 1;
      cb.info.hasIsp = 1;
      for (int i = 0; i < 3; ++i) cb.info.baseGain[i] = uint32_t(c.base[i]);
      ContextPtr ctx8(high ? nullptr : PL_New(cb.info));
      Context16Ptr ctx16(high ? PL_New16(cb.info) : nullptr);
      PlContextBase& base = high ? static_cast<PlContextBase&>(*ctx16) : *ctx8;
      for (int i = 0; i < 3; ++i) base.wbGain[i] = c.gain[i];
      // Emptied so that the comparison covers the gains sent by the next update alone, whatever
      // making the context may have reported.
      cb.callbacks.ispWhiteBalance.clear();
      if (high)
        PL_UpdateWhiteBalanceLut(ctx16.get());
      else
        PL_UpdateWhiteBalanceLut(ctx8.get());
      EXPECT_EQ(base.wbLutOn != 0, c.lutOn);
      EXPECT_EQ(cb.callbacks.ispWhiteBalance, std::vector<int32_t>(c.isp, c.isp + 3));
      if (!c.lutOn) continue;  // the tables are not applied
      const uint32_t tmax = high ? 4095 : 255;
      // The deep tables cover the full 16-bit range, so a sample above 4095 also finds an entry,
      // equal to the one for 4095.
      const uint32_t entries = high ? 65536 : 256;
      for (int ch = 0; ch < 3; ++ch) {
        for (uint32_t i = 0; i < entries; ++i) {
          // The index is capped before scaling and the product after it, then truncated: with
          // ratio 1.5 at 8 bits, 101 gives 151 and 200 gives 255.
          const double v = std::min<double>(i, tmax) * c.ratio[ch];
          const uint32_t want = v > tmax ? tmax : uint32_t(v);
          const uint32_t got = high ? ctx16->wbLut[ch][i] : ctx8->wbLut[ch][i];
          ASSERT_EQ(got, want) << "channel " << ch << ", entry " << i;
        }
      }
    }
  }
}

TEST(WhiteBalanceLut, EqualProductsLeaveTheTablesAndNoIspGetsNothing) {
  CreateBlock cb;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  // Red at twice the others switches the tables on first, so that the second update has filled
  // tables to leave alone.
  ctx->wbGain[0] = 200;
  ctx->wbGain[1] = ctx->wbGain[2] = 100;
  PL_UpdateWhiteBalanceLut(ctx.get());
  ASSERT_EQ(ctx->wbLutOn, 1);
  ctx->wbGain[0] = 100;
  PL_UpdateWhiteBalanceLut(ctx.get());
  EXPECT_EQ(ctx->wbLutOn, 0);
  EXPECT_EQ(ctx->wbLut[0][100], 200);  // left as it was, no longer applied
  EXPECT_TRUE(cb.callbacks.ispWhiteBalance.empty());
}

TEST(WhiteBalanceLut, StageMapsEachSiteThroughItsColoursTable) {
  CreateBlock cb(4, 4);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  for (int i = 0; i < 256; ++i) {
    // The three tables differ so that a sample sent through the wrong one shows: red's 100 becomes
    // 50 here, but would stay 100 in green's table and become 155 in blue's.
    ctx->wbLut[0][i] = uint8_t(i / 2);
    ctx->wbLut[1][i] = uint8_t(i);
    ctx->wbLut[2][i] = uint8_t(255 - i);
  }
  const int values[3] = {100, 60, 20};
  for (int index = 0; index <= 4; ++index) {
    SCOPED_TRACE(index);
    auto plane = SitePlane<uint8_t>(index, 4, 4, values);
    ApplyWhiteBalanceLut(*ctx, index, plane.data(), 4, 4);
    const int mapped[3] = {50, 60, 235};
    EXPECT_EQ(plane, SitePlane<uint8_t>(index, 4, 4, index < 4 ? mapped : values));
  }
}

// The level entry in double: the low in 8-bit units against samples of the
// depth.
uint32_t LevelEntry(uint32_t i, int low, int high, int depth) {
  const uint32_t tmax = (1u << depth) - 1;
  // An inverted or empty range means no stretching: samples pass through, capped at the depth's
  // maximum.
  if (high <= low) return std::min(i, tmax);
  // Signed 64-bit arithmetic lets a sample below the low go negative and be floored at 0 instead
  // of wrapping. At 12 bits a low of 16 becomes 256.
  const int64_t d =
      std::max<int64_t>(0, int64_t(std::min(i, tmax)) - (int64_t(low) << (depth - 8)));
  // The range stays in 8-bit units while d is in the sample's depth, so the result is in that
  // depth too: at 12 bits with limits 16 and 235, sample 3760 gives 3504 * 255 / 219 = 4080.
  const double v = double(d) * 255 / (high - low);
  return v > tmax ? tmax : uint32_t(v);
}

TEST(Levels, TablesStretchEachChannelInBothByteOrders) {
  struct Case {
    const char* name;
    bool high, bgr;
  } cases[] = {{"8-bit B,G,R", false, true},
               {"8-bit R,G,B", false, false},
               {"12-bit B,G,R", true, true},
               {"12-bit R,G,B", true, false}};
  // Channels blue, green, red, grey; red's pair is inverted (identity).
  const uint8_t lows[4] = {16, 0, 200, 30};
  const uint8_t highs[4] = {235, 128, 100, 60};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateBlock cb;
    cb.formats[PixelFormatRaw12] = 1;
    cb.info.colorBgr = c.bgr;
    ContextPtr ctx8(c.high ? nullptr : PL_New(cb.info));
    Context16Ptr ctx16(c.high ? PL_New16(cb.info) : nullptr);
    PlContextBase& base = c.high ? static_cast<PlContextBase&>(*ctx16) : *ctx8;
    // The limits keep the order blue, green, red, grey whatever the byte order, while the tables
    // are indexed by sample position: in R,G,B order blue's table is levelLut[2].
    std::copy_n(lows, 4, base.params.levelLow);
    std::copy_n(highs, 4, base.params.levelHigh);
    if (c.high)
      PL_UpdateLevelLut(ctx16.get());
    else
      PL_UpdateLevelLut(ctx8.get());
    const int depth = c.high ? 12 : 8;
    const uint32_t entries = c.high ? 65536 : 256;
    // Sample position of blue, green and red.
    const int position[3] = {c.bgr ? 0 : 2, 1, c.bgr ? 2 : 0};
    for (uint32_t i = 0; i < entries; ++i) {
      for (int k = 0; k < 4; ++k) {
        const uint32_t got =
            k == 3 ? (c.high ? ctx16->levelLutMono[i] : ctx8->levelLutMono[i])
                   : (c.high ? ctx16->levelLut[position[k]][i] : ctx8->levelLut[position[k]][i]);
        ASSERT_EQ(got, LevelEntry(i, lows[k], highs[k], depth))
            << "channel " << k << ", entry " << i;
      }
    }
    // Fixed numbers check the blue range independently of LevelEntry: 128 gives 112 * 255 / 219 =
    // 130.4, cut to 130.
    if (!c.high) {
      const uint8_t* blue = ctx8->levelLut[position[0]];
      EXPECT_EQ(blue[16], 0);
      EXPECT_EQ(blue[128], 130);
      EXPECT_EQ(blue[235], 255);
    }
  }
}

TEST(Levels, StageMapsThreeSamplesOrGreyFromTheFirstAndKeepsTheFourth) {
  CreateBlock cb(2, 1);
  cb.info.outputFormat = OutputFormatRgb32;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  for (int i = 0; i < 256; ++i) {
    ctx->levelLut[0][i] = uint8_t(i + 1);
    ctx->levelLut[1][i] = uint8_t(i + 2);
    ctx->levelLut[2][i] = uint8_t(i + 3);
    ctx->levelLutMono[i] = uint8_t(255 - i);
  }
  uint8_t image[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  ApplyLevels(*ctx, 0, image, 2, 1);
  const uint8_t colour[8] = {11, 22, 33, 40, 51, 62, 73, 80};
  EXPECT_EQ(0, std::memcmp(image, colour, 8));
  // Works on the result of the first call: the first samples 11 and 51 become 244 and 204 through
  // the grey table and fill all three colours, while the fourth bytes 40 and 80 stay.
  ApplyLevels(*ctx, 1, image, 2, 1);
  const uint8_t grey[8] = {244, 244, 244, 40, 204, 204, 204, 80};
  EXPECT_EQ(0, std::memcmp(image, grey, 8));
}

// With the camera applying the level range, no stripe applies the levels,
// so the workers' rows and the caller's agree.
TEST(Levels, CameraLevelRangeSkipsTheStageOnEveryStripe) {
  for (uint8_t ispLevelRange : {0, 1}) {
    SCOPED_TRACE(ispLevelRange ? "camera levels" : "software levels");
    ScopedValue<uint32_t> cpus(ProcessorCount, 8);
    CreateBlock cb(8, 16);
    cb.info.hasToneMapping = 0;
    cb.info.ispLevelRange = ispLevelRange;
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    ctx->params.levelLow[0] = ctx->params.levelLow[1] = ctx->params.levelLow[2] = 50;
    PL_UpdateLevelLut(ctx.get());
    PL_Start(ctx.get());
    // Three workers and the calling thread take one stripe each, which is where the four
    // ApplyLevels events below come from.
    ASSERT_EQ(ctx->workers.workerCount, 3u);
    StageRecorder rec;
    rec.Attach(*ctx);
    std::vector<uint8_t> frame(8 * 16, 120), out(24 * 16);
    PL_ProcessVideo(ctx.get(), frame.data(), out.data(), nullptr, 1, 0);
    PL_Stop(ctx.get());
    EXPECT_EQ(rec.StripeEvents("ApplyLevels").size(), ispLevelRange ? 0u : 4u);
    // With camera levels 120 passes unchanged; otherwise 70 * 255 / 205 = 87.07 is cut to 87.
    // Comparing all output bytes exposes a stripe treated differently from the others.
    const uint8_t expected = ispLevelRange ? 120 : uint8_t((120 - 50) * 255 / 205);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expected) << i;
  }
}

}  // namespace
