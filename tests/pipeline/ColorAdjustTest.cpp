// The colour stage: combined coefficients against a double oracle, the
// matrix and tone paths, the ISP cases and the monochrome tone stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "PipelineFixture.h"
#include "core/ProcessFlags.h"
#include "kernels/InstructionSet.h"
#include "pipeline/ColorKernels.h"
#include "pipeline/Stages.h"

namespace {

// Hue/saturation matrix times the colour-correction matrix, in double.
std::vector<double> OracleMatrix(int hue, int saturation, const double* ccm) {
  // Saturation 128 gives s = 1 and hue 0 gives c = 1, n = 0, so the first row becomes 0.299 +
  // 0.701 = 1, 0.587 - 0.587 = 0 and 0.114 - 0.114 = 0: the identity. With s = 0 each row is just
  // the luma weights, which makes grey.
  const double t = hue * 3.141592653589793 / 180, s = saturation / 128.0, c = std::cos(t),
               n = std::sin(t);
  const double m[9] = {
      0.299 + s * (0.701 * c + 0.16774 * n),   0.587 + s * (-0.587 * c + 0.329309 * n),
      0.114 + s * (-0.114 * c - 0.497049 * n), 0.299 + s * (-0.299 * c - 0.328113 * n),
      0.587 + s * (0.413 * c + 0.035467 * n),  0.114 + s * (-0.114 * c + 0.292646 * n),
      0.299 + s * (-0.299 * c + 1.249547 * n), 0.587 + s * (-0.587 * c - 1.046339 * n),
      0.114 + s * (0.886 * c - 0.203207 * n)};
  std::vector<double> out(9);
  // The colour-correction matrix is the right-hand factor, so it acts on the pixel first and hue
  // and saturation act on its result. Swapping the factors would give other coefficients whenever
  // both differ from the identity.
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i) out[3 * j + k] += m[3 * j + i] * ccm[3 * i + k];
  return out;
}

// One pixel (red, green, blue) through truncated coefficients, clamped.
std::vector<int64_t> OraclePixel(const std::vector<int32_t>& coef, const int64_t (&rgb)[3],
                                 int64_t tmax) {
  std::vector<int64_t> out(3);
  for (int j = 0; j < 3; ++j) {
    // The sum is 64 bits wide because a 16-bit sample times a coefficient above 2 in 14-bit fixed
    // point already passes the 32-bit range.
    int64_t s = 0;
    for (int k = 0; k < 3; ++k) s += coef[3 * j + k] * rgb[k];
    // A negative sum becomes 0 before the shift, so the result never depends on how a negative
    // number is shifted; the upper clamp comes after it, in sample units.
    out[j] = s < 0 ? 0 : std::min(s >> 14, tmax);
  }
  return out;
}

// Turns factors into fixed point with 14 fraction bits, 1.0 being 16384. The cast cuts toward zero
// for both signs: 0.299 x 16384 = 4898.8 gives 4898, and -0.4 x 16384 = -6553.6 gives -6553.
// Rounding here would not match the coefficients under test.
std::vector<int32_t> Truncated(const std::vector<double>& m) {
  std::vector<int32_t> c(9);
  for (int i = 0; i < 9; ++i) c[i] = int32_t(m[i] * 16384);
  return c;
}

