// Mono unpack, 8-bit reduction, resize and the final orientation stage.
#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

#include "PipelineFixture.h"
#include "kernels/InstructionSet.h"
#include "tests/kernels/DemosaicReference.h"
#include "kernels/KernelTypes.h"
#include "pipeline/Stages.h"

namespace {

using kernels::DibRowBytes;

// Source coordinates of a final pixel: undo the rotation, then the mirror.
void SourceOf(int x, int y, int w, int h, uint8_t mirror, uint32_t options, int& sx, int& sy) {
  // Works backwards from the final image, with w and h the size before rotation. In a 5 x 3 image
  // the final pixel (0, 0) comes from (4, 0) under the 90 flag and from (0, 2) under the 270 flag.
  // The 90 flag is tested first and so wins when both are set.
  sx = x, sy = y;
  if (options & PL_OPT_ROTATE_90) {
    sx = w - 1 - y, sy = x;
  } else if (options & PL_OPT_ROTATE_180) {
    sx = w - 1 - x, sy = h - 1 - y;
  } else if (options & PL_OPT_ROTATE_270) {
    sx = y, sy = h - 1 - x;
  }
  // The stage mirrors before it rotates, so undoing it takes the mirror last. Bit 0 flips columns
  // and bit 1 flips rows, both in source coordinates.
  if (mirror & 1) sx = w - 1 - sx;
  if (mirror & 2) sy = h - 1 - sy;
}

// Runs all 80 combinations of mirror, negative, rotation and useIpp on one context and compares
// each sample with the index mapping. T must match the context's sample size, and top is the value
// the negative subtracts from. Padding bytes are not compared.
template <class T, class Ctx>
void CheckOrientation(Ctx& ctx, int w, int h, int spp, uint32_t top) {
  for (uint8_t mirror = 0; mirror < 4; ++mirror)
    for (uint32_t negative : {0u, 1u})
      for (uint32_t rotation : {0u, 0x08u, 0x10u, 0x20u, 0x28u})
        for (uint8_t ipp : {0, 1}) {
          ctx.params.mirrorDirection = mirror;
          ctx.params.optionFlags = negative | rotation;
          ctx.useIpp = ipp;
          const size_t stride = DibRowBytes(w, spp, 8 * sizeof(T)) / sizeof(T);
          // The 64 spare samples are needed because a turned image can be larger: 5 x 3 pixels of
          // 3 bytes take 3 rows of 16 = 48 bytes, but 3 x 5 take 5 rows of 12 = 60.
          std::vector<T> src(stride * h + 64, T(0xEE));
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * spp; ++x) src[stride * y + x] = T((y * 31 + x * 7 + 1) % top);
          std::vector<T> img = src;
          // Each context gets an image of its own sample size through the byte pointer, which is
          // why the 16-bit one is cast. The other pointer is used when an 8-bit context is given a
          // 16-bit image.
          if constexpr (sizeof(T) == 1)
            FinalizeFrame(ctx, img.data(), nullptr, w, h);
          else
            FinalizeFrame(ctx, reinterpret_cast<uint8_t*>(img.data()), nullptr, w, h);
          // A quarter turn swaps width and height, and with them the row stride, so the result has
          // to be read with fstride and not with stride.
          const bool quarter = (rotation & 0x28) != 0;
          const int fw = quarter ? h : w, fh = quarter ? w : h;
          const size_t fstride = DibRowBytes(fw, spp, 8 * sizeof(T)) / sizeof(T);
          for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x) {
              int sx, sy;
              SourceOf(x, y, w, h, mirror, rotation, sx, sy);
              for (int c = 0; c < spp; ++c) {
                // Source samples were built modulo top, so top - want stays positive here; the
                // wrap above the depth has a test of its own.
                T want = src[stride * sy + sx * spp + c];
                if (negative) want = T(top - want);
                ASSERT_EQ(img[fstride * y + x * spp + c], want)
                    << w << "x" << h << " spp " << spp << " mirror " << int(mirror) << " neg "
                    << negative << " rot " << rotation << " ipp " << int(ipp) << " at " << x << ","
                    << y << "." << c;
              }
            }
        }
}

