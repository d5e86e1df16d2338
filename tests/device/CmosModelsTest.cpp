// The CMOS models with 8-bit sensor registers against the simulated camera:
// shutter, gain and window registers, ROI alignment, start, still switch,
// skip, speed, link recovery and whole frames.
#include <algorithm>
#include <cstring>

#include "core/FrontBufferNode.h"
#include "device/QuillonImpl.h"
#include "device/models/CCinder05100Rezpix.h"
#include "device/models/CDorne18000Rezpix.h"
#include "device/models/CElsin03100Rezpix.h"
#include "device/models/CElsin05100Rezpix.h"
#include "device/models/CGavelan.h"
#include "device/models/CGavelanV5.h"
#include "device/models/CmosSensor8.h"
#include "sim/SimCmos.h"
#include "tests/device/SonyFixture.h"

namespace {

struct CmosKind {
  const char* name;
  SimCmosModel sim;
  uint16_t pid;
};
constexpr CmosKind kCinder = {"CCinder05100Rezpix", SimCmosModel::Cinder05100, 0x3510};
constexpr CmosKind kCinderUsb2 = {"CCinder05100Rezpix USB2", SimCmosModel::Cinder05100, 0x4510};
constexpr CmosKind kGavelan = {"CGavelan", SimCmosModel::Gavelan, 0x1187};
constexpr CmosKind kElsin5 = {"CElsin05100Rezpix", SimCmosModel::Elsin05100, 0x6510};
constexpr CmosKind kElsin3 = {"CElsin03100Rezpix", SimCmosModel::Elsin03100, 0x6310};
constexpr CmosKind kGavelanV5 = {"CGavelanV5", SimCmosModel::GavelanV5, 0x1380};
constexpr CmosKind kDorne = {"CDorne18000Rezpix", SimCmosModel::Dorne18000, 0x1142};
constexpr CmosKind kDorneUsb2 = {"CDorne18000Rezpix USB2", SimCmosModel::Dorne18000, 0x1143};
constexpr CmosKind kCmosKinds[] = {kCinder, kCinderUsb2, kGavelan, kElsin5, kElsin3, kGavelanV5};

class CmosModels : public SonyModels {
 protected:
  void TearDown() override {
    Close();
    cmos_.reset();
    SonyModels::TearDown();
  }
  PLHlperBase& Open(const CmosKind& k, SimDeviceConfig c = {}) {
    return OpenWith(
        k.name, k.pid, L"eeprom=0", true,
        [&](SimDevice& dev) {
          cmos_.reset();
          cmos_ = std::make_unique<SimCmos>(dev, k.sim);
          if (k.sim == SimCmosModel::Dorne18000) isp_ = std::make_unique<SimIsp>(dev.firmware, 60);
        },
        c);
  }
  // Skip and speed of a stream, then its start at index.
  void Start(uint8_t index, bool skip, uint16_t speed) {
    PLHlperBase& h = Helper();
    h.skip = skip;
    h.speed = speed;
    ASSERT_EQ(camera_->StartCamera(index), S_OK);
    Journal().Clear();
  }
  uint16_t Reg(uint16_t r) { return cmos_->Register(r); }
  int Count(const std::string& line) {
    const auto t = Trace();
    return static_cast<int>(std::count(t.begin(), t.end(), line));
  }
  // The journal line of a shutter write of the value 0x09 holds now.
  std::string ShutterLine() {
    char line[32];
    snprintf(line, sizeof line, "fpga 0x0009=0x%04X", Reg(0x09));
    return line;
  }
  bool IsPattern() { return IsSimPattern(cmos_->Format(), buffer_); }
  int Grab(int32_t width, int32_t height, const RECT* roi = nullptr) {
    FrontBufferNode node = {};
    node.data = buffer_.data();
    return Helper().PLHlperGrabFrame(&node, width, height, roi, nullptr, 1);
  }
  std::unique_ptr<SimCmos> cmos_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(5041952);
};

TEST(CmosGain, CodesAtTheRangeBoundaries) {
  const struct {
    uint32_t percent, upper;
    uint16_t code;
  } rows[] = {{66, 126, 0x10C},   {67, 126, 0x108},  {100, 119, 0x10C}, {141, 119, 0x110},
              {142, 119, 0x111},  {300, 119, 0x124}, {423, 119, 0x132}, {426, 119, 0x133},
              {533, 126, 0x13F},  {534, 126, 0x160}, {999, 119, 0x17B}, {1000, 119, 0x10C},
              {1058, 126, 0x17F}, {1059, 126, 0x10C}};
  for (const auto& r : rows)
    EXPECT_EQ(CmosGainCode(r.percent, r.upper), r.code) << r.percent << " up to " << r.upper;
  const struct {
    uint16_t percent, code;
  } elsin[] = {{6, 0x10F}, {7, 0x101}, {100, 0x10F}, {426, 0x13F}, {427, 0x160}, {500, 0x165},
               {853, 0x17F}, {854, 0x10F}};
  for (const auto& r : elsin) EXPECT_EQ(Elsin03100GainCode(r.percent), r.code) << r.percent;
}

TEST_F(CmosModels, GainRegistersOfEachModel) {
  const struct {
    CmosKind kind;
    uint16_t percent;
    uint16_t green, blue, red;
  } rows[] = {{kGavelan, 100, 0x10C, 0x110, 0x111}, {kGavelan, 300, 0x124, 0x132, 0x133},
              {kElsin5, 300, 0x124, 0x132, 0x133},  {kCinder, 200, 0x118, 0x121, 0x122},
              {kElsin3, 500, 0x165, 0x165, 0x165}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " " << r.percent);
    PLHlperBase& h = Open(r.kind);
    h.PLHlperSetExpoGain(r.percent);
    EXPECT_EQ(Reg(0x2B), r.green);
    EXPECT_EQ(Reg(0x2C), r.blue);
    EXPECT_EQ(Reg(0x2D), r.red);
    EXPECT_EQ(Reg(0x2E), r.green);
  }
}

