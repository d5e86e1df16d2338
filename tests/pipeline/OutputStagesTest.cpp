// Output stages: orientation, resize, mono unpack and the 8-bit reduction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "PipelineFixture.h"
#include "core/LogFlags.h"
#include "pipeline/FrameResize.h"
#include "pipeline/OutputStages.h"
#include "pipeline/Stages.h"

namespace {

// A DIB as rows of pixels of samples, for building expected images.
template <typename T>
struct Image {
  int w, h, spp;
  std::vector<T> px;  // w * h * spp, row after row, no padding

  T& at(int y, int x, int c) { return px[(size_t(y) * w + x) * spp + c]; }
  T at(int y, int x, int c) const { return px[(size_t(y) * w + x) * spp + c]; }

  std::vector<uint8_t> Dib() const {
    const size_t stride = DibStride(w, spp, 8 * sizeof(T));
    std::vector<uint8_t> dib(stride * h, 0xEE);
    for (int y = 0; y < h; ++y)
      std::memcpy(&dib[stride * y], &px[size_t(y) * w * spp], size_t(w) * spp * sizeof(T));
    return dib;
  }
  static Image FromDib(const uint8_t* dib, int w, int h, int spp) {
    Image im{w, h, spp, std::vector<T>(size_t(w) * h * spp)};
    const size_t stride = DibStride(w, spp, 8 * sizeof(T));
    for (int y = 0; y < h; ++y)
      std::memcpy(&im.px[size_t(y) * w * spp], dib + stride * y, size_t(w) * spp * sizeof(T));
    return im;
  }
};

template <typename T>
Image<T> Numbered(int w, int h, int spp) {
  Image<T> im{w, h, spp, std::vector<T>(size_t(w) * h * spp)};
  for (size_t i = 0; i < im.px.size(); ++i) im.px[i] = T(i * 1237 + 5);
  return im;
}

// Mirror, negative and rotation written as where each pixel goes.
template <typename T>
Image<T> ExpectedOrientation(const Image<T>& src, uint8_t mirror, uint32_t flags, T max) {
  const int w = src.w, h = src.h;
  Image<T> m = src;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < src.spp; ++c) {
        T v = src.at((mirror & 2) ? h - 1 - y : y, (mirror & 1) ? w - 1 - x : x, c);
        m.at(y, x, c) = (flags & 1) ? T(max - v) : v;
      }
  const bool quarter = (flags & 0x08) || (!(flags & 0x10) && (flags & 0x20));
  Image<T> r{quarter ? h : w, quarter ? w : h, src.spp, m.px};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < src.spp; ++c) {
        const T v = m.at(y, x, c);
        if (flags & 0x08)
          r.at(w - 1 - x, y, c) = v;
        else if (flags & 0x10)
          r.at(h - 1 - y, w - 1 - x, c) = v;
        else if (flags & 0x20)
          r.at(x, h - 1 - y, c) = v;
      }
  return r;
}

template <class Ctx>
void ExpectOrientationTable(Ctx& ctx, int w, int h, uint8_t spp) {
  using T = std::conditional_t<std::is_same_v<Ctx, PlContext16>, uint16_t, uint8_t>;
  const T max = sizeof(T) == 1 ? 255 : T((1u << ctx.depth) - 1);
  ctx.outBytesPerPixel = spp;
  const auto src = Numbered<T>(w, h, spp);
  for (uint8_t useIpp : {0, 1})
    for (uint8_t mirror = 0; mirror < 4; ++mirror)
      for (uint32_t negative : {0u, 1u})
        for (uint32_t rotation : {0u, 0x08u, 0x10u, 0x20u, 0x28u, 0x30u}) {
          SCOPED_TRACE(testing::Message() << w << "x" << h << " spp " << int(spp) << " bits "
                                          << 8 * sizeof(T) << " ipp " << int(useIpp) << " mirror "
                                          << int(mirror) << " flags " << (negative | rotation));
          ctx.useIpp = useIpp;
          ctx.params.mirrorDirection = mirror;
          ctx.params.optionFlags = negative | rotation;
          auto dib = src.Dib();
          // A turned image pads its rows differently.
          dib.resize(std::max(dib.size(), size_t(DibStride(h, spp, 8 * sizeof(T))) * w), 0xEE);
          if constexpr (sizeof(T) == 1)
            FinalizeFrame(ctx, dib.data(), nullptr, w, h);
          else
            FinalizeFrame(ctx, reinterpret_cast<uint8_t*>(dib.data()), nullptr, w, h);
          const auto expected = ExpectedOrientation(src, mirror, negative | rotation, max);
          const auto got = Image<T>::FromDib(dib.data(), expected.w, expected.h, spp);
          ASSERT_EQ(got.px, expected.px);
        }
}

