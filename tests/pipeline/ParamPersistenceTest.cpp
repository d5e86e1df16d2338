// Parameters in the settings store: the key table with its defaults and
// clamps, store -> context -> store round trips, the rectangle units and
// the working state that applying the parameters derives.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "PipelineFixture.h"
#include "pipeline/ColourTemperature.h"

namespace {

TEST(ParamPersistence, AnEmptyStoreLoadsTheDefaults) {
  for (bool tempTint : {true, false}) {
    SCOPED_TRACE(tempTint ? "temperature/tint" : "RGB gains");
    CreateBlock cb;
    cb.settings.tempTint = tempTint;
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    PlParams defaults;
    PL_DefaultParams(ctx.get(), defaults);
    // The one field set by hand: a new context is expected to have 0xFF here, and the rest of the
    // block must equal what PL_DefaultParams gives.
    defaults.processFlags = 0xFF;
    EXPECT_EQ(0, std::memcmp(&defaults, &ctx->params, sizeof defaults));
    // Unity is 256 in temperature/tint mode but 128 in RGB-gain mode.
    const int32_t gain = tempTint ? 256 : 128;
    EXPECT_EQ(ctx->wbGain[0], gain);
    EXPECT_EQ(ctx->wbGain[1], gain);
    EXPECT_EQ(ctx->wbGain[2], gain);
    EXPECT_EQ(ctx->aeGainMax, cb.gains.max);  // "AeMaxGain" absent: no change
    // Loading defaults must not store them: the keys stay absent.
    EXPECT_TRUE(cb.settings.writes.empty());
  }
}

// One row of the table below: stored is put under key, a context is created, and field reads back
// the value to compare with expected. camera, where given, alters the block before the context
// exists.
struct KeyCase {
  const char* name;
  const char* key;
  int64_t stored;
  std::function<int64_t(const PlContext&)> field;
  int64_t expected;
  std::function<void(CreateBlock&)> camera = nullptr;
};

// Masks the flags so that a case sees only its own option, whatever other bits the defaults set.
int64_t Option(const PlContext& c, uint32_t bits) { return c.params.optionFlags & bits; }

TEST(ParamPersistence, EachKeyLoadsClampedIntoItsField) {
  // Most cases store a value outside the range to show the limit it is clamped to. Exposure time
  // and gain add the requested and the applied value, so both must be right: 700 + 700 = 1400. RGB
  // gains are stored relative to 128, so -27 loads as 101, and 300 + 128 = 428 is cut to 255.
  const KeyCase cases[] = {
      {"demosaic 7 is none", "VideoDemosaic", 7, [](auto& c) { return c.params.videoDemosaic; }, 0},
      {"demosaic 3", "StillDemosaic", 3, [](auto& c) { return c.params.stillDemosaic; }, 3},
      {"AE off", "AutoExposureEnable", 0, [](auto& c) { return c.params.aeEnable; }, 0},
      {"AE target high", "AutoExposureTarget", 250, [](auto& c) { return c.params.aeTarget; }, 220},
      {"AE percent", "AePercent", 150, [](auto& c) { return c.params.aePercent; }, 100,
       [](CreateBlock& cb) { cb.info.aePercentMode = 1; }},
      {"time beyond the range", "ExposureTime", 9000000,
       [](auto& c) { return c.params.expoTime + c.appliedExpoTime; }, 2 * 2000000},
      {"time per resolution", "ExposureTime3", 1234, [](auto& c) { return c.params.expoTime; },
       1234,
       [](CreateBlock& cb) {
         // In this mode the key carries the resolution index, so index 3 reads "ExposureTime3".
         cb.info.expoTimePerResolution = 1;
         cb.info.resolutionIndex = 3;
       }},
      {"gain", "ExposureAGain", 700, [](auto& c) { return c.params.expoGain + c.appliedGain; },
       1400},
      {"temperature low", "WhiteBalanceTemp", 1000, [](auto& c) { return c.params.wbTemp; }, 2000},
      {"tint high", "WhiteBalanceTint", 9000, [](auto& c) { return c.params.wbTint; }, 2500},
      {"red gain -27", "WBGainR", -27, [](auto& c) { return c.wbGain[0]; }, 101,
       [](CreateBlock& cb) { cb.settings.tempTint = false; }},
      {"blue gain beyond", "WBGainB", 300, [](auto& c) { return c.wbGain[2]; }, 255,
       [](CreateBlock& cb) { cb.settings.tempTint = false; }},
      {"hue", "Hue", 500, [](auto& c) { return c.params.hue; }, 180},
      {"saturation", "Saturation", -5, [](auto& c) { return c.params.saturation; }, 0},
      {"brightness", "Brightness", -99, [](auto& c) { return c.params.brightness; }, -64},
      {"grey output", "MonochromeEnable", 1, [](auto& c) { return c.params.monochrome; }, 1},
      {"contrast", "Contrast", 150, [](auto& c) { return c.params.contrast; }, 100},
      {"gamma", "Gamma", 5, [](auto& c) { return c.params.gamma; }, 20},
      {"mirror", "MirrorDirection", 7, [](auto& c) { return c.params.mirrorDirection; }, 3},
      {"AE policy", "AePolicy", 9, [](auto& c) { return c.params.aePolicy; }, 3},
      {"AE threshold", "AeThreshold", 1, [](auto& c) { return c.params.aeThreshold; }, 2},
      {"AE rectangle", "AERectLeft", 12000000, [](auto& c) { return c.params.aeRect[0]; },
       10000000},
      {"AWB rectangle", "AWBRectBottom", 7000000, [](auto& c) { return c.params.awbRect[3]; },
       7000000},
      {"ABB rectangle", "ABBRectTop", 1000000, [](auto& c) { return c.params.abbRect[1]; },
       1000000},
      {"light frequency", "HZ50", 5, [](auto& c) { return c.params.hz50; }, 2},
      {"negative", "Negative", 1, [](auto& c) { return Option(c, PL_OPT_NEGATIVE); },
       PL_OPT_NEGATIVE},
      {"low noise", "LowNoise", 1, [](auto& c) { return Option(c, PL_OPT_LOW_NOISE); },
       PL_OPT_LOW_NOISE, [](CreateBlock& cb) { cb.info.hasLowNoise = 1; }},
      {"low noise, camera without", "LowNoise", 1,
       [](auto& c) { return Option(c, PL_OPT_LOW_NOISE); }, 0},
      {"CG 2 replaces the default", "CG", 2, [](auto& c) { return Option(c, PL_OPT_CG_MASK); },
       PL_OPT_CG_2,
       [](CreateBlock& cb) {
         // The camera's default sets another CG value first; the expected PL_OPT_CG_2 alone shows
         // that the stored one replaces it and is not merged with it.
         cb.info.hasCg = 1;
         cb.info.cgDefault = 1;
       }},
      {"rotate 90", "Rotate", 90, [](auto& c) { return Option(c, PL_OPT_ROTATE_MASK); },
       PL_OPT_ROTATE_90},
      {"rotate 270", "Rotate", 270, [](auto& c) { return Option(c, PL_OPT_ROTATE_MASK); },
       PL_OPT_ROTATE_270},
      {"rotate 45 is none", "Rotate", 45, [](auto& c) { return Option(c, PL_OPT_ROTATE_MASK); }, 0},
      {"rotate 450 is none", "Rotate", 450, [](auto& c) { return Option(c, PL_OPT_ROTATE_MASK); },
       0},
      {"tone mapping 0 clears both", "ToneMapping", 0,
       [](auto& c) { return Option(c, PL_OPT_TONE_MASK); }, 0},
      {"tone mapping 1 keeps the ACES bit", "ToneMapping", 1,
       [](auto& c) { return Option(c, PL_OPT_TONE_MASK); }, PL_OPT_TONE_MASK},
      {"sharpening", "USM", 700, [](auto& c) { return Option(c, PL_OPT_USM_MASK); },
       int64_t(500) << PL_OPT_USM_SHIFT},
      {"AE time limit", "AeMaxTime", 100000, [](auto& c) { return c.aeTimeMax; }, 100000},
      {"AE gain limit", "AeMaxGain", 300, [](auto& c) { return c.aeGainMax; }, 300},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    CreateBlock cb;
    // The range must contain the stored gain 700 and the gain limit 300, or those cases would test
    // the clamp instead.
    cb.gains = {100, 1000, 100};
    if (c.camera) c.camera(cb);
    // The store has to be filled before PL_New, which is where the parameters are loaded.
    cb.settings.values[c.key] = c.stored;
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    EXPECT_EQ(c.field(*ctx), c.expected);
  }
}

TEST(ParamPersistence, AeLimitsOtherThanTheDefaultsAreWrittenBack) {
  CreateBlock cb;
  cb.gains = {100, 1000, 100};
  cb.settings.values["AeMaxGain"] = 300;
  cb.settings.values["AeMaxTime"] = 350000;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  // Creation writes the gain limit of 300 back exactly once. The stored time causes no write, and
  // the limit in the context ends up equal to the camera's maximum.
  EXPECT_EQ(cb.settings.writes, std::vector<std::string>{"AeMaxGain=300"});
  EXPECT_EQ(ctx->aeTimeMax, cb.times.max);
}

TEST(ParamPersistence, MonochromeCameraReadsItsBlackOffsetAndNoColourKey) {
  for (bool high : {false, true}) {
    SCOPED_TRACE(high ? "12-bit" : "8-bit");
    CreateBlock cb;
    cb.info.colour = 0;
    cb.formats[PixelFormatRaw12] = 1;
    cb.info.pixelFormat = high ? PixelFormatRaw12 : PixelFormatRaw8;
    // The key depends on the pixel format. 5000 exceeds both depths, so it is clamped to 255 or
    // 4095, and the one value fills all three offsets.
    cb.settings.values[high ? "BBG2" : "BBG0"] = 5000;
    cb.settings.values["Hue"] = 90;
    cb.settings.values["WhiteBalanceTemp"] = 3000;
    // Only one of the two contexts is created in each pass, and p below must be taken from that
    // one because the other pointer is null.
    ContextPtr ctx8(high ? nullptr : PL_New(cb.info));
    Context16Ptr ctx16(high ? PL_New16(cb.info) : nullptr);
    const PlParams& p = high ? ctx16->params : ctx8->params;
    const uint16_t offset = high ? 4095 : 255;
    EXPECT_EQ(p.blackOffset[0], offset);
    EXPECT_EQ(p.blackOffset[1], offset);
    EXPECT_EQ(p.blackOffset[2], offset);
    // Hue and temperature were stored as 90 and 3000 but keep their defaults, since a monochrome
    // camera does not read them.
    EXPECT_EQ(p.hue, 0);
    EXPECT_EQ(p.wbTemp, 6503);
    EXPECT_EQ(p.monochrome, 1);
  }
}

// Every written key, loaded back, gives the same store.
TEST(ParamPersistence, StoreContextStoreRoundTrips) {
  struct Case {
    const char* name;
    bool tempTint, colour, extras;
  } cases[] = {{"temperature/tint", true, true, true},
               {"RGB gains", false, true, false},
               {"monochrome", true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Saving computes the rectangles from pixels, so the values must survive that conversion. At
    // 1000 x 500 a step of 1000000 is exactly 100 columns or 50 rows, and nothing is lost to
    // rounding.
    CreateBlock cb(1000, 500);
    cb.gains = {100, 1000, 100};
    cb.settings.tempTint = c.tempTint;
    cb.info.colour = c.colour;
    cb.info.hasCg = cb.info.hasLowNoise = cb.info.aePercentMode = c.extras;
    // Each value lies inside its key's range, because a clamped one would not come back as it was
    // stored.
    std::map<std::string, int64_t> stored = {
        {"AutoExposureTarget", 77},
        {"AutoExposureEnable", 0},
        {"ExposureTime", 123456},
        {"ExposureAGain", 345},
        {"Contrast", -40},
        {"Gamma", 150},
        {"MirrorDirection", 2},
        {"AePolicy", 3},
        {"AeThreshold", 9},
        {"AERectLeft", 1000000},
        {"AERectTop", 2000000},
        {"AERectRight", 3000000},
        {"AERectBottom", 4000000},
        {"AWBRectLeft", 5000000},
        {"AWBRectTop", 1000000},
        {"AWBRectRight", 9000000},
        {"AWBRectBottom", 8000000},
        {"ABBRectLeft", 0},
        {"ABBRectTop", 0},
        {"ABBRectRight", 9000000},
        {"ABBRectBottom", 6000000},
        {"HZ50", 1},
        {"Negative", 1},
        {"Rotate", 180},
        {"ToneMapping", 2},
        {"USM", 321},
    };
    // The colour keys are added only for a colour camera: a monochrome one must not write them,
    // and the comparison of whole maps would show a surplus key.
    if (c.colour) {
      for (auto kv :
           std::initializer_list<std::pair<const char*, int64_t>>{{"VideoDemosaic", 3},
                                                                  {"StillDemosaic", 2},
                                                                  {"Hue", -30},
                                                                  {"Saturation", 200},
                                                                  {"Brightness", 12},
                                                                  {"MonochromeEnable", 1}})
        stored[kv.first] = kv.second;
      if (c.tempTint) {
        stored["WhiteBalanceTemp"] = 4500;
        stored["WhiteBalanceTint"] = 1100;
      } else {
        stored["WBGainR"] = -27;
        stored["WBGainG"] = 0;
        stored["WBGainB"] = 50;
      }
    }
    // These keys belong to optional camera features and are expected in the saved store only where
    // the block switches them on.
    if (c.extras) {
      stored["AePercent"] = 40;
      stored["LowNoise"] = 1;
      stored["CG"] = 2;
    }
    cb.settings.values = stored;
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    // Emptied after loading, so the map holds just what PL_SaveParams writes and a missing key
    // cannot be masked by the old content.
    cb.settings.values.clear();
    PL_SaveParams(ctx.get());
    EXPECT_EQ(cb.settings.values, stored);
  }
}

TEST(ParamPersistence, SaveWritesTheFlagsAsTheirValuesAndRectanglesFromPixels) {
  CreateBlock cb(1000, 500);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  // Conflicting flags are saved as one value: 90 wins over 270, and both tone bits together are
  // written as 1.
  ctx->params.optionFlags = PL_OPT_ROTATE_90 | PL_OPT_ROTATE_270 | PL_OPT_TONE_MASK;
  const int32_t px[4] = {300, 100, 700, 200};
  // Only the pixel rectangle is changed. Saving must derive the relative one from it, 300 / 1000
  // giving 3000000 and 100 / 500 giving 2000000, and also update the copy in params.
  std::copy_n(px, 4, ctx->awbRectPx);
  cb.settings.writes.clear();
  PL_SaveParams(ctx.get());
  auto& v = cb.settings.values;
  EXPECT_EQ(v["Rotate"], 90);
  EXPECT_EQ(v["ToneMapping"], 1);
  EXPECT_EQ(v["AWBRectLeft"], 3000000);
  EXPECT_EQ(v["AWBRectTop"], 2000000);
  EXPECT_EQ(v["AWBRectRight"], 7000000);
  EXPECT_EQ(v["AWBRectBottom"], 4000000);
  EXPECT_EQ(ctx->params.awbRect[2], 7000000);
  // count is used because v[...] would insert the very keys that must be absent.
  EXPECT_EQ(v.count("AeMaxTime") + v.count("AeMaxGain") + v.count("BBG0"), 0u);
  // The fixed order, first and last keys.
  EXPECT_EQ(cb.settings.writes.front(), "VideoDemosaic=0");
  EXPECT_EQ(cb.settings.writes.back(), "USM=0");
}

TEST(ParamPersistence, RelativeRectanglesInPixelsAndBack) {
  CreateBlock cb(1000, 500);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  struct Case {
    const char* name;
    int32_t rel[4];
    int32_t px[4];
  } cases[] = {
      {"centre fifth", {4000000, 4000000, 6000000, 6000000}, {400, 200, 600, 300}},
      {"beyond the frame", {0, 0, 12000000, 10000000}, {0, 0, 999, 499}},
      {"negative", {-5000000, -1, 2000000, 2000000}, {0, 0, 200, 100}},
      {"inverted corners", {7000000, 8000000, 3000000, 2000000}, {300, 100, 700, 400}},
      {"rounded to the nearest", {4004999, 4000000, 4005000, 6000000}, {400, 200, 401, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t px[4];
    // A coordinate is scaled by the frame size over 10000000 and rounded to the nearest pixel:
    // 4004999 is 400.4999 and gives 400, 4005000 is 400.5 and gives 401. Results are limited to 0
    // and the last pixel, 999 or 499, and inverted corners are swapped into order.
    RelativeRectToPixels(ctx.get(), px, c.rel);
    EXPECT_EQ(std::vector<int32_t>(px, px + 4), std::vector<int32_t>(c.px, c.px + 4));
  }
  const PlRect back = PL_GetRelativeRect(ctx.get(), PlRect{400, 200, 600, 300});
  EXPECT_EQ(back.left, 4000000);
  EXPECT_EQ(back.bottom, 6000000);
}

TEST(ParamPersistence, ApplyDerivesGainsAndRebuildsTheTables) {
  struct Case {
    const char* name;
    bool tempTint, takeGains;
    int32_t wbTemp, wbTint;
    int32_t gains[3];
  } cases[] = {
      {"temperature 5000", true, false, 5000, 1000, {256, 308, 417}},
      {"RGB gains from the block", false, true, 0x00C80064, 300, {100, 200, 255}},
      {"RGB gains kept", false, false, 0x00C80064, 300, {128, 128, 128}},
      {"RGB gains 0 become 1", false, true, 0, 0, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateBlock cb(100, 50);
    cb.settings.tempTint = c.tempTint;
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    // In RGB-gain mode these two fields carry the gains: red in the low 16 bits of wbTemp, green
    // in the high ones and blue in wbTint. 0x00C80064 holds 100 and 200, and a blue of 300 is cut
    // to 255. The gains are taken only when takeGains is set.
    ctx->params.wbTemp = c.wbTemp;
    ctx->params.wbTint = c.wbTint;
    ctx->params.levelLow[0] = 16;
    ctx->params.gamma = 60;
    ctx->params.aeRect[0] = 1000000;
    PL_ApplyParams(ctx.get(), c.takeGains);
    EXPECT_EQ(std::vector<int32_t>(ctx->wbGain, ctx->wbGain + 3),
              std::vector<int32_t>(c.gains, c.gains + 3));
    // Equal gains change nothing relative to each other, so the table is expected to be on only
    // when they differ.
    EXPECT_EQ(ctx->wbLutOn != 0, !(c.gains[0] == c.gains[1] && c.gains[1] == c.gains[2]));
    EXPECT_EQ(ctx->aeRectPx[0], 10);
    // Input 16 sits at the low level set above and therefore maps to 0.
    EXPECT_EQ(ctx->levelLut[0][16], 0);  // blue is the first sample in B,G,R
    // The gamma of 60 has to brighten a dark tone, so entry 64 must lie above 64.
    EXPECT_GT(ctx->toneLut[64], 64);
  }
}

// Gains are 256 divided by the colour's components and cut to whole numbers: at 2000 K green
// 0.25242 gives 1014 and blue 0.02272 gives 11267. The tint then scales green by thousandths: 256
// x 1.1 = 281.6 becomes 281, and 308 x 0.2 = 61.6 becomes 61.
TEST(ColourTemperature, GainsOfTemperatureAndTint) {
  struct Case {
    int32_t temperature, tint;
    int32_t gains[3];
  } cases[] = {
      {6503, 1000, {256, 256, 256}},    {5000, 1000, {256, 308, 417}},
      {2000, 1000, {256, 1014, 11267}}, {15000, 1000, {587, 426, 256}},
      {6503, 1100, {256, 281, 256}},    {1000, 1000, {256, 1014, 11267}},  // computed as 2000 K
      {5000, 100, {256, 61, 417}},                                         // tint computed as 200
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.temperature << " K, tint " << c.tint);
    int32_t g[3];
    TempTintToGain(c.temperature, c.tint, g);
    EXPECT_EQ(std::vector<int32_t>(g, g + 3), std::vector<int32_t>(c.gains, c.gains + 3));
  }
  const RgbTriple d65 = TempToRgb(6503);
  // The components are close to 1 but not equal, and their gains still come out as 256 because 256
  // / 0.99881 = 256.3 is truncated.
  EXPECT_NEAR(d65.r, 0.99917, 5e-6);
  EXPECT_NEAR(d65.g, 1.0, 5e-6);
  EXPECT_NEAR(d65.b, 0.99881, 5e-6);
  const RgbTriple warm = TempToRgb(2000);
  EXPECT_NEAR(warm.g, 0.25242, 5e-6);
  EXPECT_NEAR(warm.b, 0.02272, 5e-6);
}

}  // namespace
