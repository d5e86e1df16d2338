// The simulated scene's frames: the chart through each Bayer phase and
// depth, as a mono sensor sees it, moving from frame to frame, and served
// in reads of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pipeline/BayerSite.h"
#include "sim/SimBulk.h"
#include "sim/SimScene.h"

namespace {

// A whole frame of n as one read.
std::vector<uint8_t> Frame(SimSceneFrames& frames, const SimFrameFormat& f, uint32_t n) {
  std::vector<uint8_t> out(f.FrameBytes());
  frames.Fill(f, n, 0, out.data(), f.FrameBytes());
  return out;
}

// The sample showing chart point (x, y) of frame 0: the chart reaches the
// sensor upside down.
double Sample(const std::vector<uint8_t>& frame, const SimFrameFormat& f, int32_t x, int32_t y) {
  // Chart row y is stored in row height - 1 - y. In a 240x160 frame of two-byte samples, point
  // (10, 20) lies in row 139, at byte (139 * 240 + 10) * 2 = 66740.
  const size_t at = (size_t(f.height - 1 - y) * f.width + x) * f.bytesPerPixel;
  // Two-byte samples are stored low byte first.
  return f.bytesPerPixel == 1 ? frame[at] : frame[at] | frame[at + 1] << 8;
}

// A level from 0 to 1 is scaled to the largest sample value of the depth and rounded: 0.5 at 12
// bits is 0.5 * 4095 = 2047.5, which gives 2048.
double Expected(double level, uint32_t bits) {
  return std::round(level * ((1u << bits) - 1));
}

TEST(SimScene, PatchSitesCarryTheirChannelAtTheDepth) {
  const int32_t gains[3] = {512, 256, 384};  // red and blue need twice and 1.5 times green
  const struct {
    uint32_t bytes, bits;
  } depths[] = {{1, 8}, {2, 10}, {2, 12}, {2, 14}, {2, 16}};
  for (int32_t bayer = 0; bayer < 4; ++bayer) {
    for (const auto& d : depths) {
      SCOPED_TRACE(testing::Message() << "Bayer " << bayer << ", " << d.bits << " bits");
      SimSceneFrames frames;
      frames.Set(SimChartScene(bayer, gains, d.bits));
      const SimFrameFormat f = {240, 160, d.bytes, 4};
      const std::vector<uint8_t> frame = Frame(frames, f, 0);
      const SimChartLayout layout(f.width, f.height);
      for (int i = 0; i < SimChartLayout::PATCHES; ++i) {
        const SimRect p = layout.Patch(i);
        const double* rgb = kSimChartPatches[i].rgb;
        // Each response is 256 over the channel's gain: 256 / 512 = 0.5 for red, 1 for green and
        // 256 / 384 for blue. A channel that needs more gain has to arrive darker by the same
        // factor.
        const double response[3] = {0.5, 1.0, 256.0 / 384};
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            // Two pixels in from the patch's corner, a 2x2 block meets each site of the Bayer cell
            // once.
            const int32_t x = p.x + 2 + dx, y = p.y + 2 + dy;
            // The mosaic belongs to the stored frame, so the row's parity is taken after the flip.
            // With height 160, chart row 0 is sensor row 159, an odd one.
            const uint8_t c = kBayerSiteColour[bayer][(f.height - 1 - y) & 1][x & 1];
            EXPECT_NEAR(Sample(frame, f, x, y), Expected(rgb[c] * response[c], d.bits), 1)
                << kSimChartPatches[i].name << " at " << x << ", " << y;
          }
        }
      }
    }
  }
}

TEST(SimScene, MonoSensorsSeeLuminanceAndGreyRises) {
  SimScene mono;
  mono.kind = SimScene::Chart;
  mono.bayerIndex = SimScene::MONO;
  mono.bits = 12;
  SimSceneFrames frames;
  frames.Set(mono);
  const SimFrameFormat f = {300, 200, 2, 0};
  const std::vector<uint8_t> frame = Frame(frames, f, 0);
  const SimChartLayout layout(f.width, f.height);
  for (int i = 0; i < SimChartLayout::PATCHES; ++i) {
    const SimRect p = layout.Patch(i);
    const double* rgb = kSimChartPatches[i].rgb;
    // The three weights add up to 1, so a grey patch keeps its own level.
    const double y = Expected(0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2], 12);
    // Every site alike: no mosaic.
    for (int32_t d = 0; d < 4; ++d)
      EXPECT_NEAR(Sample(frame, f, p.x + 3 + d % 2, p.y + 3 + d / 2), y, 1)
          << kSimChartPatches[i].name;
  }
  double last = 0;
  for (int k = 0; k < SimChartLayout::GREY_STEPS; ++k) {
    const SimRect s = layout.GreyStep(k);
    const double v = Sample(frame, f, s.x + s.w / 2, s.y + s.h / 2);
    EXPECT_NEAR(v, Expected(SimChartGreyLevel(k), 12), 1);
    // Step 0 has nothing to compare with; each later step must be strictly brighter than the one
    // before, so two equal neighbours fail.
    if (k) {
      EXPECT_GT(v, last) << "step " << k;
    }
    last = v;
  }
}

