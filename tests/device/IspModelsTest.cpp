// The models with an ISP in the camera's FPGA against the simulated camera:
// timing, gain and temperature, the identity wait, start, stop and still
// traces, the frame trailer at its version boundaries, the hardware ROI
// and whole frames.
#include <algorithm>
#include <cstring>
#include <thread>

#include "core/FrontBufferNode.h"
#include "device/QuillonImpl.h"
#include "device/models/CBrisa02000Rezpix.h"
#include "device/models/CBrisa05000Rezpix.h"
#include "device/models/CBrisa05000RezpixV2.h"
#include "device/models/CBrisa06300Rezpix.h"
#include "device/models/CBrisa12000Rezpix.h"
#include "device/models/CBrisa20000Rezpix.h"
#include "tests/device/SonyFixture.h"

namespace {

using Lines = std::vector<std::string>;

// Takes the left side by value and appends to that copy, so shared pieces such as kStartEnables
// can begin several expected traces without being changed.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Built from ERROR_GEN_FAILURE in spite of its name. The injected faults further down use
// ERROR_NOT_READY, so the two results can't be mistaken for each other in a failed check.
constexpr HRESULT NOT_READY = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);

// Adds to the shared fixture a way to reach the concrete model class, a frame grab into one big
// buffer, and a check of that frame against the simulator's pattern. Tests open a camera, drive it
// through camera_, Helper() or Usb(), then look at the register trace or at the state the
// simulated sensor decoded from it.
class IspModels : public SonyModels {
 protected:
  // Neither cast is checked at run time, so M must be the class of the camera opened last; another
  // class gives undefined behaviour.
  template <class M>
  M& As() {
    return static_cast<M&>(*static_cast<Impl<M>*>(camera_));
  }
  // A frame of the current readout, or of the ROI on the models with one.
  int Grab(int32_t width, int32_t height, const RECT* roi = nullptr) {
    // Starting from an empty node keeps the stamps and trailer length of an earlier grab out of
    // the checks. It also clears node_.full, so a caller that wants to pass that rectangle as roi
    // has to copy it first.
    node_ = {};
    node_.data = buffer_.data();
    node_.pixelFormat = Helper().pixelFormat;
    return Helper().PLHlperGrabFrame(&node_, width, height, roi, nullptr, 1);
  }
  // The grabbed frame is the simulator's pattern, trailer included.
  bool IsPattern() {
    // The frame number is read out of the received frame: the last four bytes of a stamped
    // trailer, or the first four after the image otherwise. The simulator then rebuilds that same
    // frame for a byte by byte comparison, so the check doesn't depend on how many frames went
    // before. The format is read now, not at the grab, so nothing may change the readout in
    // between.
    const SimFrameFormat f = sony_->Format();
    uint32_t n = 0;
    if (f.stamped)
      memcpy(&n, buffer_.data() + f.FrameBytes() - 4, 4);
    else
      memcpy(&n, buffer_.data() + f.ImageBytes(), 4);
    std::vector<uint8_t> expected(f.FrameBytes());
    SimPatternFill(f, n, 0, expected.data(), f.FrameBytes());
    return memcmp(expected.data(), buffer_.data(), f.FrameBytes()) == 0;
  }
  // IsPattern reads FrameBytes() from here without a bounds check, so the buffer has to hold the
  // largest readout at two bytes a pixel with its trailer.
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(39702144);
  FrontBufferNode node_ = {};
};

// Exposure is set by the distance between shutter and frame length, counted in lines. A short time
// moves the shutter inside the base frame; a long one holds the shutter at its minimum and
// stretches the frame. On kBrisa02000, 1000 us gives (1120 - 977) * 260 = 37180 clocks and 10000
// us gives (1435 - 8) * 260 = 371020, the same rate of about 37 clocks a microsecond.
TEST_F(IspModels, TimingAsTheSensorDecodesIt) {
  const struct {
    SonyKind kind;
    bool usb2;
    uint8_t index;
    bool high;
    uint16_t speed;
    uint32_t t;
    uint32_t lineLength, shutter, frameLength;
  } rows[] = {
      {kBrisa02000, false, 0, false, 2, 10000, 260, 8, 1435},
      {kBrisa02000, false, 0, false, 2, 1000, 260, 977, 1120},
      {kBrisa02000, false, 0, false, 2, 15000000, 260, 8, 2139931},  // past 17 bits
      {kBrisa02000, true, 0, false, 2, 10000, 2080, 942, 1120},       // eight times on USB 2
      {kBrisa02000, false, 0, true, 0, 10000, 1040, 763, 1120},
      {kBrisa02000, false, 0, false, 9, 10000, 1080, 777, 1120},  // past the table
      {kBrisa05000V2, false, 1, false, 2, 10000, 900, 525, 1070},  // base 1070 at index 1
      {kBrisa05000V2, false, 0, false, 2, 10000, 660, 1350, 2094},  // the window's 2048 + 46
      {kBrisa05000V2, true, 0, true, 0, 10000, 15360, 2062, 2094},
      {kBrisa05000, false, 0, false, 2, 10000, 328, 1346, 2094},
      {kBrisa05000, true, 1, true, 0, 10000, 3850, 1006, 1070},  // the table's own value
      {kBrisa06300, false, 0, false, 2, 10000, 480, 1485, 2128},  // the window's 2048 + 80
      {kBrisa06300, false, 1, false, 2, 10000, 360, 1343, 2200},
      {kBrisa06300, true, 0, true, 0, 10000, 11520, 2101, 2128},
      {kBrisa06300, false, 0, false, 2, 1000000, 480, 8, 64293},
      {kBrisa12000, false, 0, false, 0, 100000, 1900, 909, 3120},
      {kBrisa12000, false, 1, false, 0, 100000, 720, 10, 5843},
      {kBrisa12000, true, 0, true, 2, 100000, 13200, 2802, 3120},
      {kBrisa12000, false, 0, false, 4, 100000, 880, 10, 4783},
      // Below the shortest exposure the unsigned formula would wrap.
      {kBrisa20000, true, 2, true, 0, 2, 3264, 3736, 3744},
      {kBrisa20000, false, 0, false, 2, 100000, 850, 15, 5661},
      {kBrisa20000, false, 1, true, 2, 100000, 500, 15, 9614},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << (r.usb2 ? " usb2" : "") << " index "
                                    << int(r.index) << (r.high ? " high" : "") << " speed "
                                    << r.speed << " t " << r.t);
    SonyOpen o;
    o.usb2 = r.usb2;
    // A new camera for each row, so no timing is carried over from the row before.
    Open(r.kind, o);
    ASSERT_EQ(opened_, S_OK);
    Program(r.index, r.high, r.speed, r.t);
    EXPECT_EQ(sony_->LineLength(), r.lineLength);
    EXPECT_EQ(sony_->Shutter(), r.shutter);
    EXPECT_EQ(sony_->FrameLength(), r.frameLength);
    // What the sensor exposes is the time asked for, to a line (no clock
    // here is slower than 24 a microsecond).
    if (r.t > 1000) {
      // Allows 0.2 percent plus one line at 24 clocks a microsecond. For 10000 us with lines of
      // 260 clocks that is 20 + 10.8, about 31 us.
      EXPECT_NEAR(sony_->ExposureUs(), r.t, 0.002 * r.t + r.lineLength / 24.0);
    }
    EXPECT_EQ(sony_->BracketFaults(), 0);
  }
}

