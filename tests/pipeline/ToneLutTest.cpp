// The tone LUT, the ACES and built-in tone tables, the choice of the curve
// and the stages that apply a curve or the user LUT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "PipelineFixture.h"
#include "pipeline/LutBuilders.h"
#include "pipeline/Stages.h"
#include "tests/support/GuardedBytes.h"

namespace {

// The tone LUT as three tables in double, composed (an independent reading
// of the rules, not the builder's own steps).
std::vector<uint32_t> ReferenceTone(int depth, int con, int bri, int gmm,
                                    const std::vector<uint32_t>& curve = {}) {
  // Contrast, brightness and gamma each get a table over the full range, applied in that order,
  // with the optional curve last. A non-empty curve needs an entry for every value up to tmax.
  const uint32_t tmax = (1u << depth) - 1;
  const size_t n = size_t(tmax) + 1;
  // The range is checked before the cast because converting a negative or too large double to an
  // unsigned integer is undefined. Inside the range the fraction is dropped, not rounded.
  auto clampTrunc = [tmax](double v) -> uint32_t {
    if (v > tmax) return tmax;
    if (v < 0) return 0;
    return uint32_t(v);
  };
  std::vector<uint32_t> c(n), b(n), g(n), out(n);
  for (uint32_t i = 0; i < n; ++i) {
    // At depth 8 with contrast 100 the pivot term is 128 * 100 = 12800, so 128 becomes 128 + (128
    // - 12800) / 255 = 78.3, stored as 78. Zero needs its own branch, as the formula is not
    // neutral there: at depth 12 it would turn 2550 into 2560.
    c[i] = con == 0 ? i : clampTrunc(i + (i - (tmax + 1.0) * 0.5 * con) / 255.0);
    // Brightness 64 doubles to 128, a factor of 255 / 127 that takes 100 to 200 and clips 128 at
    // 255. Brightness -64 uses integer division: 100 + (-12800 / 255) = 50. The doubled value must
    // stay below 255, or the divisor reaches zero or turns negative.
    const int b2 = 2 * bri;
    if (b2 == 0)
      b[i] = i;
    else if (b2 > 0)
      b[i] = clampTrunc((255.0 / (255 - b2) - 1) * i + i);
    else
      b[i] = std::min<int64_t>(tmax, int64_t(i) + (b2 * int64_t(i)) / 255);
    // The exponent is gamma / 100, so 50 brightens: the root of 64 / 255 times 255 is 127.7,
    // stored as 127. Exactly 100 skips pow, whose rounding could otherwise drop an entry by one
    // when truncated.
    g[i] = gmm == 100 ? i : clampTrunc(std::pow(double(i) / tmax, gmm / 100.0) * tmax);
  }
  for (uint32_t i = 0; i < n; ++i) {
    // Each table's values end at tmax, so the nested lookups stay inside the next table.
    const uint32_t v = g[b[c[i]]];
    out[i] = curve.empty() ? v : curve[v];
  }
  return out;
}

struct ToneCase {
  const char* name;
  int contrast, brightness, gamma;
};

// The neutral setting is 0, 0, 100. The single-step rows point to the step that failed, and the
// last two mix signs so that the order of the steps matters.
constexpr ToneCase kToneCases[] = {
    {"identity", 0, 0, 100},
    {"contrast +100", 100, 0, 100},
    {"contrast -100", -100, 0, 100},
    {"brightness +64", 0, 64, 100},
    {"brightness -64", 0, -64, 100},
    {"gamma 50", 0, 0, 50},
    {"gamma 180", 0, 0, 180},
    {"all three", 30, -20, 140},
    {"all three, other signs", -45, 33, 60},
};

TEST(ToneLut, TablesMatchTheDoubleReferenceAtDepth8And12) {
  for (const ToneCase& c : kToneCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> t8(256);
    CalcToneCurveLut(t8.data(), 8, c.contrast, c.brightness, c.gamma, nullptr);
    const auto ref8 = ReferenceTone(8, c.contrast, c.brightness, c.gamma);
    // ASSERT stops at the first wrong entry instead of printing a failure for the rest of the
    // table.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t8[i], ref8[i]) << "depth 8, entry " << i;

    std::vector<uint16_t> t12(4096);
    CalcToneCurveLut(t12.data(), 12, c.contrast, c.brightness, c.gamma, nullptr);
    const auto ref12 = ReferenceTone(12, c.contrast, c.brightness, c.gamma);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(t12[i], ref12[i]) << "depth 12, entry " << i;
  }
}

// These are literal results, so they also catch a mistake that the builder and ReferenceTone might
// share. Several pin truncation: gamma 180 takes 128 to 73.7, and 73 is expected.
TEST(ToneLut, WorkedValuesOfEachStepAtDepth8) {
  struct Point {
    ToneCase c;
    int in, out;
  } points[] = {
      {{"contrast 100", 100, 0, 100}, 0, 0},       {{"contrast 100", 100, 0, 100}, 128, 78},
      {{"contrast 100", 100, 0, 100}, 255, 205},   {{"contrast -100", -100, 0, 100}, 0, 50},
      {{"contrast -100", -100, 0, 100}, 128, 178}, {{"contrast -100", -100, 0, 100}, 255, 255},
      {{"brightness -64", 0, -64, 100}, 100, 50},  {{"brightness -64", 0, -64, 100}, 255, 127},
      {{"brightness 64", 0, 64, 100}, 100, 200},   {{"brightness 64", 0, 64, 100}, 128, 255},
      {{"gamma 50", 0, 0, 50}, 64, 127},           {{"gamma 180", 0, 0, 180}, 64, 21},
      {{"gamma 180", 0, 0, 180}, 128, 73},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(testing::Message() << p.c.name << " [" << p.in << "]");
    uint8_t t[256];
    CalcToneCurveLut(t, 8, p.c.contrast, p.c.brightness, p.c.gamma, nullptr);
    EXPECT_EQ(t[p.in], p.out);
  }
}

TEST(ToneLut, TheCurveComesLastAndANeutralLutIsTheCurveItself) {
  std::vector<uint32_t> curve(256);
  uint8_t curve8[256];
  // Because 7 is odd, the formula visits each value 0..255 once. No two entries are equal, so a
  // lookup at a wrong index cannot go unnoticed.
  for (int i = 0; i < 256; ++i) curve8[i] = uint8_t(curve[i] = (i * 7 + 3) % 256);
  uint8_t t[256];
  CalcToneCurveLut(t, 8, 0, 0, 100, curve8);
  EXPECT_EQ(0, std::memcmp(t, curve8, 256));
  // With all three steps active, the result differs if the curve is applied before any of them.
  CalcToneCurveLut(t, 8, 40, 10, 70, curve8);
  const auto ref = ReferenceTone(8, 40, 10, 70, curve);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], ref[i]) << i;
}