TEST(PipelineOutput, OrientationMatchesTheIndexMapping) {
  for (auto [w, h] : {std::pair{5, 3}, {7, 4}}) {
    for (int spp : {3, 4}) {
      CreateBlock cb(w, h);
      cb.info.outputFormat = spp == 4 ? OutputFormatRgb32 : OutputFormatRgb24;
      ContextPtr ctx(PL_New(cb.info));
      ASSERT_TRUE(ctx);
      CheckOrientation<uint8_t>(*ctx, w, h, spp, 255);

      CreateBlock cb16(w, h);
      cb16.formats[PixelFormatRaw12] = 1;
      cb16.info.outputFormat = spp == 4 ? OutputFormatRgb64 : OutputFormatRgb48;
      Context16Ptr ctx16(PL_New16(cb16.info));
      ASSERT_TRUE(ctx16);
      CheckOrientation<uint16_t>(*ctx16, w, h, spp, 4095);
    }
  }
}

TEST(PipelineOutput, RotationWithoutAWorkBufferIsSkipped) {
  CreateBlock cb(4, 2);
  cb.info.maxWidth = cb.info.maxHeight = 60000;  // a work buffer beyond any allocation
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  // Two options at once show that a rotation without its buffer is dropped alone: the negative
  // still turns 10 into 255 - 10 = 245.
  ctx->params.optionFlags = PL_OPT_ROTATE_90 | PL_OPT_NEGATIVE;
  std::vector<uint8_t> img(DibRowBytes(4, 3, 8) * 2, 10);
  FinalizeFrame(*ctx, img.data(), nullptr, 4, 2);
  EXPECT_EQ(ctx->finalBuffer, nullptr);
  // A uniform image would hide a rotation, so one byte is changed and the rotation is asked for
  // again without the negative. Rows of 12 bytes have no padding, so every byte can be compared.
  img[0] = 0;  // a marked corner stays where it was
  ctx->params.optionFlags = PL_OPT_ROTATE_90;
  FinalizeFrame(*ctx, img.data(), nullptr, 4, 2);
  EXPECT_EQ(img[0], 0);
  for (size_t i = 1; i < img.size(); ++i) EXPECT_EQ(img[i], 245) << i;  // negated before
}

// The work buffer holds an image of the context's sizes; a larger one (a
// still of another resolution) is left unrotated instead of overrunning it.
TEST(PipelineOutput, RotationOfAnImageLargerThanTheWorkBufferIsSkipped) {
  for (uint32_t rotation : {PL_OPT_ROTATE_90, PL_OPT_ROTATE_270}) {
    CreateBlock cb(4, 2);
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    // With mirror and negative off, a skipped rotation must leave the image identical byte for
    // byte.
    ctx->params.mirrorDirection = 0;
    ctx->params.optionFlags = rotation;
    const int w = 12, h = 9;
    std::vector<uint8_t> img(DibRowBytes(w, 3, 8) * h);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 7 + 1);
    const auto before = img;
    FinalizeFrame(*ctx, img.data(), nullptr, w, h);
    // The buffer exists but is too small, so it is the comparison of sizes that stops the rotation
    // here, not a failed allocation as in the test before.
    ASSERT_TRUE(ctx->finalBuffer);
    EXPECT_LT(ctx->finalBufferBytes, img.size());
    EXPECT_TRUE(img == before) << "rotation " << rotation;
  }
}