TEST_F(IspModels, GainLawsAtTheirBoundaryCodes) {
  const struct {
    SonyKind kind;
    uint16_t percent;
    // The code is split over two registers, the low byte at reg and the high byte at reg + 1: 351
    // is 0x015F, so 0x5F and 1.
    uint16_t reg, low, high;
  } rows[] = {
      {kBrisa02000, 100, 0x0214, 12, 0},      {kBrisa02000, 5000, 0x0214, 351 & 0xFF, 1},
      {kBrisa05000V2, 100, 0x0404, 0, 0},     {kBrisa05000V2, 5000, 0x0404, 339 & 0xFF, 1},
      {kBrisa05000, 5000, 0x0404, 339 & 0xFF, 1},
      {kBrisa06300, 100, 0x301F, 0, 0},       {kBrisa06300, 5000, 0x301F, 340 & 0xFF, 1},
      {kBrisa12000, 100, 0x0009, 0, 0},       {kBrisa12000, 200, 0x0009, 0x00, 0x04},
      {kBrisa12000, 5000, 0x0009, 0xD8, 0x07}, {kBrisa20000, 100, 0x0009, 0, 0},
      {kBrisa20000, 200, 0x0009, 0x00, 0x04}, {kBrisa20000, 5000, 0x0009, 0xD8, 0x07},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " " << r.percent);
    PLHlperBase& h = Open(r.kind);
    ASSERT_EQ(h.PLHlperSetExpoGain(r.percent), S_OK);
    EXPECT_EQ(sony_->SensorRegister(r.reg), r.low);
    EXPECT_EQ(sony_->SensorRegister(r.reg + 1), r.high);
    // Turns the registers back into a gain. Three percent leaves room for the step between codes:
    // at 5000 percent the accepted range is 4850 to 5150.
    EXPECT_NEAR(sony_->GainPercent(), r.percent, 0.03 * r.percent);
    EXPECT_EQ(sony_->BracketFaults(), 0);  // the gain sits in its hold bracket
  }
}

TEST_F(IspModels, TemperatureOfTheSensor) {
  const struct {
    uint8_t high, low;
    int16_t tenths;
  } rows[] = {{0x19, 0x00, 250}, {0xF3, 0x80, -125}, {0x7F, 0xE0, 1278}, {0x80, 0x00, -1280},
              {0x00, 0x1F, 0}};
  PLHlperBase& h = Open(kBrisa02000);
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << int(r.high) << " " << int(r.low));
    sony_->SetTemperatureBytes(r.high, r.low);
    int16_t t = 0;
    EXPECT_EQ(h.PLHlperGetTemperature(&t), S_OK);
    EXPECT_EQ(t, r.tenths);
  }
  // A request that fails on an open device and a device that is closed give different results,
  // E_FAIL and S_FALSE, so the fault has to be tried before CloseUSB.
  SimRequestFault f;
  f.request = VENREQ_TEMPERATURE;
  dev_->firmware.AddFault(f);
  int16_t t = 0;
  EXPECT_EQ(h.PLHlperGetTemperature(&t), E_FAIL);
  Usb().CloseUSB();
  EXPECT_EQ(h.PLHlperGetTemperature(&t), S_FALSE);

  // The 5-megapixel sensors: a reading started by two bank writes.
  const struct {
    uint16_t raw;
    // The reading falls as the sensor warms: 100 counts more are 30.3 degrees less.
    int16_t tenths;
  } readings[] = {{800, 31}, {900, -272}};
  for (const SonyKind& k : {kBrisa05000V2, kBrisa05000}) {
    for (const auto& r : readings) {
      SCOPED_TRACE(testing::Message() << k.name << " " << r.raw);
      PLHlperBase& five = Open(k);
      // Low byte first: 800 is 0x0320, so 0x20 goes to 0x121E and 0x03 to 0x121F.
      dev_->firmware.statusRegs[0x121E] = r.raw & 0xFF;
      dev_->firmware.statusRegs[0x121F] = r.raw >> 8;
      EXPECT_EQ(five.PLHlperGetTemperature(&t), S_OK);
      EXPECT_EQ(t, r.tenths);
      const Lines trace = Trace();
      // Stops the test before the two indexed reads below if the trace is too short.
      ASSERT_GE(trace.size(), 2u);
      EXPECT_EQ(trace[0], "bank 0x021D=0x01");
      EXPECT_EQ(trace[1], "bank 0x021D=0x00");
    }
  }

  // The others have no temperature.
  for (const SonyKind& k : {kBrisa06300, kBrisa12000, kBrisa20000}) {
    PLHlperBase& other = Open(k);
    EXPECT_EQ(other.PLHlperGetTemperature(&t), E_NOTIMPL) << k.name;
  }
}

// Opening polls an identity word until it is good. The rows cover a word that is good at once, one
// that turns good at the third poll, and one that never does: that open fails after about twenty
// polls, unless the settings carry updatefw=1, where one poll is enough and the open succeeds.
TEST_F(IspModels, IdentityWaitThenTheIspAndFpgaVersions) {
  const struct {
    SonyKind kind;
    int readyAt;  // the poll the word turns good at; 0 at once, -1 never
    const wchar_t* settings;
    HRESULT result;
    size_t minReads, maxReads;
  } rows[] = {
      {kBrisa02000, 0, L"eeprom=0", S_OK, 1, 1},
      {kBrisa02000, 3, L"eeprom=0", S_OK, 3, 3},
      {kBrisa12000, -1, L"eeprom=0", NOT_READY, 18, 22},
      {kBrisa20000, -1, L"eeprom=0;updatefw=1", S_OK, 1, 1},
      {kBrisa05000V2, 0, L"eeprom=0", S_OK, 1, 1},
      {kBrisa05000, 0, L"eeprom=0", S_OK, 1, 1},
      {kBrisa06300, 0, L"eeprom=0", S_OK, 1, 1},
  };
  // Two identities are accepted for this model; a third value is refused.
  EXPECT_TRUE(CBrisa05000RezpixV2::IsIdentity(0x264A));
  EXPECT_TRUE(CBrisa05000RezpixV2::IsIdentity(0x264B));
  EXPECT_FALSE(CBrisa05000RezpixV2::IsIdentity(0x250A));
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " ready at " << r.readyAt);
    SonyOpen o;
    // A word that never turns good needs -1 here as well as in readyPolls; otherwise the delay is
    // 0 and the poll count alone decides.
    o.readyDelayMs = r.readyAt < 0 ? -1 : 0;
    o.readyPolls = r.readyAt;
    o.settings = r.settings;
    o.fpgaVersion = 0x0612;
    o.ispVersion = 57;
    Open(r.kind, o);
    EXPECT_EQ(opened_, r.result);
    size_t reads = 0;
    for (const std::string& l : openTrace_)
      if (l.rfind("read fpga 0xFFFF=", 0) == 0) ++reads;
    // Each poll shows up as two reads of 0xFFFF, hence the halving. The waiting row accepts 18 to
    // 22 polls because the number that fit into the wait depends on the machine's timing.
    EXPECT_GE(reads / 2, r.minReads);
    EXPECT_LE(reads / 2, r.maxReads);
    // The versions are compared only where the open was expected to succeed.
    if (SUCCEEDED(r.result)) {
      EXPECT_EQ(Usb().ispVersion, 57);
      EXPECT_TRUE(Usb().bIspHasAbbRect());
      uint16_t v = 0;
      EXPECT_EQ(Usb().GetFpgaVersion(&v), S_OK);
      EXPECT_EQ(v, 0x0612);
      // The model without a version field reads the register each time.
      const bool reads = r.kind.sim == SimSonyModel::Brisa05000;
      // The opening of kBrisa05000 holds no read of 0xFEFF, yet GetFpgaVersion above still
      // returned 0x0612 for it. The other successful opens show exactly two.
      EXPECT_EQ(std::count(openTrace_.begin(), openTrace_.end(), "read fpga 0xFEFF=0x0612"),
                reads ? 0 : 2);
    }
  }
}

