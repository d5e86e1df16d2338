// The CCD camera model against the simulated camera: timing tables with
// their speed rows, exposure and gain laws, the interlaced full frame put
// back in row order, the binned readout, a short block's retry and the
// still's exposure at unity gain.
#include <cstring>

#include "core/FrontBufferNode.h"
#include "device/QuillonImpl.h"
#include "device/models/CFyord05100RezpixV2.h"
#include "sim/SimCcd.h"
#include "tests/device/SonyFixture.h"

namespace {

constexpr uint16_t kFyordPid = 0x8516;

TEST(CcdLaws, ShutterRowsAndFrameLength) {
  // Rows are cut, not rounded: a binned line of 3672 clocks at 14.3182 MHz lasts 256.5 us, so 1000
  // us is 3.9 lines and gives 3. The frame is one line longer than the exposure, but at least 729
  // lines at index 0 and 219 at index 1. At index 0, speed 1 halves the line time.
  const struct {
    uint32_t t;
    uint8_t index;
    uint16_t speed;
    uint32_t rows, lines;
  } rows[] = {
      {50000, 0, 1, 466, 729},         // below the least frame length
      {10000000, 0, 0, 46608, 46609},  // one line more than the exposure
      {212, 0, 1, 1, 729},
      {1000, 1, 0, 3, 219},  // binned: its own line and least length
      {60000000, 0, 1, 559304, 559305},
      {60000000, 1, 0, 233957, 233958},
  };
  for (const auto& r : rows) {
    const CcdShutter s = CcdShutterFor(r.t, r.index, r.speed);
    EXPECT_EQ(s.rows, r.rows) << r.t << " at index " << int(r.index);
    EXPECT_EQ(s.lines, r.lines) << r.t << " at index " << int(r.index);
  }
}

TEST(CcdLaws, GainInDecibels) {
  // Codes rise with the logarithm of the gain from 224 at 100 percent. Doubling it, about 6.02 dB,
  // adds 172 steps, or 0.035 dB a step. Values outside 100 to 500 give 225, not the nearest
  // limit's code.
  const struct {
    uint16_t percent, code;
  } rows[] = {{99, 225}, {100, 224}, {200, 396}, {300, 496}, {500, 623}, {501, 225}};
  for (const auto& r : rows) EXPECT_EQ(CcdGainCode(r.percent), r.code) << r.percent;
}

TEST(CcdLaws, StillExposureAtUnityGain) {
  // The product of time and gain is kept while gain is traded for time. 40 s at 300 percent would
  // need 120 s at 100, so time stops at 60 s and the gain left over is 200.
  const struct {
    uint32_t t;
    uint16_t g;
    uint32_t time;
    uint16_t gain;
  } rows[] = {{20000000, 100, 20000000, 100},
              {40000000, 300, 60000000, 200},
              {1000000, 500, 5000000, 100},
              {60000000, 500, 60000000, 500},
              {212, 100, 212, 100}};
  for (const auto& r : rows) {
    const CcdStillExposure e = CcdStillExposureFor(r.t, r.g);
    EXPECT_EQ(e.time, r.time) << r.t << "@" << r.g;
    EXPECT_EQ(e.gain, r.gain) << r.t << "@" << r.g;
  }
}

class CcdModel : public SonyModels {
 protected:
  void TearDown() override {
    // The camera closes first, while its simulator can still answer, and the simulator goes before
    // the base tear-down.
    Close();
    ccd_.reset();
    SonyModels::TearDown();
  }
  PLHlperBase& Open() {
    return OpenWith("CFyord05100RezpixV2", kFyordPid, L"eeprom=0", true, [&](SimDevice& dev) {
      // The old simulator is destroyed before the new one is built; a plain assignment would have
      // both alive for a moment. Tests that call Open in a loop rely on this.
      ccd_.reset();
      ccd_ = std::make_unique<SimCcd>(dev);
    });
  }
  HRESULT Start(uint8_t index, uint16_t speed) {
    // Speed and index are set before the start, because the timing rows written by it depend on
    // both.
    Helper().speed = speed;
    Helper().resolutionIndex = index;
    return camera_->StartCamera(index);
  }
  int Grab(int32_t width, int32_t height) {
    // Overwrites the previous frame, so a grab that delivers nothing cannot pass the pattern check
    // with old data.
    std::fill(buffer_.begin(), buffer_.end(), 0xA5);
    FrontBufferNode node = {};
    node.data = buffer_.data();
    return Helper().PLHlperGrabFrame(&node, width, height, nullptr, nullptr, 1);
  }
  bool IsPattern() { return IsSimPattern(ccd_->Format(), buffer_); }
  std::unique_ptr<SimCcd> ccd_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(5213024);
};

TEST_F(CcdModel, TimingTablesTakeTheSpeedRowsAndGeometry) {
  // Register 0x30 follows the speed at both indexes, while 0x37 exists only in the full frame's
  // table. The clocks per line depend on the index and not on the speed.
  const struct {
    uint8_t index;
    uint16_t speed;
    uint32_t row30;
    int row37;  // -1: not written
    uint16_t mode, lines, lineClocks;
  } rows[] = {
      {0, 0, 1, 0x20, 3, 729, 3072},
      {0, 1, 0, 0x24, 3, 729, 3072},
      {1, 0, 1, -1, 1, 219, 3672},
      {1, 1, 0, -1, 1, 219, 3672},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "index " << int(r.index) << " speed " << r.speed);
    Open();
    ASSERT_EQ(Start(r.index, r.speed), S_OK);
    EXPECT_EQ(ccd_->Ccd(0x30), r.row30);
    if (r.row37 < 0)
      EXPECT_TRUE(Journal().Lines("ccd 0x037").empty()) << "no such row in the binned table";
    else
      EXPECT_EQ(ccd_->Ccd(0x37), uint32_t(r.row37));
    EXPECT_EQ(ccd_->Fpga(8), r.mode);
    EXPECT_EQ(ccd_->Fpga(3), r.lineClocks);
    EXPECT_EQ(ccd_->Fpga(9), 0);  // latched
    EXPECT_TRUE(ccd_->Streaming());
  }
}