TEST(PipelineOutput, SixteenBitNegativeWrapsAboveTheDepth) {
  CreateBlock cb(2, 1);
  cb.formats[PixelFormatRaw12] = 1;
  cb.info.outputFormat = OutputFormatRgb48;
  Context16Ptr ctx(PL_New16(cb.info));
  ASSERT_TRUE(ctx);
  ctx->params.optionFlags = PL_OPT_NEGATIVE;
  // 5000 lies above the 12-bit maximum of 4095. The negative neither clamps nor masks it: 4095 -
  // 5000 = -905 is stored as 64631.
  uint16_t img[6] = {0, 4095, 5000, 1, 2, 3};
  FinalizeFrame(*ctx, reinterpret_cast<uint8_t*>(img), nullptr, 2, 1);
  EXPECT_EQ(img[0], 4095);
  EXPECT_EQ(img[1], 0);
  EXPECT_EQ(img[2], uint16_t(4095 - 5000));
}

// A 16-bit image handed to the 8-bit context holds samples of the camera's
// depth, not of the context's 8 bits.
TEST(PipelineOutput, EightBitContextNegatesA16BitImageAtTheCameraDepth) {
  CreateBlock cb(2, 1);
  cb.formats[PixelFormatRaw12] = 1;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  // The rest of the test depends on this depth: 1000 becomes 4095 - 1000 = 3095, whereas
  // subtracting from 255 would wrap.
  ASSERT_EQ(ctx->maxDepth, 12);
  ctx->params.mirrorDirection = 0;
  ctx->params.optionFlags = PL_OPT_NEGATIVE;
  uint16_t img[6] = {0, 4095, 1000, 1, 255, 256};
  FinalizeFrame(*ctx, nullptr, img, 2, 1);
  EXPECT_EQ(std::vector<uint16_t>(img, img + 6),
            std::vector<uint16_t>({4095, 0, 3095, 4094, 3840, 3839}));
}

// A 48-bit still of a high-depth context is mirrored whatever the output
// format: the still run and FinalizeFrame agree on which argument holds
// the 16-bit image.
TEST(PipelineOutput, WideStillOfAHighDepthContextIsFinalised) {
  const int w = 6, h = 4;
  for (uint32_t format : {OutputFormatRgb24, OutputFormatRgb48, OutputFormatRgb64}) {
    SCOPED_TRACE(testing::Message() << "output format " << format);
    CreateBlock cb(w, h);
    cb.info.colour = 0;
    cb.info.hasToneMapping = 0;
    // With upsideDown set, rows leave in the order of the plane, so the expected image differs
    // from it only by the column mirror.
    cb.info.upsideDown = 1;
    cb.info.outputFormat = format;
    cb.formats[PixelFormatRaw12] = 1;
    Context16Ptr ctx(PL_New16(cb.info));
    ASSERT_TRUE(ctx);
    ctx->params.mirrorDirection = 1;
    ctx->params.optionFlags = 0;
    // This counts samples per pixel. It is set by hand because the 64-bit format would otherwise
    // imply four, while the still asked for below has three.
    ctx->outBytesPerPixel = 3;  // the still's 48 bits
    std::vector<uint16_t> plane(size_t(w) * h);
    // Each pixel has its own value, from 100 to 123, so a wrong column or row cannot pass
    // unnoticed.
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint16_t(100 + i);
    std::vector<uint16_t> out(DibRowBytes(w, 3, 16) / 2 * h, 0);
    ASSERT_TRUE(PL_ProcessStill(ctx.get(), plane.data(), reinterpret_cast<uint8_t*>(out.data()),
                                48, w, h, w, h));
    const size_t stride = DibRowBytes(w, 3, 16) / 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(out[stride * y + x * 3], plane[size_t(y) * w + (w - 1 - x)]) << x << "," << y;
  }
}

