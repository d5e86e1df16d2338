// The 2630 bridge and the models behind it against the simulated camera:
// block-mode frames with the bridge's cut last block, its states and stop
// polls, the sensor and bridge windows, line lengths, exposure and gain,
// ROI alignment and the restart of a ROI change.
#include <algorithm>
#include <cstring>

#include "core/FrontBufferNode.h"
#include "device/C2630.h"
#include "device/QuillonImpl.h"
#include "device/models/CCinder05100RezpixV4.h"
#include "device/models/CElsin05100RezpixV4.h"
#include "device/models/CGavelanV2.h"
#include "device/models/CGavelanV4.h"
#include "sim/SimBridge.h"
#include "tests/device/SonyFixture.h"

namespace {

// The transport alone over a bridge camera streaming fmt.
class Bridge : public SimTest {
 protected:
  // The transport closes while the bridge still answers, and the bridge goes before the device it
  // is attached to.
  void TearDown() override {
    usb_.reset();
    bridge_.reset();
    SimTest::TearDown();
  }
  // A new camera on an empty bus; the personality of the last one goes
  // before its device.
  C2630& Open(uint16_t revision, const SimFrameFormat& fmt = {}) {
    usb_.reset();
    bridge_.reset();
    Bus().Reset();
    SimDeviceConfig c;
    c.revision = revision;
    dev_ = &Plug(c);
    bridge_ = std::make_unique<SimBridge>(*dev_, SimBridgeSensor::Wide);
    usb_ = std::make_unique<C2630>(&index_, BRIDGE_BLOCK_BYTES, 2, nullptr, nullptr,
                                   dev_->WinUsbId().c_str());
    EXPECT_EQ(usb_->bOpenUSB(false, false), S_OK);
    // A format of width 0, the default, leaves the stream off for tests that look only at
    // requests.
    if (fmt.width) {
      dev_->bulk.Configure(fmt, 0x82);
      dev_->bulk.SetStreaming(true);
    }
    format_ = fmt;
    Journal().Clear();
    return *usb_;
  }
  int Grab() {
    // Filled with a marker value so that bytes which did not arrive cannot pass for picture data
    // left by an earlier grab.
    frame_.assign(format_.FrameBytes(), 0xA5);
    return usb_->UsbGrabFrame(frame_.data(), nullptr, BRIDGE_BLOCK_BYTES,
                              format_.FrameBytes(), 3000, 0, nullptr);
  }
  // The pattern depends on the frame number, so this tells a complete frame n from its neighbours
  // as well as from a damaged one.
  bool IsFrame(uint32_t n) {
    std::vector<uint8_t> expected(format_.FrameBytes());
    SimPatternFill(format_, n, 0, expected.data(), format_.FrameBytes());
    return expected == frame_;
  }
  // Lines of the journal with this prefix.
  int Count(const std::string& prefix) {
    return static_cast<int>(Journal().Lines(prefix).size());
  }
  static constexpr uint32_t BRIDGE_BLOCK_BYTES = 0x80000;
  SimDevice* dev_ = nullptr;
  uint8_t index_ = 0;
  std::unique_ptr<SimBridge> bridge_;
  std::unique_ptr<C2630> usb_;
  SimFrameFormat format_;
  std::vector<uint8_t> frame_;
};

TEST_F(Bridge, OpensWithTheFourByteSelfCheck) {
  C2630& usb = Open(0x100);
  EXPECT_EQ(dev_->firmware.session, usb.SessionWord());
  EXPECT_TRUE(dev_->firmware.sessionKnown);
}

TEST_F(Bridge, LastBlockCutShortIsTakenUpToThirtyTwoBytes) {
  using F = SimBulkFault;
  // A frame of 0 with no retries means that the cut frame itself was put together. A frame of 1
  // means it was given up and the next one delivered.
  struct Row {
    const char* name;
    SimFrameFormat format;
    uint32_t cut;
    uint32_t frame;  // the frame the grab delivers
    uint32_t retries;
  };
  // Two whole blocks (an empty transfer ends them), three blocks and
  // 0x8000 bytes (no empty transfer), and 100000 bytes (one short block
  // and an empty transfer).
  const SimFrameFormat multiple = {1024, 1024}, remainder4000 = {2048, 784}, other = {1000, 100};
  // The cut bytes follow in a transfer of their own, and up to 32 of them are still joined to the
  // frame. Of the 100000 bytes, a cut of 32 leaves 99968 in the block and frame 0 comes out whole;
  // a cut of 33 leaves 99967 and costs three retries.
  const Row rows[] = {
      {"whole blocks", multiple, 0, 0, 0},
      {"whole blocks, 20 short", multiple, 20, 0, 0},
      {"whole blocks, 32 short", multiple, 32, 0, 0},
      {"whole blocks, 33 short", multiple, 33, 1, 3},
      {"0x4000 remainder", remainder4000, 0, 0, 0},
      {"0x4000 remainder, 20 short", remainder4000, 20, 0, 0},
      {"0x4000 remainder, 33 short", remainder4000, 33, 1, 3},
      {"other remainder", other, 0, 0, 0},
      {"other remainder, 1 short", other, 1, 0, 0},
      {"other remainder, 32 short", other, 32, 0, 0},
      {"other remainder, 33 short", other, 33, 1, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    C2630& usb = Open(0x100, r.format);
    if (r.cut) dev_->bulk.AddFault({F::CutEnd, 1, 0, r.cut});
    ASSERT_EQ(Grab(), GRAB_FRAME);
    EXPECT_TRUE(IsFrame(r.frame));
    EXPECT_EQ(usb.retryCount, r.retries);
    // The stream stays in step: the next frame is whole.
    ASSERT_EQ(Grab(), GRAB_FRAME);
    EXPECT_TRUE(IsFrame(r.frame + 1));
    usb_.reset();
  }
}

TEST_F(Bridge, EmptyTransfersInPlaceOfTheMissingBytesNeverGrowTheFrame) {
  using F = SimBulkFault;
  C2630& usb = Open(0x100, {1000, 100});
  // Cut by 20, then the 20 bytes lost: an empty transfer where they belong.
  dev_->bulk.AddFault({F::CutEnd, 1, 0, 20});
  dev_->bulk.AddFault({F::Short, 2, 0, 0});
  EXPECT_EQ(Grab(), GRAB_FRAME);
  // The grab still reports a frame but counts a bad packet. The buffer cannot equal frame 0,
  // because 20 of its bytes were lost.
  EXPECT_GE(usb.badPacketCount, 1u);
  EXPECT_FALSE(IsFrame(0));
}

TEST_F(Bridge, StatesAndStopByRevision) {
  struct Row {
    const char* name;
    uint16_t revision;
    int call;  // -1 bSysFini, else bSysInit(call)
    HRESULT result;
    int states, stops, polls;
    DWORD leastMs;
  };
  // Revision 1 waits a fixed time after state 4 and after a stop, while revision 2 asks the bridge
  // until it reports that it has stopped. S_FALSE marks a state for which nothing was sent.
  const Row rows[] = {
      {"state 1 sends nothing", 1, 1, S_FALSE, 0, 0, 0, 0},
      {"state 0 sends nothing", 2, 0, S_FALSE, 0, 0, 0, 0},
      {"state 4, revision 1: a fixed wait", 1, 4, S_OK, 1, 0, 0, 150},
      {"state 2, revision 1", 1, 2, S_OK, 1, 0, 0, 20},
      {"state 4, revision 2: polled until stopped", 2, 4, S_OK, 1, 0, 3, 30},
      {"state 3, revision 2: no poll", 2, 3, S_OK, 1, 0, 0, 0},
      {"stop, revision 1: a fixed wait", 1, -1, S_OK, 0, 1, 0, 150},
      {"stop, revision 2: polled until stopped", 2, -1, S_OK, 0, 1, 3, 30},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    C2630& usb = Open(r.revision);
    // Makes the simulated bridge report the stop at the third poll. Rows that expect no polls show
    // that the call did not ask.
    bridge_->SetStopPolls(3);
    const DWORD start = GetTickCount();
    if (r.call < 0)
      usb.bSysFini();
    else
      EXPECT_EQ(usb.bSysInit(static_cast<uint8_t>(r.call)), r.result);
    // GetTickCount moves in steps of up to about 16 ms, so a correct wait can measure that much
    // shorter. A wait of 150 ms passes from 134 measured.
    EXPECT_GE(GetTickCount() - start + 16, r.leastMs);
    EXPECT_EQ(Count("sysinit "), r.states);
    EXPECT_EQ(Count("sysfini"), r.stops);
    EXPECT_EQ(bridge_->BulkStopPolls(), r.polls);
    usb_.reset();
  }
}

TEST_F(Bridge, StopPollEndsAfterAHundredPolls) {
  C2630& usb = Open(2);
  // More polls than the transport is willing to make, so bSysFini has to give up by itself instead
  // of waiting for a bridge that does not stop.
  bridge_->SetStopPolls(1000);
  usb.bSysFini();
  EXPECT_EQ(bridge_->BulkStopPolls(), BRIDGE_STOP_POLLS);
}

// The product id chooses the bus variant too: the two Cinder kinds differ in name and id but share
// the sensor.
struct BridgeKind {
  const char* name;
  SimBridgeSensor sensor;
  uint16_t pid;
};
constexpr BridgeKind kCinderV4 = {"CCinder05100RezpixV4", SimBridgeSensor::Wide, 0x1399};
constexpr BridgeKind kCinderV4Usb2 = {"CCinder05100RezpixV4 USB2", SimBridgeSensor::Wide, 0x139A};
constexpr BridgeKind kGavelanV4 = {"CGavelanV4", SimBridgeSensor::Wide, 0x1346};
constexpr BridgeKind kElsinV4 = {"CElsin05100RezpixV4", SimBridgeSensor::Wide, 0x137B};

// Opens a complete camera model on the simulated bridge. Tests call Open, then Start, and then
// compare the sensor registers, the bridge's format and the order of the journal.
class BridgeModels : public SonyModels {
 protected:
  void TearDown() override {
    Close();
    bridge_.reset();
    SonyModels::TearDown();
  }
  PLHlperBase& Open(const BridgeKind& k) {
    return OpenWith(k.name, k.pid, L"eeprom=0", true, [&](SimDevice& dev) {
      // The old bridge is removed first. Assigning alone would build the new one while the old one
      // still existed.
      bridge_.reset();
      bridge_ = std::make_unique<SimBridge>(dev, k.sensor);
    });
  }
  HRESULT Start(uint8_t index, uint16_t speed) {
    // The speed is stored before the start because the line length is worked out from it there.
    // State 3 then sets the stream going, which StartCamera by itself leaves to the caller.
    Helper().speed = speed;
    const HRESULT hr = camera_->StartCamera(index);
    camera_->model->bSysInit(3);
    return hr;
  }
  template <class M>
  M& As() {
    // The cast is not checked at run time, so M has to be the class of the opened model or one of
    // its bases.
    return *static_cast<M*>(camera_->model);
  }
  uint16_t Reg(uint16_t r) { return bridge_->Register(r); }
  int Grab(int32_t width, int32_t height, const RECT* roi = nullptr) {
    FrontBufferNode node = {};
    node.data = buffer_.data();
    return Helper().PLHlperGrabFrame(&node, width, height, roi, nullptr, 1);
  }
  bool IsPattern() { return IsSimPattern(bridge_->Format(), buffer_); }
  // Positions of lines in the journal, -1 for a missing one.
  std::vector<int> Order(const std::vector<std::string>& lines) {
    // Each search begins at the previous match, so a line that occurs only earlier comes back as
    // -1. The tests' check for positions of 0 or more therefore also catches a wrong order. The
    // match itself is not skipped, so the same line listed twice in a row would find one entry
    // twice.
    const std::vector<std::string> all = Journal().Lines();
    std::vector<int> at;
    size_t from = 0;
    for (const std::string& l : lines) {
      auto it = std::find(all.begin() + static_cast<long>(from), all.end(), l);
      if (it == all.end()) {
        at.push_back(-1);
        continue;
      }
      from = static_cast<size_t>(it - all.begin());
      at.push_back(static_cast<int>(from));
    }
    return at;
  }
  std::unique_ptr<SimBridge> bridge_;
  // Holds the largest frame grabbed here, 2592 * 1944 = 5038848 bytes.
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(5041952);
};

TEST_F(BridgeModels, LineLengthByIndexSpeedAndBus) {
  // The base belongs to the resolution and the bus, and a factor for model and speed stretches it,
  // dropping the fraction. 3700 * 2 = 7400, 3000 * 4.4 = 13200, and 1636 * 2.8 = 4580.8 gives
  // 4580.
  const struct {
    BridgeKind kind;
    uint8_t index;
    uint16_t speed;
    uint16_t base, line;
  } rows[] = {
      {kCinderV4, 1, 0, 3700, 7400},     {kCinderV4Usb2, 1, 0, 3000, 13200},
      {kGavelanV4, 1, 2, 3000, 6600},    {kGavelanV4, 0, 2, 5880, 12936},
      {kElsinV4, 2, 1, 1636, 4580},      {kCinderV4, 2, 2, 3700, 3700},
      {kCinderV4, 0, 1, 5880, 7644},     {kCinderV4Usb2, 2, 0, 1636, 7198},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " index " << int(r.index) << " speed "
                                    << r.speed);
    Open(r.kind);
    ASSERT_EQ(Start(r.index, r.speed), S_OK);
    auto& m = As<CCinder05100RezpixV4>();
    // The line length belongs to the exposure state, so it is read under the exposure mutex. The
    // lock ends with the loop body, before the next Open replaces the helper.
    std::lock_guard<std::mutex> lock(Helper().expoMutex);
    EXPECT_EQ(m.lineLengthBase, r.base);
    EXPECT_EQ(m.lineLength, r.line);
    EXPECT_EQ(Reg(0x300C), r.line);
  }
}

TEST_F(BridgeModels, ExposureRowsAndTheDoubledLine) {
  // Rows are time * 191.325 / line length, rounded down: 2000000 us at 12936 clocks gives 29580.
  // At 3700 clocks the same time would need 103418 rows, too many for a 16-bit register, so the
  // line is doubled to 7400 and 51709 rows are enough. 1000 us fits without doubling.
  const struct {
    BridgeKind kind;
    uint8_t index;
    uint32_t t;
    uint16_t rows, line;
  } rows[] = {
      {kGavelanV4, 0, 2000000, 29580, 12936},
      {kCinderV4, 2, 2000000, 51709, 7400},
      {kCinderV4, 2, 1000, 51, 3700},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.kind.name << " " << r.t);
    PLHlperBase& h = Open(r.kind);
    ASSERT_EQ(Start(r.index, 2), S_OK);
    h.PLHlperSetExpoTime(r.t);
    EXPECT_EQ(Reg(0x3012), r.rows);
    EXPECT_EQ(Reg(0x300C), r.line);
    // Allows 0.1 percent of the time plus two lines, which covers the rounding to whole rows.
    EXPECT_NEAR(bridge_->ExposureUs(), r.t, r.t * 0.001 + 2 * r.line / 191.325);
  }
}

