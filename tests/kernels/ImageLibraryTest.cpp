// The image-library stand-in: grid codes, channel copies, mirrors and the
// Gaussian filter.
#include <gtest/gtest.h>

#include <vector>

#include "kernels/DemosaicAhd.h"
#include "kernels/DemosaicBilinear.h"
#include "kernels/DemosaicVng.h"
#include "kernels/KernelTypes.h"
#include "platform/imagelib/GaussianFilter.h"
#include "platform/imagelib/ImageLibrary.h"

namespace {

using kernels::DibRowBytes;

// Each of the four layouts is demosaiced twice from one frame, by the own kernel and by the
// library, in both row orders. The whole buffers must then match, so the library is judged against
// the kernel and not against fixed values.
TEST(ImageLibrary, BilinearGridNamesTheLayoutReadRowByRow) {
  // R,G,B channel tables of the own kernels, index 0 laid out as each grid.
  const char* grids[4] = {"BGGR", "RGGB", "GBRG", "GRBG"};
  const int w = 11, h = 7;
  std::vector<uint16_t> frame(w * h);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i * 131 + 5);
  // A row of 11 pixels takes 66 bytes and a DIB row is a multiple of four, so step is 68. In
  // samples that is step / 2 = 34, the last one padding.
  const int32_t step = int32_t(DibRowBytes(w, 3, 16));
  for (int grid = 0; grid < 4; ++grid)
    for (bool bottomUp : {false, true}) {
      uint8_t table[16] = {};
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
          // The grid string is read row by row (2 * y + x) but the table column by column (2 * x +
          // y). GRBG therefore becomes 1, 2, 0, 1; mixing up the two orders would swap GBRG and
          // GRBG and leave the other two unchanged.
          const char c = grids[grid][2 * y + x];
          table[2 * x + y] = c == 'R' ? 0 : c == 'G' ? 1 : 2;
        }
      // Both buffers start at 7, so the comparison also shows a padding sample that only one side
      // writes.
      std::vector<uint16_t> own(step / 2 * h, 7), lib(step / 2 * h, 7);
      kernels::DemosaicBilinear<uint16_t>(0, table, w, h, frame.data(), own.data(), 16, 3,
                                          bottomUp ? 0 : 1);
      // The kernel takes the row order as a flag. The library takes it as a pointer to the last
      // row in memory with a negative step, so both fill the buffer in the same order.
      uint16_t* first = bottomUp ? lib.data() + step / 2 * (h - 1) : lib.data();
      ASSERT_TRUE(imagelib::BayerToRgbBilinear(frame.data(), w * 2, w, h, first,
                                               bottomUp ? -step : step, grid));
      EXPECT_TRUE(own == lib) << grids[grid] << " bottom-up " << bottomUp;
    }
  std::vector<uint16_t> out(step / 2 * h);
  // Grid codes end at 3. The next call gives a source step of 11 bytes where a row of 16-bit
  // samples needs 22.
  EXPECT_FALSE(imagelib::BayerToRgbBilinear(frame.data(), w * 2, w, h, out.data(), step, 4));
  EXPECT_FALSE(imagelib::BayerToRgbBilinear(frame.data(), w, w, h, out.data(), step, 0));
}