TEST(ToneLut, AcesTableOfANewContext) {
  CreateBlock cb;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  const std::pair<int, int> points[] = {{0, 1},    {1, 2},     {2, 4},     {16, 43},   {32, 79},
                                        {64, 134}, {128, 199}, {192, 234}, {254, 254}, {255, 255}};
  // The table is already filled when PL_New returns, from the acesParam values that CreateBlock
  // sets. Changing those defaults changes these points.
  for (auto [in, out] : points) EXPECT_EQ(ctx->acesTable8[in], out) << in;
  for (int i = 1; i < 256; ++i) ASSERT_GE(ctx->acesTable8[i], ctx->acesTable8[i - 1]) << i;

  // A 12-bit camera gets the deeper table too, ending at full scale and
  // rising like the 8-bit one.
  cb.formats[PixelFormatRaw12] = 1;
  Context16Ptr ctx16(PL_New16(cb.info));
  ASSERT_TRUE(ctx16);
  EXPECT_EQ(ctx16->acesTableHigh[4095], 4095);
  // The table can be indexed with any 16-bit sample; entries above the 12-bit range hold full
  // scale.
  EXPECT_EQ(ctx16->acesTableHigh[65535], 4095);
  for (int i = 1; i < 4096; ++i) ASSERT_GE(ctx16->acesTableHigh[i], ctx16->acesTableHigh[i - 1]);
  // Index 128 * 16 is the same relative brightness as 128 at depth 8. Dividing by 16 returns to
  // the 8-bit scale, where one level of difference is allowed for rounding.
  EXPECT_NEAR(ctx16->acesTableHigh[128 * 16] / 16.0, ctx->acesTable8[128], 1.0);
}