TEST_F(BridgeModels, GainRegister) {
  PLHlperBase& h = Open(kGavelanV4);
  // Up to 200 percent the low byte fits sixteenths above 100: 150 adds 8 and 200 adds 16. At 1000
  // the upper bits change as well.
  const struct {
    uint16_t percent, code;
  } rows[] = {{100, 0x2000}, {150, 0x2008}, {200, 0x2010}, {1000, 0xA010}};
  for (const auto& r : rows) {
    h.PLHlperSetExpoGain(r.percent);
    EXPECT_EQ(Reg(0x305E), r.code) << r.percent;
  }
}

TEST_F(BridgeModels, RoiAlignment) {
  Open(kCinderV4);
  // Columns go outwards to multiples of 8 and rows to even numbers, with at least 320 x 32. At the
  // far corner the minimum grows back into the sensor: right is 2592, so left becomes 2592 - 320 =
  // 2272. An empty rectangle stands for the whole sensor.
  const struct {
    RECT in, out;
  } rows[] = {
      {{3, 3, 100, 20}, {0, 2, 320, 34}},
      {{8, 10, 2592, 1944}, {8, 10, 2592, 1944}},
      {{0, 0, 0, 0}, {0, 0, 2592, 1944}},
      {{2500, 1930, 2590, 1943}, {2272, 1912, 2592, 1944}},
      {{9, 9, 1001, 501}, {8, 8, 1008, 502}},
  };
  for (const auto& r : rows) {
    RECT out;
    Usb().AlignRoi(&out, r.in);
    EXPECT_EQ(out.left, r.out.left);
    EXPECT_EQ(out.top, r.out.top);
    EXPECT_EQ(out.right, r.out.right);
    EXPECT_EQ(out.bottom, r.out.bottom);
  }
}

