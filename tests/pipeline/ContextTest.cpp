// Creation, the parameter block and the Bayer tables of a context.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "PipelineFixture.h"
#include "core/LogFlags.h"

namespace {

// A block written field by field at the stored offsets, little-endian.
struct ByteBlock {
  // Starts as all zero, so a field that DefaultBytes does not write, a reserved word included, is
  // expected to be zero.
  uint8_t b[160]{};
  template <class T>
  void At(size_t offset, T value) {
    // A byte copy works for offsets of any alignment, and the explicit template argument at the
    // call fixes how many bytes are written.
    std::memcpy(b + offset, &value, sizeof value);
  }
  void Rect(size_t offset) {
    // Left and top get 4000000, right and bottom 6000000, in ten-millionths of the frame: the
    // middle fifth in each direction.
    for (int i = 0; i < 4; ++i) At<int32_t>(offset + 4 * i, i < 2 ? 4000000 : 6000000);
  }
};

ByteBlock DefaultBytes(bool tempTint, bool aeOn, bool colour, uint32_t options, uint8_t aePercent) {
  ByteBlock e;
  e.At<uint8_t>(1, 120);
  e.At<uint16_t>(2, 100);  // gain default of the fixture
  e.At<uint32_t>(4, aeOn ? 1 : 0);
  e.At<uint32_t>(8, 50000);  // time default of the fixture
  e.At<int32_t>(16, 128);
  e.At<int32_t>(28, 100);
  e.At<uint8_t>(32, colour ? 0 : 1);
  e.At<uint8_t>(33, aePercent);
  // The same two words hold a colour temperature and tint in one mode and gains in the other, so
  // the neutral values depend on the mode.
  e.At<int32_t>(40, tempTint ? 6503 : 0x00800080);
  e.At<int32_t>(44, tempTint ? 1000 : 128);
  e.At<uint32_t>(52, 0xFFFFFFFF);
  e.Rect(56);
  e.Rect(72);
  e.At<double>(104, 0.125);
  e.At<uint8_t>(112, 2);
  e.At<uint32_t>(116, options);
  e.Rect(120);
  e.At<uint8_t>(144, 1);
  e.At<uint32_t>(152, 5);
  return e;
}

// The options word starts from 0x1100. The cases show what each feature adds: CG value 1 adds
// 0x40, CG value 2 adds 0x200 and low noise adds 0x4000.
TEST(PipelineParams, DefaultBlockMatchesStoredLayoutByteForByte) {
  struct Case {
    const char* name;
    bool tempTint, aeOn, colour, hasCg, lowNoise, aePercentMode;
    uint8_t cgDefault;
    uint32_t options;
  } cases[] = {
      {"temp/tint, AE on", true, true, true, false, false, false, 0, 0x1100},
      {"RGB gains, AE off", false, false, true, false, false, false, 0, 0x1100},
      {"monochrome", true, true, false, false, false, false, 0, 0x1100},
      {"CG value 1", true, true, true, true, false, false, 1, 0x1140},
      {"CG value 2", true, true, true, true, false, false, 2, 0x1300},
      {"low noise, AE percent", true, true, true, false, true, true, 0, 0x5100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateBlock cb;
    cb.settings.tempTint = c.tempTint;
    cb.settings.aeAtStart = c.aeOn;
    cb.info.colour = c.colour;
    cb.info.hasCg = c.hasCg;
    cb.info.cgDefault = c.cgDefault;
    cb.info.hasLowNoise = cb.info.lowNoiseDefault = c.lowNoise;
    cb.info.aePercentMode = c.aePercentMode;
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    PlParams p;
    PL_DefaultParams(ctx.get(), p);
    const ByteBlock e =
        DefaultBytes(c.tempTint, c.aeOn, c.colour, c.options, c.aePercentMode ? 10 : 0);
    // Comparing byte by byte names the offset of a wrong field, which one memcmp of the block
    // would not.
    for (size_t i = 0; i < 160; ++i)
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(&p)[i], e.b[i]) << "byte " << i;
    // A new context starts from the defaults with every process flag set.
    EXPECT_EQ(ctx->params.processFlags, 0xFF);
    // Byte 0 is left out because it holds the process flags: 0xFF in a new context, but 0 in the
    // default block.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&ctx->params) + 1, e.b + 1, 159), 0);
  }
}

TEST(PipelineParams, SetParamsKeepsReservedWordsAndTakesTheBlock) {
  CreateBlock cb;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  PlParams p = ctx->params;
  // Distinct nonzero patterns, so that a reserved word that is cleared or mixed up with another
  // one shows in the comparison.
  p.reserved92 = 0x11223344;
  p.reserved148 = 0x55667788;
  p.reserved156 = 0x99AABBCC;
  p.expoTime = 12345;
  p.expoGain = 321;
  // Auto-exposure state is made nonzero first, so the checks below can see that taking a block
  // resets it.
  ctx->aeStatus = 3;
  ctx->aeMismatchCount = 7;
  ASSERT_TRUE(PL_SetParams(ctx.get(), &p));
  // The whole block can be compared because the values changed above are within their ranges, so
  // no clamp alters them.
  EXPECT_EQ(std::memcmp(&ctx->params, &p, sizeof p), 0);
  EXPECT_EQ(ctx->appliedExpoTime, 12345u);
  EXPECT_EQ(ctx->appliedGain, 321);
  EXPECT_EQ(ctx->aeStatus, 0);
  EXPECT_EQ(ctx->aeMismatchCount, 0u);
  EXPECT_FALSE(PL_SetParams(ctx.get(), nullptr));
  // The cast names the context type, as a bare nullptr does not tell which overload is meant.
  EXPECT_FALSE(PL_SetParams(static_cast<PlContext*>(nullptr), &p));
}

// Each case edits a copy of the context's current parameters, hands it to PL_SetParams and then
// looks at what the context stored, not at the copy. The lambdas capture nothing, which lets them
// convert to plain function pointers.
TEST(PipelineParams, SetParamsClampsEachField) {
  struct Case {
    const char* name;
    bool colour, tempTint;
    void (*set)(PlParams&);
    bool (*check)(const PlParams&);
  } cases[] = {
      {"aeTarget low", true, true, [](PlParams& p) { p.aeTarget = 3; },
       [](const PlParams& p) { return p.aeTarget == 16; }},
      {"aeTarget high", true, true, [](PlParams& p) { p.aeTarget = 250; },
       [](const PlParams& p) { return p.aeTarget == 220; }},
      {"hue, saturation, brightness", true, true,
       [](PlParams& p) { p.hue = -500, p.saturation = 300, p.brightness = 65; },
       [](const PlParams& p) {
         return p.hue == -180 && p.saturation == 255 && p.brightness == 64;
       }},
      {"temp/tint clamped", true, true, [](PlParams& p) { p.wbTemp = 100, p.wbTint = 9000; },
       [](const PlParams& p) { return p.wbTemp == 2000 && p.wbTint == 2500; }},
      {"RGB gains taken as they are", true, false,
       [](PlParams& p) { p.wbTemp = 0x00400090, p.wbTint = 77; },
       [](const PlParams& p) { return p.wbTemp == 0x00400090 && p.wbTint == 77; }},
      {"monochrome forced neutral", false, true,
       [](PlParams& p) {
         // These values lie within the ranges a colour context accepts, so the neutral results
         // come from forcing them for a monochrome camera and not from clamping.
         p.hue = 90, p.saturation = 10, p.brightness = 5, p.monochrome = 0, p.wbTemp = 3000,
         p.wbTint = 300;
       },
       [](const PlParams& p) {
         return p.hue == 0 && p.saturation == 128 && p.brightness == 0 && p.monochrome == 1 &&
                p.wbTemp == 6503 && p.wbTint == 1000;
       }},
      {"contrast and gamma", true, true, [](PlParams& p) { p.contrast = -101, p.gamma = 500; },
       [](const PlParams& p) { return p.contrast == -100 && p.gamma == 180; }},
      {"vignetting", true, true, [](PlParams& p) { p.vignetAmount = 150, p.vignetMidpoint = -1; },
       [](const PlParams& p) { return p.vignetAmount == 100 && p.vignetMidpoint == 0; }},
      {"vignetting not a number takes the neutral default", true, true,
       [](PlParams& p) {
         // A NaN compares false with both bounds, so an ordinary clamp would let it through; it
         // needs a test of its own.
         p.vignetAmount = std::numeric_limits<double>::quiet_NaN();
         p.vignetMidpoint = std::numeric_limits<double>::quiet_NaN();
       },
       [](const PlParams& p) { return p.vignetAmount == 0 && p.vignetMidpoint == 0.125; }},
      {"empty ABB rectangle becomes the default, AE rectangle kept", true, true,
       [](PlParams& p) {
         // Equal left and right edges make a rectangle of width 0. The AE rectangle gets the same
         // edit to show that only the ABB one is replaced.
         p.abbRect[0] = p.abbRect[2] = 100;
         p.aeRect[0] = p.aeRect[2] = 100;
       },
       [](const PlParams& p) {
         return p.abbRect[0] == 4000000 && p.abbRect[2] == 6000000 && p.aeRect[0] == 100 &&
                p.aeRect[2] == 100;
       }},
      {"inverted ABB rectangle becomes the default", true, true,
       [](PlParams& p) { p.abbRect[1] = 7000000; },
       [](const PlParams& p) { return p.abbRect[1] == 4000000 && p.abbRect[3] == 6000000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateBlock cb;
    cb.info.colour = c.colour;
    cb.settings.tempTint = c.tempTint;
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    PlParams p = ctx->params;
    c.set(p);
    ASSERT_TRUE(PL_SetParams(ctx.get(), &p));
    EXPECT_TRUE(c.check(ctx->params));
  }
}

// The patterns, first row then second row, as letters.
const char* const kPatterns[4] = {"GRBG", "RGGB", "BGGR", "GBRG"};

TEST(PipelineBayer, ChannelTableGivesEachPatternInBothByteOrders) {
  CreateBlock cb;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  for (bool bgr : {true, false}) {
    PL_SetByteOrder(ctx.get(), bgr);
    EXPECT_EQ(ctx->colorBgr, bgr ? 1 : 0);
    for (int index = 0; index < 4; ++index) {
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
          const char letter = kPatterns[index][2 * y + x];
          // Green is always channel 1. Red is 2 in BGR order and 0 in RGB order, and blue is the
          // reverse: with bgr false, a 'B' gives false == false and so 2.
          const int expected = letter == 'G' ? 1 : ((letter == 'R') == bgr ? 2 : 0);
          // The table is stored column first, 2 * x + y, while the pattern strings run row first,
          // 2 * y + x. Mixing the two up swaps red and blue in GRBG and GBRG.
          EXPECT_EQ(ctx->bayerChannel[4 * index + 2 * x + y], expected)
              << "index " << index << " x " << x << " y " << y << " bgr " << bgr;
        }
      }
    }
  }
}

TEST(PipelineBayer, IndexShiftAgreesWithTheChannelTable) {
  // Moving the frame corner by (x, y) must give the pattern seen from there.
  for (int index = 0; index < 4; ++index) {
    // Shifts run up to 3, past one period of the pattern, to show that only their parity counts.
    for (int dy = 0; dy < 4; ++dy) {
      for (int dx = 0; dx < 4; ++dx) {
        const int shifted = BayerIndexShift(index, dx, dy);
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 2; ++x)
            EXPECT_EQ(kPatterns[shifted][2 * y + x],
                      kPatterns[index][2 * ((y + dy) & 1) + ((x + dx) & 1)])
                << index << " shifted by " << dx << "," << dy;
      }
    }
  }
  // RGGB moved by an odd x reads GRBG, index 0; odd in both directions it reads BGGR, index 2; by
  // even amounts it stays RGGB.
  EXPECT_EQ(BayerIndexShift(1, 3, 0), 0);
  EXPECT_EQ(BayerIndexShift(1, 3, 5), 2);
  EXPECT_EQ(BayerIndexShift(1, 4, 6), 1);
  // A frame without a Bayer pattern has nothing to shift, so its index is kept.
  EXPECT_EQ(BayerIndexShift(BayerNone, 1, 1), BayerNone);
}