TEST(ToneLut, BuiltinTablesAreMonotoneThroughTheirPoints) {
  struct Table {
    int depth;
    std::vector<std::pair<int, int>> points;
  } tables[] = {
      {8,
       {{0, 0},
        {2, 1},
        {4, 3},
        {16, 27},
        {32, 60},
        {64, 115},
        {128, 194},
        {192, 239},
        {249, 255},
        {255, 255}}},
      {10,
       {{0, 0}, {16, 10}, {64, 106}, {128, 238}, {256, 460}, {512, 776}, {767, 955}, {999, 1023}}},
      {12,
       {{0, 0},
        {64, 46},
        {256, 430},
        {512, 958},
        {1024, 1842},
        {2048, 3107},
        {3071, 3824},
        {3997, 4095}}},
      {14,
       {{0, 0},
        {256, 190},
        {1024, 1725},
        {2048, 3837},
        {4096, 7370},
        {8192, 12431},
        {12287, 15301},
        {15995, 16383}}},
      {16,
       {{0, 0},
        {1024, 764},
        {4096, 6905},
        {8192, 15354},
        {16384, 29482},
        {32768, 49729},
        {49151, 61206},
        {63987, 65535}}},
  };
  for (const Table& t : tables) {
    SCOPED_TRACE(testing::Message() << "depth " << t.depth);
    const int n = 1 << t.depth;
    auto at = [&](int i) -> int {
      // The 8-bit table has its own accessor and element type; returning int lets the checks below
      // serve every depth.
      return t.depth == 8 ? BuiltinToneTable8()[i] : BuiltinToneTable16(uint8_t(t.depth))[i];
    };
    for (auto [in, out] : t.points) EXPECT_EQ(at(in), out) << in;
    for (int i = 1; i < n; ++i) ASSERT_GE(at(i), at(i - 1)) << i;
    // Full scale from the last point on.
    for (int i = t.points.back().first; i < n; ++i) ASSERT_EQ(at(i), n - 1) << i;
  }
  // Depths without a table of their own take the 16-bit one.
  EXPECT_EQ(BuiltinToneTable16(11), BuiltinToneTable16(16));
}

TEST(ToneLut, CurveChoiceFollowsUserCurveThenBuiltinThenAces) {
  CreateBlock cb;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  // Its contents play no part, because SelectToneCurve's result is compared by address.
  const uint8_t user[256] = {};
  struct Case {
    const char* name;
    uint32_t bits;
    bool userCurve;
    const uint8_t* expected;
  } cases[] = {
      {"neither bit", 0, false, nullptr},
      {"neither bit, user curve", 0, true, nullptr},
      {"ACES", PL_OPT_TONE_ACES, false, ctx->acesTable8},
      {"built-in", PL_OPT_TONE_BUILTIN, false, BuiltinToneTable8()},
      {"both bits", PL_OPT_TONE_MASK, false, BuiltinToneTable8()},
      {"both bits, user curve", PL_OPT_TONE_MASK, true, user},
      {"ACES, user curve", PL_OPT_TONE_ACES, true, user},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The defect bit is set in every case to show that an unrelated option does not affect the
    // choice. A user curve counts only when at least one tone bit is set; with neither, the result
    // is null.
    ctx->params.optionFlags = c.bits | PL_OPT_DEFECT;
    ctx->userCurve8 = c.userCurve ? user : nullptr;
    EXPECT_EQ(SelectToneCurve(*ctx, 8), c.expected);
  }

  cb.formats[PixelFormatRaw12] = 1;
  Context16Ptr ctx16(PL_New16(cb.info));
  ASSERT_TRUE(ctx16);
  ctx16->params.optionFlags = PL_OPT_TONE_MASK;
  EXPECT_EQ(SelectToneCurve(*ctx16, 12), BuiltinToneTable16(12));
  // The depth argument picks the built-in table, not the context's camera: 11 gets the 16-bit
  // table here too.
  EXPECT_EQ(SelectToneCurve(*ctx16, 11), BuiltinToneTable16(16));
  ctx16->params.optionFlags = PL_OPT_TONE_ACES;
  EXPECT_EQ(SelectToneCurve(*ctx16, 12), ctx16->acesTableHigh);
}

