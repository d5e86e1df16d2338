// The Sony-sensor models against the simulated camera's Sony-sensor
// personality: timing and gain as the sensor decodes them, start, stop and
// still sequences with their waits, readiness and failures.
#include <algorithm>
#include <cmath>
#include <thread>

#include "device/QuillonImpl.h"
#include "device/models/CArvo06300Rezpix.h"
#include "device/models/CCinder16000Rezpix.h"
#include "tests/device/SonyFixture.h"
#include "tests/support/CapturedLog.h"

namespace {

using Lines = std::vector<std::string>;

// Joins two traces; a is taken by value, so the shared constants stay unchanged. A bare braced
// list cannot be an operand of +, which is why the expected traces spell out Lines{...}.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The result when a sensor or FPGA does not become ready in time. Injected failures further down
// use another error code, so the two cannot be mistaken for each other.
constexpr HRESULT NOT_READY = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);  // 0x8007001F

// Programs a stream on a new camera for each row and compares the registers as the sensor holds
// them. USB speed, FPGA version, index, depth and speed choose the line length; the time then sets
// shutter and frame length.
TEST_F(SonyModels, TimingAsTheSensorDecodesIt) {
  const struct {
    SonyKind kind;
    bool usb2;
    uint16_t fpga;
    uint8_t index;
    bool high;
    uint16_t speed;
    uint32_t t;
    // Exposure runs for frameLength - shutter lines. On the CArvo12000 at 1080 clocks, 94000 us is
    // 3120 - 1031 = 2089 lines and 2000000 us is 44454 - 10 = 44444, both about 45 us a line. A
    // time that fits the base frame moves the shutter; a longer one stretches the frame, up to
    // 0x1FFFF. On the CCinder16000 at index 2, 4000000 us still fits with 130752, while 4100000 us
    // would need about 134000 and is capped.
    uint32_t lineLength, shutter, frameLength;
  } rows[] = {
      {kArvo02300, false, 0xFFFF, 0, false, 1, 244, 3750, 1310, 1320},
      {kArvo02300, false, 0xFFFF, 0, false, 1, 94000, 3750, 0, 3773},
      {kArvo02300, false, 0xFFFF, 0, false, 1, 2000000, 3750, 0, 80267},
      {kArvo02300, false, 0xFFFF, 0, true, 2, 94000, 3750, 0, 3773},  // no doubling
      {kArvo02300, true, 0xFFFF, 1, true, 0, 94000, 15000, 0, 944},
      {kArvo02300, false, 0xFFFF, 0, false, 7, 94000, 3750, 0, 3773},  // fallback row
      {kArvo06300, false, 0xFFFF, 1, false, 1, 94000, 1260, 8, 4080},  // doubled at index 1
      {kArvo06300, false, 0xFFFF, 0, false, 1, 94000, 2520, 109, 2145},
      {kArvo06300, false, 0xFFFF, 0, true, 0, 94000, 4200, 923, 2145},
      {kArvo06300, true, 0xFFFF, 0, true, 0, 94000, 23520, 1927, 2145},
      {kArvo06300, false, 0xFFFF, 1, false, 2, 244, 840, 2506, 2520},
      {kArvo06300, false, 0xFFFF, 1, false, 2, 2100000, 840, 8, 0x1FFFF},  // capped
      {kArvo12000, false, 0xFFFF, 0, false, 2, 94000, 1080, 1031, 3120},
      {kArvo12000, false, 0xFFFF, 0, false, 2, 2000000, 1080, 10, 44454},
      {kArvo12000, false, 0xFFFF, 1, false, 2, 94000, 360, 10, 6277},
      {kArvo12000, true, 0xFFFF, 1, true, 0, 94000, 2720, 1446, 2275},
      {kArvo12000, false, 0xFFFF, 0, false, 5, 94000, 880, 556, 3120},
      {kArvo12000, false, 0xFFFF, 1, false, 2, 2000000, 360, 10, 0x1FFFF},
      {kCinder16000, false, 0xFFFF, 0, false, 2, 94000, 2480, 1591, 3620},
      {kCinder16000, false, 0x0500, 0, false, 2, 94000, 2480, 1573, 3620},
      {kCinder16000, false, 0x0500, 0, false, 2, 2000000, 2480, 10, 43558},
      {kCinder16000, false, 0xFFFF, 2, false, 2, 94000, 1638, 10, 3082},
      {kCinder16000, true, 0xFFFF, 2, true, 1, 94000, 7200, 527, 1226},
      {kCinder16000, false, 0xFFFF, 2, false, 2, 4000000, 1638, 10, 130752},
      {kCinder16000, false, 0xFFFF, 2, false, 2, 4100000, 1638, 10, 0x1FFFF},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << (r.usb2 ? " usb2" : "") << " index "
                                    << int(r.index) << (r.high ? " high" : "") << " speed "
                                    << r.speed << " t " << r.t);
    SonyOpen o;
    o.usb2 = r.usb2;
    o.fpgaVersion = r.fpga;
    Open(r.kind, o);
    ASSERT_EQ(opened_, S_OK);
    // Program sets index and depth before the speed, and the speed before the time, because the
    // line length depends on the first three and the number of lines exposed depends on the line
    // length.
    Program(r.index, r.high, r.speed, r.t);
    EXPECT_EQ(sony_->LineLength(), r.lineLength);
    EXPECT_EQ(sony_->Shutter(), r.shutter);
    EXPECT_EQ(sony_->FrameLength(), r.frameLength);
    // What the sensor exposes is the time asked for, to a line or two.
    if (r.t > 1000 && r.frameLength != 0x1FFFF) {
      // At 94000 us the tolerance is 188 + 50 = 238 us. Very short times are left out because
      // rounding to whole lines dominates them, and capped frames because they expose for less
      // than was asked.
      EXPECT_NEAR(sony_->ExposureUs(), r.t, 0.002 * r.t + 50);
    }
    // Counts writes the simulated sensor saw outside an open register hold. The last test of this
    // suite provokes one to show that the counter works.
    EXPECT_EQ(sony_->BracketFaults(), 0);
  }
}