const Lines kStartEnables = {"fpga 0xFC00=0x0001", "fpga 0xF800=0x0001"};  // the step before
// The window registers at full size: 0x0BB8 is 3000 lines, and 0x0190 is 400 units of ten pixels,
// 4000 in all. The last write is the mode register, 0 here and 1 in the set below. The start uses
// this set and the still switch uses the other.
const Lines kBrisa12000Mode0 = {"fpga 0xA200=0x0190", "fpga 0xA400=0x0BB8", "fpga 0xA600=0x000D",
                                "fpga 0xA800=0x0016", "fpga 0x2000=0x0000"};
const Lines kBrisa12000Mode1 = {"fpga 0xA200=0x0200", "fpga 0xA400=0x0438", "fpga 0xA600=0x000F",
                                "fpga 0xA800=0x000A", "fpga 0x2000=0x0001"};

// Compares whole traces, so a missing, extra or reordered write fails. The FPGA gets the same
// timing as the sensor: on kBrisa02000, 0x8000 takes the line length, 0x0104 = 260, and 0x5000 the
// base frame length, 0x0460 = 1120, the numbers the timing test expects. A change to a register
// table has to be carried over here and, where the line is named, to StartWaits.
TEST_F(IspModels, StartStopAndStillTraces) {
  const struct {
    SonyKind kind;
    // The version decides which optional writes belong to the start: 0xEE00, for instance, is in
    // the lists of the models opened with 0x0600 and not in that of kBrisa02000 at 0x0201.
    uint16_t fpga;
    Lines start, stop, still;
  } rows[] = {
      {kBrisa02000, 0x0201,
       kStartEnables +
           Lines{"bank 0x0203=0x01", "bank 0x025C=0x28", "bank 0x025D=0x00", "bank 0x025E=0x20",
                 "bank 0x025F=0x00", "fpga 0x0200=0x0000", "bank 0x0238=0x08", "bank 0x0239=0x00",
                 "bank 0x023A=0x40", "bank 0x023B=0x04", "bank 0x023C=0x00", "bank 0x023D=0x00",
                 "bank 0x023E=0xA0", "bank 0x023F=0x07", "fpga 0xA200=0x00F0",
                 "fpga 0xA400=0x0438", "fpga 0xA600=0x0002", "fpga 0xA800=0x0015",
                 "fpga 0x8000=0x0104", "bank 0x0201=0x01", "bank 0x0220=0x97", "bank 0x0221=0x01",
                 "bank 0x0222=0x00", "fpga 0x4000=0x0000", "fpga 0x5000=0x0460",
                 "bank 0x0201=0x00", "bank 0x020A=0x00", "bank 0x020B=0x00", "bank 0x020E=0x00",
                 "bank 0x0200=0x00", "fpga 0x0A00=0x0000", "fpga 0x0A00=0xFFFF",
                 "fpga 0xF200=0x0001", "fpga 0xFA00=0x0001", "fpga 0xF400=0x0008",
                 "fpga 0xF600=0x0002"},  // version 513: the short trailer
       {"fpga 0x0A00=0x0000", "fpga 0x0A00=0x0000", "bank 0x0203=0x01"},
       {}},  // one size: nothing to switch
      {kBrisa12000, 0x0600,
       kStartEnables + kBrisa12000Mode0 +
           Lines{"fpga 0x8000=0x0294", "bank 0x000B=0xB4", "bank 0x000C=0x09",
                 "fpga 0x4000=0x0000", "fpga 0x5000=0x0C30", "fpga 0x0200=0x0000",
                 "bank 0x0012=0x00", "bank 0x0003=0x00", "bank 0x0004=0x00", "bank 0x0005=0x07",
                 "bank 0x00B6=0x47", "bank 0x0045=0x00", "bank 0x0352=0x3C", "bank 0x0353=0x00",
                 "bank 0x0356=0x3B", "bank 0x0357=0x00", "bank 0x004D=0x10", "bank 0x0054=0x04",
                 "bank 0x0057=0x24", "bank 0x0700=0x19", "bank 0x0701=0x19", "bank 0x0006=0x00",
                 "bank 0x0007=0x00", "bank 0x001A=0x00", "bank 0x0026=0x74", "bank 0x00CE=0x0E",
                 "bank 0x001A=0x01", "bank 0x0000=0x06", "bank 0x0000=0x04", "bank 0x0001=0x11",
                 "fpga 0x0A00=0x0000", "fpga 0x0A00=0xFFFF", "fpga 0xF200=0x0001",
                 "fpga 0xFA00=0x0001", "fpga 0xF400=0x0004", "fpga 0xF600=0x0004",
                 "fpga 0xEE00=0x0001"},
       {"fpga 0x0A00=0x0000", "fpga 0x0A00=0x0000", "bank 0x0000=0x03"},
       Lines{"fpga 0x0A00=0x0000", "fpga 0x0A00=0x0000"} + kBrisa12000Mode1 +
           Lines{"fpga 0x8000=0x01CC", "bank 0x000B=0x52", "bank 0x000C=0x05",
                 "fpga 0x4000=0x0000", "fpga 0x5000=0x08E3", "fpga 0x0200=0x0000",
                 "bank 0x0003=0x33", "bank 0x0004=0x89", "bank 0x0005=0x4D", "bank 0x00B6=0x67",
                 "fpga 0x0A00=0x0000", "fpga 0x0A00=0xFFFF"}},
      {kBrisa20000, 0x0600,
       kStartEnables +
           Lines{"bank 0x0058=0x37", "bank 0x005A=0x2B", "bank 0x0312=0x11", "fpga 0x0200=0x0000",
                 "bank 0x0002=0x00", "bank 0x0003=0x00", "bank 0x0004=0x00", "bank 0x0005=0x03",
                 "bank 0x0006=0x10", "bank 0x0007=0x00", "fpga 0xA200=0x0550",
                 "fpga 0xA600=0x0025", "fpga 0xA400=0x0E40", "fpga 0xA800=0x0029",
                 "fpga 0x2000=0x0000", "fpga 0x8000=0x0352", "bank 0x000B=0x5C",
                 "bank 0x000C=0x0C", "fpga 0x4000=0x0000", "fpga 0x5000=0x0E90",
                 "bank 0x0008=0x00", "bank 0x000D=0x00", "bank 0x0000=0x00", "bank 0x0001=0x11",
                 "fpga 0x0A00=0x0000", "fpga 0x0A00=0xFFFF", "fpga 0xF200=0x0001",
                 "fpga 0xFA00=0x0001", "fpga 0xF600=0x0002", "fpga 0xF400=0x0008",
                 "fpga 0xEE00=0x0001", "fpga 0xBE00=0x000E"},
       {"fpga 0x0A00=0x0000", "fpga 0x0A00=0x0000"},
       {"fpga 0x0A00=0x0000", "fpga 0x0A00=0x0000", "bank 0x0000=0x03", "bank 0x0003=0x22",
        "bank 0x0004=0x19", "bank 0x0005=0x11", "bank 0x0006=0x50", "bank 0x0007=0x00",
        "fpga 0xA200=0x02AC", "fpga 0xA600=0x0010", "fpga 0xA800=0x000F", "fpga 0xA400=0x0720",
        "fpga 0x2000=0x0001", "fpga 0x8000=0x00FE", "bank 0x000B=0x20", "bank 0x000C=0x07",
        "fpga 0x4000=0x0000", "fpga 0x5000=0x0E81", "bank 0x0009=0x00", "bank 0x000A=0x00",
        "bank 0x0000=0x02", "bank 0x0000=0x00", "bank 0x0001=0x11", "fpga 0x0A00=0x0000",
        "fpga 0x0A00=0xFFFF"}},
      {kBrisa05000V2, 0x0600,
       kStartEnables +
           Lines{"bank 0x0289=0x16", "bank 0x028A=0x00", "bank 0x028B=0x16", "bank 0x028C=0x00",
            "bank 0x0201=0xD0", "bank 0x0202=0xAA", "bank 0x0210=0x28", "fpga 0x0200=0x0000",
            "bank 0x020E=0x01", "bank 0x0219=0x00", "bank 0x029E=0x08", "bank 0x02A0=0x04",
            "bank 0x0454=0x00", "fpga 0x2000=0x0000", "bank 0x020D=0x00", "bank 0x0500=0x03",
            "bank 0x0510=0x00", "bank 0x0511=0x00", "bank 0x0512=0x00", "bank 0x0513=0x00",
            "bank 0x0514=0xA0", "bank 0x0515=0x09", "bank 0x0516=0x08", "bank 0x0517=0x08",
            "fpga 0xA200=0x0264", "fpga 0xA400=0x0800", "fpga 0xA600=0x0002",
            "fpga 0xA800=0x000C", "fpga 0x8000=0x0294", "bank 0x0208=0x01", "bank 0x028D=0x46",
            "bank 0x028E=0x05", "bank 0x028F=0x00", "fpga 0x4000=0x0000", "fpga 0x5000=0x082E",
            "bank 0x0208=0x00", "fpga 0x8000=0x0294", "bank 0x0208=0x01", "bank 0x028D=0x46",
            "bank 0x028E=0x05", "bank 0x028F=0x00", "fpga 0x4000=0x0000", "fpga 0x5000=0x082E",
            "bank 0x0208=0x00", "bank 0x0200=0x00", "fpga 0x0A00=0x0000", "fpga 0x0A00=0xFFFF",
            "fpga 0xF200=0x0001", "fpga 0xFA00=0x0001", "fpga 0xF400=0x0002",
            "fpga 0xF600=0x0004", "fpga 0xEE00=0x0001"},
       Lines{"fpga 0x0A00=0x0000", "bank 0x0200=0x01"},
       Lines{"fpga 0x0A00=0x0000", "fpga 0x0A00=0x0000", "bank 0x0200=0x01", "fpga 0x2000=0x0001",
        "bank 0x020D=0x11", "bank 0x0500=0x00", "fpga 0xA200=0x0132", "fpga 0xA400=0x0400",
        "fpga 0xA600=0x0001", "fpga 0xA800=0x000C", "fpga 0x8000=0x0384", "bank 0x0208=0x01",
        "bank 0x028D=0x0D", "bank 0x028E=0x02", "bank 0x028F=0x00", "fpga 0x4000=0x0000",
        "fpga 0x5000=0x042E", "bank 0x0208=0x00", "fpga 0x8000=0x0384", "bank 0x0208=0x01",
        "bank 0x028D=0x0D", "bank 0x028E=0x02", "bank 0x028F=0x00", "fpga 0x4000=0x0000",
        "fpga 0x5000=0x042E", "bank 0x0208=0x00", "bank 0x0200=0x00", "fpga 0x0A00=0x0000",
        "fpga 0x0A00=0xFFFF"}},
      {kBrisa05000, 0xFFFF,
       kStartEnables +
           Lines{"bank 0x0289=0x16", "bank 0x028A=0x00", "bank 0x028B=0x16", "bank 0x028C=0x00",
            "bank 0x0201=0xC0", "bank 0x0F02=0x6E", "bank 0x0F04=0xE3", "fpga 0x0200=0x0000",
            "bank 0x0205=0x10", "bank 0x020C=0x01", "bank 0x020E=0x01", "bank 0x020D=0x00",
            "bank 0x0500=0x03", "bank 0x0510=0x00", "bank 0x0511=0x00", "bank 0x0512=0x00",
            "bank 0x0513=0x00", "bank 0x0514=0xA0", "bank 0x0515=0x09", "bank 0x0516=0x08",
            "bank 0x0517=0x08", "fpga 0xA200=0x0132", "fpga 0xA400=0x0800", "fpga 0xA600=0x0002",
            "fpga 0xA800=0x0010", "fpga 0x8000=0x0148", "bank 0x0208=0x01", "bank 0x028D=0x42",
            "bank 0x028E=0x05", "bank 0x028F=0x00", "fpga 0x4000=0x0000", "fpga 0x5000=0x082E",
            "bank 0x0208=0x00", "fpga 0x8000=0x0148", "bank 0x0208=0x01", "bank 0x028D=0x42",
            "bank 0x028E=0x05", "bank 0x028F=0x00", "fpga 0x4000=0x0000", "fpga 0x5000=0x082E",
            "bank 0x0208=0x00", "bank 0x0200=0x00", "fpga 0x0A00=0x0000", "fpga 0x0A00=0xFFFF",
            "fpga 0xF200=0x0001", "fpga 0xFA00=0x0001", "fpga 0xF400=0x0004",
            "fpga 0xF600=0x0002"},
       Lines{"fpga 0x0A00=0x0000", "bank 0x0200=0x01"},
       Lines{"fpga 0x0A00=0x0000", "fpga 0x0A00=0x0000", "bank 0x0200=0x01", "bank 0x020D=0x11",
        "bank 0x0500=0x00", "fpga 0xA200=0x0098", "fpga 0xA400=0x0400", "fpga 0xA600=0x0002",
        "fpga 0xA800=0x000E", "fpga 0x8000=0x0168", "bank 0x0208=0x01", "bank 0x028D=0x84",
        "bank 0x028E=0x01", "bank 0x028F=0x00", "fpga 0x4000=0x0000", "fpga 0x5000=0x042E",
        "bank 0x0208=0x00", "fpga 0x8000=0x0168", "bank 0x0208=0x01", "bank 0x028D=0x84",
        "bank 0x028E=0x01", "bank 0x028F=0x00", "fpga 0x4000=0x0000", "fpga 0x5000=0x042E",
        "bank 0x0208=0x00", "bank 0x0200=0x00", "fpga 0x0A00=0x0000", "fpga 0x0A00=0xFFFF"}},
      {kBrisa06300, 0x0600,
       kStartEnables +
           Lines{"sensor 0x3009=0x0001", "sensor 0x3011=0x0000", "sensor 0x301B=0x0000",
            "sensor 0x3037=0x0008", "fpga 0x0200=0x0000", "sensor 0x3007=0x0001",
            "sensor 0x3004=0x0001", "sensor 0x3059=0x0012", "sensor 0x3066=0x0006",
            "sensor 0x301B=0x001E", "sensor 0x3015=0x0000", "sensor 0x3016=0x0000",
            "fpga 0x2000=0x0000", "sensor 0x300D=0x0002", "sensor 0x300E=0x0000",
            "sensor 0x3010=0x0000", "sensor 0x3101=0x0030", "sensor 0x300F=0x0001",
            "sensor 0x31A5=0x0001", "sensor 0x31A4=0x0001", "sensor 0x319C=0x0000",
            "sensor 0x319D=0x0000", "sensor 0x31A0=0x00F8", "sensor 0x31A1=0x000F",
            "sensor 0x319E=0x0010", "sensor 0x319F=0x000C", "sensor 0x31A2=0x0010",
            "sensor 0x31A3=0x0008", "fpga 0xA200=0x0180", "fpga 0xA400=0x0800",
            "fpga 0xA600=0x0002", "fpga 0xA800=0x0018", "fpga 0x8000=0x01E0",
            "sensor 0x3007=0x0001", "sensor 0x3034=0x00CD", "sensor 0x3035=0x0005",
            "sensor 0x3036=0x0000", "sensor 0x3007=0x0000", "fpga 0x4000=0x0000",
            "fpga 0x5000=0x0850", "fpga 0x8000=0x01E0", "sensor 0x3007=0x0001",
            "sensor 0x3034=0x00CD", "sensor 0x3035=0x0005", "sensor 0x3036=0x0000",
            "sensor 0x3007=0x0000", "fpga 0x4000=0x0000", "fpga 0x5000=0x0850",
            "sensor 0x3007=0x0000", "sensor 0x3000=0x0006", "sensor 0x3000=0x0000",
            "fpga 0x0A00=0x0000", "fpga 0x0A00=0xFFFF", "fpga 0xF200=0x0001",
            "fpga 0xFA00=0x0001", "fpga 0xF400=0x0004", "fpga 0xF600=0x0002",
            "fpga 0xF400=0x0004", "fpga 0xF600=0x0002", "fpga 0xEE00=0x0001",
            "fpga 0xBE00=0x000E"},
       Lines{"fpga 0x0A00=0x0000", "fpga 0x0A00=0x0000", "sensor 0x3009=0x0001"},
       Lines{"fpga 0xF400=0x0002", "fpga 0xF600=0x0004", "fpga 0xF400=0x0004", "fpga 0xF600=0x0002",
        "sensor 0x3009=0x0001", "sensor 0x3011=0x0000", "sensor 0x301B=0x0000",
        "sensor 0x3037=0x0008", "fpga 0x0200=0x0000", "sensor 0x3007=0x0001",
        "sensor 0x3004=0x0001", "sensor 0x3059=0x0012", "sensor 0x3066=0x0006",
        "sensor 0x301B=0x001E", "sensor 0x3015=0x0000", "sensor 0x3016=0x0000",
        "fpga 0x2000=0x0001", "sensor 0x300D=0x0005", "sensor 0x300E=0x0023",
        "sensor 0x3010=0x0001", "sensor 0x3101=0x0030", "sensor 0x300F=0x0001",
        "fpga 0xA200=0x00C0", "fpga 0xA400=0x0400", "fpga 0xA600=0x0001", "fpga 0xA800=0x0014",
        "fpga 0x8000=0x0168", "sensor 0x3007=0x0001", "sensor 0x3034=0x003F",
        "sensor 0x3035=0x0005", "sensor 0x3036=0x0000", "sensor 0x3007=0x0000",
        "fpga 0x4000=0x0000", "fpga 0x5000=0x0898", "fpga 0x8000=0x0168", "sensor 0x3007=0x0001",
        "sensor 0x3034=0x003F", "sensor 0x3035=0x0005", "sensor 0x3036=0x0000",
        "sensor 0x3007=0x0000", "fpga 0x4000=0x0000", "fpga 0x5000=0x0898",
        "sensor 0x3007=0x0001", "sensor 0x301F=0x0000", "sensor 0x3020=0x0000",
        "sensor 0x3007=0x0000", "sensor 0x3007=0x0000", "sensor 0x3000=0x0006",
        "sensor 0x3000=0x0000", "fpga 0x0A00=0x0000", "fpga 0x0A00=0xFFFF"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind.name);
    SonyOpen o;
    o.fpgaVersion = r.fpga;
    Open(r.kind, o);
    // The journal is cleared between the steps so that each trace holds one action. The second
    // start is there because the still switch is made on a running stream, and its own writes are
    // cleared away before the switch.
    ASSERT_EQ(camera_->StartCamera(0), S_OK);
    EXPECT_EQ(Trace(), r.start);
    EXPECT_TRUE(sony_->Streaming());
    Journal().Clear();
    camera_->StopCamera();
    EXPECT_EQ(Trace(), r.stop);
    EXPECT_FALSE(sony_->Streaming());
    ASSERT_EQ(camera_->StartCamera(0), S_OK);
    Journal().Clear();
    // Goes to resolution index 1. The stream must be running again afterwards, which is why the
    // non-empty still lists end with 0x0A00 going to 0x0000 and then 0xFFFF.
    camera_->SwitchStillSize(1, true);
    EXPECT_EQ(Trace(), r.still);
    EXPECT_TRUE(sony_->Streaming());
  }
}

// Each row names a write and the least time that must pass before it. The text has to match a line
// of the start trace exactly, value included.
TEST_F(IspModels, StartWaits) {
  const struct {
    SonyKind kind;
    const char* line;
    double ms;
  } rows[] = {
      {kBrisa02000, "bank 0x025C=0x28", 10},  // after the standby write
      {kBrisa02000, "fpga 0x0200=0x0000", 10},  // start A's own wait
      {kBrisa02000, "fpga 0x0A00=0x0000", 30},  // start B's
      {kBrisa12000, "bank 0x0000=0x04", 10},
      {kBrisa12000, "bank 0x0001=0x11", 30},
      {kBrisa12000, "fpga 0x0A00=0xFFFF", 10},
      {kBrisa20000, "bank 0x0001=0x11", 30},
      {kBrisa20000, "fpga 0x0A00=0xFFFF", 10},
      {kBrisa05000V2, "bank 0x0289=0x16", 30},  // start A's first row is a wait
      {kBrisa05000V2, "fpga 0x0A00=0x0000", 25},
      {kBrisa05000, "bank 0x0289=0x16", 30},
      {kBrisa06300, "sensor 0x3009=0x0001", 30},
      {kBrisa06300, "sensor 0x3011=0x0000", 20},
      {kBrisa06300, "sensor 0x300D=0x0002", 10},  // the mode's wait
      {kBrisa06300, "fpga 0x0A00=0x0000", 25},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " " << r.line);
    Open(r.kind);
    ASSERT_EQ(camera_->StartCamera(0), S_OK);
    // A lower bound only, so a slow machine can't fail it; the millisecond taken off allows for
    // timer rounding, which lets a 10 ms wait pass from 9 ms up.
    EXPECT_GE(WaitBefore(r.line), r.ms - 1.0);
  }
}