TEST(ToneLut, UpdateKeepsTheLutInSoftwareOrHandsItToTheIsp) {
  struct Case {
    const char* name;
    bool isp, noGamma, raw12;
    bool handsOver, ownLutHandedOver, curve;
  } cases[] = {
      {"no ISP", false, false, false, false, false, false},
      {"ISP without gamma", true, true, false, false, false, false},
      {"ISP with gamma, 8-bit camera", true, false, false, true, true, true},
      {"ISP with gamma, 12-bit camera", true, false, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateBlock cb;
    cb.info.hasIsp = c.isp;
    cb.info.ispNoGamma = c.noGamma;
    // The context stays an 8-bit one even when the camera offers 12 bits, which is why the ISP's
    // table and the context's own LUT can differ in depth.
    if (c.raw12) cb.formats[PixelFormatRaw12] = 1;
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    ctx->params.contrast = 20;
    ctx->params.gamma = 80;
    uint8_t before[256];
    std::memcpy(before, ctx->toneLut, 256);
    // Drops anything recorded during creation, so the count below covers the update alone.
    cb.callbacks.calls.clear();
    // In the other cases the LUT handed over is the context's 256-byte table; copying 4096 16-bit
    // entries from it would read past its end.
    cb.callbacks.ispLutEntries = c.raw12 ? 4096 : 0;
    PL_UpdateToneLut(ctx.get());

    EXPECT_EQ(cb.callbacks.calls.size(), c.handsOver ? 1u : 0u);
    if (c.raw12) {
      // A 4096-entry table at the camera's depth, with its ACES curve; the
      // context's own LUT stays as it was.
      EXPECT_NE(cb.callbacks.ispLut, static_cast<const void*>(ctx->toneLut));
      // The copy was taken inside the callback, so the check does not need the handed-over table
      // to outlive the call.
      std::vector<uint16_t> expected(4096);
      CalcToneCurveLut(expected.data(), 12, 20, 0, 80, ctx->acesTableHigh);
      EXPECT_EQ(cb.callbacks.ispLutCopy, expected);
      EXPECT_EQ(0, std::memcmp(before, ctx->toneLut, 256));
      // The checks below expect a freshly written 8-bit LUT, which this case does not produce.
      continue;
    }
    uint8_t expected[256];
    // The ACES curve is built into the LUT only when the ISP receives it. The two software cases
    // expect contrast and gamma alone.
    CalcToneCurveLut(expected, 8, 20, 0, 80, c.curve ? ctx->acesTable8 : nullptr);
    EXPECT_EQ(0, std::memcmp(expected, ctx->toneLut, 256));
    if (c.ownLutHandedOver) {
      EXPECT_EQ(cb.callbacks.ispLut, static_cast<const void*>(ctx->toneLut));
    }
  }
}

TEST(ToneLut, HighDepthLutRepeatsItsLastEntryAboveTheDepth) {
  CreateBlock cb;
  cb.formats[PixelFormatRaw12] = 1;
  // Switched off so that the LUT holds gamma alone; gamma 50 still maps full scale to full scale,
  // 4095.
  cb.info.hasToneMapping = 0;
  Context16Ptr ctx(PL_New16(cb.info));
  ASSERT_TRUE(ctx);
  ctx->params.gamma = 50;
  PL_UpdateToneLut(ctx.get());
  EXPECT_EQ(ctx->toneLut[4095], 4095);
  // The stride of 997 samples the tail and last lands on 64913, so the final entry is checked
  // separately.
  for (uint32_t i = 4096; i < 65536; i += 997) ASSERT_EQ(ctx->toneLut[i], 4095) << i;
  EXPECT_EQ(ctx->toneLut[65535], 4095);
}

TEST(ToneLut, ToneCurveStageLeavesTheFourthSampleAndClampsDeepIndices) {
  CreateBlock cb(2, 1);
  cb.info.outputFormat = OutputFormatRgb32;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  // Two pixels of four samples; 40 and 253 are the fourth samples and must come back unchanged.
  uint8_t image[8] = {10, 20, 30, 40, 250, 251, 252, 253};
  const uint8_t* curve = BuiltinToneTable8();
  ApplyToneCurve(*ctx, curve, image, 2, 1);
  const uint8_t expected[8] = {curve[10],  curve[20],  curve[30],  40,
                               curve[250], curve[251], curve[252], 253};
  EXPECT_EQ(0, std::memcmp(image, expected, 8));

  // 16-bit: the 12-bit table holds 4096 entries; a larger sample reads the
  // last one instead of past the table.
  cb.formats[PixelFormatRaw12] = 1;
  cb.info.outputFormat = OutputFormatRgb64;
  Context16Ptr ctx16(PL_New16(cb.info));
  ASSERT_TRUE(ctx16);
  std::vector<uint8_t> tableBytes(4096 * 2);
  std::memcpy(tableBytes.data(), BuiltinToneTable16(12), tableBytes.size());
  // Sized to exactly 4096 entries, so an index that is not clamped falls outside the table.
  GuardedBytes guarded(tableBytes);
  const auto* table = reinterpret_cast<const uint16_t*>(guarded.data());
  uint16_t image16[8] = {100, 4095, 65535, 7, 0, 5000, 2048, 9};
  ApplyToneCurve(*ctx16, table, image16, 2, 1);
  // 5000 and 65535 are both above the table and read its last entry, 4095. The 7 and the 9 are
  // fourth samples.
  const uint16_t expected16[8] = {table[100], 4095, 4095, 7, 0, 4095, table[2048], 9};
  EXPECT_EQ(0, std::memcmp(image16, expected16, sizeof image16));

  // Rows wide enough for the vector bodies, whose lookups of the last entry
  // stay inside the guarded table.
  CreateBlock wide(40, 1);
  wide.formats[PixelFormatRaw12] = 1;
  wide.info.outputFormat = OutputFormatRgb64;
  Context16Ptr ctxWide(PL_New16(wide.info));
  ASSERT_TRUE(ctxWide);
  std::vector<uint16_t> row(160);
  // Two of three samples are 4095 or 4096, the last valid index and the first one past it; the
  // others are small indices. Both kinds therefore fall on varying positions within a vector.
  for (size_t i = 0; i < row.size(); ++i) row[i] = uint16_t(i % 3 ? 4095 + i % 2 : i);
  const std::vector<uint16_t> before = row;
  ApplyToneCurve(*ctxWide, table, row.data(), 40, 1);
  // Every fourth sample must be unchanged; the others are compared with a clamped lookup done one
  // at a time.
  for (size_t i = 0; i < row.size(); ++i)
    ASSERT_EQ(row[i], i % 4 == 3 ? before[i] : table[std::min<uint16_t>(before[i], 4095)]) << i;
}

TEST(ToneLut, EightBitCurveFollowsItsTableWhenTheTableChanges) {
  CreateBlock cb(64, 2);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  std::vector<uint8_t> curve(256);
  // Applies the curve's current contents to a fresh image and compares every byte. Rows of 192
  // bytes need no padding, and i * 7 runs through all 256 values, so each table entry is used.
  auto run = [&] {
    std::vector<uint8_t> image(64 * 3 * 2);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7);
    const std::vector<uint8_t> before = image;
    ApplyToneCurve(*ctx, curve.data(), image.data(), 64, 2);
    for (size_t i = 0; i < image.size(); ++i)
      if (image[i] != curve[before[i]]) return false;
    return true;
  };
  for (int i = 0; i < 256; ++i) curve[i] = uint8_t(255 - i);
  PrepareToneCurve(*ctx, curve.data());
  EXPECT_TRUE(run());
  // Rewritten in place after the frame thread readied it.
  for (int i = 0; i < 256; ++i) curve[i] = uint8_t(i / 2);
  // The pointer is the one readied before, but its contents are new. Anything kept from
  // PrepareToneCurve must not be used for the old values.
  EXPECT_TRUE(run());
  // Readying the same address again must also pick up the new contents, so the pointer alone
  // cannot identify a curve.
  PrepareToneCurve(*ctx, curve.data());
  EXPECT_TRUE(run());
}