// Checks the exact code at the ends of each gain range, then the gain the sensor makes of it. A
// gain of 5000 percent is 33.98 dB, which matches 113 steps of 0.3 dB on the CArvo02300 and 340
// steps of 0.1 dB on the CArvo06300. The CArvo12000 codes match 2048 - 204800 / percent with the
// quotient truncated: 200 gives 1024 and 5000 gives 2048 - 40 = 2008.
TEST_F(SonyModels, GainLawsAtTheirBoundaryCodes) {
  const struct {
    SonyKind kind;
    uint16_t percent;
    uint32_t code;
  } rows[] = {
      {kArvo02300, 100, 0},    {kArvo02300, 5000, 113},    {kArvo06300, 100, 0},
      {kArvo06300, 5000, 340}, {kArvo12000, 100, 0},       {kArvo12000, 200, 1024},
      {kArvo12000, 5000, 2008}, {kCinder16000, 100, 0x610C}, {kCinder16000, 1400, 0x61FF},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " " << r.percent);
    PLHlperBase& h = Open(r.kind);
    ASSERT_EQ(h.PLHlperSetExpoGain(r.percent), S_OK);
    uint32_t code = 0;
    switch (r.kind.sim) {
      case SimSonyModel::Arvo02300: code = sony_->SensorRegister(0x3014); break;
      case SimSonyModel::Arvo06300:
        // The code is split over two byte registers, low byte first. The shift binds tighter than
        // the or, so no brackets are needed.
        code = sony_->SensorRegister(0x301F) | sony_->SensorRegister(0x3020) << 8;
        break;
      case SimSonyModel::Arvo12000:
        code = sony_->SensorRegister(0x0009) | sony_->SensorRegister(0x000A) << 8;
        break;
      // This sensor has 16-bit registers, so one read returns the whole code, including the upper
      // bits that are set even at 100 percent.
      case SimSonyModel::Cinder16000: code = sony_->SensorRegister(0x0061); break;
      default: break;
    }
    EXPECT_EQ(code, r.code);
    // The margin of 3.5 percent is about one step of 0.3 dB, the coarsest step among these models,
    // so rounding to the nearest code passes.
    EXPECT_NEAR(sony_->GainPercent(), r.percent, 0.035 * r.percent);
  }
}

// The line-length write of each model and its frame-length write.
std::pair<std::string, std::string> TimingWrites(SimSonyModel m) {
  switch (m) {
    case SimSonyModel::Arvo02300: return {"sensor 0x301B=", "sensor 0x3018="};
    case SimSonyModel::Arvo06300: return {"sensor 0x302F=", "sensor 0x302C="};
    default: return {"fpga 0x8000=", "fpga 0x5000="};
  }
}

// Returns lines.size() when nothing matches, so a result below size() means found. Comparing line
// < frame and then frame < size() therefore proves that both writes are there and in order.
size_t FirstWith(const Lines& lines, const std::string& prefix) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return lines.size();
}

// The line length has to be written before the frame length and shutter, because those are counted
// in lines of the new length. The test checks this order for a speed change and for a depth change
// on the four models.
TEST_F(SonyModels, SpeedAndDepthChangesWriteTheLineLengthThenTheShutter) {
  for (const SonyKind& k : kSonyKinds) {
    SCOPED_TRACE(k.name);
    PLHlperBase& h = Open(k);
    const auto [line, frame] = TimingWrites(k.sim);
    h.PLHlperSetFrameRate(0, false);
    Lines t = Trace();
    ASSERT_LT(FirstWith(t, line), FirstWith(t, frame));
    ASSERT_LT(FirstWith(t, frame), t.size());

    Journal().Clear();
    // Without the force flag a repeated speed must not touch the sensor. Program passes true for
    // that flag, so that its writes happen in any case.
    h.PLHlperSetFrameRate(0, false);  // the same speed: nothing
    EXPECT_TRUE(Trace().empty());

    // The pixel format is set by hand first, as Program does, so that the helper's state agrees
    // with the depth about to be written.
    h.pixelFormat = 2;
    h.PLHlperSetHighDepth(true);
    t = Trace();
    ASSERT_FALSE(t.empty());
    // The depth register comes first, ahead of the line length that belongs to the new depth.
    EXPECT_EQ(t[0], "fpga 0x0200=0x0001");
    ASSERT_LT(FirstWith(t, line), FirstWith(t, frame));
    ASSERT_LT(FirstWith(t, frame), t.size());
    EXPECT_TRUE(sony_->HighDepth());

    // A closed device gets nothing and keeps its line length.
    Usb().CloseUSB();
    // Clearing after the close keeps anything the close itself sent out of the check that follows.
    Journal().Clear();
    h.pixelFormat = 0;
    h.PLHlperSetHighDepth(false);
    EXPECT_TRUE(Trace().empty());
  }
}