TEST_F(BridgeModels, RoiChangeRestartsBridgeAndSensor) {
  Open(kCinderV4);
  ASSERT_EQ(Start(0, 2), S_OK);
  Journal().Clear();
  ASSERT_EQ(Usb().SetSensorRoi({8, 10, 2592, 1944}), S_OK);
  // The bridge is stopped before its format changes, and the sensor has to answer with its
  // identity before its registers are written. State 3 comes last, so that no frame starts on a
  // half-programmed window.
  const std::vector<int> at = Order({"sysinit 4", "bridge format 2584x1934", "sysinit 2",
                                     "bridge 0x2708=0x00F1", "bridge 0x376C=0x0000",
                                     "read sensor 0x0000=0x0457", "fpga 0x0103=0x0001",
                                     "fpga 0x0306=0x785D", "fpga 0x0344=0x0004",
                                     "bridge 0x2727=0x0007", "fpga 0x301A=0x021C", "sysinit 3"});
  for (size_t i = 0; i < at.size(); ++i) EXPECT_GE(at[i], 0) << i;
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  // x counts from the right edge: the ROI ends at it.
  EXPECT_EQ(Reg(0x0344), 4);
  // The window is 8 wider and 8 higher than the picture: columns 4 to 2595 make 2592 for a width
  // of 2584, and rows 14 to 1955 make 1942 for a height of 1934.
  EXPECT_EQ(Reg(0x0348), 2584 + 11);
  EXPECT_EQ(Reg(0x0346), 14);
  EXPECT_EQ(Reg(0x034A), 10 + 1934 + 11);
  EXPECT_EQ(Reg(0x034C), 2592);
  EXPECT_EQ(Reg(0x300A), 1934 + 148);
  const SimFrameFormat f = bridge_->Format();
  EXPECT_EQ(f.width, 2584u);
  EXPECT_EQ(f.height, 1934u);
  const RECT roi = {8, 10, 2592, 1944};
  // The grab is given the full size together with the ROI, and the ROI decides how much is read.
  ASSERT_EQ(Grab(2592, 1944, &roi), GRAB_FRAME);
  EXPECT_TRUE(IsPattern());
}