TEST(ToneLut, UserLutOfTheDepthServesEverySampleValue) {
  CreateBlock cb(4, 2);
  cb.formats[PixelFormatRaw12] = 1;
  std::vector<uint8_t> lutBytes(4096 * 2);
  for (int i = 0; i < 4096; ++i) {
    // An inverted LUT makes clamping visible: its last entry is 0, so samples beyond the depth
    // come out as 0 while 2000 becomes 2095.
    const uint16_t v = uint16_t(4095 - i);
    std::memcpy(&lutBytes[2 * i], &v, 2);
  }
  GuardedBytes guarded(lutBytes);
  // The context is declared after the guarded LUT and therefore destroyed first, so the table is
  // there for the context's whole life.
  cb.info.userLut16 = reinterpret_cast<const uint16_t*>(guarded.data());
  Context16Ptr ctx(PL_New16(cb.info));
  ASSERT_TRUE(ctx);
  uint16_t frame[8] = {0, 1, 4095, 4096, 65535, 2000, 3000, 12};
  ApplyUserLut(*ctx, frame, 4, 2);
  // 4096 and 65535 give the same 0 as 4095, because both read the last entry.
  const uint16_t expected[8] = {4095, 4094, 0, 0, 0, 2095, 1095, 4083};
  EXPECT_EQ(0, std::memcmp(frame, expected, sizeof frame));
}

}  // namespace