// Sensor set-up of the CArvo02300 from standby to the mode of index 0.
const Lines kArvo02300SetUp = {
    "sensor 0x3003=0x0001", "sensor 0x3001=0x0001", "sensor 0x305C=0x002C",
    "sensor 0x305E=0x002C", "sensor 0x3063=0x0054", "sensor 0x3009=0x0000",
    "sensor 0x3001=0x0000", "sensor 0x3001=0x0001", "fpga 0x0200=0x0000",
    "sensor 0x3044=0x0061", "sensor 0x3007=0x0000", "sensor 0x3047=0x0008",
    "sensor 0x3046=0x0000", "fpga 0x2000=0x0000",   "sensor 0x3005=0x0011",
    "sensor 0x3006=0x0000", "sensor 0x3018=0x0028", "sensor 0x3019=0x0005",
    "sensor 0x301A=0x0000"};
// Line length 3750 and the shutter of 94000 us.
const Lines kArvo02300Timing = {
    "sensor 0x3001=0x0001", "sensor 0x301B=0x00A6", "sensor 0x301C=0x000E",
    "sensor 0x3001=0x0000", "sensor 0x3001=0x0001", "sensor 0x3018=0x00BD",
    "sensor 0x3019=0x000E", "sensor 0x301A=0x0000", "sensor 0x3020=0x0000",
    "sensor 0x3021=0x0000", "sensor 0x3022=0x0000", "sensor 0x3001=0x0000"};
// Serves twice: as the standby part of the start, once the sensor has answered, and as the
// complete stop trace.
const Lines kArvo06300Standby = {"sensor 0x3009=0x0001", "sensor 0x3011=0x0000",
                                 "sensor 0x301B=0x0000", "sensor 0x3037=0x0008",
                                 "sensor 0x33B4=0x00FE", "sensor 0x33B5=0x0006",
                                 "sensor 0x33B9=0x0000"};
// Opens the register hold with 0x3007=1 and writes the base frame length 0x0861, which is 2145, in
// byte registers from the lowest up. The timing writes that follow are what close the hold.
const Lines kArvo06300Mode0 = {
    "sensor 0x3007=0x0001", "fpga 0x2000=0x0000",   "sensor 0x302C=0x0061",
    "sensor 0x302D=0x0008", "sensor 0x302E=0x0000", "fpga 0x0200=0x0000",
    "sensor 0x3004=0x0001", "sensor 0x300D=0x0002", "sensor 0x3059=0x0012",
    "sensor 0x300E=0x0000", "sensor 0x300F=0x0002", "sensor 0x3010=0x0000",
    "sensor 0x3066=0x0006", "sensor 0x3101=0x0030", "sensor 0x305C=0x0030",
    "sensor 0x305B=0x0030", "sensor 0x301B=0x001E", "sensor 0x3015=0x0000",
    "sensor 0x3016=0x0000"};
// Line length 1680 (speed 2) and the shutter of 94000 us.
const Lines kArvo06300Timing = {
    "sensor 0x3007=0x0001", "sensor 0x302F=0x0090", "sensor 0x3030=0x0006",
    "sensor 0x3007=0x0000", "sensor 0x3007=0x0001", "sensor 0x302C=0x00F7",
    "sensor 0x302D=0x000B", "sensor 0x302E=0x0000", "sensor 0x3034=0x0008",
    "sensor 0x3035=0x0000", "sensor 0x3036=0x0000", "sensor 0x3007=0x0000"};
// Bank registers are one byte wide, hence the two-digit values. Shutter, line length and frame
// length are not set here but come after these writes.
const Lines kArvo12000Mode0 = {
    "bank 0x0012=0x00", "bank 0x0003=0x00", "bank 0x0004=0x00", "bank 0x0005=0x07",
    "bank 0x00B6=0x47", "bank 0x0045=0x00", "bank 0x0352=0x3C", "bank 0x0353=0x00",
    "bank 0x0356=0x3B", "bank 0x0357=0x00", "bank 0x004D=0x10", "bank 0x0054=0x04",
    "bank 0x0057=0x24", "bank 0x0700=0x19", "bank 0x0701=0x19", "bank 0x0006=0x00",
    "bank 0x0007=0x00", "bank 0x001A=0x00", "bank 0x0026=0x74", "bank 0x00CE=0x0E"};
// Ends the start of the CArvo12000: the FPGA is enabled before the sensor leaves standby through
// 0x06 and then 0x04. The stop trace undoes it in the same order, FPGA first.
const Lines kArvo12000Restart = {"fpga 0x0A00=0x0001", "bank 0x0000=0x06", "bank 0x0000=0x04",
                                 "bank 0x0001=0x11"};
// The first part of the set-up, the same for the full size and the still size. The two registers
// that depend on the index follow it, and then kCinderQ.
const Lines kCinderP = {"dual 0x0008=0x4299", "dual 0x000F=0x7FFF", "dual 0x0001=0x0030",
                        "dual 0x0002=0x0003", "dual 0x0003=0x07E9", "dual 0x0000=0x0003"};
// The registers that differ by readout size. The still at index 1 writes 0x0083 and 0x11DC to the
// same two addresses.
const Lines kCinderFull = {"dual 0x0004=0x0087", "dual 0x0006=0x1104"};
// Goes after the size registers and finishes by setting 0x0008 to 0x0298, replacing the 0x4299
// that kCinderP wrote there at the start.
const Lines kCinderQ = {"dual 0x0009=0x02C0", "dual 0x0005=0x0001", "dual 0x0007=0x7FFF",
                        "dual 0x000A=0x0000", "dual 0x000B=0x0100", "dual 0x000C=0x0000",
                        "dual 0x000D=0x2090", "dual 0x000E=0x0103", "dual 0x0010=0x0000",
                        "dual 0x0011=0x0000", "dual 0x0000=0x0053", "dual 0x0008=0x0298"};