// Rows of the shutter and the high bits in 0x08, from the models' laws;
// the 5 MP sensors' exposure decoded from the registers they were sent.
TEST_F(CmosModels, ShutterRowsAndTheirHighBits) {
  const struct {
    CmosKind kind;
    uint8_t index;
    bool skip;
    uint16_t speed;
    uint32_t t;
    uint32_t rows;
  } rows[] = {
      {kCinder, 0, false, 6, 10000, 277},            // 10,000 x 96 / 3460 + 0.5
      {kCinderUsb2, 0, false, 6, 10000, 146},        // line length 6560
      {kCinder, 1, true, 0, 1000000, 30952},         // 78 MHz over 2520
      {kCinder, 2, false, 3, 2000000, 45313},        // 87 MHz over 3840
      {kCinder, 0, false, 6, 0xFFFFFFFF, 0xFFFFF},   // saturated at 20 bits
      {kGavelan, 2, true, 6, 2000000, 91304},        // 84 MHz over 640 + 2 x 600
      {kGavelan, 0, false, 0, 70000, 241},           // 12 MHz over 2592 + 2 x 450
      {kElsin5, 1, false, 6, 100000, 840},          // 42 MHz over 1280 + 2 x 1860
      {kElsin5, 0, false, 6, 0xFFFFFFFF, 0xFFFFF},   // saturated at 20 bits
      {kElsin3, 0, false, 0, 1000, 4},               // (48,000 + 6,632) / 13,264
      {kElsin3, 2, false, 5, 2000000, 47013},        // 48 MHz over 349 + 680 + 1013
      {kElsin3, 0, false, 5, 10000000, 0xFFFF},      // clamped to 16 bits
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " index " << int(r.index) << " speed "
                                    << r.speed << " t " << r.t);
    PLHlperBase& h = Open(r.kind);
    Start(r.index, r.skip, r.speed);
    h.PLHlperSetExpoTime(r.t);
    EXPECT_EQ(cmos_->ShutterRows(), r.rows);
    if (r.kind.sim != SimCmosModel::Elsin03100) EXPECT_EQ(Reg(0x08), r.rows >> 16);
    if (r.kind.sim == SimCmosModel::Gavelan || r.kind.sim == SimCmosModel::Elsin05100) {
      // Within half a row of the time asked for.
      const double row = (cmos_->Format().width + 2.0 * Reg(0x05)) / cmos_->ClockMhz();
      if (r.rows < 0xFFFFF) EXPECT_NEAR(cmos_->ExposureUs(), r.t, row / 2 + 0.01);
    }
  }
}