// An 8-bit context's still holds 8-bit samples whatever bits were asked
// for, and is mirrored as such.
TEST(PipelineOutput, WideStillOfAnEightBitContextIsFinalisedInBytes) {
  const int w = 6, h = 4;
  for (uint8_t bits : {24, 32, 48, 64}) {
    SCOPED_TRACE(testing::Message() << int(bits) << " bits");
    CreateBlock cb(w, h);
    cb.info.colour = 0;
    cb.info.hasToneMapping = 0;
    cb.info.upsideDown = 1;
    // 24 and 48 leave a remainder and take three samples per pixel; 32 and 64 divide evenly and
    // take four.
    cb.info.outputFormat = bits % 32 ? OutputFormatRgb24 : OutputFormatRgb32;
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    ctx->params.mirrorDirection = 1;
    ctx->params.optionFlags = 0;
    const int spp = ctx->outBytesPerPixel;
    std::vector<uint8_t> plane(size_t(w) * h);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(100 + i);
    // The buffer is sized for the bits asked for, but the rows in it follow the 8-bit stride used
    // below. At 48 bits there is room for 36 bytes a row, while the image has 18 bytes padded to
    // 20.
    std::vector<uint8_t> out(DibRowBytes(w, 1, bits) * h, 0);
    ASSERT_TRUE(PL_ProcessStill(ctx.get(), plane.data(), out.data(), bits, w, h, w, h));
    const size_t stride = DibRowBytes(w, spp, 8);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(out[stride * y + x * spp + c], plane[size_t(y) * w + (w - 1 - x)])
              << x << "," << y << "." << c;
  }
}

// One row of 8-bit RGB pixels whose first sample is the given value.
std::vector<uint8_t> Row(std::initializer_list<int> values) {
  // Consecutive samples v, v + 1, v + 2 reveal swapped channels. The padding value equals the fill
  // of the output buffer in the column test, so comparing whole vectors also catches writes into
  // the padding.
  std::vector<uint8_t> r;
  for (int v : values) r.insert(r.end(), {uint8_t(v), uint8_t(v + 1), uint8_t(v + 2)});
  while (r.size() % 4) r.push_back(0xCC);
  return r;
}

// The window is the whole-number factor w / outW, and half of the leftover pixels, rounded down,
// is skipped at the left. From 13 to 5 the factor is 2 and 3 pixels are left over, so one is
// skipped and the first average is (10 + 20) / 2 = 15. From 7 to 3 one is left over and none is
// skipped.
TEST(PipelineOutput, ResizeColumnsAveragesCentredWindows) {
  CreateBlock cb(8, 1);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  struct Case {
    int outW;
    std::initializer_list<int> in;
    std::initializer_list<int> out;
  } cases[] = {
      {4, {10, 20, 30, 40, 50, 60, 70, 80}, {15, 35, 55, 75}},  // 2A: pairs
      {3, {10, 20, 30, 40, 50, 60, 70}, {15, 35, 55}},          // 2A + 1: last pixel unused
      {5,
       {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120},
       {15, 35, 55, 75, 95}},           // 2A + 3: the first pixel skipped
      {2, {0, 1, 2, 4, 5, 9}, {1, 6}},  // factor 3 truncates
  };
  for (const Case& c : cases) {
    const int w = int(c.in.size());
    std::vector<uint8_t> frame = Row(c.in), out(DibRowBytes(c.outW, 3, 8), 0xCC);
    ResizeFrame(*ctx, c.outW, 1, w, 1, out.data(), frame.data());
    EXPECT_EQ(out, Row(c.out)) << "width " << w << " to " << c.outW;
  }
}

