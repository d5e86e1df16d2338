// Flat-field gains from summed flat frames, their application to raw and
// RGB frames, and the capture through the video runs.
#include <gtest/gtest.h>

#include <cmath>

#include "CalibrationRuns.h"
#include "kernels/InstructionSet.h"
#include "pipeline/BayerSite.h"
#include "pipeline/RawFrameStages.h"
#include "pipeline/Stages.h"

namespace {

// Puts a summed flat into the context without running any frame, so the tests can choose the exact
// sums CalcFfcGains sees. The buffer and its count change together under ffcMutex, and the count
// is in samples, not bytes.
template <class Ctx>
void SetSum(Ctx& c, const std::vector<uint32_t>& sum) {
  std::lock_guard lock(*c.ffcMutex);
  c.ffcSum = AllocPlBuffer<uint32_t>(sum.size());
  c.ffcSumCount = sum.size();
  std::copy(sum.begin(), sum.end(), c.ffcSum.get());
}

// A gain is a 12-bit fixed-point factor with 4096 as 1.0, got as mean * 4096 / sum and truncated:
// 200 * 4096 / 300 = 2730.67 gives 2730. A grey context has one mean over the frame, a colour
// context one per Bayer colour. In the Bayer case, red 100 gets 150 * 4096 / 100 = 6144. A colour
// with no light at all leaves the whole frame without gains, not just that colour.
TEST(FlatField, GainsLiftEachSampleToTheMeanOfItsColour) {
  struct Case {
    const char* name;
    bool colour;
    bool high;                    // 12-bit context
    std::vector<uint32_t> sum;    // 4 x 2
    std::vector<uint32_t> gains;  // empty: no gains
  } cases[] = {
      // Mean 200: 100 -> 8192, 400 -> 2048, 0 counts as 1 -> 819200.
      {"grey",
       false,
       false,
       {100, 400, 0, 300, 200, 200, 200, 200},
       {8192, 2048, 819200, 2730, 4096, 4096, 4096, 4096}},
      // Mean 1000.375: a sum of 1 would get 4097536, above the 12-bit cap.
      {"grey 12-bit cap",
       false,
       true,
       {1, 2000, 1000, 1000, 1000, 1000, 1000, 1002},
       {0x000FFFFF, 2048, 4097, 4097, 4097, 4097, 4097, 4089}},
      // RGGB, rows in memory order: R G R G / G B G B. Red mean 150,
      // green mean 100, blue mean 50.
      {"Bayer",
       true,
       false,
       {100, 90, 200, 110, 100, 25, 100, 75},
       {6144, 4551, 3072, 3723, 4096, 8192, 4096, 2730}},
      {"Bayer without blue", true, false, {100, 90, 200, 110, 100, 0, 100, 0}, {}},
      {"nothing summed", false, false, std::vector<uint32_t>(8, 0), {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CreateBlock cb(4, 2);
    cb.info.colour = k.colour;
    auto check = [&](auto& c) {
      SetSum(c, k.sum);
      CalcFfcGains(c, 4, 2);
      // An ASSERT inside this lambda leaves only the lambda; the remaining cases still run.
      ASSERT_EQ(c.ffcReady, k.gains.empty() ? 0 : 1);
      // Without gains only the flag is compared and the gain buffer is not read.
      if (k.gains.empty()) return;
      EXPECT_EQ(std::vector<uint32_t>(c.ffcGain.get(), c.ffcGain.get() + 8), k.gains);
    };
    if (k.high) {
      // The format must be set before PL_New16, because the context takes its depth from the
      // create block.
      cb.formats[PixelFormatRaw12] = 1;
      Context16Ptr ctx(PL_New16(cb.info));
      // The capped case relies on this depth: its first gain would be 4097536, and the limit
      // expected for 12 bits is 0x000FFFFF.
      ASSERT_EQ(ctx->depth, 12);
      check(*ctx);
    } else {
      ContextPtr ctx(PL_New(cb.info));
      check(*ctx);
    }
  }
}

// Each sample becomes sample * gain >> 12, limited to the largest value of the depth: 100 * 8192
// >> 12 = 200, while 200 would become 400 and stops at 255. A gain of 4096 must leave its sample
// alone, as 77 shows.
TEST(FlatField, ApplyMultipliesAndClampsToTheDepth) {
  CreateBlock cb(4, 1);
  cb.info.colour = 0;
  ContextPtr ctx(PL_New(cb.info));
  // The even sum only serves to make CalcFfcGains create the gain buffer for this frame size and
  // mark it ready. The next copy then replaces the values with the ones under test.
  SetSum(*ctx, {1, 1, 1, 1});
  CalcFfcGains(*ctx, 4, 1);
  // The last gain is the stress value: 255 * 0x00FFFFFF = 4278189825 still fits 32 unsigned bits,
  // so the result must be the clamped 255 and not a wrapped product. The temporary vector lives
  // until the end of the statement, so its pointer stays valid for the copy.
  std::copy_n(std::vector<uint32_t>{8192, 8192, 4096, 0x00FFFFFF}.data(), 4, ctx->ffcGain.get());
  std::vector<uint8_t> frame = {100, 200, 77, 255};
  ApplyFfc(*ctx, frame.data(), 4, 1);
  EXPECT_EQ(frame, (std::vector<uint8_t>{200, 255, 77, 255}));

  cb.formats[PixelFormatRaw12] = 1;
  Context16Ptr c16(PL_New16(cb.info));
  SetSum(*c16, {1, 1, 1, 1});
  CalcFfcGains(*c16, 4, 1);
  // The same check at 12 bits needs a smaller gain: 4095 * 0x000FFFFF = 4293914625 is just below
  // 2^32.
  std::copy_n(std::vector<uint32_t>{8192, 8192, 4096, 0x000FFFFF}.data(), 4, c16->ffcGain.get());
  std::vector<uint16_t> f16 = {1000, 3000, 4095, 4095};
  ApplyFfc(*c16, f16.data(), 4, 1);
  EXPECT_EQ(f16, (std::vector<uint16_t>{2000, 4095, 4095, 4095}));
}

// A flat with radial fall-off and a colour cast, frames alternating one
// above and one below it so that four of them sum to four flats.
template <class Sample>
std::vector<Sample> VignettedFlat(int32_t w, int32_t h, int32_t index, double scale, int step) {
  static const double kBase[3] = {180, 210, 140};  // red, green, blue
  std::vector<Sample> f(size_t(w) * h);
  // r2max is the squared distance from the centre to a corner, so the fall-off reaches 1 - 0.55 =
  // 0.45 there: red drops from about 180 to 81 at scale 1.
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, r2max = cx * cx + cy * cy;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const double fall = 1.0 - 0.55 * ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r2max;
      const int colour = kBayerSiteColour[index][y & 1][x & 1];
      const int noise = (step & 1) ? -1 : 1;
      // Even steps add one and odd steps take one away, which cancels over four frames. A negative
      // step makes the last factor 0 and gives the flat without noise.
      f[size_t(y) * w + x] =
          Sample(std::lround(kBase[colour] * fall * scale) + noise * (step >= 0));
    }
  return f;
}

// Captures four noisy flats, then sends the clean flat through the resulting gains and expects
// each colour to come out level. Colours are judged apart because every colour is lifted to its
// own mean, so the cast between them stays.
TEST(FlatField, FourFrameCaptureFlattensAVignettedFlat) {
  for (const bool high : {false, true}) {
    SCOPED_TRACE(high ? "12-bit" : "8-bit");
    CreateBlock cb(64, 48);
    auto go = [&](auto* ctx) {
      using Sample = typename std::remove_pointer_t<decltype(ctx)>::Sample;
      // Sixteen lifts the 8-bit levels to 12 bits; the brightest, 210 * 16 = 3360 plus the noise,
      // stays below 4095.
      const double scale = high ? 16.0 : 1.0;
      RawStagesOnlyCalibrate(*ctx);
      // The low byte carries the number of frames to sum, here 4. The cast is needed because the
      // literal is larger than an int32_t can hold.
      ASSERT_EQ(PL_SetFfcStatus(ctx, int32_t(0xFF000004)), PL_S_OK);
      ASSERT_EQ(PL_FfcOnce(ctx), PL_S_OK);
      for (int step = 0; step < 4; ++step) {
        // The gains must not become ready before the last frame of the capture, yet the callback
        // counted below comes after each frame.
        EXPECT_EQ(ctx->ffcReady, 0) << step;
        auto frame = VignettedFlat<Sample>(64, 48, ctx->bayerIndex, scale, step);
        RunRaw(ctx, frame);
        EXPECT_EQ(CountCalls(cb.callbacks, "OnFfcDone"), size_t(step + 1));
      }
      EXPECT_EQ(ctx->ffcReady, 1);
      EXPECT_EQ(ctx->ffcCapturing, 0);
      // Having gains does not apply them; a status of 1 switches the stage on.
      ASSERT_EQ(PL_SetFfcStatus(ctx, 1), PL_S_OK);

      auto flat = VignettedFlat<Sample>(64, 48, ctx->bayerIndex, scale, -1);
      RunRaw(ctx, flat);
      // The start values lie outside the sample range on both sides, so the first sample of each
      // colour replaces them.
      int lo[3] = {1 << 16, 1 << 16, 1 << 16}, hi[3] = {-1, -1, -1};
      for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
          const int c = kBayerSiteColour[ctx->bayerIndex][y & 1][x & 1];
          lo[c] = std::min<int>(lo[c], flat[size_t(y) * 64 + x]);
          hi[c] = std::max<int>(hi[c], flat[size_t(y) * 64 + x]);
        }
      // One level of spread is what truncation allows: the gain loses less than 1/4096, which for
      // samples below 4096 moves the product by less than one, and the shift then rounds down.
      for (int c = 0; c < 3; ++c) EXPECT_LE(hi[c] - lo[c], 1) << "colour " << c;
    };
    if (high) {
      cb.formats[PixelFormatRaw12] = 1;
      Context16Ptr ctx(PL_New16(cb.info));
      go(ctx.get());
    } else {
      ContextPtr ctx(PL_New(cb.info));
      go(ctx.get());
    }
  }
}

// Gains belong to the frame size they were measured at. A smaller frame must pass unchanged, and
// the gains must still be there for the next full frame.
TEST(FlatField, GainsOfAnotherFrameSizeAreNotApplied) {
  CreateBlock cb(16, 8);
  cb.info.colour = 0;
  ContextPtr ctx(PL_New(cb.info));
  RawStagesOnlyCalibrate(*ctx);
  // No frame count was set, so a single frame completes this capture.
  PL_FfcOnce(ctx.get());
  std::vector<uint8_t> flat(16 * 8, 100);
  flat[0] = 50;
  RunRaw(ctx.get(), flat);
  ASSERT_EQ(ctx->ffcReady, 1);
  // The mean is 12750 / 128 = 99.609375, so the dark sample gets 99.609375 * 4096 / 50 = 8160,
  // nearly a doubling.
  EXPECT_EQ(ctx->ffcGain[0], uint32_t((127 * 100 + 50) / 128.0 * 4096 / 50));
  PL_SetFfcStatus(ctx.get(), 1);

  // A ROI frame of 8 x 4 holds other pixels at those indices.
  const PlRect roi{0, 0, 8, 4};
  std::vector<uint8_t> part(16 * 8, 50);
  RunRaw(ctx.get(), part, &roi);
  // Had the full-frame gains been used, the first sample would have become 50 * 8160 >> 12 = 99.
  EXPECT_EQ(part, std::vector<uint8_t>(16 * 8, 50));

  std::vector<uint8_t> full(16 * 8, 50);
  RunRaw(ctx.get(), full);
  EXPECT_GT(full[0], 90);
}

// Sums of two frame sizes cannot be added sample by sample, so a new size drops the partial sum
// and counts the frames afresh.
TEST(FlatField, ACaptureStartsAgainWhenTheFrameSizeChanges) {
  CreateBlock cb(16, 8);
  cb.info.colour = 0;
  ContextPtr ctx(PL_New(cb.info));
  RawStagesOnlyCalibrate(*ctx);
  PL_SetFfcStatus(ctx.get(), int32_t(0xFF000002));
  PL_FfcOnce(ctx.get());
  std::vector<uint8_t> full(16 * 8, 100);
  RunRaw(ctx.get(), full);
  const PlRect roi{0, 0, 8, 4};
  std::vector<uint8_t> part(16 * 8, 100);
  // This sample lies inside the ROI and makes the two gains checked at the end differ.
  part[1] = 200;
  RunRaw(ctx.get(), part, &roi);
  EXPECT_EQ(ctx->ffcReady, 0);  // the ROI frame is the first of a new sum
  RunRaw(ctx.get(), part, &roi);
  ASSERT_EQ(ctx->ffcReady, 1);
  EXPECT_EQ(ctx->ffcGainWidth, 8);
  EXPECT_EQ(ctx->ffcGainHeight, 4);
  // Mean of 32 samples (31 x 100 + 200) / 32 = 103.125.
  EXPECT_EQ(ctx->ffcGain[0], uint32_t(103.125 * 4096 / 100));
  // Both summed frames are equal, so the ratio of mean to sample is that of one frame: 103.125 *
  // 4096 / 200 = 2112.
  EXPECT_EQ(ctx->ffcGain[1], uint32_t(103.125 * 4096 / 200));
}

TEST(FlatField, RgbFramesGetAGainPlanePerColour) {
  for (const bool bgr : {true, false}) {
    SCOPED_TRACE(bgr ? "B,G,R" : "R,G,B");
    CreateBlock cb(3, 2);  // rows of 9 bytes, padded to 12
    cb.info.pixelFormat = PixelFormatVuyy;
    cb.info.colorBgr = bgr;
    ContextPtr ctx(PL_New(cb.info));
    RawStagesOnlyCalibrate(*ctx);
    // Byte position of red and blue within a pixel; green is in the middle in both orders.
    const uint32_t red = bgr ? 2 : 0, blue = 2 - red;
    std::vector<uint8_t> rgb(24, 0xEE);  // padding keeps 0xEE
    auto fill = [&](uint8_t r, uint8_t g, uint8_t b, uint8_t odd) {
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
          uint8_t* px = &rgb[12 * y + 3 * x];
          px[red] = (x == 1 && y == 0) ? odd : r;
          px[1] = g;
          px[blue] = b;
        }
    };
    fill(100, 60, 40, 40);  // one red of 40: red mean 90
    PL_FfcOnce(ctx.get());
    PL_ProcessVideoBmp(ctx.get(), rgb.data(), nullptr, 1, rgb.data());
    ASSERT_EQ(ctx->ffcReady, 1);
    // The planes are ordered red, green, blue whatever the byte order of the frame, and are
    // indexed by pixel without row padding: entry 1 is the second pixel of the first row.
    EXPECT_EQ(ctx->ffcGainRgb[0][1], uint32_t(90 * 4096 / 40));
    EXPECT_EQ(ctx->ffcGainRgb[0][0], uint32_t(90.0 * 4096 / 100));
    EXPECT_EQ(ctx->ffcGainRgb[1][0], 4096u);
    EXPECT_EQ(ctx->ffcGainRgb[2][5], 4096u);

    // The run worked on this buffer in place, so the frame is filled again before the gains are
    // applied alone.
    fill(100, 60, 40, 40);
    ApplyFfcRgb(*ctx, rgb.data(), 3, 2);
    EXPECT_EQ(rgb[red], 89);  // 100 * 3686 >> 12
    EXPECT_EQ(rgb[3 + red], 90);
    EXPECT_EQ(rgb[1], 60);
    EXPECT_EQ(rgb[blue], 40);
    // Byte 9 is the first padding byte of row 0 and byte 23 the last of row 1; a loop over whole
    // strides would change them.
    EXPECT_EQ(rgb[9], 0xEE);
    EXPECT_EQ(rgb[23], 0xEE);
  }
}