TEST_F(CmosModels, WindowRegistersOfTheRoi) {
  struct Expect {
    uint16_t row, column, rows, columns, mode, hblank;
  };
  const struct {
    CmosKind kind;
    uint8_t index;
    bool skip;
    uint16_t speed;
    RECT roi;
    Expect e;
    uint16_t divider, vblank;  // the 2048 x 1536 sensor's speed registers
  } rows[] = {
      {kGavelan, 0, false, 6, {0, 0, 0, 0}, {54, 16, 1943, 2591, 0, 468}},
      {kGavelan, 1, false, 6, {10, 20, 650, 500}, {106, 52, 959, 1279, 0x11, 960}},
      {kGavelan, 2, true, 6, {8, 2, 200, 100}, {74, 64, 391, 767, 0x03, 600}},
      {kElsin5, 2, true, 6, {0, 0, 640, 480}, {66, 32, 1919, 2559, 0x03, 500}},
      {kElsin5, 1, false, 6, {0, 0, 0, 0}, {66, 32, 1919, 2559, 0x11, 1860}},
      {kElsin3, 0, false, 0, {0, 0, 0, 0}, {20, 32, 1535, 2047, 0, 899}, 0x8002, 100},
      {kElsin3, 1, false, 1, {4, 2, 100, 50}, {24, 40, 95, 191, 0x11, 449}, 0x8001, 200},
      {kElsin3, 2, false, 3, {0, 0, 0, 0}, {22, 36, 1529, 2039, 0x22, 549}, 0x8000, 250},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " index " << int(r.index) << " roi "
                                    << r.roi.left << "," << r.roi.top << "," << r.roi.right
                                    << "," << r.roi.bottom);
    Open(r.kind);
    Start(r.index, r.skip, r.speed);
    EXPECT_EQ(Usb().SetSensorRoi(r.roi), S_OK);
    EXPECT_EQ(Reg(0x01), r.e.row);
    EXPECT_EQ(Reg(0x02), r.e.column);
    EXPECT_EQ(Reg(0x03), r.e.rows);
    EXPECT_EQ(Reg(0x04), r.e.columns);
    EXPECT_EQ(Reg(0x22), r.e.mode);
    EXPECT_EQ(Reg(0x23), r.e.mode);
    EXPECT_EQ(Reg(0x05), r.e.hblank);
    if (r.kind.sim == SimCmosModel::Elsin03100) {
      EXPECT_EQ(Reg(0x0A), r.divider);
      EXPECT_EQ(Reg(0x06), r.vblank);
    }
    // The exposure follows the new line length.
    EXPECT_EQ(Count(ShutterLine()), 1);
    // The camera sends the window it was given.
    const ModelResolution size = camera_->descriptor->resolutions[r.index];
    const bool full = !r.roi.right;
    EXPECT_EQ(cmos_->Format().width, full ? size.width : uint32_t(r.roi.right - r.roi.left));
    EXPECT_EQ(cmos_->Format().height, full ? size.height : uint32_t(r.roi.bottom - r.roi.top));
  }
}