TEST(FinalizeFrame, OrientationTableMatchesPixelMapping) {
  for (auto [w, h] : {std::pair{5, 3}, std::pair{7, 4}})
    for (uint8_t spp : {3, 4}) {
      CreateBlock cb(8, 8);
      ContextPtr ctx(PL_New(cb.info));
      ASSERT_TRUE(ctx);
      ExpectOrientationTable(*ctx, w, h, spp);

      CreateBlock cb16(8, 8);
      cb16.formats[PixelFormatRaw12] = 1;
      cb16.info.outputFormat = spp == 3 ? OutputFormatRgb48 : OutputFormatRgb64;
      Context16Ptr ctx16(PL_New16(cb16.info));
      ASSERT_TRUE(ctx16);
      ExpectOrientationTable(*ctx16, w, h, spp);  // numbers above 4095 wrap in the negative
    }
}

// Other formats of the high-depth context hand over an 8-bit and a 16-bit
// image; each gets its own negative.
TEST(FinalizeFrame, HighDepthContextFinalizesBothImagesOfNarrowFormats) {
  CreateBlock cb(8, 8);
  cb.formats[PixelFormatRaw10] = 1;
  Context16Ptr ctx(PL_New16(cb.info));
  ASSERT_TRUE(ctx);
  ctx->params.mirrorDirection = 1;
  ctx->params.optionFlags = PL_OPT_NEGATIVE | PL_OPT_ROTATE_180;
  const auto src8 = Numbered<uint8_t>(5, 3, 3);
  auto src16 = Numbered<uint16_t>(5, 3, 3);
  for (auto& v : src16.px) v &= 1023;
  auto dib8 = src8.Dib();
  auto dib16 = src16.Dib();
  FinalizeFrame(*ctx, dib8.data(), reinterpret_cast<uint16_t*>(dib16.data()), 5, 3);
  EXPECT_EQ(Image<uint8_t>::FromDib(dib8.data(), 5, 3, 3).px,
            ExpectedOrientation(src8, 1, ctx->params.optionFlags, uint8_t(255)).px);
  EXPECT_EQ(Image<uint16_t>::FromDib(dib16.data(), 5, 3, 3).px,
            ExpectedOrientation(src16, 1, ctx->params.optionFlags, uint16_t(1023)).px);
}

// A 16-bit image handed to the 8-bit context (a 48-bit still) holds samples
// of the camera's depth.
TEST(FinalizeFrame, EightBitContextNegatesA16BitImageAtTheCameraDepth) {
  CreateBlock cb(8, 8);
  cb.formats[PixelFormatRaw12] = 1;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  ASSERT_EQ(ctx->maxDepth, 12);
  ctx->params.mirrorDirection = 0;
  ctx->params.optionFlags = PL_OPT_NEGATIVE;
  auto src = Numbered<uint16_t>(5, 3, 3);
  for (auto& v : src.px) v &= 4095;
  auto dib = src.Dib();
  FinalizeFrame(*ctx, nullptr, reinterpret_cast<uint16_t*>(dib.data()), 5, 3);
  EXPECT_EQ(Image<uint16_t>::FromDib(dib.data(), 5, 3, 3).px,
            ExpectedOrientation(src, 0, PL_OPT_NEGATIVE, uint16_t(4095)).px);
}

// The work buffer comes at the first quarter turn and is kept; a frame
// larger than the context's sizes grows it rather than overrunning it.
TEST(FinalizeFrame, RotationBufferIsKeptAndFitsEachFrame) {
  CreateBlock cb(6, 4);
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  ctx->params.mirrorDirection = 0;
  ctx->params.optionFlags = PL_OPT_ROTATE_180;
  auto small = Numbered<uint8_t>(6, 4, 3).Dib();
  FinalizeFrame(*ctx, small.data(), nullptr, 6, 4);
  EXPECT_FALSE(ctx->finalBuffer);
  ctx->params.optionFlags = PL_OPT_ROTATE_270;
  FinalizeFrame(*ctx, small.data(), nullptr, 6, 4);
  ASSERT_TRUE(ctx->finalBuffer);
  const uint8_t* first = ctx->finalBuffer.get();
  EXPECT_GE(ctx->finalBufferBytes, size_t(DibStride(6, 3, 8)) * 4);
  FinalizeFrame(*ctx, small.data(), nullptr, 4, 6);
  EXPECT_EQ(ctx->finalBuffer.get(), first);

  const auto big = Numbered<uint8_t>(40, 30, 3);
  auto dib = big.Dib();
  dib.resize(size_t(DibStride(30, 3, 8)) * 40);  // the turned image's rows pad differently
  FinalizeFrame(*ctx, dib.data(), nullptr, 40, 30);
  EXPECT_GE(ctx->finalBufferBytes, size_t(DibStride(40, 3, 8)) * 30);
  EXPECT_EQ(Image<uint8_t>::FromDib(dib.data(), 30, 40, 3).px,
            ExpectedOrientation(big, 0, PL_OPT_ROTATE_270, uint8_t(255)).px);
}

