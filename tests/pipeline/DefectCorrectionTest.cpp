// Defect pixels of raw and YUV frames replaced from their same-colour
// neighbours, with and without a ROI, and the switches that stop it.
#include <gtest/gtest.h>

#include <map>

#include "PipelineFixture.h"
#include "core/ProcessFlags.h"

namespace {

// The fixture's sample at (x, y): distinct enough that a wrong neighbour shows.
constexpr uint32_t P(int x, int y) { return uint32_t(20 + (x * 7 + y * 13) % 200); }

using Point = std::pair<int, int>;

// A row pairs a list of defect records with the samples that must differ afterwards. Records keep
// the coordinates of the full resolution even with a ROI, while the expected points count from the
// ROI's corner: record (150, 150) in kRoi is checked at (50, 50).
struct Case {
  const char* name;
  bool colour;
  int32_t w, h;  // the resolution; with a ROI the frame holds only the ROI
  const PlRect* roi;
  std::vector<DefectRecord> records;
  // Expected values at frame coordinates; every other sample is unchanged.
  std::map<Point, uint32_t> changed;
};

// Right and bottom are exclusive, so the frame is 200 x 100 and a record at x = 300 already falls
// outside.
const PlRect kRoi{100, 100, 300, 200};
// Only two columns wide: a Bayer neighbour lies two columns away, so neither column has one in its
// row and both records must leave the frame as it is.
const PlRect kNarrowRoi{100, 100, 102, 110};

// Interior Bayer pixel (10, 10) with same-colour neighbours 100, 104, 96, 101.
constexpr uint32_t kMean401 = 401 >> 2;

// Neighbours are two samples away for Bayer and one for grey. At a border a single neighbour is
// copied, and x is decided before y: in a frame 16 wide, (1, 10) takes (3, 10), and the corner
// case (14, 14) takes (12, 14), not (14, 12).
const Case kCases[] = {
    {"Bayer interior", true, 16, 16, nullptr, {{10, 10, 1}}, {{{10, 10}, kMean401}}},
    {"Bayer edge rules",
     true,
     16,
     16,
     nullptr,
     {{1, 10, 0}, {10, 0, 0}, {14, 14, 0}, {10, 15, 0}},
     {{{1, 10}, P(3, 10)}, {{10, 0}, P(10, 2)}, {{14, 14}, P(12, 14)}, {{10, 15}, P(10, 13)}}},
    {"Bayer use 0 inside takes the mean",
     true,
     16,
     16,
     nullptr,
     {{6, 7, 0}},
     {{{6, 7}, (P(6, 5) + P(6, 9) + P(4, 7) + P(8, 7)) >> 2}}},
    {"grey edge and interior",
     false,
     16,
     16,
     nullptr,
     {{0, 5, 0}, {7, 7, 1}},
     {{{0, 5}, P(1, 5)}, {{7, 7}, (P(7, 6) + P(7, 8) + P(6, 7) + P(8, 7)) >> 2}}},
    {"list order: a corrected pixel feeds the next",
     false,
     16,
     16,
     nullptr,
     {{5, 5, 1}, {6, 5, 1}},
     {{{5, 5}, (P(5, 4) + P(5, 6) + P(4, 5) + P(6, 5)) >> 2},
      {{6, 5},
       (P(6, 4) + P(6, 6) + ((P(5, 4) + P(5, 6) + P(4, 5) + P(6, 5)) >> 2) + P(7, 5)) >> 2}}},
    {"outside the frame", true, 16, 16, nullptr, {{16, 3, 1}, {-1, 3, 0}, {3, 16, 0}}, {}},
    {"ROI Bayer: filtered, moved, edge rules",
     true,
     400,
     300,
     &kRoi,
     {{99, 150, 1}, {300, 150, 1}, {100, 150, 1}, {150, 99, 1}, {150, 150, 1}},
     {{{0, 50}, P(2, 50)}, {{50, 50}, (P(50, 48) + P(50, 52) + P(48, 50) + P(52, 50)) >> 2}}},
    {"ROI grey", false, 400, 300, &kRoi, {{100, 150, 1}}, {{{0, 50}, P(1, 50)}}},
    {"ROI narrower than the neighbour distance",
     true,
     400,
     300,
     &kNarrowRoi,
     {{100, 105, 1}, {101, 105, 1}},
     {}},
};

// Both branches compile for either Sample, which is why the pointers are cast. The caller must
// pair high with uint16_t, or the frame would be read at the wrong sample size.
template <class Sample>
void RunCase(const Case& k, uint8_t format, bool high) {
  CreateBlock cb(k.w, k.h);
  cb.info.colour = k.colour;
  cb.info.pixelFormat = format;
  const int32_t fw = k.roi ? k.roi->right - k.roi->left : k.w;
  const int32_t fh = k.roi ? k.roi->bottom - k.roi->top : k.h;
  std::vector<Sample> frame(size_t(fw) * fh);
  for (int y = 0; y < fh; ++y)
    for (int x = 0; x < fw; ++x) frame[size_t(y) * fw + x] = Sample(P(x, y));
  // Selected by the case's name, so renaming that row drops these neighbours. The pattern alone
  // would give 480 >> 2 = 120 instead of the expected 100.
  if (std::string(k.name) == "Bayer interior") {
    frame[8 * fw + 10] = 100;
    frame[12 * fw + 10] = 104;
    frame[10 * fw + 8] = 96;
    frame[10 * fw + 12] = 101;
  }
  // Copied before the call, which corrects the frame in place. Comparing whole frames also catches
  // a write to a sample that no record names.
  std::vector<Sample> expected = frame;
  for (const auto& [pt, v] : k.changed) expected[size_t(pt.second) * fw + pt.first] = Sample(v);
  const auto count = uint32_t(k.records.size());
  if (high) {
    cb.formats[PixelFormatRaw12] = 1;
    Context16Ptr ctx(PL_New16(cb.info));
    // The size passed is the full resolution, not that of the buffer; the ROI tells which part the
    // buffer holds.
    PL_CorrectDefect(ctx.get(), count, k.records.data(), k.w, k.h,
                     reinterpret_cast<uint16_t*>(frame.data()), k.roi);
  } else {
    ContextPtr ctx(PL_New(cb.info));
    PL_CorrectDefect(ctx.get(), count, k.records.data(), k.w, k.h,
                     reinterpret_cast<uint8_t*>(frame.data()), k.roi);
  }
  EXPECT_EQ(frame, expected);
}

TEST(DefectCorrection, RawFramesTakeTheirSameColourNeighbours) {
  ScopedValue<bool> allowed(Switches.DisableDefect, false);
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    // P stays within 20..219, so the same expected values fit 8-bit and 16-bit samples.
    RunCase<uint8_t>(k, PixelFormatRaw8, false);
    RunCase<uint8_t>(k, PixelFormatSensor9, false);
    RunCase<uint16_t>(k, PixelFormatRaw12, true);
  }
}