// With g = 2 each frame row is followed by its average with the next one: 10, 15, 20, 30, 40. The
// last row has no successor and is repeated, also for the row left over beyond 2 x 3.
TEST(PipelineOutput, ResizeRowsCopiesAveragesAndRepeatsTheLastRow) {
  CreateBlock cb(2, 3);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  // Three frame rows to seven output rows: g = 2, one row past 2 x 3.
  struct Case {
    int w, outW;
    std::initializer_list<int> rows[3];
    int want[7];
  } cases[] = {
      {1, 1, {{10}, {20}, {40}}, {10, 15, 20, 30, 40, 40, 40}},
      // Columns halved first, then the rows expanded at the output's width.
      {2, 1, {{10, 30}, {20, 40}, {40, 60}}, {20, 25, 30, 40, 50, 50, 50}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> frame;
    for (const auto& values : c.rows) {
      auto r = Row(values);
      frame.insert(frame.end(), r.begin(), r.end());
    }
    const size_t stride = DibRowBytes(c.outW, 3, 8);
    std::vector<uint8_t> out(stride * 7, 0xDD);
    // Into another buffer, and in place as the RGB run does it.
    std::vector<uint8_t> inPlace(std::max(out.size(), frame.size()), 0xDD);
    // The seven output rows take more room than the three input rows, so the shared buffer has the
    // larger size. Expansion in place must not overwrite a frame row that is still to be read.
    std::copy(frame.begin(), frame.end(), inPlace.begin());
    ResizeFrame(*ctx, c.outW, 7, c.w, 3, out.data(), frame.data());
    ResizeFrame(*ctx, c.outW, 7, c.w, 3, inPlace.data(), inPlace.data());
    for (int i = 0; i < 7; ++i)
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(out[stride * i + k], c.want[i] + k) << "width " << c.w << " row " << i;
        EXPECT_EQ(inPlace[stride * i + k], c.want[i] + k) << "width " << c.w << " row " << i;
      }
  }
}

TEST(PipelineOutput, ResizeLeavesSizesItCannotServeAlone) {
  CreateBlock cb(4, 4);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  std::vector<uint8_t> frame(16 * 4, 1), out(16 * 8, 0xAB);
  // The four pairs are a wider image, fewer rows, no columns and no rows. For each the call must
  // return without writing a byte, and the buffer is large enough for every one of them.
  for (auto [ow, oh] : {std::pair{8, 4}, {4, 2}, {0, 4}, {2, 0}}) {
    ResizeFrame(*ctx, ow, oh, 4, 4, out.data(), frame.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0xAB; }))
        << ow << "x" << oh;
  }
}

TEST(PipelineOutput, UnpackMonoPixelFormsAndRowOrder) {
  for (uint32_t format : {OutputFormatGrey8, OutputFormatRgb24, OutputFormatRgb32})
    for (uint8_t topDown : {0, 1}) {
      CreateBlock cb(3, 2);
      cb.info.colour = 0;
      cb.info.outputFormat = format;
      cb.info.upsideDown = topDown;
      ContextPtr ctx(PL_New(cb.info));
      ASSERT_TRUE(ctx);
      const uint8_t plane[6] = {1, 2, 3, 4, 5, 6};
      const int spp = ctx->outBytesPerPixel;
      const size_t stride = DibRowBytes(3, spp, 8);
      std::vector<uint8_t> out(stride * 2, 0xEE);
      UnpackMono(*ctx, 3, 2, plane, out.data());
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
          // Without upsideDown the first plane row goes to the last buffer row. The fourth byte of
          // a 32-bit pixel is written as 0, not left at the 0xEE of the fill.
          const uint8_t* px = out.data() + stride * (topDown ? y : 1 - y) + x * spp;
          for (int c = 0; c < spp; ++c)
            EXPECT_EQ(px[c], c == 3 ? 0 : plane[y * 3 + x]) << format << " " << int(topDown);
        }
    }
}

TEST(PipelineOutput, UnpackMonoHandsTheFrameToTheHook) {
  CreateBlock cb(3, 2);
  cb.info.colour = 0;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  uint32_t fourCc = 0;
  // The hook is a lambda without captures, so the result travels through the context pointer that
  // comes back as its last argument. Its calling convention has to match the hook's type.
  ctx->onDemosaicHookContext = &fourCc;
  ctx->onDemosaicHook = [](uint32_t code, int32_t, int32_t, const void*, void*, uint32_t,
                           void* c) __attribute__((stdcall)) {
    *static_cast<uint32_t*>(c) = code;
    return int32_t{0};
  };
  const uint8_t plane[6] = {};
  std::vector<uint8_t> out(16, 0xEE);
  UnpackMono(*ctx, 3, 2, plane, out.data());
  EXPECT_EQ(fourCc, 0x59595959u);
  // The hook returned 0 and wrote nothing, so an unchanged buffer proves that UnpackMono did not
  // unpack as well.
  EXPECT_EQ(out, std::vector<uint8_t>(16, 0xEE));
}