TEST_F(CmosModels, RoiAlignmentStaysInsideTheResolution) {
  const struct {
    CmosKind kind;
    uint8_t index;
    RECT in, out;
  } rows[] = {
      {kGavelan, 0, {1, 1, 2591, 1943}, {0, 0, 2592, 1944}},
      {kGavelan, 1, {5, 3, 9, 7}, {4, 2, 12, 8}},
      {kGavelan, 2, {3, 3, 635, 479}, {0, 2, 640, 480}},
      {kElsin5, 2, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {kElsin3, 0, {1, 1, 2047, 1535}, {1, 0, 2047, 1536}},
      {kElsin3, 1, {1, 1, 1023, 767}, {0, 0, 1024, 768}},
      {kElsin3, 2, {7, 1, 13, 9}, {6, 0, 18, 10}},
      {kElsin3, 2, {601, 1, 679, 509}, {600, 0, 678, 510}},  // 684 would pass the edge
      {kElsin3, 2, {679, 0, 680, 510}, {672, 0, 678, 510}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " index " << int(r.index) << " "
                                    << r.in.left << "," << r.in.top << "," << r.in.right << ","
                                    << r.in.bottom);
    PLHlperBase& h = Open(r.kind);
    h.resolutionIndex = r.index;
    RECT out = {-1, -1, -1, -1};
    Usb().AlignRoi(&out, r.in);
    EXPECT_EQ(out.left, r.out.left);
    EXPECT_EQ(out.top, r.out.top);
    EXPECT_EQ(out.right, r.out.right);
    EXPECT_EQ(out.bottom, r.out.bottom);
  }
}

// Every model at every index sends the simulator's pattern at the size its
// registers set; stop ends the stream.
TEST_F(CmosModels, PatternFramesAtEachResolution) {
  for (const CmosKind& k : kCmosKinds) {
    Open(k);
    for (uint8_t index = 0; index < 3; ++index) {
      SCOPED_TRACE(testing::Message() << k.name << " index " << int(index));
      ASSERT_EQ(camera_->StartCamera(index), S_OK);
      ASSERT_TRUE(cmos_->Streaming());
      const SimFrameFormat f = cmos_->Format();
      const ModelResolution size = camera_->descriptor->resolutions[index];
      EXPECT_EQ(f.width, size.width);
      EXPECT_EQ(f.height, size.height);
      EXPECT_EQ(f.trailerBytes, k.sim == SimCmosModel::Cinder05100 ? 1u : 0u);
      ASSERT_EQ(Grab(int32_t(size.width), int32_t(size.height)), GRAB_FRAME);
      EXPECT_TRUE(IsPattern());
      camera_->StopCamera();
      EXPECT_FALSE(cmos_->Streaming());
    }
  }
}

TEST(GavelanV5Gain, GlobalGainCodes) {
  const struct {
    uint16_t percent, code;
  } rows[] = {{100, 0x2000}, {150, 0x2008}, {199, 0x2010}, {200, 0x2010},
              {201, 0x2010}, {500, 0x5010}, {1000, 0xA010}};
  for (const auto& r : rows) EXPECT_EQ(GavelanV5GainCode(r.percent), r.code) << r.percent;
}

// Line length of the window and speed, and exposures too long for 16 bits
// of lines lengthening the line instead.
TEST_F(CmosModels, GavelanV5LinesAndLineLength) {
  const struct {
    uint8_t index;
    uint16_t speed;
    uint32_t t;
    uint16_t lineLength, lines;
  } rows[] = {{0, 0, 2000000, 25872, 14790},   // (2592 + 3288) x 4.4
              {1, 1, 100000, 8400, 2277},      // 3000 x 2.8
              {2, 2, 2000000, 7198, 53160},    // 1636 x 2.2 = 3599, doubled
              {0, 2, 70000, 12936, 1035}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "index " << int(r.index) << " speed " << r.speed);
    PLHlperBase& h = Open(kGavelanV5);
    Start(r.index, false, r.speed);
    h.PLHlperSetExpoTime(r.t);
    EXPECT_EQ(Reg(0x300C), r.lineLength);
    EXPECT_EQ(Reg(0x3012), r.lines);
    EXPECT_NEAR(cmos_->ExposureUs(), r.t, r.lineLength / 191.325);
    // The camera buffers the frames and knows their size.
    EXPECT_EQ(cmos_->Fpga(0xB600), 1);
    const SimFrameFormat f = cmos_->Format();
    const uint32_t words = f.height * (f.width / 8);
    EXPECT_EQ(cmos_->Fpga(0x5A00), words & 0x1F);
    EXPECT_EQ(cmos_->Fpga(0x5C00), (words >> 5) & 0xFFFF);
  }
}

TEST_F(CmosModels, GavelanV5RoiOnTheGridInsideTheResolution) {
  const struct {
    uint8_t index;
    RECT in, out;
  } rows[] = {
      {0, {0, 8, 2592, 1936}, {0, 0, 2592, 1936}},
      {0, {0, 0, 2592, 1944}, {0, 0, 2592, 1936}},  // 1952 would pass the edge
      {0, {100, 100, 200, 200}, {96, 96, 464, 400}},
      {0, {2500, 1900, 2592, 1944}, {2224, 1632, 2592, 1936}},
      {1, {0, 0, 0, 0}, {0, 0, 1296, 972}},
      {2, {600, 400, 648, 486}, {272, 176, 640, 480}},
      {2, {0, 0, 648, 486}, {0, 0, 640, 480}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "index " << int(r.index) << " " << r.in.left << ","
                                    << r.in.top << "," << r.in.right << "," << r.in.bottom);
    PLHlperBase& h = Open(kGavelanV5);
    h.resolutionIndex = r.index;
    RECT out = {};
    Usb().AlignRoi(&out, r.in);
    EXPECT_EQ(out.left, r.out.left);
    EXPECT_EQ(out.top, r.out.top);
    EXPECT_EQ(out.right, r.out.right);
    EXPECT_EQ(out.bottom, r.out.bottom);
  }
}