// The generator starts from a given seed, so a failing image is the same on the next run.
std::vector<uint8_t> RandomImage(size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(bytes);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

TEST(ColorAdjust, NeutralSettingsLeaveTheImageBitForBit) {
  for (bool high : {false, true}) {
    for (uint8_t bgr : {0, 1}) {
      SCOPED_TRACE(testing::Message() << (high ? "16-bit " : "8-bit ") << (bgr ? "BGR" : "RGB"));
      CreateBlock cb(7, 5);
      cb.formats[PixelFormatRaw16] = 1;
      cb.info.colorBgr = bgr;
      // Only one of the two contexts is created in each pass; the other pointer stays null and is
      // not used.
      ContextPtr ctx8(high ? nullptr : PL_New(cb.info));
      Context16Ptr ctx16(high ? PL_New16(cb.info) : nullptr);
      // Seven pixels of three bytes take 21 bytes and the row is padded to 24, so the comparison
      // also covers padding filled with random bytes.
      const size_t bytes = size_t(DibStride(7, 3, high ? 16 : 8)) * 5;
      auto image = RandomImage(bytes, 7);
      const auto before = image;
      if (high)
        AdjustColor(*ctx16, reinterpret_cast<uint16_t*>(image.data()), 7, 5, 0);
      else
        AdjustColor(*ctx8, image.data(), 7, 5, 0);
      EXPECT_EQ(image, before);
    }
  }
}

TEST(ColorAdjust, CoefficientsAndIspMatrixMatchTheOracle) {
  struct Case {
    const char* name;
    int hue, saturation;
    double ccm[9];
  } cases[] = {
      {"neutral", 0, 128, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"saturation 0", 0, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"hue 30, saturation 200", 30, 200, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"hue -150 with a matrix", -150, 90, {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, 0.1, -0.6, 1.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateBlock cb;
    cb.info.hasIsp = 1;
    std::copy_n(c.ccm, 9, cb.info.colorMatrix);
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    ctx->params.hue = c.hue;
    ctx->params.saturation = c.saturation;
    // The coefficients and tables are derived from the parameters, so writing hue or saturation
    // has no effect on them until this call.
    PL_UpdateColorMatrix(ctx.get());
    const auto coef = Truncated(OracleMatrix(c.hue, c.saturation, c.ccm));
    // The same nine numbers are checked in three forms: the fixed-point coefficient, the double
    // handed to the ISP, and the table of products by sample value. The ISP gets the truncated
    // coefficient divided by 16384, not the exact double.
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(ctx->colorCoef[i], coef[i]) << i;
      // A fatal check, because the next line indexes the matrix and would read past the end if the
      // callback had not delivered nine values.
      ASSERT_EQ(cb.callbacks.ispMatrix.size(), 9u);
      EXPECT_EQ(cb.callbacks.ispMatrix[i], coef[i] / 16384.0) << i;
      EXPECT_EQ(ctx->colorTable[i][255], 255 * coef[i]) << i;
    }
  }
}

TEST(ColorAdjust, SaturationZeroGivesFixedPointGreyAndWhiteLosesOne) {
  CreateBlock cb(3, 1);
  cb.info.hasToneMapping = 0;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  ctx->params.saturation = 0;
  PL_UpdateColorMatrix(ctx.get());
  // These are the luma weights truncated to fixed point. They add up to 16382 and not 16384, which
  // is why white comes out as 255 x 16382 >> 14 = 254.
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(ctx->colorCoef[3 * j], 4898);
    EXPECT_EQ(ctx->colorCoef[3 * j + 1], 9617);
    EXPECT_EQ(ctx->colorCoef[3 * j + 2], 1867);
  }
  // B,G,R pixels: white, pure red, (R 10, G 200, B 90).
  uint8_t image[12] = {255, 255, 255, 0, 0, 255, 90, 200, 10, 0, 0, 0};
  AdjustColor(*ctx, image, 3, 1, 0);
  // The sum is 48980 + 1923400 + 168030 = 2140410, which shifted by 14 gives 130. Pure red gives
  // 255 x 4898 >> 14 = 76 in the same way.
  const uint8_t g3 = uint8_t((4898 * 10 + 9617 * 200 + 1867 * 90) >> 14);
  const uint8_t expected[12] = {254, 254, 254, 76, 76, 76, g3, g3, g3, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(image, expected, 12));
}

TEST(ColorAdjust, SumsClampAtBothEnds) {
  CreateBlock cb(3, 1);
  cb.info.colorBgr = 0;
  cb.info.hasToneMapping = 0;
  // A pure channel gives 2 x 255 = 510 in its own row and -127.5 in the other two, so each pixel
  // meets the upper and the lower clamp at once. The factors are exact in fixed point, 32768 and
  // -8192, so no grey level is lost to truncation.
  const double ccm[9] = {2, -0.5, -0.5, -0.5, 2, -0.5, -0.5, -0.5, 2};
  std::copy_n(ccm, 9, cb.info.colorMatrix);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  ASSERT_TRUE(ctx->matrixActive);
  // R,G,B pixels: pure red, pure green, pure blue.
  uint8_t image[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
  AdjustColor(*ctx, image, 3, 1, 0);
  const uint8_t expected[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(image, expected, 12));
  // A mid grey stays: each row sums to 1.
  uint8_t grey[4] = {100, 100, 100, 0};
  AdjustColor(*ctx, grey, 1, 1, 0);
  EXPECT_EQ(grey[0], 100);
}

TEST(ColorAdjust, SixteenBitSumsOfLargeCoefficientsDoNotOverflow) {
  CreateBlock cb(4, 1);
  cb.formats[PixelFormatRaw16] = 1;
  cb.info.colorBgr = 0;
  cb.info.hasToneMapping = 0;
  const double ccm[9] = {1.8, -0.4, -0.4, -0.4, 1.8, -0.4, -0.4, -0.4, 1.8};
  std::copy_n(ccm, 9, cb.info.colorMatrix);
  Context16Ptr ctx(PL_New16(cb.info));
  ASSERT_TRUE(ctx);
  ASSERT_EQ(ctx->depth, 16);
  // High saturation on top of the matrix makes the first coefficient about 3.4, or 55645 in fixed
  // point. Times 65535 that is about 3.6e9, above the signed 32-bit maximum, so a 32-bit product
  // would wrap.
  ctx->params.saturation = 255;
  ctx->params.hue = 20;
  PL_UpdateColorMatrix(ctx.get());
  const auto coef = Truncated(OracleMatrix(20, 255, ccm));
  const int64_t pixels[4][3] = {
      {65535, 65535, 65535}, {65535, 0, 0}, {40000, 65535, 1000}, {0, 30000, 65535}};
  uint16_t image[12];
  for (int p = 0; p < 4; ++p)
    for (int k = 0; k < 3; ++k) image[3 * p + k] = uint16_t(pixels[p][k]);
  AdjustColor(*ctx, image, 4, 1, 0);
  for (int p = 0; p < 4; ++p) {
    const auto want = OraclePixel(coef, pixels[p], 65535);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(image[3 * p + k], want[k]) << "pixel " << p << ", " << k;
  }
}

TEST(ColorAdjust, PipelineMatrixSwitchOffLeavesEveryCaseAlone) {
  ScopedValue<uint8_t> off(Switches.PipelineMatrix, 0);
  for (uint8_t grey : {0, 1}) {
    CreateBlock cb(5, 2);
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    // Saturation and contrast are both moved off neutral, so the matrix and the tone table would
    // each change the image if the switch did not stop the stage.
    ctx->params.saturation = 0;
    ctx->params.contrast = 40;
    PL_UpdateColorMatrix(ctx.get());
    PL_UpdateToneLut(ctx.get());
    auto image = RandomImage(size_t(DibStride(5, 3, 8)) * 2, 3);
    const auto before = image;
    AdjustColor(*ctx, image.data(), 5, 2, grey);
    EXPECT_EQ(image, before);
  }
}

// One B,G,R pixel through the stage with the tone LUT of contrast 40.
TEST(ColorAdjust, IspAndGreyCases) {
  struct Case {
    const char* name;
    bool isp, noGamma, grey;
    int hue;
    // What the three samples become: 'T' tone LUT of each, 'Y' luma,
    // 'G' tone LUT of luma, 'S' tone LUT of scaled luma, '-' unchanged.
    char kind;
  } cases[] = {
      {"ISP, no gamma, grey", true, true, true, 0, 'G'},
      {"ISP, no gamma, colour", true, true, false, 0, 'T'},
      {"ISP with gamma, grey", true, false, true, 0, 'Y'},
      {"ISP with gamma, colour", true, false, false, 0, '-'},
      {"grey without ISP", false, false, true, 0, 'G'},
      {"grey without ISP, hue 40", false, false, true, 40, 'S'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateBlock cb(1, 1);
    cb.info.hasIsp = c.isp;
    cb.info.ispNoGamma = c.noGamma;
    cb.info.hasToneMapping = 0;
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    ctx->params.contrast = 40;
    ctx->params.hue = c.hue;
    // Both derived tables are refreshed after the parameters are written and before the stage
    // runs; the expected values below read the same tone table.
    PL_UpdateToneLut(ctx.get());
    PL_UpdateColorMatrix(ctx.get());
    const int r = 200, g = 90, b = 30;
    uint8_t px[4] = {uint8_t(b), uint8_t(g), uint8_t(r), 0};
    AdjustColor(*ctx, px, 1, 1, c.grey);
    // For this pixel 59.8 + 52.83 + 3.42 = 116.05, cut to a luma of 116.
    const int y = int(r * 0.299 + g * 0.587 + b * 0.114);
    const auto m = OracleMatrix(c.hue, 128, cb.info.colorMatrix);
    // A grey pixel has three equal samples, so a matrix row applied to it is the luma times the
    // sum of that row. The clamp keeps the result a valid index into the 256-entry tone table.
    const int scaled = std::clamp(int(y * (m[0] + m[1] + m[2])), 0, 255);
    const uint8_t* tone = ctx->toneLut;
    uint8_t want[3];
    switch (c.kind) {
      case 'G':
        want[0] = want[1] = want[2] = tone[y];
        break;
      case 'S':
        want[0] = want[1] = want[2] = tone[scaled];
        break;
      case 'Y':
        want[0] = want[1] = want[2] = uint8_t(y);
        break;
      case 'T':
        want[0] = tone[b], want[1] = tone[g], want[2] = tone[r];
        break;
      default:
        want[0] = uint8_t(b), want[1] = uint8_t(g), want[2] = uint8_t(r);
        break;
    }
    EXPECT_EQ(px[0], want[0]);
    EXPECT_EQ(px[1], want[1]);
    EXPECT_EQ(px[2], want[2]);
  }
}

TEST(ColorAdjust, ToneOnlyAndMatrixWithToneInTheColourPath) {
  for (bool high : {false, true}) {
    SCOPED_TRACE(high ? "12-bit" : "8-bit");
    CreateBlock cb(2, 1);
    cb.formats[PixelFormatRaw12] = 1;
    cb.info.hasToneMapping = 0;
    ContextPtr ctx8(high ? nullptr : PL_New(cb.info));
    Context16Ptr ctx16(high ? PL_New16(cb.info) : nullptr);
    PlContextBase& base = high ? static_cast<PlContextBase&>(*ctx16) : *ctx8;
    base.params.gamma = 60;
    const int64_t tmax = high ? 4095 : 255;
    // The samples are 85, 127 and 255 for 8 bits, and 1365, 2047 and 4095 for 12 bits, so the top
    // table entry is used too.
    const int64_t px[3] = {tmax / 3, tmax / 2, tmax};  // red, green, blue
    // Runs one pixel of a two-pixel row and returns it as red, green, blue, although the image
    // holds it as blue, green, red. It rebuilds the table and the matrix each time, because the
    // parameters change between the two runs.
    auto run = [&](std::vector<int64_t>& out) {
      if (high) {
        PL_UpdateToneLut(ctx16.get());
        PL_UpdateColorMatrix(ctx16.get());
        uint16_t image[6] = {uint16_t(px[2]), uint16_t(px[1]), uint16_t(px[0])};
        AdjustColor(*ctx16, image, 2, 1, 0);
        out = {image[2], image[1], image[0]};
      } else {
        PL_UpdateToneLut(ctx8.get());
        PL_UpdateColorMatrix(ctx8.get());
        uint8_t image[8] = {uint8_t(px[2]), uint8_t(px[1]), uint8_t(px[0])};
        AdjustColor(*ctx8, image, 2, 1, 0);
        out = {image[2], image[1], image[0]};
      }
    };
    auto tone = [&](int64_t v) -> int64_t { return high ? ctx16->toneLut[v] : ctx8->toneLut[v]; };
    std::vector<int64_t> out;
    run(out);
    EXPECT_EQ(out, (std::vector<int64_t>{tone(px[0]), tone(px[1]), tone(px[2])}));

    base.params.saturation = 60;
    run(out);
    // The matrix comes first and the tone table reads its clamped result. Without the clamp to
    // tmax a mixed sample could index past the end of the table.
    const auto mixed = OraclePixel(Truncated(OracleMatrix(0, 60, cb.info.colorMatrix)), px, tmax);
    EXPECT_EQ(out, (std::vector<int64_t>{tone(mixed[0]), tone(mixed[1]), tone(mixed[2])}));
  }
}

TEST(ColorAdjust, MonoToneStageForOneAndThreeSamples) {
  struct Case {
    uint32_t outputFormat;
    int32_t w;
  } cases[] = {{OutputFormatGrey8, 3}, {OutputFormatRgb24, 2}, {OutputFormatRgb32, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outputFormat);
    CreateBlock cb(c.w, 2);
    cb.info.colour = 0;
    cb.info.outputFormat = c.outputFormat;
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    ctx->params.brightness = -30;
    PL_UpdateToneLut(ctx.get());
    const uint32_t spp = ctx->outBytesPerPixel;
    const size_t stride = DibStride(c.w, spp, 8);
    auto image = RandomImage(stride * 2, 11);
    auto expected = image;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < c.w; ++x) {
        uint8_t* px = expected.data() + stride * y + spp * x;
        // Only the first sample of a pixel is looked up, and its tone goes to at most three
        // samples. The fourth byte of a 32-bit pixel keeps its random value, as does the row
        // padding of the narrower formats.
        const uint8_t g = ctx->toneLut[px[0]];
        for (uint32_t k = 0; k < std::min<uint32_t>(spp, 3); ++k) px[k] = g;
      }
    AdjustMono(*ctx, image.data(), c.w, 2);
    EXPECT_EQ(image, expected);
  }
}

// The 8-bit matrix path with each instruction set forced equals it with
// none, over widths that leave every tail, both byte orders, 3 and 4
// samples a pixel, with and without the tone table, coefficients up to the
// bound at both signs; the rows' padding stays.
TEST(ColorAdjust, MatrixPathIsTheSameWithEverySet) {
  std::mt19937 rng(11);
  // The largest size for which three products with 255 still fit a signed 32-bit sum: 2147483647 /
  // 765 = 2807168, and 765 x 2807168 = 2147483520.
  const int32_t bound = INT32_MAX / (3 * 255);
  const int32_t coefs[9] = {bound, -bound, 16384, -7000, 20000, 3, -bound / 2, 0, 9999};
  std::vector<std::vector<int32_t>> tables(9, std::vector<int32_t>(256));
  ColorTables<uint8_t> t{};
  for (int k = 0; k < 9; ++k) {
    // Each table holds the products of one coefficient with all 256 sample values. The stage gets
    // pointers into these vectors, so they must not be resized while t is in use.
    for (int i = 0; i < 256; ++i) tables[k][i] = i * coefs[k];
    t.coef[k] = tables[k].data();
  }
  std::vector<uint8_t> tone(256);
  for (auto& v : tone) v = uint8_t(rng());
  t.tone = tone.data();
  t.tmax = 255;
  // The active set is shared by all kernels, so the one found here is selected again at the end
  // for the tests that follow.
  const kernels::InstructionSet before = kernels::ActiveInstructionSet();
  // Takes the image by value, so each set starts from the same pixels and the result of one run
  // cannot feed the next.
  auto run = [&](kernels::InstructionSet set, std::vector<uint8_t> image, int32_t w,
                 uint32_t spp, int variant) {
    kernels::SelectInstructionSet(set);
    auto* p = image.data();
    switch (variant) {
      case 0: ColorMatrix<uint8_t, 0, false>(p, w, 2, spp, t); break;
      case 1: ColorMatrix<uint8_t, 0, true>(p, w, 2, spp, t); break;
      case 2: ColorMatrix<uint8_t, 2, false>(p, w, 2, spp, t); break;
      default: ColorMatrix<uint8_t, 2, true>(p, w, 2, spp, t); break;
    }
    return image;
  };
  for (uint32_t spp : {3u, 4u})
    for (int32_t w : {1, 7, 8, 9, 10, 11, 17, 18, 19, 33, 100})
      for (int variant = 0; variant < 4; ++variant) {
        SCOPED_TRACE(testing::Message() << spp << " samples, width " << w << ", case " << variant);
        std::vector<uint8_t> image(DibStride(w, spp, 8) * 2);
        for (auto& v : image) v = uint8_t(rng());
        // The scalar result is the reference. It includes the padding bytes, so a vector loop that
        // writes beyond the last pixel of a row makes the comparison fail.
        const auto expected = run(kernels::InstructionSet::Scalar, image, w, spp, variant);
        for (auto set : {kernels::InstructionSet::Ssse3, kernels::InstructionSet::Sse41,
                         kernels::InstructionSet::Avx2}) {
          // Running AVX2 code on a processor without it would stop the whole test program with an
          // illegal instruction.
          if (set == kernels::InstructionSet::Avx2 && !__builtin_cpu_supports("avx2")) continue;
          ASSERT_EQ(run(set, image, w, spp, variant), expected) << "set " << int(set);
        }
      }
  kernels::SelectInstructionSet(before);
}

}  // namespace