// Line length 2480 (speed 2) and the shutter of 94000 us on each FPGA.
const Lines kCinderOldTiming = {"fpga 0x8000=0x09B0", "fpga 0x4000=0x0000",
                                "fpga 0x5000=0x0E24", "dual 0x0063=0x0000",
                                "dual 0x0064=0x0637"};
// Differs from the old timing in the shutter alone: 0x0625 is 1573 lines against 0x0637, 1591.
// With the frame length 0x0E24 = 3620 unchanged, the newer FPGA needs 18 lines more for the same
// 94000 us.
const Lines kCinderNewTiming = {"fpga 0x8000=0x09B0", "fpga 0x4000=0x0000",
                                "fpga 0x5000=0x0E24", "dual 0x0063=0x0000",
                                "dual 0x0064=0x0625"};

// Compares complete traces, so an added, missing or reordered write fails. The values tie in with
// the timing table: the CArvo12000 start has line length 0x0438 = 1080, frame length 0x0C30 = 3120
// and shutter 0x0407 = 1031, sent as 0x07 and 0x04. On the CCinder16000, version 0xFFFF takes the
// older path, which sends the set-up tables twice with the stream switched on and off between
// them, while 0x0600 sends them once and programs the 0xA200 to 0xA800 registers.
TEST_F(SonyModels, StartStopAndStillTraces) {
  const struct {
    SonyKind kind;
    uint16_t fpga;
    Lines start, stop;
  } rows[] = {
      {kArvo02300, 0xFFFF,
       Lines{"i2c 0x3010=0x39 status 8"} + kArvo02300SetUp + kArvo02300Timing +
           Lines{"sensor 0x3049=0x000A", "sensor 0x300A=0x0000", "sensor 0x300B=0x0000",
                 "sensor 0x300E=0x0000", "sensor 0x3001=0x0000", "sensor 0x3002=0x0000",
                 "sensor 0x3000=0x0000"},
       {"sensor 0x3003=0x0001"}},
      {kArvo06300, 0xFFFF,
       Lines{"reset hw", "i2c 0x3037=0x07 status 8"} + kArvo06300Standby +
           Lines{"sensor 0x310C=0x0001", "sensor 0x33BE=0x0021", "sensor 0x33DA=0x0006"} +
           kArvo06300Mode0 + kArvo06300Timing +
           Lines{"sensor 0x3007=0x0000", "sensor 0x305E=0x000A", "sensor 0x3000=0x0006",
                 "sensor 0x3000=0x0000", "sensor 0x3008=0x0000"},
       kArvo06300Standby},
      {kArvo12000, 0xFFFF,
       kArvo12000Mode0 +
           Lines{"fpga 0x2000=0x0000", "fpga 0x8000=0x0438", "fpga 0x4000=0x0000",
                 "fpga 0x5000=0x0C30", "bank 0x000B=0x07", "bank 0x000C=0x04",
                 "fpga 0x0200=0x0000"} +
           kArvo12000Restart,
       {"fpga 0x0A00=0x0000", "bank 0x0000=0x03"}},
      {kCinder16000, 0xFFFF,
       kCinderP + kCinderFull + kCinderQ +
           Lines{"fpga 0x1200=0x0001", "fpga 0x2000=0x0000", "fpga 0x1200=0x0002",
                 "fpga 0x0200=0x0000", "fpga 0x0A00=0x0001", "fpga 0x0A00=0x0000"} +
           kCinderP + kCinderFull + kCinderQ +
           Lines{"dual 0x003B=0x0000", "fpga 0x2000=0x0000", "fpga 0x1200=0x0002"} +
           kCinderOldTiming + Lines{"fpga 0x0A00=0x0001"},
       {"fpga 0x0A00=0x0000", "dual 0x0000=0x0000"}},
      {kCinder16000, 0x0600,
       kCinderP + kCinderFull + kCinderQ +
           Lines{"fpga 0x1200=0x0001", "fpga 0x0200=0x0000", "dual 0x003B=0x0000",
                 "fpga 0x2000=0x0000", "fpga 0x1200=0x0002", "fpga 0xA200=0x0486",
                 "fpga 0xA400=0x0DA0", "fpga 0xA600=0x0010", "fpga 0xA800=0x0056"} +
           kCinderNewTiming + Lines{"fpga 0x0A00=0xFFFF"},
       {"fpga 0x0A00=0x0000", "dual 0x0000=0x0000"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " fpga " << std::hex << r.fpga);
    SonyOpen o;
    o.fpgaVersion = r.fpga;
    Open(r.kind, o);
    ASSERT_EQ(opened_, S_OK);
    ASSERT_EQ(camera_->StartCamera(0), S_OK);
    EXPECT_EQ(Trace(), r.start);
    EXPECT_TRUE(sony_->Streaming());
    EXPECT_EQ(sony_->BracketFaults(), 0);
    // Start and stop are compared separately, so the journal has to be emptied between them.
    Journal().Clear();
    camera_->StopCamera();
    EXPECT_EQ(Trace(), r.stop);
    EXPECT_FALSE(sony_->Streaming());
  }
}

// The waits of the start sequences, each against the write before it.
TEST_F(SonyModels, StartSequencesWaitWhereTheSensorNeedsIt) {
  const struct {
    SonyKind kind;
    uint16_t fpga;
    const char* line;
    // Selects which occurrence of the line is meant, since some writes repeat. The second "dual
    // 0x0008=0x4299", for example, is where the older CCinder16000 path begins its tables again.
    int n;
    double ms;
  } rows[] = {
      {kArvo02300, 0xFFFF, "sensor 0x3001=0x0001", 1, 20},  // standby, then table A
      {kArvo02300, 0xFFFF, "sensor 0x3001=0x0001", 2, 20},  // table A's last wait
      {kArvo02300, 0xFFFF, "sensor 0x3005=0x0011", 1, 10},  // the mode's wait
      {kArvo06300, 0xFFFF, "i2c 0x3037=0x07 status 8", 1, 30},  // after the reset
      {kArvo06300, 0xFFFF, "sensor 0x3011=0x0000", 1, 20},
      {kArvo06300, 0xFFFF, "sensor 0x310C=0x0001", 1, 5},
      {kArvo06300, 0xFFFF, "sensor 0x302C=0x0061", 1, 10},
      {kArvo06300, 0xFFFF, "sensor 0x3000=0x0000", 1, 3},
      {kArvo06300, 0xFFFF, "sensor 0x3008=0x0000", 1, 25},
      {kArvo12000, 0xFFFF, "bank 0x0006=0x00", 1, 5},
      {kArvo12000, 0xFFFF, "fpga 0x8000=0x0438", 1, 10},
      {kArvo12000, 0xFFFF, "bank 0x0000=0x04", 1, 3},
      {kArvo12000, 0xFFFF, "bank 0x0001=0x11", 1, 20},
      {kCinder16000, 0xFFFF, "fpga 0x2000=0x0000", 1, 20},
      {kCinder16000, 0xFFFF, "fpga 0x0200=0x0000", 1, 20},
      {kCinder16000, 0xFFFF, "fpga 0x0A00=0x0000", 1, 20},
      {kCinder16000, 0xFFFF, "dual 0x0008=0x4299", 2, 20},
      {kCinder16000, 0xFFFF, "dual 0x0000=0x0053", 1, 5},
      {kCinder16000, 0x0600, "fpga 0x0200=0x0000", 1, 20},
      {kCinder16000, 0x0600, "fpga 0xA200=0x0486", 1, 10},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " " << r.line << " " << r.n);
    SonyOpen o;
    o.fpgaVersion = r.fpga;
    Open(r.kind, o);
    ASSERT_EQ(camera_->StartCamera(0), S_OK);
    // Measures from the trace line just before the chosen one, so a row fails if a write slips in
    // between and splits the wait. The 1 ms allowance covers timer granularity, and longer waits
    // pass.
    EXPECT_GE(WaitBefore(r.line, r.n), r.ms - 1.0);
  }
}