// Flat field, dark field and the grey black level give the same samples
// with the vector helpers (each instruction set this processor has) as
// with the scalar loops.
TEST(FlatField, CalibrationStagesAreBitIdenticalWithTheVectorHelpers) {
  using kernels::InstructionSet;
  // The instruction set is shared by the whole process, so it is put back at the end for the tests
  // that follow.
  const InstructionSet before = kernels::ActiveInstructionSet();
  for (const bool high : {false, true}) {
    SCOPED_TRACE(high ? "12-bit" : "8-bit");
    CreateBlock cb(61, 7);  // odd sizes: every helper leaves a scalar tail
    cb.info.colour = 0;
    auto go = [&](auto* ctx) {
      using Sample = typename std::remove_pointer_t<decltype(ctx)>::Sample;
      const uint32_t max = high ? 4095 : 255;
      // The values depend only on index and seed, so each pass gets the same frame and a
      // difference can only come from the code path.
      auto noise = [&](uint32_t seed) {
        std::vector<Sample> f(61 * 7);
        for (size_t i = 0; i < f.size(); ++i) f[i] = Sample((i * 2654435761u + seed) % (max + 1));
        return f;
      };
      RawStagesOnlyCalibrate(*ctx);
      PL_FfcOnce(ctx);
      PL_DfcOnce(ctx);
      auto flat = noise(3);
      RunRaw(ctx, flat);
      PL_SetFfcStatus(ctx, 1);
      PL_SetDfcStatus(ctx, 1);
      ctx->params.blackOffset[0] = 9;
      std::vector<Sample> reference;
      for (InstructionSet set :
           {InstructionSet::Scalar, InstructionSet::Sse41, InstructionSet::Avx2})
        for (const uint8_t simd : {0, 1}) {
          // Running instructions the processor lacks would end the program, so such a set is
          // skipped.
          if (set == InstructionSet::Sse41 && !__builtin_cpu_supports("sse4.1")) continue;
          if (set == InstructionSet::Avx2 && !__builtin_cpu_supports("avx2")) continue;
          SCOPED_TRACE(testing::Message() << "set " << int(set) << ", useSimd " << int(simd));
          kernels::SelectInstructionSet(set);
          ctx->useSimd = simd;
          // RunRaw changes the frame in place, so each combination starts from a fresh copy.
          auto frame = noise(11);
          RunRaw(ctx, frame);
          // The scalar set with useSimd 0 comes first and is never skipped, so it becomes the
          // reference.
          if (reference.empty())
            reference = frame;
          else
            EXPECT_EQ(frame, reference);
        }
    };
    if (high) {
      cb.formats[PixelFormatRaw12] = 1;
      Context16Ptr ctx(PL_New16(cb.info));
      go(ctx.get());
    } else {
      ContextPtr ctx(PL_New(cb.info));
      go(ctx.get());
    }
  }
  kernels::SelectInstructionSet(before);
}

}  // namespace