TEST_F(CcdModel, ExposureAndGainRegisters) {
  // The frame length is split over two 16 bit registers: 559305 is 0x888C9, sent as 0x88C9 and 8.
  // Register 0x64 holds the lines left before the exposure begins, shifted by 12, such as 729 -
  // 466 = 263.
  const struct {
    uint16_t speed;
    uint32_t t;
    uint32_t lines, remainder;
  } rows[] = {{1, 50000, 729, (729 - 466) << 12}, {0, 10000000, 46609, 1 << 12},
              {1, 60000000, 559305, 1 << 12}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.t);
    PLHlperBase& h = Open();
    ASSERT_EQ(Start(0, r.speed), S_OK);
    h.PLHlperSetExpoTime(r.t);
    EXPECT_EQ(ccd_->Fpga(0), r.lines & 0xFFFF);
    EXPECT_EQ(ccd_->Fpga(1), r.lines >> 16);
    EXPECT_EQ(ccd_->Ccd(0x64), r.remainder);
    EXPECT_EQ(ccd_->Fpga(9), 0);
    // Compared only above the least frame's duration, about 156 ms, and to within one line of
    // 214.5 us.
    if (r.t > 729 * 3072 / 14.3182) EXPECT_NEAR(ccd_->ExposureUs(), r.t, 3072 / 14.3182);
  }
  PLHlperBase& h = Open();
  h.PLHlperSetExpoGain(300);
  EXPECT_EQ(ccd_->Ccd(5), 496u);
}

TEST_F(CcdModel, FullFrameFromItsThreeFields) {
  Open();
  ASSERT_EQ(Start(0, 1), S_OK);
  const SimFrameFormat f = ccd_->Format();
  EXPECT_EQ(f.fields, 3u);
  // The second grab shows that the fields are still in step after a complete frame.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Grab(2592, 1944), GRAB_FRAME);
    EXPECT_TRUE(IsPattern());
  }
  EXPECT_EQ(Usb().retryCount, 0u);
}