TEST_F(BridgeModels, SmallRoiReadsItsArea) {
  Open(kGavelanV4);
  ASSERT_EQ(Start(0, 2), S_OK);
  RECT aligned;
  // The 100 x 10 request grows to the minimum size, 1000 to 1320 across and 500 to 532 down.
  // Counted from the right edge, the column start is 2592 - 1320 + 4 = 1276.
  Usb().AlignRoi(&aligned, {1000, 500, 1100, 510});
  ASSERT_EQ(Usb().SetSensorRoi(aligned), S_OK);
  EXPECT_EQ(Reg(0x0344), 2592 - 1320 + 4);  // x from the right edge
  const SimFrameFormat f = bridge_->Format();
  EXPECT_EQ(f.width * f.height, 320u * 32u);
  ASSERT_EQ(Grab(2592, 1944, &aligned), GRAB_FRAME);
  EXPECT_TRUE(IsPattern());
}

TEST_F(BridgeModels, IdentityTimeOutLeavesTheBridgeStopped) {
  Open(kCinderV4);
  ASSERT_EQ(Start(0, 2), S_OK);
  ASSERT_TRUE(bridge_->Streaming());
  // A negative delay keeps the sensor's identity from appearing at all, so the wait runs into its
  // limit of at least two seconds.
  bridge_->SetIdentityDelay(-1);
  Journal().Clear();
  const DWORD start = GetTickCount();
  // The Win32 error ERROR_GEN_FAILURE, 31 or 0x1F, as an HRESULT. The literal is unsigned and
  // needs the conversion for the comparison.
  EXPECT_EQ(Usb().SetSensorRoi({0, 0, 640, 480}), HRESULT(0x8007001F));
  EXPECT_GE(GetTickCount() - start, 2000u);
  EXPECT_FALSE(bridge_->Streaming());
  EXPECT_EQ(Journal().Lines("sysinit 3").size(), 0u);
  // Without an identity no register write reaches the sensor, and without state 3 the stream stays
  // off.
  EXPECT_EQ(Journal().Lines("fpga ").size(), 0u);
  // A start reports it too.
  EXPECT_EQ(camera_->StartCamera(0), HRESULT(0x8007001F));
}