// The last argument selects the method: 0 both, 1 video, 2 still. Setting both to the values they
// have returns PL_S_FALSE, whereas setting one of them returns PL_S_OK even when nothing changes.
TEST(PipelineParams, DemosaicMethodResults) {
  CreateBlock cb;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  PlContextBase* c = ctx.get();
  EXPECT_EQ(PL_SetDemosaic(c, 3, 0), PL_S_OK);
  EXPECT_EQ(PL_SetDemosaic(c, 3, 0), PL_S_FALSE);
  EXPECT_EQ(PL_SetDemosaic(c, 5, 0), PL_E_INVALIDARG);
  EXPECT_EQ(PL_SetDemosaic(c, 1, 3), PL_E_INVALIDARG);
  EXPECT_EQ(PL_SetDemosaic(nullptr, 1, 0), PL_E_UNEXPECTED);
  EXPECT_EQ(PL_SetDemosaic(c, 3, 2), PL_S_OK);  // unchanged still method
  EXPECT_EQ(PL_SetDemosaic(c, 1, 1), PL_S_OK);

  uint8_t out = 0xEE;
  // Video now has method 1 and still has method 3, so there is no common answer to a question
  // about both. The call fails and leaves the output byte alone.
  EXPECT_EQ(PL_GetDemosaic(c, &out, 0), PL_E_INVALIDARG);
  EXPECT_EQ(out, 0xEE);
  EXPECT_EQ(PL_GetDemosaic(c, &out, 1), PL_S_OK);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(PL_GetDemosaic(c, &out, 2), PL_S_OK);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(PL_GetDemosaic(c, &out, 7), PL_E_INVALIDARG);
  EXPECT_EQ(PL_GetDemosaic(c, nullptr, 1), PL_E_UNEXPECTED);
  EXPECT_EQ(PL_GetDemosaic(nullptr, &out, 1), PL_E_UNEXPECTED);
  EXPECT_EQ(PL_SetDemosaic(c, 2, 0), PL_S_OK);
  // After one method was set for both, the question has an answer again.
  EXPECT_EQ(PL_GetDemosaic(c, &out, 0), PL_S_OK);
  EXPECT_EQ(out, 2);
}