// An ROI at the frame's edge streams as its window and stays within the
// frame buffer.
TEST_F(CmosModels, GavelanV5EdgeRoiFrame) {
  Open(kGavelanV5);
  Start(0, false, 2);
  RECT aligned = {};
  Usb().AlignRoi(&aligned, RECT{0, 8, 2592, 1944});
  ASSERT_EQ(Usb().SetSensorRoi(aligned), S_OK);
  EXPECT_EQ(Reg(0x0344), 4);
  EXPECT_EQ(Reg(0x0348), 2592 + 11);
  EXPECT_EQ(Reg(0x034A), 1936 + 11);
  EXPECT_EQ(Reg(0x300A), 1936 + 148);
  const SimFrameFormat f = cmos_->Format();
  ASSERT_EQ(f.width, 2592u);
  ASSERT_EQ(f.height, 1936u);
  ASSERT_EQ(Grab(2592, 1944, &aligned), GRAB_FRAME);
  EXPECT_TRUE(IsPattern());
}

// The start waits for the FPGA, sets the sensor up and flushes the frame
// memory; a still switch to the index in force does nothing, to another
// starts the sensor again there.
TEST_F(CmosModels, GavelanV5StartAndStillSwitch) {
  PLHlperBase& h = Open(kGavelanV5);
  ASSERT_EQ(camera_->StartCamera(0), S_OK);
  EXPECT_TRUE(cmos_->Streaming());
  EXPECT_EQ(cmos_->StreamPathRequests(), 1);
  EXPECT_EQ(cmos_->Fpga(0x2000), 2);
  EXPECT_EQ(Reg(0x3F3C), 3);  // the set-up table's last row
  EXPECT_EQ(Reg(0x0306), 0x785D);
  Journal().Clear();
  camera_->SwitchStillSize(0, true);
  EXPECT_TRUE(Journal().Lines().empty());
  camera_->SwitchStillSize(2, true);
  EXPECT_EQ(h.resolutionIndex, 2);
  EXPECT_EQ(cmos_->StreamPathRequests(), 2);
  EXPECT_EQ(cmos_->Fpga(0x2000), 1);
  EXPECT_EQ(cmos_->Format().width, 648u);
  EXPECT_TRUE(cmos_->Streaming());
  camera_->StopCamera();
  EXPECT_FALSE(cmos_->Streaming());
  // A skip change away from the full size waits for the next frame's window.
  h.skip = 0;
  Journal().Clear();
  EXPECT_EQ(h.PLHlperSetSkip(true), S_OK);
  EXPECT_TRUE(Trace().empty());
  EXPECT_TRUE(Usb().TakeRoi(nullptr, nullptr, false));
}

TEST(Dorne18000Gain, CoarseAndFineCodes) {
  const struct {
    uint16_t percent;
    uint8_t index;
    uint16_t code;
  } rows[] = {{100, 0, 11401},  // d 140: fine 89, coarse 9
              {500, 1, 11786},  // d 290: fine 92, coarse 10
              {200, 0, 64 * 250 / 200 * 128 + 10},
              {300, 0, 64 * 360 / 300 * 128 + 14},
              {400, 0, 64 * 470 / 400 * 128 + 122}};
  for (const auto& r : rows)
    EXPECT_EQ(Dorne18000GainCode(r.percent, r.index), r.code) << r.percent << " " << int(r.index);
}

// The line length of the speed and the option bit, and the exposure
// written against it.
TEST_F(CmosModels, Dorne18000LinesAndLineLength) {
  const struct {
    CmosKind kind;
    uint16_t option;
    bool high;
    uint16_t speed;
    uint32_t t;
    uint16_t lineLength, lines;
  } rows[] = {{kDorne, 0x2000, false, 0, 2000000, 19200, 27813},
              {kDorne, 0x0000, false, 0, 2000000, 38400, 27813},
              {kDorne, 0x2000, false, 3, 10000, 5400, 494},
              {kDorne, 0x2000, true, 3, 10000, 7000, 381},
              {kDorneUsb2, 0x2000, true, 1, 2000000, 60000, 2225},  // c = 66.75
              {kDorneUsb2, 0x0000, true, 1, 2000000, 60000, 4450}};  // c = 133.5
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " option " << r.option << " speed "
                                    << r.speed);
    PLHlperBase& h = Open(r.kind);
    cmos_->SetOptionRegister(r.option);
    h.pixelFormat = r.high ? 2 : 0;
    Start(0, false, r.speed);
    h.PLHlperSetExpoTime(r.t);
    EXPECT_EQ(Reg(0x0342), r.lineLength);
    EXPECT_EQ(Reg(0x3012), r.lines);
    EXPECT_EQ(Reg(0x0340), 3684 + 100);
  }
}