TEST_F(BridgeModels, StartFailuresAreReturned) {
  // Each row makes a write in another stage of the start fail. The camera is opened anew for each,
  // so a fault cannot carry over into the next row.
  const struct {
    const char* name;
    SimRequestFault fault;
  } rows[] = {
      {"bridge table", {0, VENREQ_2630_WRITE, -1, ERROR_GEN_FAILURE, -1, 1}},
      {"clock table", {0, VENREQ_REG_WRITE, 0x0306, ERROR_GEN_FAILURE, -1, 1}},
      {"set-up table", {0, VENREQ_REG_WRITE, 0x3F2C, ERROR_GEN_FAILURE, -1, 1}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Open(kCinderV4);
    dev_->firmware.AddFault(r.fault);
    EXPECT_EQ(camera_->StartCamera(0), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
  }
}

TEST_F(BridgeModels, FramesAtEveryIndexThroughTheCutLastBlock) {
  using F = SimBulkFault;
  for (const BridgeKind& k : {kCinderV4, kGavelanV4, kElsinV4}) {
    for (uint8_t index : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << k.name << " index " << int(index));
      Open(k);
      ASSERT_EQ(Start(index, 2), S_OK);
      const SimFrameFormat f = bridge_->Format();
      // The resolution table of the Cinder class is the reference for all three models.
      const ResolutionEntry& r = CCinder05100RezpixV4::kResolutions[index];
      EXPECT_EQ(f.width, r.width);
      EXPECT_EQ(f.height, r.height);
      ASSERT_EQ(Grab(int32_t(r.width), int32_t(r.height)), GRAB_FRAME);
      EXPECT_TRUE(IsPattern());
      // The same size is grabbed again with the last block 20 bytes short. That lies within the 32
      // bytes the transport joins, so the frame must come whole and without a retry.
      dev_->bulk.AddFault({F::CutEnd, 1, 0, 20});
      ASSERT_EQ(Grab(int32_t(r.width), int32_t(r.height)), GRAB_FRAME);
      EXPECT_TRUE(IsPattern());
      EXPECT_EQ(Usb().retryCount, 0u);
    }
  }
}

TEST_F(BridgeModels, StillSwitchRestartsAtTheNewIndex) {
  Open(kGavelanV4);
  Helper().skip = 0;
  ASSERT_EQ(Start(0, 2), S_OK);
  Journal().Clear();
  // Changing from index 0 to 2 goes through the same stop, format, identity and restart sequence
  // as a ROI change. The gain is written again on the way, and 0x2000 is the code of 100 percent.
  camera_->SwitchStillSize(2, true);
  const std::vector<int> at =
      Order({"sysinit 4", "bridge format 648x486", "sysinit 2", "read sensor 0x0000=0x0457",
             "fpga 0x3040=0x49C7", "fpga 0x305E=0x2000", "sysinit 3"});
  for (size_t i = 0; i < at.size(); ++i) EXPECT_GE(at[i], 0) << i;
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  EXPECT_EQ(bridge_->Format().width, 648u);
  EXPECT_TRUE(bridge_->Streaming());
}

TEST_F(BridgeModels, SkipTakesTheRoiPathAwayFromIndexZero) {
  PLHlperBase& h = Open(kGavelanV4);
  // Away from index 0 a new skip setting changes how the sensor is read, so the helper asks for
  // the ROI to be applied again. At index 0 the setting is accepted without a request.
  h.resolutionIndex = 1;
  h.skip = 0;
  EXPECT_EQ(h.PLHlperSetSkip(true), S_OK);
  {
    std::lock_guard<std::mutex> lock(Usb().mutex);
    EXPECT_EQ(Usb().roiPending, 1);
    // Taken back by hand, because no grab runs here to use it up. The final check then shows that
    // neither later call set it again.
    Usb().roiPending = 0;
  }
  EXPECT_EQ(h.PLHlperSetSkip(true), S_OK);  // unchanged: nothing
  h.resolutionIndex = 0;
  EXPECT_EQ(h.PLHlperSetSkip(false), S_OK);
  std::lock_guard<std::mutex> lock(Usb().mutex);
  EXPECT_EQ(Usb().roiPending, 0);
}

TEST_F(BridgeModels, Constants) {
  for (const BridgeKind& k : {kCinderV4, kGavelanV4, kElsinV4}) {
    SCOPED_TRACE(k.name);
    Open(k);
    uint32_t lo, hi, def;
    camera_->get_ExpoTimeRange(&lo, &hi, &def);
    EXPECT_EQ(lo, 50u);
    EXPECT_EQ(hi, 2000000u);
    uint16_t gl, gh, gd;
    camera_->get_ExpoGainRange(&gl, &gh, &gd);
    EXPECT_EQ(gh, 1000);
    // Automatic exposure stops at half of the highest gain that can be set by hand.
    EXPECT_EQ(Helper().aeMaxGain, 500);
    EXPECT_EQ(Usb().blockMode, 1);
    EXPECT_EQ(Usb().reads, 14u);
    const int32_t fast = k.pid == kCinderV4.pid ? 15 : 7;
    EXPECT_EQ(Usb().GetResFrameRate(0), fast);
  }
}

constexpr BridgeKind kGavelanV2 = {"CGavelanV2", SimBridgeSensor::Cmos8, 0x1236};

TEST_F(BridgeModels, GavelanV2WindowTimingAndClock) {
  // The line total is the columns read plus twice the blanking. At index 0 that is 2608 + 2 * 450
  // = 3508, at index 1 2592 / 2 + 2 * 1000 = 3296, and at index 2 2592 / 4 + 2 * 600 = 1848. The
  // mode holds 0, 1 or 3 by index and repeats it in the upper four bits when skip is off.
  const struct {
    uint8_t index;
    bool skip;
    uint16_t speed;
    uint16_t rowStart, columnStart, rows, columns, hBlank, mode, line, t10, multiplier;
  } rows[] = {
      {0, false, 6, 50, 10, 1951, 2607, 450, 0, 3508, 900, 32},
      {1, true, 6, 54, 16, 1943, 2591, 1000, 1, 3296, 2000, 64},
      {1, false, 0, 54, 16, 1943, 2591, 1000, 0x11, 3296, 2000, 40},
      {2, true, 6, 54, 16, 1943, 2591, 600, 3, 1848, 1200, 64},
      {2, false, 3, 54, 16, 1943, 2591, 1600, 0x33, 3848, 3200, 52},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "index " << int(r.index) << " skip " << r.skip);
    Open(kGavelanV2);
    Helper().skip = r.skip;
    ASSERT_EQ(Start(r.index, r.speed), S_OK);
    EXPECT_EQ(Reg(0x01), r.rowStart);
    EXPECT_EQ(Reg(0x02), r.columnStart);
    EXPECT_EQ(Reg(0x03), r.rows);
    EXPECT_EQ(Reg(0x04), r.columns);
    EXPECT_EQ(Reg(0x05), r.hBlank);
    EXPECT_EQ(Reg(0x06), 16);
    EXPECT_EQ(Reg(0x22), r.mode);
    EXPECT_EQ(Reg(0x23), r.mode);
    EXPECT_EQ(Reg(0x11), r.multiplier * 256 + 1);
    // The bridge keeps 12 bits of the line total and 10 of t10.
    EXPECT_EQ(bridge_->Bridge(0x2741) | bridge_->Bridge(0x2742) << 8, r.line & 0xFFF);
    // The comparison has to cut the value as the bridge does: 2000 & 0x3FF is 976.
    EXPECT_EQ(bridge_->Bridge(0x2743) | bridge_->Bridge(0x2744) << 8, r.t10 & 0x3FF);
    EXPECT_EQ(bridge_->Bridge(0x2717), 0x10);
    EXPECT_EQ(bridge_->Bridge(0x2718), 0x40);
    std::lock_guard<std::mutex> lock(Helper().expoMutex);
    EXPECT_EQ(As<CGavelanV2>().lineLength, r.line);
    const ResolutionEntry& res = CGavelanV2::kResolutions[r.index];
    EXPECT_EQ(bridge_->Format().width, res.width);
    EXPECT_EQ(bridge_->Format().height, res.height);
  }
}