// VNG writes B,G,R and a fourth sample it leaves alone; AHD writes R,G,B.
// Each names the grid's layout in true colours, as the own kernels do.
TEST(ImageLibrary, VngAndAhdGridsNameTheLayoutInTrueColours) {
  const char* grids[4] = {"BGGR", "RGGB", "GBRG", "GRBG"};
  const int w = 10, h = 9;
  std::vector<uint8_t> frame(w * h);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 71 + i / w * 5);
  // Three channels need 30 bytes a row, padded to 32; four need 40, which has no padding.
  const int32_t step3 = int32_t(DibRowBytes(w, 3, 8)), step4 = w * 4;
  for (int grid = 0; grid < 4; ++grid)
    for (bool bottomUp : {false, true}) {
      uint8_t bgr[16] = {}, rgb[16] = {};
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
          const char c = grids[grid][2 * y + x];
          // The two tables differ only in the output position of red and blue: 2 - index swaps 0
          // and 2 and leaves green at 1.
          bgr[2 * x + y] = c == 'R' ? 2 : c == 'G' ? 1 : 0;
          rgb[2 * x + y] = uint8_t(2 - bgr[2 * x + y]);
        }
      std::vector<uint8_t> own(size_t(step4) * h, 7), lib(size_t(step4) * h, 7);
      kernels::DemosaicVng<uint8_t>(0, bgr, w, h, frame.data(), own.data(), 8, 4, !bottomUp);
      uint8_t* first = bottomUp ? lib.data() + size_t(step4) * (h - 1) : lib.data();
      ASSERT_TRUE(
          imagelib::BayerToBgrxVng(frame.data(), w, w, h, first, bottomUp ? -step4 : step4, grid));
      EXPECT_TRUE(own == lib) << "VNG " << grids[grid] << " bottom-up " << bottomUp;

      // One work buffer serves both AHD calls in turn, so the library must not depend on finding
      // it zeroed.
      std::vector<uint8_t> work(imagelib::AhdWorkBufferBytes(w, h, 8));
      std::vector<uint8_t> ownAhd(size_t(step3) * h, 7), libAhd(size_t(step3) * h, 7);
      kernels::DemosaicAhd<uint8_t>(work.data(), 8, kernels::OrderRgb, 0, rgb, w, h, frame.data(),
                                    ownAhd.data(), 3, !bottomUp);
      first = bottomUp ? libAhd.data() + size_t(step3) * (h - 1) : libAhd.data();
      // The last argument stays positive for bottom-up output too; only the destination step
      // changes sign.
      ASSERT_TRUE(imagelib::BayerToRgbAhd(frame.data(), w, w, h, first, bottomUp ? -step3 : step3,
                                          grid, work.data(), step3));
      EXPECT_TRUE(ownAhd == libAhd) << "AHD " << grids[grid] << " bottom-up " << bottomUp;
    }
  std::vector<uint8_t> out(size_t(step4) * h), work(imagelib::AhdWorkBufferBytes(w, h, 8));
  // A step of 32 bytes is too short for ten four-sample pixels, which need 40.
  EXPECT_FALSE(imagelib::BayerToBgrxVng(frame.data(), w, w, h, out.data(), step3, 0));
  EXPECT_FALSE(imagelib::BayerToBgrxVng(frame.data(), w, w, h, out.data(), step4, 4));
  // The work buffer comes from the caller, so a null one is refused. In the call after it the
  // output is large enough for 40-byte rows, but that destination step differs from the 32 passed
  // last.
  EXPECT_FALSE(
      imagelib::BayerToRgbAhd(frame.data(), w, w, h, out.data(), step3, 1, nullptr, step3));
  EXPECT_FALSE(
      imagelib::BayerToRgbAhd(frame.data(), w, w, h, out.data(), step4, 1, work.data(), step3));
}

TEST(ImageLibrary, ChannelCopiesKeepTheFourthSample) {
  const int w = 3, h = 2;
  std::vector<uint8_t> three(DibRowBytes(w, 3, 8) * h);
  // Values 1 to 24 are distinct and never 0, so a sample that the way back misses stands out
  // against the zeroed target.
  for (size_t i = 0; i < three.size(); ++i) three[i] = uint8_t(i + 1);
  std::vector<uint8_t> four(w * 4 * h, 0xEE), back(three.size(), 0);
  imagelib::Copy3To4<uint8_t>(three.data(), int32_t(DibRowBytes(w, 3, 8)), four.data(), w * 4, w,
                              h);
  for (int p = 0; p < w * h; ++p) EXPECT_EQ(four[4 * p + 3], 0xEE);
  imagelib::Copy4To3<uint8_t>(four.data(), w * 4, back.data(), int32_t(DibRowBytes(w, 3, 8)), w, h);
  // Rows are compared by their nine samples only: the source padding holds values such as 10, 11
  // and 12, which the copies need not carry over.
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < w * 3; ++i)
      EXPECT_EQ(back[DibRowBytes(w, 3, 8) * y + i], three[DibRowBytes(w, 3, 8) * y + i]);
}