TEST_F(SonyModels, StillSwitchTraces) {
  // CArvo02300 from index 0 to the still at index 1: the exposure is a
  // quarter, the line length that of speed 0.
  Open(kArvo02300);
  ASSERT_EQ(camera_->StartCamera(0), S_OK);
  Journal().Clear();
  camera_->SwitchStillSize(1, true);
  // The still shares the first 14 writes of the preview's set-up. Entry 13 is the size selector,
  // which becomes 1, and the resize drops the five writes after it, because they hold values of
  // index 0.
  Lines setUp = kArvo02300SetUp;
  setUp[13] = "fpga 0x2000=0x0001";
  setUp.resize(14);
  // The line length is 0x1518 = 5400, the frame 0x0294 = 660 and the shutter 5. That is 655 lines
  // of about 35.9 us, close to 94000 / 4 = 23500 us.
  const Lines still = setUp + Lines{"sensor 0x3005=0x0010", "sensor 0x3006=0x0022", "sensor 0x3018=0x0094",
                          "sensor 0x3019=0x0002", "sensor 0x301A=0x0000", "sensor 0x3001=0x0001",
                          "sensor 0x301B=0x0018", "sensor 0x301C=0x0015", "sensor 0x3001=0x0000",
                          "sensor 0x3001=0x0001", "sensor 0x3018=0x0094", "sensor 0x3019=0x0002",
                          "sensor 0x301A=0x0000", "sensor 0x3020=0x0005", "sensor 0x3021=0x0000",
                          "sensor 0x3022=0x0000", "sensor 0x3001=0x0000", "sensor 0x3049=0x000A",
                          "sensor 0x300A=0x0000", "sensor 0x300B=0x0000", "sensor 0x3001=0x0000",
                          "sensor 0x3014=0x0000", "sensor 0x3002=0x0000",
                          "sensor 0x3000=0x0000"};
  EXPECT_EQ(Trace(), still);
  EXPECT_TRUE(sony_->Streaming());
  // The set-up holds two of these writes and the line-length bracket a third, so the fourth opens
  // the shutter's bracket, after the wait.
  EXPECT_GE(WaitBefore("sensor 0x3001=0x0001", 4), 4.0);  // line length, 5 ms, shutter

  // Back to the preview: the speed again, which forces the exposure.
  Journal().Clear();
  camera_->SwitchStillSize(0, false);
  EXPECT_EQ(sony_->LineLength(), 3750u);  // speed 1
  EXPECT_EQ(sony_->FrameLength(), 3773u);  // the preview's 94000 us

  // CCinder16000 switches off streaming first and keeps its speed.
  Open(kCinder16000);
  ASSERT_EQ(camera_->StartCamera(0), S_OK);
  Journal().Clear();
  camera_->SwitchStillSize(1, true);
  // The line length is 0x060C = 1548, the frame 0x08E3 = 2275 and the shutter 0x0289 = 649. These
  // 1626 lines take half the time of the preview's 2029 lines of 2480 clocks, so the still gets
  // half the exposure. No depth write appears, and the stream is enabled again last.
  const Lines cinder = Lines{"fpga 0x0A00=0x0000"} + kCinderP +
                Lines{"dual 0x0004=0x0083", "dual 0x0006=0x11DC"} + kCinderQ +
                Lines{"fpga 0x2000=0x0001", "fpga 0x1200=0x0003", "fpga 0x8000=0x060C",
                      "fpga 0x4000=0x0000", "fpga 0x5000=0x08E3", "dual 0x0063=0x0000",
                      "dual 0x0064=0x0289", "fpga 0x0A00=0x0001"};
  EXPECT_EQ(Trace(), cinder);
  EXPECT_TRUE(sony_->Streaming());
}