TEST_F(CmosModels, Dorne18000RoiTemperatureAndFrames) {
  PLHlperBase& h = Open(kDorne);
  ASSERT_EQ(opened_, S_OK);
  EXPECT_EQ(Usb().ispVersion, 60);
  Start(0, false, 3);
  RECT aligned = {};
  Usb().AlignRoi(&aligned, RECT{0, 0, 100, 100});
  EXPECT_EQ(aligned.right, 360);
  EXPECT_EQ(aligned.bottom, 320);
  ASSERT_EQ(Usb().SetSensorRoi(aligned), S_OK);
  EXPECT_EQ(Reg(0x0344), 4912 - 360);  // the columns run mirrored
  EXPECT_EQ(Reg(0x034C), 364);
  EXPECT_EQ(Reg(0x034E), 328);
  EXPECT_EQ(cmos_->Format().width, 360u);
  EXPECT_EQ(cmos_->Format().height, 320u);
  // Temperature in tenths, below zero too.
  int16_t t = 0;
  cmos_->SetRawTemperature(362);
  EXPECT_EQ(h.PLHlperGetTemperature(&t), S_OK);
  EXPECT_EQ(t, 245);
  cmos_->SetRawTemperature(300);
  EXPECT_EQ(h.PLHlperGetTemperature(&t), S_OK);
  EXPECT_EQ(t, -260);
  // Whole frames at each index with the trailer; a still keeps the
  // second of two frames.
  for (uint8_t index = 0; index < 3; ++index) {
    SCOPED_TRACE(int(index));
    Usb().SetSensorRoi(RECT{});
    ASSERT_EQ(camera_->StartCamera(index), S_OK);
    const SimFrameFormat f = cmos_->Format();
    const ModelResolution size = camera_->descriptor->resolutions[index];
    EXPECT_EQ(f.width, size.width);
    EXPECT_EQ(f.trailerBytes, 52u);
    std::vector<uint8_t> big(f.FrameBytes());
    FrontBufferNode node = {};
    node.data = big.data();
    ASSERT_EQ(h.PLHlperGrabFrame(&node, int32_t(size.width), int32_t(size.height), nullptr,
                                 nullptr, 1),
              GRAB_FRAME);
    EXPECT_EQ(node.trailerLength, 52u);
    uint32_t video = 0, still = 0;
    memcpy(&video, big.data() + f.ImageBytes(), 4);
    std::vector<uint8_t> expected(f.FrameBytes());
    SimPatternFill(f, video, 0, expected.data(), f.FrameBytes());
    EXPECT_EQ(memcmp(expected.data(), big.data(), f.FrameBytes()), 0);
    ASSERT_EQ(h.PLHlperGrabFrame(&node, int32_t(size.width), int32_t(size.height), nullptr,
                                 nullptr, 0),
              GRAB_FRAME);
    memcpy(&still, big.data() + f.ImageBytes(), 4);
    EXPECT_EQ(still, video + 2);
    camera_->StopCamera();
    EXPECT_FALSE(cmos_->Streaming());
  }
}

// The ROI's area is read; an area past the frame buffer reads nothing.
TEST_F(CmosModels, RoiFramesAndTheBufferLimit) {
  Open(kGavelan);
  Start(0, false, 6);
  const RECT roi = {64, 32, 320, 160};
  Usb().SetSensorRoi(roi);
  ASSERT_EQ(Grab(2592, 1944, &roi), GRAB_FRAME);
  const SimFrameFormat f = cmos_->Format();
  EXPECT_EQ(f.width, 256u);
  EXPECT_EQ(f.height, 128u);
  const RECT huge = {0, 0, 4000, 4000};
  Journal().Clear();
  EXPECT_EQ(Grab(2592, 1944, &huge), GRAB_FAILED);
  const RECT inverted = {10, 10, 5, 5};
  EXPECT_EQ(Grab(2592, 1944, &inverted), GRAB_FAILED);
}