TEST(ImageLibrary, MirrorsAboutOneAndBothAxes) {
  // Width 5 gives rows with padding for one and three channels and without it for four, so a
  // mirror that reversed the whole step would fail.
  for (int channels : {1, 3, 4}) {
    const int w = 5, h = 3;
    const int32_t step = int32_t(DibRowBytes(w, channels, 16));
    std::vector<uint16_t> src(step / 2 * h);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(i);
    for (auto axis : {imagelib::MirrorVertical, imagelib::MirrorBoth}) {
      std::vector<uint16_t> img = src;
      imagelib::MirrorInPlace(img.data(), step, w, h, channels, axis);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < channels; ++c) {
            // MirrorVertical reverses the columns and keeps the rows; MirrorBoth reverses the rows
            // too. With h = 3, row 1 is then its own partner and must still be reversed, exactly
            // once. Channels keep their order within the pixel.
            const int sy = axis == imagelib::MirrorBoth ? h - 1 - y : y;
            EXPECT_EQ(img[step / 2 * y + x * channels + c],
                      src[step / 2 * sy + (w - 1 - x) * channels + c]);
          }
    }
  }
  std::vector<uint8_t> two(8, 1);
  // A mirror would move the 2 to the second pixel and leave a 1 here.
  two[0] = 2;
  imagelib::MirrorInPlace(two.data(), 8, 2, 1, 2, imagelib::MirrorVertical);
  EXPECT_EQ(two[0], 2);  // two channels: not served
}

TEST(ImageLibrary, GaussianReplicatesTheBorderAndRefusesWhatItCannotServe) {
  imagelib::GaussianBufferBytes bytes{};
  // Each entry breaks one condition: zero width, an even kernel, 12-bit samples, four channels.
  struct Refused {
    int32_t w, h, k;
    uint32_t bits;
    int32_t channels;
  } refused[] = {{0, 4, 3, 8, 1}, {4, 4, 4, 8, 1}, {4, 4, 3, 12, 1}, {4, 4, 3, 8, 4}};
  for (const Refused& r : refused)
    EXPECT_FALSE(imagelib::GaussianBufferSizes(r.w, r.h, r.k, r.bits, r.channels, bytes));

  // 3 channels of 16 bits, 5 x 4, kernel 3 at sigma 0.8: weights 0.2390,
  // 0.5220, 0.2390. A column step 0 | 1000 after column 2 blurs to 239 and
  // 761 beside it; the replicated border keeps the outer columns.
  const int32_t w = 5, h = 4, step = int32_t(DibRowBytes(w, 3, 16));
  ASSERT_TRUE(imagelib::GaussianBufferSizes(w, h, 3, 16, 3, bytes));
  // The caller owns both buffers. The sizes must be asked for first, then GaussianInit fills spec,
  // and only then can the filter run with it.
  std::vector<uint8_t> spec(bytes.spec), work(bytes.work);
  EXPECT_FALSE(imagelib::GaussianInit(w, h, 3, 0.0f, 16, 3, spec.data()));
  ASSERT_TRUE(imagelib::GaussianInit(w, h, 3, 0.8f, 16, 3, spec.data()));
  // The target starts at 1, so the expected zeros prove that the filter wrote them.
  std::vector<uint16_t> source(size_t(step / 2) * h), target(source.size(), 1);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) source[size_t(y) * (step / 2) + x * 3 + c] = x < 3 ? 0 : 1000;
  ASSERT_TRUE(imagelib::GaussianFilter(source.data(), step, target.data(), step, w, h, spec.data(),
                                       work.data()));
  for (int32_t y = 0; y < h; ++y) {
    const uint16_t* row = target.data() + size_t(y) * (step / 2);
    // Column 2 gets 0.2390 * 1000 = 239 from its right neighbour, and column 3 gets (0.5220 +
    // 0.2390) * 1000 = 761. Column 4 reaches 1000 only because the border repeats it. All rows are
    // alike, so the vertical direction changes nothing.
    const int expected[5] = {0, 0, 239, 761, 1000};
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(row[x * 3 + c], expected[x]) << y << " " << x;
  }
  // Another region or sample size than the one prepared.
  std::vector<uint8_t> bytes8(source.size() * 2);
  EXPECT_FALSE(imagelib::GaussianFilter(source.data(), step, target.data(), step, w, h - 1,
                                        spec.data(), work.data()));
  // The call has no depth argument: the sample size follows from the pointer type, here 8 bits
  // against a spec prepared for 16.
  EXPECT_FALSE(imagelib::GaussianFilter(bytes8.data(), step, bytes8.data() + 8, step, w, h,
                                        spec.data(), work.data()));
}

}  // namespace