// The still's exposure is the preview's time scaled for the change of readout, on the models that
// scale it. From index 2 to 0 the CCinder16000 takes 9 x 94000 = 846000 us, which is 18274 - 10
// lines of about 46.3 us. In the first row four times 2 s would need more than 0x1FFFF lines, so
// the frame length is capped.
TEST_F(SonyModels, StillExposureOfEachModel) {
  const struct {
    SonyKind kind;
    uint8_t preview, still;
    uint32_t t;
    bool context;
    uint32_t lineLength, shutter, frameLength;
  } rows[] = {
      // Four times 2 s, past the longest frame; speed 0 whatever the speed.
      {kArvo02300, 1, 0, 2000000, true, 4500, 0, 0x1FFFF},
      {kArvo02300, 1, 0, 94000, false, 4500, 1287, 1320},  // four times expoMin
      {kArvo06300, 1, 0, 94000, true, 3360, 618, 2145},    // speed 0, unscaled
      {kArvo12000, 1, 0, 94000, true, 1080, 1031, 3120},   // the current speed
      {kCinder16000, 2, 0, 94000, true, 2480, 10, 18274},  // nine times
      {kCinder16000, 1, 0, 94000, true, 2480, 10, 4069},   // twice
      {kCinder16000, 0, 2, 94000, true, 1638, 885, 1226},  // a ninth, below the base
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " " << int(r.preview) << " to "
                                    << int(r.still) << (r.context ? "" : " no context"));
    SonyOpen o;
    o.context = r.context;
    PLHlperBase& h = Open(r.kind, o);
    // The preview index and time are put straight into the state, without starting a stream.
    // SwitchStillSize has to read the old index for the scaling before it stores the new one,
    // which is checked below.
    h.resolutionIndex = r.preview;
    // With the helper's context released there is no stored time to set, and the row expects the
    // exposure to fall back to the minimum instead of failing.
    if (h.Context()) h.Context()->params.expoTime = r.t;
    camera_->SwitchStillSize(r.still, true);
    EXPECT_EQ(h.resolutionIndex, r.still);
    EXPECT_EQ(sony_->LineLength(), r.lineLength);
    EXPECT_EQ(sony_->Shutter(), r.shutter);
    EXPECT_EQ(sony_->FrameLength(), r.frameLength);
  }
}

// Covers the models that poll the sensor over i2c during StartCamera. A bad status must be logged
// and polled past, while a sensor that does not answer ready must end the start after about two
// seconds.
TEST_F(SonyModels, SensorReadinessLateNeverOrWithBadStatus) {
  const struct {
    SonyKind kind;
    int readyAt;  // the poll the sensor answers ready at; 0 at once, -1 never
    int badStatus;
    HRESULT result;
  } rows[] = {
      {kArvo02300, 0, 0, S_OK},           {kArvo02300, 6, 0, S_OK},
      {kArvo02300, 3, 2, S_OK},           {kArvo02300, -1, 0, NOT_READY},
      {kArvo06300, 6, 0, S_OK},           {kArvo06300, -1, 0, NOT_READY},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " ready at " << r.readyAt);
    Open(r.kind);
    // Readiness can follow a number of polls or a delay. The poll count gives late rows the same
    // outcome on a slow machine, and the delay call takes the 0 and -1 rows. Both need the SimSony
    // that Open has just built.
    if (r.readyAt > 0)
      sony_->SetSensorReadyAfterPolls(r.readyAt);
    else
      sony_->SetSensorReadyDelay(r.readyAt);
    sony_->SetBadStatusAnswers(r.badStatus);
    // Must exist before StartCamera, since the errors it is to catch are logged during the polls.
    testsupport::CapturedLog log(0x8300);
    const DWORD start = GetTickCount();
    EXPECT_EQ(camera_->StartCamera(0), r.result);
    const DWORD took = GetTickCount() - start;
    const Lines t = Trace();
    size_t polls = 0, second = 0;
    for (size_t i = 0; i < t.size(); ++i)
      if (t[i].rfind("i2c ", 0) == 0 && ++polls == 2) second = i;
    if (r.readyAt > 0) {
      EXPECT_GE(polls, static_cast<size_t>(r.readyAt));
      // WaitBefore counts lines with identical text, but polls can differ in value or status. This
      // works out which occurrence of its own text the second poll is, so that the interval
      // between the first two polls is the one measured.
      const int same = static_cast<int>(std::count(t.begin(), t.begin() + second + 1, t[second]));
      EXPECT_GE(WaitBefore(t[second], same), 29.0);
    }
    if (FAILED(r.result)) {
      EXPECT_GE(took, 2000u);
      // The upper bound makes sure the polling gives up soon after its two seconds instead of
      // hanging the start.
      EXPECT_LT(took, 2600u);
      EXPECT_EQ(FirstWith(t, "sensor "), t.size());  // nothing written after the polls
    }
    size_t errors = 0;
    for (const std::string& b : log.Bodies())
      if (b == "bReadSonyI2C: err, 0x00") ++errors;
    // Each bad answer gives one error line, and rows without bad answers give none, so a sensor
    // that is merely late does not fill the log.
    EXPECT_EQ(errors, static_cast<size_t>(r.badStatus));
  }
}