// The greatest depth among the flagged formats wins, not the highest code: codes 0 and 10 give 12
// bits, while codes 4 and 3 give 16.
TEST(PipelineContext, MaxDepthAndIdentityMatrix) {
  struct Case {
    std::initializer_list<int> codes;
    uint8_t depth;
  } cases[] = {{{0}, 8}, {{0, 1}, 10}, {{0, 10}, 12}, {{1, 2}, 12}, {{3, 1}, 14}, {{4, 3}, 16}};
  for (const Case& c : cases) {
    uint8_t table[PixelFormatCount]{};
    for (int code : c.codes) table[code] = 1;
    EXPECT_EQ(GetMaxDepth(table), c.depth);
  }
  double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_TRUE(IsIdentityMatrix(m));
  // The tolerance is 2^-23, the float epsilon, and the bound itself still passes. One plus this
  // value is exact in a double, so the difference is the bound and not a rounded neighbour;
  // -1.2e-7 is just beyond it.
  m[4] = 1 + 1.1920928955078125e-7;
  m[1] = -1.1920928955078125e-7;
  EXPECT_TRUE(IsIdentityMatrix(m));
  m[1] = -1.2e-7;
  EXPECT_FALSE(IsIdentityMatrix(m));
}

TEST(PipelineContext, AeMaxStoresKeysAndLimitsWithinTheRanges) {
  CreateBlock cb;  // time 100..2000000, gain 100..5000
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  PL_SetAeMax(ctx.get(), 50, 80);  // below both minimums: stored, limits kept
  EXPECT_EQ(ctx->aeTimeMax, 2000000u);
  EXPECT_EQ(ctx->aeGainMax, 5000);
  PL_SetAeMax(ctx.get(), 9000000, 9000);  // above: the range maximum
  EXPECT_EQ(ctx->aeTimeMax, 2000000u);
  EXPECT_EQ(ctx->aeGainMax, 5000);
  PL_SetAeMax(ctx.get(), 300000, 0);  // a zero gain is left alone
  EXPECT_EQ(ctx->aeTimeMax, 300000u);
  EXPECT_EQ(ctx->aeGainMax, 5000);
  // The settings get the values as they were asked for, even where the limit was clamped or kept,
  // with the time before the gain. The zero gain of the last call leaves no entry.
  EXPECT_EQ(cb.settings.writes,
            (std::vector<std::string>{"AeMaxTime=50", "AeMaxGain=80", "AeMaxTime=9000000",
                                      "AeMaxGain=9000", "AeMaxTime=300000"}));
  // Nothing can be compared here; the call only has to return.
  PL_SetAeMax(nullptr, 1, 1);
}