// A start is a long chain of writes, and an error in one of them must end it: the caller gets the
// error code of the failed write, and the fault is the last line of the trace because nothing is
// sent after it. The rows place the fault early, in the middle and near the end of the chain.
TEST_F(IspModels, AFailedStartStepReturnsItsResult) {
  {
    // CBrisa06300's second sensor table, a sensor request.
    SCOPED_TRACE("CBrisa06300Rezpix table B");
    Open(kBrisa06300);
    SimRequestFault f;
    // This model's sensor registers go out through their own request, so the fault must name it;
    // the rows below fail the register write request instead.
    f.request = VENREQ_SENSOR_WRITE;
    f.address = 0x3004;
    f.error = ERROR_NOT_READY;
    dev_->firmware.AddFault(f);
    EXPECT_EQ(camera_->StartCamera(0), HRESULT_FROM_WIN32(ERROR_NOT_READY));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // line begins with "fault ".
    EXPECT_EQ(Trace().back().rfind("fault ", 0), 0u);
    EXPECT_FALSE(sony_->Streaming());
  }
  constexpr HRESULT FAULT = HRESULT_FROM_WIN32(ERROR_NOT_READY);
  const struct {
    SonyKind kind;
    int address;
    // With 2 on 0x0A00, the write of 0x0000 that stops the stream passes and the 0xFFFF that runs
    // it fails.
    int times;  // the fault hits the last of these writes
  } rows[] = {
      {kBrisa02000, 0x1002, 2},  // start A's first row, after the standby write
      {kBrisa02000, 0xF400, 1},  // the Bayer code
      {kBrisa12000, 0x0200, 1},  // the depth
      {kBrisa12000, 0x1007, 1},  // the first readout table
      {kBrisa20000, 0x1003, 1},  // start A
      {kBrisa20000, 0x0A00, 2},  // the stream restart's run write
      {kBrisa05000V2, 0x1002, 1},  // start A
      {kBrisa05000V2, 0x1004, 1},  // start C's bank 4 row
      {kBrisa05000, 0xF600, 1},    // the demosaic mode, whose result is returned
      {kBrisa05000, 0x0A00, 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " " << std::hex << r.address);
    Open(r.kind);
    SimRequestFault f;
    f.request = VENREQ_REG_WRITE;
    f.address = r.address;
    f.error = ERROR_NOT_READY;
    f.times = r.times;
    dev_->firmware.AddFault(f);
    EXPECT_EQ(camera_->StartCamera(0), FAULT);
    const Lines t = Trace();
    // back() on an empty trace would be undefined, so the test stops here first.
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back().rfind("fault ", 0), 0u) << t.back();
  }
}