// These models wait during the open, not at the start, so the polls are looked up in openTrace_.
// With updatefw=1 a single look is enough and the open succeeds even though the word stays bad, so
// the camera can still be reached for an update.
TEST_F(SonyModels, ReadyWordLateNeverOrSkippedForAFirmwareUpdate) {
  const struct {
    SonyKind kind;
    int readyAt;  // the poll the word turns good at; 0 at once, -1 never
    const wchar_t* settings;
    HRESULT result;
    // Bounds on the number of polls. Rows that succeed are exact; 40 to 80 polls in two seconds
    // allow for an interval of 25 to 50 ms.
    size_t minReads, maxReads;
  } rows[] = {
      {kArvo12000, 0, L"eeprom=0", S_OK, 1, 1},
      {kArvo12000, 5, L"eeprom=0", S_OK, 5, 5},
      {kArvo12000, -1, L"eeprom=0", NOT_READY, 40, 80},
      {kArvo12000, -1, L"eeprom=0;updatefw=1", S_OK, 1, 1},
      {kCinder16000, 5, L"eeprom=0", S_OK, 5, 5},
      {kCinder16000, -1, L"eeprom=0", NOT_READY, 40, 80},
      {kCinder16000, -1, L"eeprom=0;updatefw=1", S_OK, 1, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " ready at " << r.readyAt);
    SonyOpen o;
    o.readyDelayMs = r.readyAt < 0 ? -1 : 0;
    // A value of -1 or 0 leaves the poll count unused in Open, so the delay above decides. For 5
    // the word turns good at register read 2 x 5 - 1 = 9, the first read of the fifth poll.
    o.readyPolls = r.readyAt;
    o.settings = r.settings;
    o.fpgaVersion = 0x0600;
    const DWORD start = GetTickCount();
    PLHlperBase& h = Open(r.kind, o);
    const DWORD took = GetTickCount() - start;
    EXPECT_EQ(opened_, r.result);
    // The failure of the open has to be remembered, or a later start would run on a camera that
    // was not ready.
    EXPECT_EQ(h.PLHlperSysInit(), r.result);  // kept for the next start
    size_t reads = 0;
    for (const std::string& l : openTrace_)
      if (l.rfind("read fpga 0xFFFF=", 0) == 0) ++reads;
    reads /= 2;  // every register read is sent twice
    EXPECT_GE(reads, r.minReads);
    EXPECT_LE(reads, r.maxReads);
    if (FAILED(r.result)) {
      EXPECT_GE(took, 2000u);
    }
    // The FPGA version is read once the camera is ready.
    if (r.kind.sim == SimSonyModel::Cinder16000 && SUCCEEDED(r.result)) {
      // The version could not be had before the ready word was good, so finding 0x0600 here shows
      // that it was read after the wait.
      uint16_t v = 0;
      EXPECT_EQ(Usb().GetFpgaVersion(&v), S_OK);
      EXPECT_EQ(v, 0x0600);
    }
  }
}

// Makes one request fail in the middle of a start. A failure inside a register table ends the
// sequence with that error; the last two rows are writes whose result is not passed on, so the
// start still returns S_OK.
TEST_F(SonyModels, FailureInsideASequenceReturnsItsResult) {
  // Chosen to differ from NOT_READY, so a match proves that the injected error itself came
  // through.
  constexpr HRESULT FAULT = HRESULT_FROM_WIN32(ERROR_NOT_READY);
  const struct {
    SonyKind kind;
    uint16_t fpga;
    int request;
    // Request 0x26 is matched by sensor register. For 0x0B it is an FPGA address, and the bank and
    // dual sensor writes are carried at 0x10xx, so these rows name the carrier and not the sensor
    // register.
    int address;
    HRESULT result;
  } rows[] = {
      {kArvo02300, 0xFFFF, 0x26, 0x305C, FAULT},  // table A
      {kArvo02300, 0xFFFF, 0x26, 0x3044, FAULT},  // table B
      {kArvo02300, 0xFFFF, 0x26, 0x3049, FAULT},  // table C, the last
      {kArvo06300, 0xFFFF, 0x26, 0x3011, FAULT},  // table S
      {kArvo06300, 0xFFFF, 0x26, 0x33BE, FAULT},  // table T
      {kArvo06300, 0xFFFF, 0x26, 0x305B, FAULT},  // the clamp table
      {kArvo12000, 0xFFFF, 0x0B, 0x1007, FAULT},  // table U
      {kCinder16000, 0xFFFF, 0x0B, 0x1009, FAULT},  // the first set-up table
      {kCinder16000, 0x0600, 0x0B, 0x100F, FAULT},  // table P
      // Single writes outside the tables are passed over.
      {kArvo12000, 0xFFFF, 0x0B, 0x0A00, S_OK},
      {kCinder16000, 0xFFFF, 0x0B, 0x1200, S_OK},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " " << std::hex << r.address);
    SonyOpen o;
    o.fpgaVersion = r.fpga;
    Open(r.kind, o);
    SimRequestFault f;
    f.request = r.request;
    f.address = r.address;
    f.error = ERROR_NOT_READY;
    // Added after Open, so the fault can only hit the start. The SimSony and the firmware it talks
    // to are new for each row.
    dev_->firmware.AddFault(f);
    EXPECT_EQ(camera_->StartCamera(0), r.result);
    const Lines t = Trace();
    ASSERT_FALSE(t.empty());
    if (FAILED(r.result)) {
      // The fault being the last trace line shows that the driver sent no further write and made
      // no attempt to put the sensor back.
      EXPECT_EQ(t.back().rfind("fault ", 0), 0u) << t.back();  // nothing after it
      EXPECT_FALSE(sony_->Streaming());
    }
  }
}