// The resize written from its rules: centred column groups averaged, then
// rows copied or blended, rows past the last repeating it.
Image<uint8_t> ExpectedResize(const Image<uint8_t>& src, int outW, int outH,
                              const Image<uint8_t>& before) {
  const int w = src.w, h = src.h, spp = src.spp;
  // Without a column step the rows come whole from the frame.
  Image<uint8_t> cols = src;
  if (outW < w) cols = {outW, h, spp, std::vector<uint8_t>(size_t(outW) * h * spp)};
  const int f = w / outW, skip = (w - f * outW) / 2;
  for (int y = 0; y < h && outW < w; ++y)
    for (int x = 0; x < outW; ++x)
      for (int c = 0; c < spp; ++c) {
        unsigned sum = 0;
        for (int k = 0; k < f; ++k) sum += src.at(y, skip + x * f + k, c);
        cols.at(y, x, c) = c < 3 ? uint8_t(sum / f) : before.at(y, x, c);
      }
  if (outH == h) return cols;
  Image<uint8_t> out = before;
  const int g = outH / h;
  for (int i = 0; i < outH; ++i)
    for (int x = 0; x < outW; ++x)
      for (int c = 0; c < spp; ++c) {
        const int r = std::min(i / g, h - 1), r1 = std::min(i / g + 1, h - 1);
        if (i % g == 0)
          out.at(i, x, c) = cols.at(r, x, c);
        else if (c < 3)
          out.at(i, x, c) = uint8_t((cols.at(r, x, c) + cols.at(r1, x, c)) / 2);
      }
  return out;
}

struct ResizeCase {
  int w, h, outW, outH;
};

TEST(ResizeFrame, MatchesItsRulesInSeparateAndSharedBuffers) {
  const ResizeCase cases[] = {
      {8, 3, 4, 3},   // width 2A: pairs averaged
      {9, 3, 4, 3},   // 2A + 1: factor 2, the last pixel unused
      {11, 2, 4, 2},  // 2A + 3: the first pixel skipped
      {5, 3, 5, 6},   // rows doubled, the last blended with itself
      {5, 3, 5, 7},   // 7 / 3 = 2: row 6 names row 3, repeated from row 2
      {5, 2, 5, 5},   // factor 2 over 5 rows
      {12, 3, 5, 8},  // both directions
      {6, 4, 6, 4},   // equal sizes
  };
  for (const ResizeCase& k : cases)
    for (uint8_t spp : {3, 4})
      for (bool shared : {false, true}) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " -> " << k.outW << "x" << k.outH
                                        << " spp " << int(spp) << (shared ? " shared" : ""));
        const auto src = Numbered<uint8_t>(k.w, k.h, spp);
        Image<uint8_t> before{k.outW, k.outH, spp,
                              std::vector<uint8_t>(size_t(k.outW) * k.outH * spp, 0x5A)};
        const size_t bytes = std::max(src.Dib().size(), before.Dib().size());
        std::vector<uint8_t> frame = src.Dib(), output = before.Dib();
        frame.resize(bytes, 0xEE);
        if (shared) {
          ResizeFrame(k.outW, k.outH, k.w, k.h, frame.data(), frame.data(), spp);
          output = frame;
        } else {
          ResizeFrame(k.outW, k.outH, k.w, k.h, output.data(), frame.data(), spp);
        }
        auto got = Image<uint8_t>::FromDib(output.data(), k.outW, k.outH, spp);
        auto expected = ExpectedResize(src, k.outW, k.outH, before);
        if (shared && spp == 4) {  // fourth samples hold whatever the frame had there
          for (size_t i = 3; i < got.px.size(); i += 4) got.px[i] = expected.px[i] = 0;
        }
        EXPECT_EQ(got.px, expected.px);
      }
}