TEST_F(BridgeModels, GavelanV2ExposureAtOneAndAHalfTimesTheMultiplier) {
  // Rows are time * 1.5 * multiplier / line total, to the nearest row. Index 1 at speed 6 has
  // multiplier 64, so 70000 * 96 / 3296 = 2038.8 gives 2039. Index 0 has 32 there, and 70000 * 48
  // / 3508 = 957.8 gives 958.
  const struct {
    uint8_t index;
    uint16_t speed;
    uint32_t t, rows;
  } rows[] = {{1, 6, 70000, 2039}, {0, 6, 70000, 958}, {0, 0, 2000000, 17104}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "index " << int(r.index) << " " << r.t);
    PLHlperBase& h = Open(kGavelanV2);
    ASSERT_EQ(Start(r.index, r.speed), S_OK);
    h.PLHlperSetExpoTime(r.t);
    EXPECT_EQ(Reg(0x08) << 16 | Reg(0x09), r.rows);
    // About 89 us. The slowest line here takes 3508 / 30 = 117 us, and rounding to the nearest row
    // costs at most half of that.
    EXPECT_NEAR(bridge_->ExposureUs(), r.t, 4000 / 45.0);
  }
}

TEST_F(BridgeModels, GavelanV2RestartEndsWithTheRestartBit) {
  Open(kGavelanV2);
  ASSERT_EQ(Start(1, 6), S_OK);
  RECT aligned;
  Usb().AlignRoi(&aligned, {3, 3, 100, 20});
  EXPECT_EQ(aligned.right, 104);  // 80 columns at least
  EXPECT_EQ(aligned.bottom, 34);
  Journal().Clear();
  ASSERT_EQ(Usb().SetSensorRoi(aligned), S_OK);
  // The total for the narrow window is 104 + 16 columns plus 2000 of blanking, 2120 or 0x848,
  // whose low byte is the 0x48 written to 0x2741. The restart bit follows the complete timing, and
  // the stream is released after it.
  const std::vector<int> at = Order({"sysinit 4", "bridge format 104x32", "sysinit 2",
                                     "bridge 0x2705=0x0000", "read sensor 0x0000=0x1800",
                                     "fpga 0x000D=0x0001", "fpga 0x0020=0x4040",
                                     "bridge 0x2741=0x0048", "bridge 0x2727=0x0000",
                                     "fpga 0x000B=0x0001", "sysinit 3"});
  for (size_t i = 0; i < at.size(); ++i) EXPECT_GE(at[i], 0) << i;
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  // Index 1 halves the picture, so one output column is two on the sensor: 2 * 1176 + 16 = 2368.
  EXPECT_EQ(Reg(0x02), 2 * (1280 - 104) + 16);  // x from the right edge
  ASSERT_EQ(Grab(1280, 960, &aligned), GRAB_FRAME);
  EXPECT_TRUE(IsPattern());
  EXPECT_EQ(bridge_->Format().width * bridge_->Format().height, 104u * 32u);
}