// To still: the clock of speed 0 and the context's exposure at it; back:
// the stored speed's clock and exposure. The speed level stays.
TEST_F(CmosModels, StillSwitchClockAndExposure) {
  for (const CmosKind& k : {kGavelan, kElsin5}) {
    SCOPED_TRACE(k.name);
    PLHlperBase& h = Open(k);
    Start(1, false, 6);
    h.Context()->params.expoTime = 500000;
    camera_->SwitchStillSize(0, true);
    EXPECT_EQ(h.speed, 6);
    EXPECT_DOUBLE_EQ(cmos_->ClockMhz(), 12.0);
    EXPECT_NEAR(cmos_->ExposureUs(), 500000, 300);
    EXPECT_EQ(Reg(0x0B), 1);
    EXPECT_EQ(Reg(0x03), 1943);
    camera_->SwitchStillSize(1, false);
    EXPECT_EQ(h.speed, 6);
    EXPECT_DOUBLE_EQ(cmos_->ClockMhz(), k.sim == SimCmosModel::Gavelan ? 69.0 : 42.0);
    EXPECT_NEAR(cmos_->ExposureUs(), PL_RoundExpoTime(h.Context(), 500000), 100);
  }
  // The 2048 x 1536 sensor: its still table and the context's exposure at
  // the quarter clock; back, the next frame writes the stored speed's window.
  PLHlperBase& h = Open(kElsin3);
  Start(1, false, 5);
  h.Context()->params.expoTime = 1000;
  camera_->SwitchStillSize(0, true);
  EXPECT_EQ(Reg(0x0A), 0x8002);
  EXPECT_EQ(Reg(0x04), 0x7FF);
  EXPECT_EQ(cmos_->ShutterRows(), 4u);
  camera_->SwitchStillSize(1, false);
  FrontBufferNode node = {};
  h.PLHlperBeforeGrab(&node);
  EXPECT_EQ(Reg(0x0A), 0x8000);
  EXPECT_EQ(Reg(0x04), 2047);
  EXPECT_EQ(Reg(0x22), 0x11);
}

// A skip change at index 0 only stores the flag; a later start at index 1
// reads with it. At index 1 it rewrites mode and blanking.
TEST_F(CmosModels, SkipAtTheFullSizeIsStoredOnly) {
  for (const CmosKind& k : {kCinder, kGavelan}) {
    SCOPED_TRACE(k.name);
    PLHlperBase& h = Open(k);
    Start(0, false, 6);
    EXPECT_EQ(h.PLHlperSetSkip(true), S_OK);
    EXPECT_TRUE(Trace().empty());
    EXPECT_EQ(h.skip, 1u);
    Start(1, true, 6);
    EXPECT_EQ(Reg(0x22), 0x01);
    EXPECT_EQ(Reg(0x05), 620);
    Journal().Clear();
    EXPECT_EQ(h.PLHlperSetSkip(false), S_OK);
    EXPECT_EQ(Reg(0x22), 0x11);
    EXPECT_EQ(Reg(0x05), 960);
    EXPECT_EQ(Count(ShutterLine()), 1);
  }
}

// A speed change on the 2048 x 1536 sensor writes nothing until the next
// frame writes the window with the new divider and blanking.
TEST_F(CmosModels, SpeedOfTheElsin03100WaitsForTheWindow) {
  PLHlperBase& h = Open(kElsin3);
  Start(0, false, 5);
  EXPECT_EQ(h.PLHlperSetFrameRate(0, false), S_OK);
  EXPECT_TRUE(Trace().empty());
  EXPECT_EQ(h.speed, 0);
  FrontBufferNode node = {};
  h.PLHlperBeforeGrab(&node);
  EXPECT_EQ(Reg(0x0A), 0x8002);
  EXPECT_EQ(Reg(0x05), 899);
  EXPECT_EQ(Reg(0x06), 100);
}