// The trailer's form, the ISP set-up and the window follow the FPGA
// version, each at its own boundaries.
TEST_F(IspModels, FpgaVersionGates) {
  // The rows come in pairs on either side of a boundary. The 60-byte trailer begins at 512 on
  // kBrisa05000V2, kBrisa06300 and kBrisa12000, at 513 on kBrisa20000 and at 514 on kBrisa02000.
  // At 4096 the models tried go back to 52 bytes, so the test in the code has an upper end too.
  const struct {
    SonyKind kind;
    uint16_t version;
    uint32_t trailer;
    bool sharpness;  // 0xBE00 at start
    // The unit differs by model: 612 * 4 and 306 * 8 are both 2448 pixels. On kBrisa20000 the unit
    // itself changes with the version, so the same full width is 544 below 516 and 1360 from there
    // on.
    uint16_t window;  // FPGA 0xA200 at index 0
    int modes = -1;   // writes of the mode register; -1 not counted
  } rows[] = {
      {kBrisa05000V2, 511, 52, false, 612, 0},
      {kBrisa05000V2, 512, 60, false, 612, 0},
      {kBrisa05000V2, 0x04FF, 60, false, 612, 0},
      {kBrisa05000V2, 0x0500, 60, false, 612, 1},
      {kBrisa05000V2, 4096, 52, false, 612, 0},
      {kBrisa05000, 0x0600, 52, false, 306, 0},  // no version: never the extended form
      {kBrisa06300, 511, 52, false, 384},
      {kBrisa06300, 512, 60, false, 384},
      {kBrisa06300, 1535, 60, false, 384},
      {kBrisa06300, 1536, 60, true, 384},
      {kBrisa02000, 513, 52, false, 240},   {kBrisa02000, 514, 60, false, 240},
      {kBrisa02000, 4095, 60, false, 240},  {kBrisa02000, 4096, 52, false, 240},
      {kBrisa02000, 0xFFFF, 52, false, 240}, {kBrisa12000, 511, 52, false, 400},
      {kBrisa12000, 512, 60, false, 400},   {kBrisa20000, 512, 52, false, 544},
      {kBrisa20000, 513, 60, false, 544},   {kBrisa20000, 515, 60, false, 544},
      {kBrisa20000, 516, 60, false, 1360},  {kBrisa20000, 1535, 60, false, 1360},
      {kBrisa20000, 1536, 60, true, 1360},  {kBrisa20000, 4096, 52, false, 544},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " " << r.version);
    SonyOpen o;
    o.fpgaVersion = r.version;
    Open(r.kind, o);
    ASSERT_EQ(camera_->StartCamera(0), S_OK);
    const Lines t = Trace();
    // The write to 0xEE00 goes together with the 60-byte trailer: one without the other would
    // leave the camera and the host expecting different frame lengths.
    EXPECT_EQ(std::count(t.begin(), t.end(), "fpga 0xEE00=0x0001"), r.trailer == 60 ? 1 : 0);
    EXPECT_EQ(std::count(t.begin(), t.end(), "fpga 0xBE00=0x000E"), r.sharpness ? 1 : 0);
    EXPECT_EQ(std::count(t.begin(), t.end(), "fpga 0xA200=" + Hex4(r.window)), 1);
    if (r.modes >= 0) {
      // Counts writes of either mode value. kBrisa05000V2 writes the register from 0x0500 on, but
      // not at 4096.
      EXPECT_EQ(std::count_if(t.begin(), t.end(),
                              [](const std::string& l) { return l.rfind("fpga 0x2000=", 0) == 0; }),
                r.modes);
    }
    // What the simulated camera will send; the node's trailerLength below is what the host read.
    // The two have to agree for the frame to end where it should.
    EXPECT_EQ(sony_->Format().trailerBytes, r.trailer);
    const ModelResolution size = camera_->descriptor->resolutions[0];
    ASSERT_EQ(Grab(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height)),
              GRAB_FRAME);
    EXPECT_EQ(node_.trailerLength, r.trailer);
    EXPECT_TRUE(IsPattern());
  }
}