TEST_F(BridgeModels, GavelanV2WholeFrameAndConstants) {
  Open(kGavelanV2);
  ASSERT_EQ(Start(1, 6), S_OK);
  ASSERT_EQ(Grab(1280, 960), GRAB_FRAME);
  EXPECT_TRUE(IsPattern());
  // 1280 * 960 at one byte a pixel, with no trailing bytes counted.
  EXPECT_EQ(bridge_->Format().width * bridge_->Format().height, 1228800u);
  uint32_t lo, hi, def;
  camera_->get_ExpoTimeRange(&lo, &hi, &def);
  EXPECT_EQ(lo, 294u);
  uint16_t gl, gh, gd;
  camera_->get_ExpoGainRange(&gl, &gh, &gd);
  EXPECT_EQ(gh, 300);
  // Unlike the wide-sensor models, automatic exposure may use this model's full gain range.
  EXPECT_EQ(Helper().aeMaxGain, 300);
  EXPECT_EQ(Usb().GetResFrameRate(2), 102);
  EXPECT_NE(Helper().userLut8, nullptr);
}

TEST_F(BridgeModels, GavelanV2StartFailsOnItsSensorTable) {
  Open(kGavelanV2);
  // Fails one write of the sensor's own table, and StartCamera has to return that error instead of
  // going on with a partly set-up sensor.
  dev_->firmware.AddFault({0, VENREQ_REG_WRITE, 0x0A, ERROR_GEN_FAILURE, -1, 1});
  EXPECT_EQ(camera_->StartCamera(0), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
}

}  // namespace