TEST(DefectCorrection, SwitchesAndFormatsThatLeaveTheFrameAlone) {
  const DefectRecord rec[] = {{10, 10, 1}};
  struct Off {
    const char* name;
    bool disabled;
    uint32_t optionFlags;
    uint8_t format;
    uint32_t count;
  } cases[] = {
      {"option bit clear", false, 0x100, PixelFormatRaw8, 1},
      {"DisableDefect", true, 0x1100, PixelFormatRaw8, 1},
      {"RGB format", false, 0x1100, PixelFormatRgb, 1},
      {"Y411 format", false, 0x1100, PixelFormatY411, 1},
      {"empty list", false, 0x1100, PixelFormatRaw8, 0},
  };
  for (const Off& k : cases) {
    SCOPED_TRACE(k.name);
    ScopedValue<bool> disabled(Switches.DisableDefect, k.disabled);
    CreateBlock cb(16, 16);
    cb.info.pixelFormat = k.format;
    ContextPtr ctx(PL_New(cb.info));
    // Replaces the whole flag word. The first row differs from the others only in bit 0x1000.
    ctx->params.optionFlags = k.optionFlags;
    // Three bytes per pixel, enough for the RGB row; the raw rows use only the first 256 bytes.
    std::vector<uint8_t> frame(16 * 16 * 3);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 31);
    const auto before = frame;
    PL_CorrectDefect(ctx.get(), k.count, rec, 16, 16, frame.data(), nullptr);
    EXPECT_EQ(frame, before);
  }
  // The cast picks the 8-bit context type, which a bare nullptr could not. There is nothing to
  // compare: the call only has to return.
  PL_CorrectDefect(static_cast<PlContext*>(nullptr), 1, rec, 16, 16, nullptr, nullptr);
}