TEST(PipelineContext, NewRefusesAnEmptyOutput) {
  CreateBlock cb;
  cb.info.outWidth = 0;
  EXPECT_EQ(PL_New(cb.info), nullptr);
  cb.info.outWidth = 64;
  cb.info.outHeight = -1;
  EXPECT_EQ(PL_New16(cb.info), nullptr);
  cb.info.outWidth = cb.info.outHeight = 60000;  // a resize buffer beyond any allocation
  EXPECT_EQ(PL_New(cb.info), nullptr);
}

// The buffer covers whichever of frame and output is larger: 70 x 40 in RGB24 has 210-byte rows
// padded to 212, while 30 x 10 in RGB32 takes the frame's 64 x 4 = 256 by 32. High depth uses two
// bytes a sample, so 64 x 3 x 2 = 384, and needs the buffer at equal size too when the output has
// 8 bits.
TEST(PipelineContext, ResizeBufferOnlyWhereTheOutputNeedsOne) {
  struct Case {
    const char* name;
    bool high, colour;
    uint32_t outputFormat;
    int32_t outWidth, outHeight;
    size_t bytes;  // 0: no buffer
  } cases[] = {
      {"8-bit, same size", false, true, OutputFormatRgb24, 64, 32, 0},
      {"8-bit, larger output", false, true, OutputFormatRgb24, 70, 40, 212 * 40},
      {"8-bit, smaller output", false, true, OutputFormatRgb32, 30, 10, 256 * 32},
      {"high depth, same size, 8-bit output", true, true, OutputFormatRgb24, 64, 32, 384 * 32},
      {"high depth, same size, RGB48", true, true, OutputFormatRgb48, 64, 32, 0},
      {"high depth, same size, RGB64", true, true, OutputFormatRgb64, 64, 32, 0},
      {"high depth mono, grey 16", true, false, OutputFormatGrey16, 64, 32, 0},
      {"high depth mono, grey 8", true, false, OutputFormatGrey8, 64, 32, 128 * 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateBlock cb;
    cb.info.colour = c.colour;
    cb.info.outputFormat = c.outputFormat;
    cb.info.outWidth = c.outWidth;
    cb.info.outHeight = c.outHeight;
    // Size and presence are copied out because the two context types differ and each context ends
    // with its branch.
    size_t bytes = 0;
    bool present = false;
    if (c.high) {
      cb.formats[PixelFormatRaw12] = 1;
      Context16Ptr ctx(PL_New16(cb.info));
      ASSERT_TRUE(ctx);
      EXPECT_EQ(ctx->depth, 12);
      present = ctx->resizeBuffer != nullptr;
      bytes = ctx->resizeBufferBytes;
    } else {
      ContextPtr ctx(PL_New(cb.info));
      ASSERT_TRUE(ctx);
      present = ctx->resizeBuffer != nullptr;
      bytes = ctx->resizeBufferBytes;
    }
    EXPECT_EQ(present, c.bytes != 0);
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(PipelineContext, NewCopiesTheCameraAndFillsTheTables) {
  // Set before PL_New, since the context takes its SIMD and IPP choices from these flags when it
  // is created.
  ScopedValue<uint32_t> flags(LogFlags, ENABLE_SIMD);
  CreateBlock cb(100, 50);
  // One off-diagonal term is enough to make the matrix differ from the identity, which is what
  // matrixActive reports below.
  cb.info.colorMatrix[1] = 0.5;
  cb.info.baseGain[0] = 300;
  cb.info.colorBgr = 0;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->useSimd, 1);
  EXPECT_EQ(ctx->useIpp, 0);
  EXPECT_EQ(ctx->depth, 8);
  EXPECT_EQ(ctx->colorBgr, 0);
  EXPECT_EQ(ctx->matrixActive, 1);
  EXPECT_EQ(ctx->outBytesPerPixel, 3);
  EXPECT_EQ(ctx->baseGain[0], 300);
  EXPECT_EQ(ctx->wbGain[0], 256);
  EXPECT_EQ(ctx->usmRadius, 2);
  EXPECT_EQ(ctx->appliedGain, 100);
  EXPECT_EQ(ctx->appliedExpoTime, 50000u);
  EXPECT_EQ(ctx->aeGainMax, 5000);
  EXPECT_EQ(ctx->aeTimeMin, 100u);
  // The three default rectangles are turned into pixels of the 100 x 50 frame: 100 x 0.4 = 40, 50
  // x 0.4 = 20, 100 x 0.6 = 60 and 50 x 0.6 = 30.
  for (const int32_t* r : {ctx->aeRectPx, ctx->awbRectPx, ctx->abbRectPx}) {
    EXPECT_EQ(r[0], 40);
    EXPECT_EQ(r[1], 20);
    EXPECT_EQ(r[2], 60);
    EXPECT_EQ(r[3], 30);
  }
  EXPECT_EQ(ctx->wbLut[2][200], 200);
  EXPECT_DOUBLE_EQ(ctx->lumaWeight[1][10], 10 * 0.587);
  EXPECT_EQ(ctx->yuvLumaTable[0], -18);  // truncated toward zero
  EXPECT_EQ(ctx->yuvLumaTable[16], 0);
  // Entry 235 is 219 steps above entry 16. At the usual video-range factor of 1.164 that is 254.9,
  // cut to 254, just as entry 0 is -18.6 cut to -18.
  EXPECT_EQ(ctx->yuvLumaTable[235], 254);
  EXPECT_EQ(ctx->userLut, nullptr);
  PL_Delete(static_cast<PlContext*>(nullptr));
}

}  // namespace