// The rows sit on both sides of the limits: versions 0x0500 to 0x0FFF are the newer generation,
// with a 52-byte trailer and another line clock, and 0x04FF, 0x1000 and 0xFFFF are treated as the
// older one.
TEST_F(SonyModels, FpgaGenerationSetsTrailerAndClock) {
  const struct {
    uint16_t version;
    uint32_t trailer;
    uint32_t shutter;  // 94000 us at 2480 clocks a line
  } rows[] = {{0x04FF, 4, 1591}, {0x0500, 52, 1573}, {0x0FFF, 52, 1573}, {0x1000, 4, 1591},
              {0xFFFF, 4, 1591}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.version);
    SonyOpen o;
    o.fpgaVersion = r.version;
    Open(kCinder16000, o);
    // The casts are unchecked and hold only because kCinder16000 was opened just above; the row
    // type must not be made variable without changing them.
    auto& m = static_cast<CCinder16000Rezpix&>(*static_cast<Impl<CCinder16000Rezpix>*>(camera_));
    EXPECT_EQ(m.fpgaVersion, r.version);
    const FrameRead read = m.PlanFrameRead(nullptr, nullptr, 4632, 3488, 0);
    // With one byte per pixel the image is 4632 x 3488 = 16156416 bytes, so the newer generation
    // reads 16156468. If this total disagreed with what the camera sends, frames would lose their
    // boundaries.
    EXPECT_EQ(read.total, 4632u * 3488u + r.trailer);
    EXPECT_EQ(read.blockSize, 0x80000u);
    EXPECT_EQ(read.timeoutMs, 5000u);
    Program(0, false, 2, 94000);
    EXPECT_EQ(sony_->Shutter(), r.shutter);
    // The simulator works out its trailer from the version it was given, so this checks that
    // driver and camera agree on the generation.
    EXPECT_EQ(sony_->Format().trailerBytes, r.trailer);
  }
  // The other models read the version register itself.
  Open(kArvo02300, {false, L"eeprom=0", 0x1234});
  // Any value is returned as it stands here, even one like 0x1234 that lies outside the range the
  // CCinder16000 tells apart.
  uint16_t v = 0;
  EXPECT_EQ(Usb().GetFpgaVersion(&v), S_OK);
  EXPECT_EQ(v, 0x1234);
}

// The grab thread's auto exposure against the host's setters: every hold
// bracket stays whole, as the sensor sees it.
TEST_F(SonyModels, HoldBracketsStayWholeUnderConcurrentExposure) {
  // These two models bracket their timing with a hold register, 0x3001 and 0x3007. If two threads
  // interleaved their writes, one would close the hold while the other was still inside it.
  for (const SonyKind& k : {kArvo02300, kArvo06300}) {
    SCOPED_TRACE(k.name);
    PLHlperBase& h = Open(k);
    std::thread grab([&] {
      for (uint32_t i = 0; i < 100; ++i) {
        // Times of 1000 to 1990 us fit the base frame, while the host's 500000 us and more stretch
        // it. The two threads therefore keep pulling the frame length and shutter in opposite
        // directions.
        h.Context()->params.expoTime = 1000 + i * 10;
        PLHlperBase::ExpoProcBoth(static_cast<uint16_t>(100 + i), &h);
      }
    });
    for (uint32_t i = 0; i < 100; ++i) {
      h.PL_SetExpoTime(500000 + i * 10);
      // Forcing the speed makes the line length go out on every pass, which adds a second kind of
      // bracket to the contest with the grab thread.
      h.PLHlperSetFrameRate(static_cast<uint16_t>(i % 3), true);
      h.PL_SetExpoGain(static_cast<uint16_t>(200 + i));
    }
    // The join has to come before the count is read and before the next Open destroys the camera
    // that the thread uses through h.
    grab.join();
    EXPECT_EQ(sony_->BracketFaults(), 0);
  }
  // The checker itself: a frame-length write with no hold open is flagged.
  Open(kArvo06300);
  // Calls the model's raw write, which opens no hold. Open has built a new SimSony, so its count
  // starts at 0 and must become exactly 1; without this check, a counter that did nothing would
  // let the zeros above pass.
  static_cast<CArvo06300Rezpix&>(*static_cast<Impl<CArvo06300Rezpix>*>(camera_))
      .SensorWrite(0x302C, 1);
  EXPECT_EQ(sony_->BracketFaults(), 1);
}

}  // namespace