TEST(SimScene, FinestLinesAlternateEveryPixel) {
  SimScene mono;
  mono.kind = SimScene::Chart;
  mono.bayerIndex = SimScene::MONO;
  SimSceneFrames frames;
  frames.Set(mono);
  const SimFrameFormat f = {400, 200, 1, 0};
  const std::vector<uint8_t> frame = Frame(frames, f, 0);
  const SimChartLayout layout(f.width, f.height);
  // Group 0 is sampled along a row and group 4 down a column, so both line directions are covered.
  const SimRect vertical = layout.LineGroup(0);
  const SimRect horizontal = layout.LineGroup(4);
  // A group starts with a bright line at offset 0, and its lines are one pixel wide: even offsets
  // read about 230 and odd ones about 5.
  for (int32_t d = 0; d < 8; ++d) {
    const double across = Sample(frame, f, vertical.x + d, vertical.y + 5);
    const double down = Sample(frame, f, horizontal.x + 5, horizontal.y + d);
    EXPECT_NEAR(across, d % 2 ? 5 : 230, 1) << d;
    EXPECT_NEAR(down, d % 2 ? 5 : 230, 1) << d;
  }
}

// Shifts have to be even in both directions, because an odd one would put a chart point on a site
// of another colour and its sample would no longer match frame 0.
TEST(SimScene, FramesMoveByEvenStepsAndKeepTheTrailer) {
  const int32_t gains[3] = {452, 256, 466};
  SimSceneFrames frames;
  frames.Set(SimChartScene(3, gains, 12));
  const SimFrameFormat f = {200, 120, 2, 12, true, 1000};
  const std::vector<uint8_t> first = Frame(frames, f, 0);
  std::vector<int32_t> xs, ys;
  for (uint32_t n = 0; n < 40; ++n) {
    SCOPED_TRACE(n);
    int32_t dx, dy;
    SimChartShift(n, &dx, &dy);
    EXPECT_EQ(dx % 2, 0);
    EXPECT_EQ(dy % 2, 0);
    // Assertions, because the shifts become indices into frame 0 below, and a negative one would
    // read outside it.
    ASSERT_GE(dx, 0);
    ASSERT_GE(dy, 0);
    ASSERT_LE(dx, SimChartLayout::MAX_SHIFT_X);
    ASSERT_LE(dy, SimChartLayout::MAX_SHIFT_Y);
    xs.push_back(dx);
    ys.push_back(dy);
    // Frame n shows frame 0's chart moved left and up by the shift.
    const std::vector<uint8_t> frame = Frame(frames, f, n);
    // The loop bounds keep the shifted point inside frame 0. The strides 7 and 5 are odd, so the
    // sparse samples still fall on even and odd rows and columns.
    for (int32_t y = 0; y + dy < int32_t(f.height); y += 7)
      for (int32_t x = 0; x + dx < int32_t(f.width); x += 5)
        ASSERT_EQ(Sample(frame, f, x, y), Sample(first, f, x + dx, y + dy)) << x << ", " << y;
    // The trailer is the test pattern's.
    std::vector<uint8_t> trailer(f.trailerBytes);
    // Starting the pattern at ImageBytes() yields just the trailer bytes of frame n.
    SimPatternFill(f, n, f.ImageBytes(), trailer.data(), f.trailerBytes);
    EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), frame.begin() + f.ImageBytes()));
  }
  // It does move, both ways.
  EXPECT_NE(xs[0], xs[5]);
  // Without this check and the one above, a shift that stayed at zero would pass the whole loop.
  EXPECT_NE(ys[0], ys[5]);
}

TEST(SimScene, ReadsOfAnySizeJoinToTheWholeFrame) {
  const int32_t gains[3] = {300, 256, 400};
  const SimFrameFormat formats[] = {{50, 30, 1, 4}, {50, 30, 2, 60, true, 77}};
  for (const SimFrameFormat& f : formats) {
    SCOPED_TRACE(f.bytesPerPixel);
    SimSceneFrames frames;
    frames.Set(SimChartScene(1, gains, 14));
    const std::vector<uint8_t> whole = Frame(frames, f, 9);
    // Odd pieces that split samples and rows; the last runs past the frame.
    std::vector<uint8_t> pieces(f.FrameBytes() + 8, 0);
    // The sizes run 1, 4, 13, 40, 24, 73 and so on. The remainder keeps them at 97 or less and the
    // added 1 keeps them above zero, so the loop always advances. Offsets such as 1 and 5 fall in
    // the middle of two-byte samples.
    for (uint32_t at = 0, size = 1; at < pieces.size(); at += size, size = size * 3 % 97 + 1) {
      // The last piece is cut to what is left of the buffer, which is 8 bytes longer than the
      // frame.
      const uint32_t n = std::min<uint32_t>(size, uint32_t(pieces.size()) - at);
      frames.Fill(f, 9, at, pieces.data() + at, n);
    }
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), pieces.begin()));
    std::vector<uint8_t> beyond(8);
    // Bytes asked for past the end of the frame must equal what the pattern gives at the same
    // offset.
    SimPatternFill(f, 9, f.FrameBytes(), beyond.data(), 8);
    EXPECT_TRUE(std::equal(beyond.begin(), beyond.end(), pieces.begin() + f.FrameBytes()));
  }
}

// Set is not called here, so a fresh SimSceneFrames must give the pattern byte for byte, trailer
// included.
TEST(SimScene, ThePatternStaysTheDefault) {
  SimSceneFrames frames;
  const SimFrameFormat f = {64, 16, 2, 4};
  const std::vector<uint8_t> frame = Frame(frames, f, 3);
  std::vector<uint8_t> pattern(f.FrameBytes());
  SimPatternFill(f, 3, 0, pattern.data(), f.FrameBytes());
  EXPECT_EQ(frame, pattern);
}

}  // namespace