TEST_F(CmosModels, StartSequences) {
  // 0x0A is left out on the products 0x3511 and 0x4511.
  for (uint16_t pid : {uint16_t(0x3510), uint16_t(0x3511), uint16_t(0x4510), uint16_t(0x4511)}) {
    SCOPED_TRACE(pid);
    CmosKind k = kCinder;
    k.pid = pid;
    Open(k);
    ASSERT_EQ(camera_->StartCamera(1), S_OK);
    const bool written = pid == 0x3510 || pid == 0x4510;
    EXPECT_EQ(Count("fpga 0x000A=0x8000"), written ? 1 : 0);
    EXPECT_EQ(Count("fpga 0x0020=0x4040"), 1);
  }
  // A failed start table ends the start with its error.
  for (const CmosKind& k : {kGavelan, kElsin5, kElsin3, kCinder}) {
    SCOPED_TRACE(k.name);
    Open(k);
    SimRequestFault f;
    f.request = 0x0B;
    f.address = 0x0D;
    dev_->firmware.AddFault(f);
    EXPECT_TRUE(FAILED(camera_->StartCamera(1)));
    EXPECT_FALSE(cmos_->Streaming());
    EXPECT_EQ(Count("fpga 0x0049=0x0000"), 0);
  }
}

TEST_F(CmosModels, Elsin05100TakesItsMatrixOnProduct6510) {
  for (uint16_t pid : {uint16_t(0x6510), uint16_t(0x6512)}) {
    CmosKind k = kElsin5;
    k.pid = pid;
    PLHlperBase& h = Open(k);
    ASSERT_EQ(camera_->StartCamera(1), S_OK);
    EXPECT_DOUBLE_EQ(h.colorMatrix[0], pid == 0x6510 ? 2.05365 : 1.605827) << pid;
  }
}

// A lost link sets the sensor up again with the stored speed and the
// context's gain; other codes and a closed device are ignored.
TEST_F(CmosModels, CinderRecoversALostLink) {
  PLHlperBase& h = Open(kCinder);
  Start(1, false, 4);
  h.Context()->params.expoGain = 200;
  Usb().OnNotify(-2);
  EXPECT_TRUE(Trace().empty());
  Usb().OnNotify(-3);
  EXPECT_EQ(Count("fpga 0x000D=0x0001"), 1);
  EXPECT_EQ(Count("fpga 0x0011=0x4001"), 1);
  EXPECT_EQ(Count("fpga 0x0011=0x3C01"), 1);  // speed 4 again
  EXPECT_EQ(Reg(0x2B), 0x118);
  EXPECT_TRUE(cmos_->Streaming());
}

TEST_F(CmosModels, RangesAndDefaultsOfTheConstantsTable) {
  const struct {
    CmosKind kind;
    uint32_t expoMin;
    uint16_t gainMax;
    int32_t red, green, blue;
    uint8_t preview, speed;
    int32_t rate0, rate2;
  } rows[] = {{kCinder, 50, 300, 327, 256, 356, 1, 6, 15, 102},
              {kGavelan, 294, 300, 334, 256, 353, 0, 6, 7, 90},
              {kElsin5, 294, 300, 334, 256, 353, 1, 6, 5, 60},
              {kElsin3, 244, 500, 115, 100, 122, 1, 5, 11, 43},
              {kGavelanV5, 50, 1000, 457, 256, 403, 0, 2, 7, 100}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind.name);
    PLHlperBase& h = Open(r.kind);
    uint32_t tmin = 0, tmax = 0, tdef = 0;
    uint16_t gmin = 0, gmax = 0, gdef = 0;
    EXPECT_EQ(camera_->get_ExpoTimeRange(&tmin, &tmax, &tdef), S_OK);
    EXPECT_EQ(camera_->get_ExpoGainRange(&gmin, &gmax, &gdef), S_OK);
    EXPECT_EQ(tmin, r.expoMin);
    EXPECT_EQ(tmax, 2000000u);
    EXPECT_EQ(gmax, r.gainMax);
    int32_t wb[3] = {};
    EXPECT_EQ(camera_->get_DefaultWBGain(wb), S_OK);
    EXPECT_EQ(wb[0], r.red);
    EXPECT_EQ(wb[1], r.green);
    EXPECT_EQ(wb[2], r.blue);
    EXPECT_EQ(h.resolutionIndex, r.preview);
    PresetRecord p = {};
    h.PLHlperDefaultPreset(&p);
    EXPECT_EQ(p.speed, r.speed);
    EXPECT_EQ(Usb().GetResFrameRate(0), r.rate0);
    EXPECT_EQ(Usb().GetResFrameRate(7), r.rate2);
  }
}

}  // namespace