TEST(ResizeFrame, SizesItCannotServeLeaveTheOutputAlone) {
  const ResizeCase cases[] = {
      {4, 4, 5, 4}, {4, 4, 4, 3}, {4, 4, 0, 4}, {0, 4, 4, 4}, {4, 4, 2, -1}};
  for (const ResizeCase& k : cases) {
    std::vector<uint8_t> frame(256, 7), output(256, 0x5A);
    ResizeFrame(k.outW, k.outH, k.w, k.h, output.data(), frame.data(), 3);
    EXPECT_EQ(output, std::vector<uint8_t>(256, 0x5A))
        << k.w << "x" << k.h << " -> " << k.outW << "x" << k.outH;
    EXPECT_EQ(frame, std::vector<uint8_t>(256, 7));
  }
}

template <class Ctx, typename T>
void ExpectMonoUnpack(Ctx& ctx) {
  const int w = 5, h = 3;
  std::vector<T> plane(size_t(w) * h);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = T(i * 311 + 1);
  for (uint8_t spp : {1, 3, 4})
    for (uint8_t upsideDown : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "spp " << int(spp) << " upsideDown " << int(upsideDown)
                                      << " bits " << 8 * sizeof(T));
      ctx.outBytesPerPixel = spp;
      ctx.upsideDown = upsideDown;
      std::vector<uint8_t> dib(DibStride(w, spp, 8 * sizeof(T)) * h, 0xEE);
      UnpackMono(ctx, w, h, plane.data(), reinterpret_cast<T*>(dib.data()));
      const auto got = Image<T>::FromDib(dib.data(), w, h, spp);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < spp; ++c) {
            const T v = plane[size_t(upsideDown ? y : h - 1 - y) * w + x];
            ASSERT_EQ(got.at(y, x, c), c == 3 ? T(0) : v) << x << "," << y << "," << c;
          }
    }
}

TEST(UnpackMono, CopiesEachSampleIntoEveryColour) {
  CreateBlock cb(8, 8);
  cb.info.colour = 0;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  ExpectMonoUnpack<PlContext, uint8_t>(*ctx);
  cb.formats[PixelFormatRaw16] = 1;
  Context16Ptr ctx16(PL_New16(cb.info));
  ASSERT_TRUE(ctx16);
  ExpectMonoUnpack<PlContext16, uint16_t>(*ctx16);
}

TEST(UnpackMono, HookGetsTheMonoFourCcInstead) {
  CreateBlock cb(8, 8);
  cb.info.colour = 0;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  static uint32_t seen;
  ctx->onDemosaicHook = [](uint32_t fourCc, int32_t, int32_t, const void*, void*, uint32_t,
                           void*) -> int32_t {
    seen = fourCc;
    return 0;
  };
  std::vector<uint8_t> plane(64, 9), dib(DibStride(8, 3, 8) * 8, 0xEE);
  UnpackMono(*ctx, 8, 8, plane.data(), dib.data());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&seen), 4), "YYYY");
  EXPECT_EQ(dib, std::vector<uint8_t>(dib.size(), 0xEE));
}

// Rows of odd widths change stride; in place and into another buffer give
// the same bytes, the low 8 bits of the shifted value.
TEST(ShiftTo8Bit, ShiftsEverySampleInPlaceOrNot) {
  const int w = 5, h = 4;
  for (uint8_t spp : {1, 3, 4}) {
    auto src = Numbered<uint16_t>(w, h, spp);
    src.px[0] = 5000;  // above 12 bits: 312, stored as 56
    const auto dib = src.Dib();
    std::vector<uint8_t> separate(DibStride(w, spp, 8) * h, 0xEE), inPlace = dib;
    ShiftTo8Bit(reinterpret_cast<const uint16_t*>(dib.data()), separate.data(), w, h, spp, 12,
                false);
    ShiftTo8Bit(reinterpret_cast<const uint16_t*>(inPlace.data()), inPlace.data(), w, h, spp, 12,
                false);
    const auto got = Image<uint8_t>::FromDib(separate.data(), w, h, spp);
    EXPECT_EQ(Image<uint8_t>::FromDib(inPlace.data(), w, h, spp).px, got.px) << int(spp);
    for (size_t i = 0; i < got.px.size(); ++i) ASSERT_EQ(got.px[i], uint8_t(src.px[i] >> 4)) << i;
    EXPECT_EQ(got.px[0], 56);
  }
}

}  // namespace