// The extended trailer carries a tick count and a frame number. The host divides the ticks by a
// clock that depends on model and version: on kBrisa12000 it is 98.18 ticks a microsecond from
// version 1280 and 84.001 before, so the same 9818000 ticks are 100000 us in one row and 116879 in
// the other.
TEST_F(IspModels, SequenceAndTimeStampFromTheExtendedTrailer) {
  const struct {
    SonyKind kind;
    uint16_t version;
    uint64_t ticks;
    double clock;
  } rows[] = {
      {kBrisa12000, 1280, 9818000, 98.18},  // 100000 us a frame
      {kBrisa12000, 1279, 9818000, 84.001},
      {kBrisa20000, 0x0600, 8509200, 98.18},
      {kBrisa20000, 0x0400, 8509200, 85.092},
      {kBrisa02000, 0x0300, 906680, 90.668},
      {kBrisa05000V2, 0x0600, 912010, 91.201},
      {kBrisa06300, 0x0600, 916380, 91.638},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " " << r.version);
    SonyOpen o;
    o.fpgaVersion = r.version;
    Open(r.kind, o);
    sony_->SetTicksPerFrame(r.ticks);
    ASSERT_EQ(camera_->StartCamera(0), S_OK);
    const ModelResolution size = camera_->descriptor->resolutions[0];
    // Two frames, to see the number and the time move on.
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(Grab(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height)),
                GRAB_FRAME);
      EXPECT_TRUE(IsPattern());
      const SimFrameFormat f = sony_->Format();
      uint32_t n = 0;
      memcpy(&n, buffer_.data() + f.FrameBytes() - 4, 4);
      // The flag is 3 when both sequence and time stamp were filled in, and 0 when neither was, as
      // for kBrisa05000 below.
      EXPECT_EQ(node_.info.flag, 3u);
      EXPECT_EQ(node_.info.seq, n);
      // Frame n is stamped at the end of its interval, so frame 0 already has one full period of
      // ticks. The cast drops the fraction, as the expected time must be a whole number of
      // microseconds.
      EXPECT_EQ(node_.info.timestamp, static_cast<uint64_t>(double((n + 1) * r.ticks) / r.clock));
    }
  }
  // CBrisa05000 reads the short trailer only and stamps nothing.
  Open(kBrisa05000, {false, L"eeprom=0", 0x0600});
  ASSERT_EQ(camera_->StartCamera(0), S_OK);
  ASSERT_EQ(Grab(2448, 2048), GRAB_FRAME);
  EXPECT_EQ(node_.trailerLength, 52u);
  EXPECT_EQ(node_.info.flag, 0u);
  EXPECT_TRUE(IsPattern());

  // 9,818,000 ticks at version 1280 are 100,000 us.
  FrameInfoEx info = {};
  uint8_t frame[60] = {};
  const uint64_t count = 9818000;
  // The count sits at bytes 48 to 55 of the 60, ahead of the frame number in the last four. The
  // rest stays zero, and no camera is involved in this call.
  memcpy(frame + 48, &count, 8);
  EXPECT_TRUE(TakeTrailer(CBrisa12000Rezpix::kTrailer, 1280, frame, 60, &info));
  EXPECT_EQ(info.timestamp, 100000u);

  // A failed read leaves the frame's stamps as they were.
  Open(kBrisa12000, {false, L"eeprom=0", 0x0600});
  ASSERT_EQ(camera_->StartCamera(0), S_OK);
  SimBulkFault fault;
  fault.count = -1;
  dev_->bulk.AddFault(fault);
  // Filled by hand because Grab would reset the node and with it the 77 that has to survive the
  // failed read.
  node_ = {};
  node_.data = buffer_.data();
  node_.info.seq = 77;
  EXPECT_LT(Helper().PLHlperGrabFrame(&node_, 4000, 3000, nullptr, nullptr, 1), 0);
  EXPECT_EQ(node_.info.seq, 77u);
  EXPECT_EQ(node_.info.flag, 0u);
  EXPECT_EQ(node_.trailerLength, 60u);  // recorded all the same
}