TEST_F(CcdModel, BinnedReadoutAsItComes) {
  Open();
  ASSERT_EQ(Start(1, 1), S_OK);
  const SimFrameFormat f = ccd_->Format();
  // The readout has 470400 samples, twice the 560 x 420 positions asked for below.
  EXPECT_EQ(f.width * f.height, 2240u * 210u);
  ASSERT_EQ(Grab(560, 420), GRAB_FRAME);
  EXPECT_TRUE(IsPattern());
}

TEST_F(CcdModel, ShortEleventhBlockRestartsTheFields) {
  Open();
  ASSERT_EQ(Start(0, 1), S_OK);
  ASSERT_EQ(Grab(2592, 1944), GRAB_FRAME);
  // Added after one good frame, so the fault hits a running stream. The grab recovers within the
  // same call, at the cost of one retry and one bad packet.
  dev_->bulk.AddFault({SimBulkFault::Short, 11, 0, 1000});
  ASSERT_EQ(Grab(2592, 1944), GRAB_FRAME);
  EXPECT_TRUE(IsPattern());
  EXPECT_EQ(Usb().retryCount, 1u);
  EXPECT_EQ(Usb().badPacketCount, 1u);
}

TEST_F(CcdModel, StillMovesTheExposureIntoTime) {
  PLHlperBase& h = Open();
  ASSERT_EQ(Start(0, 1), S_OK);
  ASSERT_NE(h.Context(), nullptr);
  h.Context()->params.expoTime = 40000000;
  h.Context()->params.expoGain = 300;
  Journal().Clear();
  camera_->SwitchStillSize(0, true);
  // By the still law, 40 s at 300 percent becomes 60 s at 200, and 60 s is 559305 lines at speed
  // 1.
  EXPECT_EQ(ccd_->Fpga(0), 559305 & 0xFFFF);
  EXPECT_EQ(ccd_->Fpga(1), 559305 >> 16);
  EXPECT_EQ(ccd_->Ccd(5), CcdGainCode(200));
  EXPECT_EQ(dev_->firmware.sysInitStates.back(), 3);
  EXPECT_TRUE(ccd_->Streaming());
  // Back to video: the context's gain again.
  camera_->SwitchStillSize(0, false);
  // The still's gain of 200 went to the sensor without replacing the 300 in the context, so video
  // can restore it.
  EXPECT_EQ(ccd_->Ccd(5), CcdGainCode(300));
  EXPECT_EQ(ccd_->Fpga(8), 3);
}

TEST_F(CcdModel, StopAndConstants) {
  PLHlperBase& h = Open();
  EXPECT_EQ(opened_, S_OK);
  ASSERT_EQ(Start(0, 1), S_OK);
  camera_->StopCamera();
  EXPECT_EQ(ccd_->Ccd(0), 3u);
  EXPECT_EQ(Usb().GetGrabRetry(), 3u);
  EXPECT_EQ(Usb().GetResFrameRate(0), 5);
  EXPECT_EQ(Usb().GetResFrameRate(1), 30);
  // The retry limit follows the current resolution index, 3 for the full frame and 1 for the
  // binned one, and changes without a new start.
  h.resolutionIndex = 1;
  EXPECT_EQ(Usb().GetGrabRetry(), 1u);
  uint32_t lo, hi, def;
  camera_->get_ExpoTimeRange(&lo, &hi, &def);
  EXPECT_EQ(lo, 212u);
  EXPECT_EQ(hi, 60000000u);
  EXPECT_EQ(def, 50000u);
  uint16_t gl, gh, gd;
  camera_->get_ExpoGainRange(&gl, &gh, &gd);
  EXPECT_EQ(gh, 500);
  EXPECT_EQ(h.aeMaxTime, 350000u);
}

}  // namespace