TEST(PipelineOutput, ShiftTo8BitInPlace) {
  CreateBlock cb(3, 2);
  cb.formats[PixelFormatRaw12] = 1;
  Context16Ptr ctx(PL_New16(cb.info));
  ASSERT_TRUE(ctx);
  const size_t wide = DibRowBytes(3, 3, 16) / 2, narrow = DibRowBytes(3, 3, 8);
  std::vector<uint16_t> img(wide * 2);
  // The low four bits are all ones, so i x 16 + 15 must give i after the shift; rounding would
  // give i + 1.
  for (size_t i = 0; i < img.size(); ++i) img[i] = uint16_t(i * 16 + 15);
  // The reduction overwrites its own input, so the expected values need a copy. Narrow rows start
  // every 12 bytes and wide ones every 20, which keeps the output from overtaking the samples
  // still to be read.
  const std::vector<uint16_t> src = img;
  auto* bytes = reinterpret_cast<uint8_t*>(img.data());
  ShiftTo8Bit(*ctx, img.data(), bytes, 3, 2);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 9; ++i) EXPECT_EQ(bytes[narrow * y + i], uint8_t(src[wide * y + i] >> 4));
}

// The negative and the reduction to 8 bits give the same images through the
// vector helpers (each set the processor has, useSimd on) as through the
// plain loops, on padded and unpadded rows.
TEST(PipelineOutput, VectorHelpersOfTheOutputStagesEqualThePlainLoops) {
  using kernels::InstructionSet;
  // Rows of 37 x 6 = 222 bytes are padded to 224 and 61 x 2 = 122 to 124, while 32 x 8 = 256 needs
  // no padding.
  for (const auto& [w, h, format] : {std::tuple{37, 5, OutputFormatRgb48},
                                     std::tuple{32, 3, OutputFormatRgb64},
                                     std::tuple{61, 4, OutputFormatGrey16}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h << ", format " << format);
    CreateBlock cb(w, h);
    cb.formats[PixelFormatRaw12] = 1;
    cb.info.outputFormat = format;
    Context16Ptr ctx(PL_New16(cb.info));
    ASSERT_TRUE(ctx);
    ctx->params.optionFlags = PL_OPT_NEGATIVE;
    ctx->params.mirrorDirection = 0;
    const uint32_t spp = ctx->outBytesPerPixel;
    std::vector<uint16_t> noise(DibRowBytes(w, spp, 16) / 2 * h);
    std::mt19937 rng(w);
    // Values up to 4999 also make the negative wrap and the shifted result exceed 255, where
    // vector and plain code could easily differ.
    for (uint16_t& v : noise) v = uint16_t(rng() % 5000);  // some above 12 bits
    std::vector<uint16_t> negative[2];
    std::vector<uint8_t> shifted[2];
    demosaic_test::ForEachInstructionSet([&] {
      const InstructionSet set = kernels::ActiveInstructionSet();
      for (const uint8_t simd : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "set " << int(set) << ", useSimd " << int(simd));
        ctx->useSimd = simd;
        std::vector<uint16_t> image = noise;
        FinalizeFrame(*ctx, reinterpret_cast<uint8_t*>(image.data()), nullptr, w, h);
        std::vector<uint8_t> bytes(DibRowBytes(w, spp, 8) * h, 0xEE);
        ShiftTo8Bit(*ctx, noise.data(), bytes.data(), w, h);
        // The scalar set with useSimd off is the reference for every other run. It must therefore
        // come first, or the comparisons below would meet empty vectors.
        const int k = set == InstructionSet::Scalar && !simd ? 0 : 1;
        if (k == 0) {
          ASSERT_NE(image, noise);
          negative[0] = image;
          shifted[0] = bytes;
          continue;
        }
        EXPECT_EQ(image, negative[0]);
        EXPECT_EQ(bytes, shifted[0]);
      }
    });
  }
}

}  // namespace