// Runs each preview size at both depths on one opened camera per model, so it also checks that a
// stop followed by a start at another size or depth leaves nothing behind from the readout before.
TEST_F(IspModels, WholeFramesAtEveryResolutionAndDepth) {
  for (const SonyKind& k : kIspKinds) {
    SonyOpen o;
    o.fpgaVersion = 0x0600;
    PLHlperBase& h = Open(k, o);
    for (uint8_t index = 0; index < camera_->descriptor->previewCount; ++index) {
      for (bool high : {false, true}) {
        SCOPED_TRACE(testing::Message() << k.name << " index " << int(index)
                                        << (high ? " high" : ""));
        // Set before StartCamera, since the start programs the sensor for this depth. Format 2
        // takes two bytes a pixel and format 0 one; Grab passes the same value on to the node.
        h.pixelFormat = high ? 2 : 0;
        ASSERT_EQ(camera_->StartCamera(index), S_OK);
        const ModelResolution size = camera_->descriptor->resolutions[index];
        const SimFrameFormat f = sony_->Format();
        EXPECT_EQ(f.width, size.width);
        EXPECT_EQ(f.height, size.height);
        EXPECT_EQ(f.bytesPerPixel, high ? 2u : 1u);
        ASSERT_EQ(Grab(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height)),
                  GRAB_FRAME);
        EXPECT_TRUE(IsPattern());
        // Stops before the next round, which starts the same camera at another size or depth.
        camera_->StopCamera();
      }
    }
  }
}

TEST_F(IspModels, RoiAlignment) {
  const struct {
    SonyKind kind;
    RECT in, out;
    uint8_t index = 0;
  } rows[] = {
      {kBrisa05000V2, {3, 5, 101, 99}, {0, 4, 272, 100}},
      {kBrisa05000V2, {3, 5, 101, 99}, {0, 4, 104, 100}, 1},  // no least size at index 1
      {kBrisa05000V2, {0, 0, 0, 0}, {0, 0, 2448, 2048}},
      {kBrisa05000V2, {1100, 900, 1300, 1100}, {1016, 824, 1224, 1024}, 1},  // shifted inside
      {kBrisa05000, {3, 5, 101, 99}, {0, 4, 272, 100}},
      {kBrisa06300, {3, 5, 101, 99}, {0, 4, 360, 324}},
      {kBrisa06300, {0, 0, 0, 0}, {0, 0, 3072, 2048}},
      {kBrisa02000, {3, 5, 101, 99}, {0, 4, 400, 308}},
      {kBrisa02000, {0, 0, 0, 0}, {0, 0, 1920, 1080}},
      {kBrisa02000, {800, 400, 1600, 800}, {800, 400, 1600, 800}},  // on the grid
      {kBrisa02000, {1801, 1001, 1910, 1079}, {1512, 776, 1912, 1080}},  // grows left and up
      {kBrisa02000, {1900, 0, 2000, 400}, {1520, 0, 1920, 400}},  // kept inside the frame
      {kBrisa12000, {3, 5, 101, 99}, {0, 0, 0, 0}},
      {kBrisa20000, {100, 100, 900, 900}, {0, 0, 0, 0}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " " << r.in.left << "," << r.in.top << ","
                                    << r.in.right << "," << r.in.bottom);
    Open(r.kind);
    // Has to be set before AlignRoi, because the image size and the least window depend on it.
    Helper().resolutionIndex = r.index;
    RECT out = {};
    Usb().AlignRoi(&out, r.in);
    EXPECT_TRUE(EqualRect(&out, &r.out))
        << out.left << "," << out.top << "," << out.right << "," << out.bottom;
  }
}

TEST_F(IspModels, RoiOnAStreamingCameraGivesTheWindowAndItsImage) {
  Open(kBrisa02000, {false, L"eeprom=0", 0x0300});
  ASSERT_EQ(camera_->StartCamera(0), S_OK);
  // Short enough to fit into the smaller window, so the frame length checked below is the base
  // value and isn't stretched by the exposure.
  Helper().Context()->params.expoTime = 1000;
  Journal().Clear();
  {
    // The rectangle and its pending mark are changed under one lock, so whoever takes up the
    // request sees both or neither.
    std::lock_guard<std::mutex> lock(Usb().mutex);
    Usb().requestedRoi = {64, 100, 704, 580};
    Usb().roiPending = 1;
  }
  node_ = {};
  // Takes up the pending request before a frame is read: it writes the new window and puts the
  // rectangle in force into node_.full.
  Helper().PLHlperBeforeGrab(&node_);
  const Lines t = Trace();
  // The vertical start counts from the bottom: 1080 - 580 + 8 = 508, or 0x01FC. The sensor reads a
  // margin around the image, 488 lines for 480 and 672 columns for 640, and the FPGA cuts it to 80
  // * 8 = 640 by 480.
  const Lines window = {"bank 0x0238=0xFC", "bank 0x0239=0x01", "bank 0x023A=0xE8",
                        "bank 0x023B=0x01", "bank 0x023C=0x40", "bank 0x023D=0x00",
                        "bank 0x023E=0xA0", "bank 0x023F=0x02", "fpga 0xA200=0x0050",
                        "fpga 0xA400=0x01E0", "fpga 0xA600=0x0002", "fpga 0xA800=0x0015"};
  // Guards the range built on the next line.
  ASSERT_GE(t.size(), window.size());
  // Compares the beginning only, because the timing for the new window is written after it.
  EXPECT_EQ(Lines(t.begin(), t.begin() + window.size()), window);
  EXPECT_EQ(As<CBrisa02000Rezpix>().windowHeight, 480);
  const SimFrameFormat f = sony_->Format();
  EXPECT_EQ(f.width, 640u);
  EXPECT_EQ(f.height, 480u);
  // The base frame length follows the window: 480 + 40 lines.
  EXPECT_EQ(sony_->FrameLength(), 520u);
  // A copy, since Grab empties node_ before it uses the rectangle.
  const RECT roi = node_.full;
  ASSERT_EQ(Grab(1920, 1080, &roi), GRAB_FRAME);
  EXPECT_TRUE(IsPattern());
  EXPECT_EQ(node_.info.flag, 3u);

  // The full size again: the window at its factory values.
  Journal().Clear();
  // An empty rectangle asks for the whole image. The vertical start becomes 1080 - 1080 + 8, which
  // is the 0x08 checked in the first line of the trace.
  Usb().SetSensorRoi({0, 0, 0, 0});
  EXPECT_EQ(Trace()[0], "bank 0x0238=0x08");
  EXPECT_EQ(sony_->Format().width, 1920u);
}