TEST(DefectCorrection, YuvFramesCorrectTheLumaOfThePixel) {
  ScopedValue<bool> allowed(Switches.DisableDefect, false);
  // The luma byte of pixel x in a row: U Y V Y at 2x + 1, V U Y Y at 2 and
  // 3 of each pair.
  struct Layout {
    uint8_t format;
    // Byte offset within the row: x = 5 gives 11 in both layouts, x = 4 gives 9 for U Y V Y and 10
    // for V U Y Y.
    size_t (*luma)(int x);
  } layouts[] = {
      {PixelFormatUyvy, [](int x) { return size_t(2 * x + 1); }},
      {PixelFormatVuyy, [](int x) { return size_t(4 * (x / 2) + 2 + (x & 1)); }},
  };
  const PlRect roi{2, 2, 12, 10};
  for (const Layout& l : layouts) {
    for (const PlRect* r : {static_cast<const PlRect*>(nullptr), &roi}) {
      SCOPED_TRACE(testing::Message() << "format " << int(l.format) << (r ? " ROI" : ""));
      const int w = r ? 10 : 640, h = r ? 8 : 8;
      CreateBlock cb(640, 8);
      cb.info.pixelFormat = l.format;
      ContextPtr ctx(PL_New(cb.info));
      std::vector<uint8_t> frame(size_t(2 * w) * h);
      for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(30 + (i * 37) % 190);
      auto at = [&](int x, int y) -> uint8_t& { return frame[size_t(2 * w) * y + l.luma(x)]; };
      std::vector<uint8_t> expected = frame;
      auto want = [&](int x, int y) -> uint8_t& { return expected[size_t(2 * w) * y + l.luma(x)]; };
      // (5, 3): odd, the mean of the luma above and below; (4, 3): even, of
      // the four neighbours; use 0 is skipped.
      const int ox = r ? r->left : 0, oy = r ? r->top : 0;
      // Shifted by the ROI's corner so that the same frame pixels are hit with and without it.
      // Unlike in raw frames, use 0 corrects nothing here.
      const std::vector<DefectRecord> records = {{int16_t(5 + ox), int16_t(3 + oy), 1},
                                                 {int16_t(4 + ox), int16_t(3 + oy), 1},
                                                 {int16_t(6 + ox), int16_t(3 + oy), 0}};
      // Must be computed before the next line, which reads the corrected value as its right
      // neighbour, in the order of the records. For U Y V Y without a ROI, (157 + 67) >> 1 = 112
      // replaces 207, then (83 + 183 + 59 + 112) >> 2 = 109; with the old 207 it would be 133.
      want(5, 3) = uint8_t((at(5, 2) + at(5, 4)) >> 1);
      want(4, 3) = uint8_t((at(4, 2) + at(4, 4) + at(3, 3) + want(5, 3)) >> 2);
      PL_CorrectDefect(ctx.get(), 3, records.data(), 640, 8, frame.data(), r);
      EXPECT_EQ(frame, expected);
    }
  }
}

}  // namespace