// The hardware ROI of the other models: the sensor and FPGA window the
// simulator takes, and the image it then sends.
TEST_F(IspModels, RoiWindowsOfTheOtherModels) {
  const struct {
    SonyKind kind;
    // Both sensors read a margin around 640x480: 656 columns, with 488 lines on kBrisa05000V2 and
    // 496 on kBrisa06300. The vertical starts are 0x05BC = 1468 and 0x0F94 = 3988. The FPGA width
    // is again in the model's own unit, 160 * 4 and 80 * 8.
    Lines window;  // the window's writes, in order
  } rows[] = {
      // Counted from the bottom at full size: y = 2048 - 580.
      {kBrisa05000V2,
       {"bank 0x0510=0x40", "bank 0x0511=0x00", "bank 0x0512=0xBC", "bank 0x0513=0x05",
        "bank 0x0514=0x90", "bank 0x0515=0x02", "bank 0x0516=0xE8", "bank 0x0517=0x01",
        "fpga 0xA200=0x00A0", "fpga 0xA400=0x01E0", "fpga 0xA600=0x0002", "fpga 0xA800=0x000C"}},
      // Vertical start 4088 - 100.
      {kBrisa06300,
       {"sensor 0x31A5=0x0001", "sensor 0x31A4=0x0001", "sensor 0x319C=0x0040",
        "sensor 0x319D=0x0000", "sensor 0x31A0=0x0094", "sensor 0x31A1=0x000F",
        "sensor 0x319E=0x0090", "sensor 0x319F=0x0002", "sensor 0x31A2=0x00F0",
        "sensor 0x31A3=0x0001", "fpga 0xA200=0x0050", "fpga 0xA400=0x01E0",
        "fpga 0xA600=0x0002", "fpga 0xA800=0x0018"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind.name);
    Open(r.kind, {false, L"eeprom=0", 0x0600});
    ASSERT_EQ(camera_->StartCamera(0), S_OK);
    Helper().Context()->params.expoTime = 1000;
    Journal().Clear();
    {
      std::lock_guard<std::mutex> lock(Usb().mutex);
      Usb().requestedRoi = {64, 100, 704, 580};
      Usb().roiPending = 1;
    }
    node_ = {};
    Helper().PLHlperBeforeGrab(&node_);
    const Lines t = Trace();
    ASSERT_GE(t.size(), r.window.size());
    EXPECT_EQ(Lines(t.begin(), t.begin() + r.window.size()), r.window);
    EXPECT_EQ(sony_->Format().width, 640u);
    EXPECT_EQ(sony_->Format().height, 480u);
    const RECT roi = node_.full;
    // The rectangle is a copy here too, because Grab clears the node it came from.
    ASSERT_EQ(Grab(3072, 2048, &roi), GRAB_FRAME);
    EXPECT_TRUE(IsPattern());
  }

  // CBrisa06300's older ISPs count the full window's start from the top.
  for (uint8_t isp : {uint8_t(49), uint8_t(50)}) {
    SCOPED_TRACE(int(isp));
    SonyOpen o;
    o.ispVersion = isp;
    Open(kBrisa06300, o);
    // Sets the full window directly, without a stream. Version 49 is the last to start at 0x0008;
    // from 50 the start is 0x0FF8 = 4088.
    As<CBrisa06300Rezpix>().SetSensorWindow(3072, 2048, 0, 0);
    EXPECT_EQ(sony_->SensorRegister(0x31A0), isp <= 49 ? 0x08 : 0xF8);
    EXPECT_EQ(sony_->SensorRegister(0x31A1), isp <= 49 ? 0x00 : 0x0F);
  }
  // At index 1 the FPGA alone crops.
  Open(kBrisa06300);
  // Chosen before the ROI is set, because the index decides whether the sensor takes part in the
  // crop.
  Helper().resolutionIndex = 1;
  Journal().Clear();
  Usb().SetSensorRoi({16, 32, 656, 512});
  const Lines t = Trace();
  // No sensor write comes before these four. The offsets add to those of the full window at this
  // index, 1 and 20 in the still trace: 1 + 16 / 8 = 3, and 20 + 32 = 52, or 0x34.
  EXPECT_EQ(Lines(t.begin(), t.begin() + 4),
            (Lines{"fpga 0xA200=0x0050", "fpga 0xA400=0x01E0", "fpga 0xA600=0x0003",
                   "fpga 0xA800=0x0034"}));
  EXPECT_EQ(As<CBrisa06300Rezpix>().binnedWindow.height, 480);
}

// The grab thread's auto exposure against the host's setters and a ROI
// change: every hold bracket stays whole, as the sensor sees it.
TEST_F(IspModels, HoldBracketsStayWholeUnderConcurrentChanges) {
  // The sensor takes related registers as one change only between the opening and closing of its
  // hold. If two threads mixed their writes, one could close the hold while the other was halfway
  // through, and the simulated sensor counts that as a fault.
  for (const SonyKind& k : {kBrisa02000, kBrisa05000V2, kBrisa06300}) {
    SCOPED_TRACE(k.name);
    PLHlperBase& h = Open(k);
    // The thread uses h by reference, so it must be joined before the loop comes round and opens
    // the next camera.
    std::thread grab([&] {
      for (uint32_t i = 0; i < 60; ++i) {
        h.Context()->params.expoTime = 1000 + i * 10;
        // Exposure and gain together, as the auto exposure sets them: the time comes from the
        // parameters, the gain from the argument, and the helper is passed as the context pointer.
        PLHlperBase::ExpoProcBoth(static_cast<uint16_t>(100 + i), &h);
      }
    });
    for (uint32_t i = 0; i < 60; ++i) {
      // Half a second here against about a millisecond in the thread, so the two sides keep
      // writing very different shutter and frame length values.
      h.PL_SetExpoTime(500000 + i * 10);
      h.PL_SetExpoGain(static_cast<uint16_t>(200 + i));
      // Moves through 0, 8, 16 and 24, so the window is at a new place on each call.
      const LONG top = static_cast<LONG>(i % 4) * 8;
      Usb().SetSensorRoi({0, top, 640, top + 480});
    }
    grab.join();
    // Read after the join, when no write can still be under way.
    EXPECT_EQ(sony_->BracketFaults(), 0);
  }
}

// The version decides what bIspHasUsm reports, not whether the setter works: at 0x05FF it still
// returns S_OK and writes. The strength is divided by three and cut to a whole number, and the
// same value goes to both registers: 500 gives 166, or 0xA6, and 300 gives 100, or 0x64.
TEST_F(IspModels, UnsharpMaskFromVersion0x600) {
  for (uint16_t version : {uint16_t(0x05FF), uint16_t(0x0600)}) {
    SCOPED_TRACE(version);
    PLHlperBase& h = Open(kBrisa20000, {false, L"eeprom=0", version});
    EXPECT_EQ(Usb().bIspHasUsm(), version >= 0x600);
    EXPECT_EQ(h.PLHlperSetUSM(500, 2, 0), S_OK);
    EXPECT_EQ(Trace(), (Lines{"fpga 0xBC00=0x00A6", "fpga 0xBD00=0x00A6"}));
    // Opening another model replaces the camera, so h isn't used past this point.
    PLHlperBase& other = Open(kBrisa06300, {false, L"eeprom=0", version});
    EXPECT_EQ(Usb().bIspHasUsm(), version >= 0x600);
    EXPECT_EQ(other.PLHlperSetUSM(300, 2, 0), S_OK);
    EXPECT_EQ(Trace(), (Lines{"fpga 0xBC00=0x0064", "fpga 0xBD00=0x0064"}));
  }
  PLHlperBase& h = Open(kBrisa12000);
  EXPECT_FALSE(Usb().bIspHasUsm());
  // A model without the feature refuses the call instead of ignoring it.
  EXPECT_EQ(h.PLHlperSetUSM(500, 2, 0), E_NOTIMPL);
}

}  // namespace
