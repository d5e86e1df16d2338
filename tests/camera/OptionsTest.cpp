// The camera options over the first model on a simulated camera: every
// identifier through put_Option and get_Option stopped and started, the
// rows' checks and gates, and the restarts that rebuild the camera's
// threads around a change of the frame layout while the device streams.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/BaseImpl.h"
#include "core/CameraEvent.h"
#include "core/CameraOption.h"
#include "core/LogFlags.h"
#include "device/CUsb.h"
#include "device/QuillonImpl.h"
#include "device/models/CArvo02300Rezpix.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"
#include "sim/SimBulk.h"
#include "sim/SimSony.h"
#include "tests/camera/SimStream.h"
#include "tests/device/SimFixture.h"
#include "tests/support/CapturedLog.h"

namespace {

// Holds one camera on one simulated device for the length of a test. A test calls Open() first,
// may set options while the camera is stopped, and then calls Start(). The camera works on the
// simulated sensor and on descriptor_, so both have to outlive it.
class Options : public SimTest {
 protected:
  // Undoes Open() in reverse. The camera closes while the sensor simulation still answers it, and
  // sony_, built on *dev_, goes before the base class ends its part. A test that closed the camera
  // itself leaves camera_ null, so that nothing is closed twice.
  void TearDown() override {
    if (camera_) camera_->close();
    camera_ = nullptr;
    sony_.reset();
    SimTest::TearDown();
  }
  // Plugs a fresh device, puts the simulated sensor behind it and opens the model through the
  // device's own path. extraFlags are added to the test descriptor, which is how tests switch
  // capabilities on. The camera comes back opened but not started, with the bulk side already
  // streaming so that a later Start() finds data.
  BaseImpl& Open(ModelFlags extraFlags = 0, const wchar_t* options = L"eeprom=0") {
    SimDeviceConfig c;
    c.pid = 0x3723;
    dev_ = &Plug(c);
    sony_ = std::make_unique<SimSony>(*dev_, SimSonyModel::Arvo02300);
    descriptor_ = ArvoTestDescriptor(extraFlags);
    descriptor_.pixelWidth = 5.86f;
    descriptor_.pixelHeight = 5.86f;
    camera_ = CreateArvo02300Rezpix(dev_->WinUsbId().c_str(),
                                    new Implcfg(L"VARDENT_CAMERA", options), &descriptor_);
    EXPECT_NE(camera_, nullptr);
    dev_->bulk.Configure({1920, 1200, 1, 4});
    dev_->bulk.SetStreaming(true);
    return *camera_;
  }
  // Passes on just the event callback and its context. With no other callback given, frames stay
  // in the camera's filled nodes until a test takes them with TakeFilled().
  HRESULT Start(EventCallback event = nullptr, uint32_t context = 0) {
    return camera_->start(nullptr, nullptr, nullptr, nullptr, nullptr, 0, event, context, nullptr,
                          0, FALSE);
  }
  // Reads an option that has to answer S_OK. The odd start value shows up in the caller's
  // comparison if the get reports success without writing, and a failed get is recorded without
  // ending the test.
  int32_t Get(uint32_t id) {
    int32_t v = -12345;
    EXPECT_EQ(camera_->get_Option(id, &v), S_OK) << "option 0x" << std::hex << id;
    return v;
  }

  // The camera gets the address of this descriptor, so it is a member and not a local of Open().
  ModelDescriptor descriptor_ = {};
  // Borrowed from Plug(), which returns a reference; the fixture does not delete it.
  SimDevice* dev_ = nullptr;
  std::unique_ptr<SimSony> sony_;
  // Ended with close(), not with delete. Null means that there is nothing left to close.
  BaseImpl* camera_ = nullptr;
};

// Short names keep the tables below in columns. S_FALSE is also a success code in COM, so the
// tests compare exact values: it tells a put that found its value already set from one that
// changed something.
constexpr HRESULT OK = S_OK;
constexpr HRESULT NO = S_FALSE;
constexpr HRESULT INV = E_INVALIDARG;
constexpr HRESULT NI = E_NOTIMPL;
constexpr HRESULT UNX = E_UNEXPECTED;
constexpr HRESULT SKIP = 0x7FFFFFFF;  // not tried: its owner answers
// Stands in getNull for the usual rule, which the loop works out from the row's own get answer.
constexpr HRESULT AUTO = 0x7FFFFFFE;

// Every identifier on a colour 12-bit model without the optional
// capabilities, first stopped, then started, each put with one value.
// A get that answers S_OK answers E_POINTER for a null pointer, and so
// does one whose read fails after the pointer is looked at (getNull); every
// other answer comes before it.
TEST_F(Options, EveryIdentifierStoppedAndStartedMatchesTheTable) {
  // The four answers run in the order put stopped, put started, get stopped, get started.
  struct Row {
    uint32_t id;
    int32_t value;
    HRESULT putStopped, putStarted, getStopped, getStarted;
    HRESULT getNull = AUTO;
  };
  // The rows run twice on the same camera, so a value taken in the stopped pass is still there in
  // the started one. NOFRAME_TIMEOUT 1 answers S_OK while stopped and S_FALSE once started,
  // because it already holds 1. HISTOGRAM and FRAMERATE answer S_OK both times, as they do not
  // report an unchanged value.
  const Row rows[] = {
      {0, 0, INV, INV, INV, INV},
      {NOFRAME_TIMEOUT, 1, OK, NO, OK, OK},
      {THREAD_PRIORITY, 4, INV, INV, OK, OK},
      {3, 0, INV, INV, INV, INV},
      {RAW, 0, NO, NO, OK, OK},
      {HISTOGRAM, 1, OK, OK, OK, OK},
      {BITDEPTH, 0, NO, NO, OK, OK},
      {FAN, 1, NI, NI, NI, NI},
      {TEC, 1, NI, NI, NI, NI},
      {LINEAR, 1, SKIP, SKIP, OK, OK},
      {CURVE, 3, INV, INV, OK, OK},
      {TRIGGER, 2, NI, NI, OK, OK},
      {RGB, 3, NI, NI, OK, OK},
      {COLORMATIX, 1, NO, NO, OK, OK},
      {WBGAIN, 1, NO, NO, OK, OK},
      {TECTARGET, 0, NI, NI, NI, NI},
      {AUTOEXP_POLICY, 4, INV, INV, OK, OK},
      {FRAMERATE, 10, OK, OK, OK, OK},
      {DEMOSAIC, 5, INV, INV, OK, OK},
      {DEMOSAIC_VIDEO, 5, INV, INV, OK, OK},
      {DEMOSAIC_STILL, 5, INV, INV, OK, OK},
      {BLACKLEVEL, 0, NI, NI, NI, NI},
      {MULTITHREAD, 1, NO, NO, OK, OK},
      {BINNING, 0x32, INV, INV, OK, OK},
      {ROTATE, 45, INV, INV, OK, OK},
      {CG, 0, NI, NI, NI, NI},
      {PIXEL_FORMAT, 12, INV, INV, OK, OK},
      {FFC, 1, UNX, UNX, OK, OK},
      {DDR_DEPTH, 0, NI, NI, OK, OK},
      {DFC, 1, UNX, UNX, OK, OK},
      {SHARPENING, 501, INV, INV, OK, OK},
      {FACTORY, 1, INV, INV, NI, NI},
      {TEC_POWER, 0, NI, NI, NI, NI},
      {TEC_POWER_MAX, 0, NI, NI, NI, NI},
      {DEVICE_RESET, 0, SKIP, SKIP, NI, NI},
      {UPSIDE_DOWN, 1, NO, NO, OK, OK},
      {FOCUSPOS, 0, NI, NI, NI, NI},
      {AFMODE, 0, NI, NI, NI, NI},
      {AFZONE, 0, NI, NI, NI, NI},
      {AFVALUE, 0, NI, NI, NI, NI},
      {TESTPATTERN, 0, NI, NI, NI, NI},
      {AUTOEXP_THRESHOLD, 1, INV, INV, OK, OK},
      {BYTEORDER, 1, NO, NO, OK, OK},
      {NOPACKET_TIMEOUT, -1, INV, INV, OK, OK},
      {PRECISE_FRAMERATE_MAX, 0, NI, NI, NI, NI},
      {PRECISE_FRAMERATE, 0, NI, NI, NI, NI},
      {BANDWIDTH, 50, NI, NI, NI, NI},
      {RELOAD, 0, NI, NI, NI, NI},
      {CALLBACK_THREAD, 1, OK, NO, OK, OK},
      {FRONTEND_DEQUE_LENGTH, 1, INV, INV, OK, OK},
      {PRECISE_FRAMERATE_MIN, 0, NI, NI, NI, NI},
      {SEQUENCER_ONOFF, 1, NI, NI, NI, NI},
      {SEQUENCER_NUMBER, 0, INV, INV, NI, NI},
      {DENOISE, 101, INV, INV, NI, NI},
      {HEAT_MAX, 0, INV, INV, NI, NI},
      {HEAT, 0, NI, NI, NI, NI},
      {LOW_NOISE, 1, NI, NI, NI, NI},
      {OPTION_57, 0, NI, NI, NI, NI, E_POINTER},
      {GLOBAL_RESET_MODE, 1, NI, NI, NI, NI},
      {HRUSB, 0, INV, INV, OK, OK},
      {60, 0, INV, INV, INV, INV},
      {FLUSH, 0, SKIP, SKIP, INV, INV},
      {UNDELIVERED_FRAMES, 0, INV, INV, OK, OK},
      {DUMP_CFG, 2, INV, INV, OK, OK},
      {DEFECT_PIXEL, 1, OK, OK, OK, OK},
      {BACKEND_DEQUE_LENGTH, 1025, INV, INV, INV, INV},
      {LIGHTSOURCE_MAX, 0, NI, NI, NI, NI},
      {LIGHTSOURCE, 0, NI, NI, NI, NI},
      {HEARTBEAT, 100, NI, NI, NI, NI},
      {FRONTEND_DEQUE_CURRENT, 0, NI, NI, OK, OK},
      {BACKEND_DEQUE_CURRENT, 0, NI, NI, OK, OK},
      {PACKET_COUNT, 0, NI, NI, OK, OK},
      {FILTERWHEEL_SLOT, 0, NI, NI, NI, NI},
      {FILTERWHEEL_POSITION, 0, NI, NI, NI, NI},
      {AUTOEXPOSURE_PERCENT, 50, NI, NI, NI, NI},
      {75, 0, INV, INV, INV, INV},
      {BLACKLEVEL_RAW, 0, NI, NI, NI, NI},
      {SEQUENCER_EXPOTIME | 1, 0, INV, INV, INV, INV},
      {SEQUENCER_EXPOGAIN | 1, 0, INV, INV, INV, INV},
      {SEQUENCER_EXPOTIME | 255, 1000, INV, INV, INV, INV},
      {EVENT_HARDWARE, 1, NI, NI, NI, NI},
      {EVENT_HARDWARE | 0x4001, 1, NI, NI, NI, NI},
      {0x03000001, 0, INV, INV, INV, INV},
      {0x80000016, 0, INV, INV, INV, INV},
  };
  BaseImpl& c = Open();
  // The stopped pass has to come first: the camera is started once in between, and the started
  // answers build on the values that the first pass left.
  for (const bool started : {false, true}) {
    if (started) {
      ASSERT_EQ(Start(), S_OK);
      // Lets the stream get going first, so that the second pass meets working threads and not a
      // camera that is just starting.
      ASSERT_TRUE(WaitUntil([&] { return c.statOk >= 1; }));
    }
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << "option 0x" << std::hex << r.id << std::dec << " = "
                                      << r.value << (started ? ", started" : ", stopped"));
      const HRESULT put = started ? r.putStarted : r.putStopped;
      // SKIP leaves out the put alone; the two gets below still run for such a row. FLUSH, for
      // example, is not put here, but its get has to answer E_INVALIDARG.
      if (put != SKIP) EXPECT_EQ(c.put_Option(r.id, r.value), put);
      const HRESULT get = started ? r.getStarted : r.getStopped;
      int32_t v = 0;
      EXPECT_EQ(c.get_Option(r.id, &v), get);
      // RAW reads S_OK, so its null get must answer E_POINTER. FAN answers E_NOTIMPL and keeps
      // that for a null pointer. OPTION_57 answers E_NOTIMPL too, but its row names E_POINTER,
      // since there the pointer is looked at first.
      const HRESULT null = r.getNull != AUTO ? r.getNull : get == S_OK ? E_POINTER : get;
      EXPECT_EQ(c.get_Option(r.id, nullptr), null);
    }
    // Multiplying turns the bool into 0 or 1. It also shows that no put in the table started or
    // stopped the camera by itself.
    EXPECT_EQ(c.started, 1u * started);
  }
}

// The rows that need a capability answer E_NOTIMPL without it and reach
// their owner with it; the value checks come after the gate.
TEST_F(Options, CapabilityGatesComeBeforeTheValueChecks) {
  // The same put is made on a camera without the flags and on one with them, and the two answers
  // are compared.
  struct Row {
    const char* name;
    ModelFlags flags;
    uint32_t id;
    int32_t value;
    HRESULT without, with;
  };
  // The values are mostly out of range, so the answer tells which check came first: E_NOTIMPL from
  // the gate or E_INVALIDARG from the value check. The last two rows turn this round, because
  // CAP_MONO takes something away: DEMOSAIC 5 is a bad value on a colour model but not implemented
  // on a monochrome one, and BYTEORDER 0 is a change on colour and a no-op on monochrome.
  const Row rows[] = {
      {"conversion gain 2 needs the third gain", CAP_CG, CG, 2, NI, INV},
      {"conversion gain 3", CAP_CG | CAP_CG2, CG, 3, NI, INV},
      {"bandwidth out of range", CAP_BANDWIDTH, BANDWIDTH, 101, NI, INV},
      {"precise frame rate out of range", CAP_BANDWIDTH, PRECISE_FRAMERATE, -5, NI, INV},
      {"DDR depth on a monochrome model", CAP_MONO, DDR_DEPTH, 1, NI, OK},
      {"DDR depth out of range", CAP_ROI_HW, DDR_DEPTH, 2, NI, INV},
      {"heartbeat too short", CAP_EVENT_HARDWARE, HEARTBEAT, 99, NI, INV},
      {"event thread", CAP_EVENT_HARDWARE, EVENT_HARDWARE, 1, NI, OK},
      {"event type without the device bit", CAP_EVENT_HARDWARE, EVENT_HARDWARE | 1, 1, NI, INV},
      {"global reset outside a trigger mode", CAP_TRIGGER1, GLOBAL_RESET_MODE, 1, NI, UNX},
      {"heat above the maximum", CAP_HEAT, HEAT, 0x7FFF, NI, INV},
      {"light source below 0", CAP_LIGHTSOURCE, LIGHTSOURCE, -1, NI, INV},
      {"black level in sensor units", CAP_BLACKLEVEL, BLACKLEVEL_RAW, 100000, NI, INV},
      {"black level in format units", CAP_BLACKLEVEL, BLACKLEVEL, 100000, NI, INV},
      {"8-bit grey output on a monochrome model", CAP_MONO, RGB, 3, NI, OK},
      {"demosaic refused on a monochrome model", CAP_MONO, DEMOSAIC, 5, INV, NI},
      {"monochrome frames have no byte order", CAP_MONO, BYTEORDER, 0, OK, NO},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (const bool with : {false, true}) {
      // Open() plugs a new device on each pass, so the bus is emptied first. With a new camera for
      // each half of a row, the put without the flags cannot influence the one with them.
      Bus().Reset();
      BaseImpl& c = Open(with ? r.flags : 0);
      EXPECT_EQ(c.put_Option(r.id, r.value), with ? r.with : r.without) << (with ? "with" : "without");
      // The same order as in TearDown(). Clearing camera_ matters after the last pass, when
      // TearDown() would otherwise close this camera again.
      c.close();
      camera_ = nullptr;
      sony_.reset();
    }
  }
}

// The low digit of the byte is the binning factor, accepted from 1 to 8, and the high digit is the
// mode. With factor 1 the mode is dropped, so 0x21 is stored as 1. Mode 4 is accepted in raw
// output alone: 0x42 answers E_NOTIMPL without RAW and S_OK with it. Modes 1 and 3 are refused.
TEST_F(Options, BinningValuesAndTheirStoredByte) {
  struct Row {
    int32_t value;
    bool raw;
    HRESULT hr;
    // What the option reads after the row. A refused put must leave the value of the row before,
    // so the order of the rows matters.
    int32_t stored;
  };
  const Row rows[] = {
      {0x21, false, NO, 1},   // factor 1 is off whatever the mode says
      {0x02, false, OK, 2},   {0x02, false, NO, 2},     {0x82, false, OK, 0x82},
      {0x42, false, NI, 0x82}, {0x42, true, OK, 0x42},  {0x32, true, INV, 0x42},
      {0x12, true, INV, 0x42}, {9, true, INV, 0x42},    {0, true, INV, 0x42},
      {0x88, true, OK, 0x88},  {1, true, OK, 1},
  };
  // The camera is not started in this test, since RAW changes between rows and is refused with
  // E_UNEXPECTED on a started camera.
  BaseImpl& c = Open();
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "0x" << std::hex << r.value << (r.raw ? " raw" : ""));
    ASSERT_EQ(c.put_Option(RAW, r.raw), r.raw == (Get(RAW) != 0) ? S_FALSE : S_OK);
    EXPECT_EQ(c.put_Option(BINNING, r.value), r.hr);
    EXPECT_EQ(Get(BINNING), r.stored);
  }
}

// A flat or dark field belongs to the frame layout it was captured in, so a real change of binning
// drops both, while a put that changes nothing must keep them.
TEST_F(Options, BinningDiscardsTheFlatAndDarkFields) {
  BaseImpl& c = Open();
  PlContextBase* ctx = c.Context();
  ASSERT_NE(ctx, nullptr);
  // Sets the flags in the pipeline context directly, which saves a real capture. The flat field is
  // held and switched on, the dark field is held only.
  ctx->ffcReady = ctx->ffcOn = 1;
  ctx->dfcReady = 1;
  EXPECT_EQ(Get(FFC), 1);
  EXPECT_EQ(Get(DFC), 2);  // held but off
  // Factor 1 with a mode is still no binning, so nothing changes and the fields must survive.
  EXPECT_EQ(c.put_Option(BINNING, 0x21), S_FALSE);
  EXPECT_EQ(Get(FFC), 1);
  EXPECT_EQ(c.put_Option(BINNING, 2), S_OK);
  EXPECT_EQ(Get(FFC), 0);
  EXPECT_EQ(Get(DFC), 0);
}

TEST_F(Options, CalibrationStatusCarriesTheCaptureCounts) {
  BaseImpl& c = Open();
  PlContextBase* ctx = c.Context();
  ASSERT_NE(ctx, nullptr);
  // A top byte of 0xFF marks the low part as the number of frames to average, here 7. A count of 0
  // is refused. The cast is needed because the literal does not fit a signed 32-bit integer. The
  // plain -1 below has all bits set and is a command of its own.
  EXPECT_EQ(c.put_FfcStatus(int32_t(0xFF000007)), S_OK);  // frames to average
  EXPECT_EQ(c.put_FfcStatus(int32_t(0xFF000000)), E_INVALIDARG);
  EXPECT_EQ(c.put_FfcStatus(-1), S_FALSE);  // nothing to discard
  {
    // Both capture fields change under the mutex that belongs to them, and the block ends before
    // the status is read, so the test does not hold the lock during that call.
    std::lock_guard<std::mutex> lock(*ctx->ffcMutex);
    ctx->ffcCapturing = 1;
    ctx->ffcCount = 3;
  }
  int32_t status = 0;
  ASSERT_EQ(c.get_FfcStatus(&status), S_OK);
  // The frames to average sit in bits 16 and up and the frames taken so far in bits 8 to 15: 7 and
  // 3 give 0x00070300. The low byte is 0 here.
  EXPECT_EQ(status, 7 << 16 | 3 << 8);
  EXPECT_EQ(c.get_FfcStatus(nullptr), E_POINTER);
  EXPECT_EQ(c.get_DfcStatus(nullptr), E_POINTER);
  // The dark field's status stays 0 although 7 frames were set for the flat field, so the two
  // counts are kept apart.
  ASSERT_EQ(c.get_DfcStatus(&status), S_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(c.put_DfcStatus(1), E_UNEXPECTED);  // no dark field held
}

TEST_F(Options, TriggerModesByCapability) {
  struct Row {
    const char* name;
    ModelFlags flags;
    // Applied in order to one camera, so an answer can depend on the puts before it: the second
    // put of 1 in the first row finds 1 already set and answers S_FALSE.
    std::vector<std::pair<int32_t, HRESULT>> puts;
    // The mode left at the end. In the first row four refused puts follow the accepted 1, and 1 is
    // still read.
    int32_t read;
  };
  // Mode 1 works without a trigger flag and with CAP_TRIGGER1, but not with CAP_TRIGGER2 alone,
  // which offers mode 2 in its place. Values outside 0 to 3 are invalid on the model without
  // flags, while 2 and 3 are known there but not implemented.
  const Row rows[] = {
      {"software trigger only", 0, {{1, OK}, {1, NO}, {2, NI}, {3, NI}, {4, INV}, {-1, INV}}, 1},
      {"first trigger mode", CAP_TRIGGER1, {{2, NI}, {1, OK}, {0, OK}, {0, NO}}, 0},
      {"second trigger mode", CAP_TRIGGER2, {{1, NI}, {2, OK}, {2, NO}, {3, NI}}, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bus().Reset();
    BaseImpl& c = Open(r.flags);
    for (const auto& [value, hr] : r.puts) EXPECT_EQ(c.put_Option(TRIGGER, value), hr) << value;
    EXPECT_EQ(Get(TRIGGER), r.read);
    c.close();
    camera_ = nullptr;
    sony_.reset();
  }
}

TEST_F(Options, StoppedOnlyRowsWaitForTheNextStart) {
  BaseImpl& c = Open();
  // These puts fix the accepted range at 2 to 1024. The last one, 3, sets the number of nodes that
  // the wait after the start counts on.
  EXPECT_EQ(c.put_Option(FRONTEND_DEQUE_LENGTH, 1), E_INVALIDARG);
  EXPECT_EQ(c.put_Option(FRONTEND_DEQUE_LENGTH, 1025), E_INVALIDARG);
  EXPECT_EQ(c.put_Option(FRONTEND_DEQUE_LENGTH, 1024), S_OK);
  EXPECT_EQ(c.put_Option(FRONTEND_DEQUE_LENGTH, 2), S_OK);
  EXPECT_EQ(c.put_Option(FRONTEND_DEQUE_LENGTH, 3), S_OK);
  EXPECT_EQ(c.put_Option(BACKEND_DEQUE_LENGTH, 5), S_OK);
  // RGB moves to 1 here so that putting 0 after the start is a real change. Otherwise the put
  // would answer S_FALSE and not reach the check for a started camera.
  EXPECT_EQ(c.put_Option(RGB, 1), S_OK);
  ASSERT_EQ(Start(), S_OK);
  // Nothing takes the frames: the grab thread fills the three nodes and
  // waits for a free one. Two counts read apart only agree once it does.
  EXPECT_TRUE(WaitUntil([&] { return c.FilledCount() == 3; }));
  EXPECT_EQ(c.FreeCount(), 0);
  // The comparison with the held value comes before the started check, so the same length is still
  // answered with S_FALSE.
  EXPECT_EQ(c.put_Option(FRONTEND_DEQUE_LENGTH, 3), S_FALSE);
  struct Row {
    uint32_t id;
    int32_t value;
  };
  // Each value differs from the one held at this point, for the same reason as RGB above: RAW
  // holds 0, MULTITHREAD and UPSIDE_DOWN hold 1, and the deque length is 3.
  const Row refused[] = {{FRONTEND_DEQUE_LENGTH, 4}, {RAW, 1},
                         {RGB, 0},  {MULTITHREAD, 0}, {UPSIDE_DOWN, 0},
                         {CALLBACK_THREAD, 1}};
  testsupport::CapturedLog log(LOG_INFO_MASK);
  for (const Row& r : refused) {
    // A refusal has to leave the stored value alone as well as answer the error.
    const int32_t before = Get(r.id);
    EXPECT_EQ(c.put_Option(r.id, r.value), E_UNEXPECTED) << r.id;
    EXPECT_EQ(Get(r.id), before) << r.id;
  }
  EXPECT_NE(log.Text().find("putCameraOption: RAW, failed by started"), std::string::npos);
  // Looks at the member directly because this option cannot be read: its get answers E_INVALIDARG.
  EXPECT_EQ(c.backendCount, 5);
  c.stop();
  // The same value that was refused above is taken once the camera is stopped.
  EXPECT_EQ(c.put_Option(FRONTEND_DEQUE_LENGTH, 4), S_OK);
}

// Lines of the journal that start or stop the sensor's readout.
int SensorStartsAndStops(const SimJournal& journal) {
  // Takes the journal lines that contain the common register prefix and counts those that begin
  // with one of the two addresses. Calling rfind with position 0 can match at the start of the
  // line alone, so it works as a starts-with test.
  int n = 0;
  for (const std::string& line : journal.Lines("sensor 0x300"))
    if (line.rfind("sensor 0x3000=", 0) == 0 || line.rfind("sensor 0x3003=", 0) == 0) ++n;
  return n;
}

// The next node the grab thread fills after the call.
struct FilledFrame {
  uint8_t pixelFormat = 99;
  uint32_t bytes = 0;
};

TEST_F(Options, RestartsWhileStreamingRebuildTheThreadsNotTheSensor) {
  BaseImpl& c = Open();
  ASSERT_EQ(Start(), S_OK);
  // Shows that a first start does write these registers. Without this, the counts of 0 below could
  // also mean that the helper finds nothing.
  ASSERT_GT(SensorStartsAndStops(Journal()), 0);
  struct Row {
    uint32_t id;
    int32_t value;
    // The row's own check after the put, run on the restarted camera. It may be empty, as in the
    // last row.
    std::function<void(BaseImpl&)> after;
  };
  // The rows build on each other, and each one must be a change, or the put would answer S_FALSE
  // and restart nothing. PIXEL_FORMAT 0 takes back the depth set by BITDEPTH 1, and TRIGGER 0
  // leads back to video mode.
  const Row rows[] = {
      {BITDEPTH, 1,
       [this](BaseImpl& cam) {
         EXPECT_TRUE(sony_->HighDepth());
         EXPECT_EQ(cam.helper->pixelFormat, 2);
       }},
      {PIXEL_FORMAT, 0, [this](BaseImpl&) { EXPECT_FALSE(sony_->HighDepth()); }},
      {BYTEORDER, 0, [](BaseImpl& cam) { EXPECT_EQ(cam.helper->byteOrder, 0); }},
      {BINNING, 0x82, [](BaseImpl& cam) { EXPECT_EQ(cam.model->binning, 0x82); }},
      {TRIGGER, 1, [](BaseImpl& cam) { EXPECT_EQ(cam.model->triggerMode, 1); }},
      {TRIGGER, 0, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "option " << r.id << " = " << r.value);
    // Each restart is made in the middle of a running stream. The row TRIGGER 1 skips the reset of
    // statOk below, so the count from before it lets the next row pass this wait although no
    // frames come in trigger mode.
    ASSERT_TRUE(WaitUntil([&] { return c.statOk >= 2; }));
    const DWORD before = c.threadIds[THREAD_GRAB];
    // Cleared right before the put, so that the count below covers the restart and not the first
    // start.
    Journal().Clear();
    EXPECT_EQ(c.put_Option(r.id, r.value), S_OK);
    EXPECT_EQ(c.started, 1);
    ASSERT_NE(c.threadHandles[THREAD_GRAB], nullptr);
    // A new thread id shows that the grab thread was ended and created again, while the unchanged
    // sensor registers and the single device handle show that the device stayed as it was.
    EXPECT_NE(c.threadIds[THREAD_GRAB], before);
    EXPECT_EQ(SensorStartsAndStops(Journal()), 0);
    EXPECT_EQ(dev_->winUsbHandles, 1);
    if (r.after) r.after(c);
    if (r.id == TRIGGER && r.value == 1) continue;  // no frame without a trigger
    // Frames keep coming, laid out as the change says.
    c.statOk = 0;
    // A node from TakeFilled() belongs to the test until Recycle() gives it back. One that is kept
    // would be missing from the ring that the grab thread fills.
    FrontBufferNode* node = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      if (node) c.Recycle(node);
      node = c.TakeFilled();
      return node != nullptr;
    }));
    // Compares the format stamped on the frame with the helper's present one, so a frame left over
    // from before the restart would be noticed.
    EXPECT_EQ(node->pixelFormat, c.helper->pixelFormat);
    c.Recycle(node);
  }
  // The same value again changes nothing and restarts nothing.
  const DWORD grab = c.threadIds[THREAD_GRAB];
  EXPECT_EQ(c.put_Option(BINNING, 0x82), S_FALSE);
  EXPECT_EQ(c.put_Option(BYTEORDER, 0), S_FALSE);
  EXPECT_EQ(c.threadIds[THREAD_GRAB], grab);
}

TEST_F(Options, RestartRowsOnAStoppedCameraStayStopped) {
  BaseImpl& c = Open();
  testsupport::CapturedLog log(LOG_INFO_MASK);
  // The dedicated setter goes the same way as the option: the log line expected below names
  // BITDEPTH, and comes from the second, unchanged put.
  EXPECT_EQ(c.put_HighBitDepth(TRUE), S_OK);
  EXPECT_EQ(c.put_HighBitDepth(TRUE), S_FALSE);
  EXPECT_NE(log.Text().find("putCameraOption: BITDEPTH, ignore, 1"), std::string::npos);
  EXPECT_EQ(c.started, 0);
  EXPECT_EQ(c.threadHandles[THREAD_GRAB], nullptr);
  uint32_t format = 99;
  ASSERT_EQ(c.get_PixelFormat(&format), S_OK);
  // High bit depth on this model means format 2, its 12-bit format, which is stored without any
  // thread being made.
  EXPECT_EQ(format, 2u);
  EXPECT_EQ(Get(BITDEPTH), 1);
  // The model has no 10-bit format; the stored format is started with.
  EXPECT_EQ(c.put_PixelFormat(1), E_NOTIMPL);
  ASSERT_EQ(Start(), S_OK);
  EXPECT_TRUE(sony_->HighDepth());
  // This put comes after the start, so it restarts the stream and takes the sensor out of high
  // depth at once.
  EXPECT_EQ(c.put_PixelFormat(0), S_OK);
  EXPECT_FALSE(sony_->HighDepth());
}

// A restart on one of the camera's own threads would join the thread it
// runs on: it answers at once and changes nothing.
std::atomic<BaseImpl*> callbackCamera{nullptr};
// Counts the no-packet events that arrive with a camera set. Just the first one makes the calls,
// so a repeated event cannot overwrite the answers.
std::atomic<int> callbackCalls{0};
// The start values of these four differ from the answers that the test expects, so a callback that
// never ran cannot pass for a correct one. They are atomic because the grab thread writes them and
// the test's thread reads them.
std::atomic<HRESULT> callbackRestart{S_OK};
std::atomic<HRESULT> callbackStoppedOnly{S_OK};
std::atomic<HRESULT> callbackFactory{S_OK};
std::atomic<HRESULT> callbackRead{E_FAIL};

// A plain function with a 32-bit context cannot capture the camera, so it finds it in
// callbackCamera.
void __stdcall RestartFromCallback(uint32_t code, uint32_t) {
  BaseImpl* c = callbackCamera;
  // The order of the conditions matters: the counter goes up for a no-packet event with a camera
  // set, and other events leave it alone.
  if (code != EVENT_NOPACKET_TIMEOUT || !c || callbackCalls++ > 0) return;
  // One call of each kind: a change that needs a restart, a row that is allowed on a stopped
  // camera alone, the factory row, and a plain read, which must work on this thread too.
  callbackRestart = c->put_Option(BITDEPTH, 1);
  callbackStoppedOnly = c->put_Option(FRONTEND_DEQUE_LENGTH, 7);
  callbackFactory = c->put_Option(FACTORY, 0);
  int32_t v = 0;
  callbackRead = c->get_Option(PIXEL_FORMAT, &v);
}

TEST_F(Options, ARestartFromACameraThreadAnswersWrongThread) {
  BaseImpl& c = Open();
  // Set before the start, since events can arrive as soon as the threads run.
  callbackCamera = &c;
  callbackCalls = 0;
  ASSERT_EQ(Start(RestartFromCallback), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return c.statOk >= 2; }));
  // The short time-out is set while frames still arrive; the stream is cut off after it, so the
  // event follows soon.
  ASSERT_EQ(c.put_Option(NOPACKET_TIMEOUT, 200), S_OK);
  dev_->bulk.SetStreaming(false);
  // The camera goes quiet; the grab thread's read raises the no-packet
  // event on the grab thread. Nothing else takes the frames here, so the
  // waiting recycles them.
  ASSERT_TRUE(WaitUntil([&] {
    while (FrontBufferNode* n = c.TakeFilled()) c.Recycle(n);
    return callbackCalls > 0;
  }, 20000));
  EXPECT_EQ(callbackRestart, RPC_E_WRONG_THREAD);
  EXPECT_EQ(callbackStoppedOnly, E_UNEXPECTED);
  EXPECT_EQ(callbackFactory, RPC_E_WRONG_THREAD);
  EXPECT_EQ(callbackRead, S_OK);
  // Format 0 and the normal depth are still in force, so the refused put left neither the helper
  // nor the sensor half changed.
  EXPECT_EQ(c.helper->pixelFormat, 0);
  EXPECT_FALSE(sony_->HighDepth());
  EXPECT_EQ(c.started, 1);
  // TearDown() closes the camera after this, and an event raised until then finds no camera and
  // returns.
  callbackCamera = nullptr;
}

TEST_F(Options, TwoHostThreadsRestartingTogetherLeaveTheCameraStreaming) {
  BaseImpl& c = Open();
  ASSERT_EQ(Start(), S_OK);
  std::atomic<int> failures{0};
  // Even rounds put b and odd rounds put a, so the last round, number 199, leaves a. S_FALSE is
  // counted as success, because the value may already be the one that is put.
  auto worker = [&](uint32_t id, int32_t a, int32_t b) {
    for (int round = 0; round < 200; ++round) {
      const HRESULT hr = c.put_Option(id, round % 2 ? a : b);
      if (hr != S_OK && hr != S_FALSE) ++failures;
    }
  };
  // Three options that restart the stream are changed at the same time. If two restarts could
  // overlap, one would meet threads or handles that the other is just replacing.
  std::thread depth(worker, BITDEPTH, 1, 0);
  std::thread binning(worker, BINNING, 2, 1);
  std::thread order(worker, BYTEORDER, 0, 1);
  depth.join();
  binning.join();
  order.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(c.started, 1);
  ASSERT_NE(c.threadHandles[THREAD_GRAB], nullptr);
  // Each thread's last round set its first value.
  EXPECT_EQ(Get(BITDEPTH), 1);
  EXPECT_EQ(Get(BINNING), 2);
  EXPECT_EQ(Get(BYTEORDER), 0);
  EXPECT_TRUE(sony_->HighDepth());
  c.statOk = 0;
  EXPECT_TRUE(WaitUntil([&] { return c.statOk >= 3; }));
  EXPECT_EQ(SensorStartsAndStops(Journal()) > 0, true);
}

TEST_F(Options, ThreadValuesReachTheRunningThreads) {
  BaseImpl& c = Open();
  ASSERT_EQ(Start(), S_OK);
  EXPECT_EQ(c.put_Option(THREAD_PRIORITY, 3), S_OK);
  // 3 is the highest value, as 4 is refused, and it maps to the Windows time-critical priority.
  // The check asks Windows about the running thread and not the camera about its stored value.
  EXPECT_EQ(GetThreadPriority(c.threadHandles[THREAD_GRAB]), THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_EQ(c.put_Option(THREAD_PRIORITY, 3), S_FALSE);
  EXPECT_EQ(Get(THREAD_PRIORITY), 3);
  // The grab thread takes the no-frame time-out over at its next round.
  EXPECT_EQ(c.put_Option(NOFRAME_TIMEOUT, 5), S_OK);
  EXPECT_TRUE(WaitUntil([&] { return c.noFrameTimeoutActive == 1; }));
  // The option is kept as a flag, so the 5 that was put reads back as 1.
  EXPECT_EQ(Get(NOFRAME_TIMEOUT), 1);
  // 63 is the highest limit that is accepted. Putting it twice answers S_OK twice, since this row
  // does not report an unchanged value.
  EXPECT_EQ(c.put_Option(FRAMERATE, 64), E_INVALIDARG);
  EXPECT_EQ(c.put_Option(FRAMERATE, 63), S_OK);
  EXPECT_EQ(c.put_Option(FRAMERATE, 63), S_OK);
  EXPECT_EQ(Get(FRAMERATE), 63);
  c.stop();
  // With the camera stopped there is no grab thread to take the value over, so the put itself has
  // to clear the active flag, and no wait is needed.
  EXPECT_EQ(c.put_Option(NOFRAME_TIMEOUT, 0), S_OK);
  EXPECT_EQ(c.noFrameTimeoutActive, 0);
}

TEST_F(Options, RealTimeAndDumpSwitch) {
  BaseImpl& c = Open();
  // The accepted modes are 0, 1 and 2; the values just outside both ends are refused.
  EXPECT_EQ(c.put_RealTime(3), E_INVALIDARG);
  EXPECT_EQ(c.put_RealTime(-1), E_INVALIDARG);
  EXPECT_EQ(c.put_RealTime(2), S_OK);
  int32_t mode = 0;
  ASSERT_EQ(c.get_RealTime(&mode), S_OK);
  EXPECT_EQ(mode, 2);
  // The switch starts at 1, so putting 1 changes nothing. Negative values are refused in the same
  // way as 2 is in the main table.
  EXPECT_EQ(c.put_Option(DUMP_CFG, 1), S_FALSE);
  EXPECT_EQ(c.put_Option(DUMP_CFG, 0), S_OK);
  EXPECT_EQ(Get(DUMP_CFG), 0);
  EXPECT_EQ(c.put_Option(DUMP_CFG, 0), S_FALSE);
  EXPECT_EQ(c.put_Option(DUMP_CFG, -2), E_INVALIDARG);
}

TEST_F(Options, TheUndeliveredCountIsReceivedMinusDelivered) {
  BaseImpl& c = Open();
  ASSERT_EQ(Start(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return c.FilledCount() >= 2; }));
  // Nobody takes frames here, so at least the two filled ones are undelivered. More may arrive
  // between the reads, which is why the comparisons are lower bounds.
  EXPECT_GE(Get(UNDELIVERED_FRAMES), 2);
  EXPECT_GE(Get(FRONTEND_DEQUE_CURRENT), 2);
  EXPECT_EQ(Get(BACKEND_DEQUE_CURRENT), 0);
  EXPECT_GT(Get(PACKET_COUNT), 0);
  EXPECT_GE(c.put_Option(FLUSH, 2), 0);  // flush's count of frames thrown away
  // The value of this option is itself an HRESULT, the state of the USB side. The get succeeds
  // even when that value is an error, as after the stop below.
  EXPECT_EQ(Get(HRUSB), S_OK);
  c.stop();
  EXPECT_EQ(Get(HRUSB), E_UNEXPECTED);  // closed by the stop
  c.ResetFrameCounters();
  EXPECT_EQ(Get(UNDELIVERED_FRAMES), 0);
}

// The first model with the slots no shipped model has: a sequencer, the
// trigger-mode reload, AE percent, the ISP denoiser and the global reset,
// each remembering what it was given. A planted thread handle makes the
// next start_step fail.
class SlotArvo : public CArvo02300Rezpix {
 public:
  using CArvo02300Rezpix::CArvo02300Rezpix;
  // The main table shows E_NOTIMPL for these options on the plain model. Answering true here opens
  // the gates, so that the value checks behind them can be reached.
  bool bHasSequencer() override { return true; }
  bool bHasReload() override { return true; }
  bool bHasAePercent() override { return true; }
  bool bIspHasDenoise() override { return true; }
  HRESULT SetSequencerOnOff(bool on) override {
    sequencerOn = on;
    return S_OK;
  }
  HRESULT GetSequencerOnOff(uint8_t* on) override {
    *on = sequencerOn;
    return S_OK;
  }
  HRESULT SetSequencerNumber(uint32_t n) override {
    sequencerNumber = n;
    return S_OK;
  }
  HRESULT GetSequencerNumber(uint16_t* n) override {
    *n = static_cast<uint16_t>(sequencerNumber);
    return S_OK;
  }
  // The exposure setters write step 0 themselves.
  HRESULT SetSequencerExpoTime(uint32_t index, uint32_t us) override {
    // Leaving step 0 out keeps the lists down to what the test itself put, so they can be compared
    // whole.
    if (index) times.push_back({index, us});
    return S_OK;
  }
  HRESULT SetSequencerExpoGain(uint32_t index, uint32_t gain) override {
    if (index) gains.push_back({index, gain});
    return S_OK;
  }
  HRESULT Reload(int32_t value) override {
    reloaded = value;
    return S_OK;
  }
  // The value is not remembered here, so what the DENOISE option reads back has to be stored
  // outside this class.
  HRESULT IspSetDenoise(uint8_t) override { return S_OK; }
  HRESULT SetGlobalResetMode(int32_t mode) override {
    globalReset = mode;
    return S_OK;
  }
  HRESULT GetGlobalResetMode(int32_t* mode) override {
    *mode = globalReset;
    return S_OK;
  }
  // Records each call and not just the last value, so a test can see a flag that was sent twice or
  // not at all.
  HRESULT DdrRealtime(bool on) override {
    ddr.push_back(on);
    return S_OK;
  }
  // Called while the trigger mode is being changed, in time for the start half of the restart to
  // find the grab thread's place taken. Without a planted handle or a camera it does nothing.
  void OnTriggerMode() override {
    if (plant && camera) camera->threadHandles[THREAD_GRAB] = plant;
  }

  bool sequencerOn = false;
  uint32_t sequencerNumber = 1;
  std::vector<std::pair<uint32_t, uint32_t>> times, gains;
  // -1 stands for no reload yet; the test reloads with 3.
  int32_t reloaded = -1;
  int32_t globalReset = 0;
  std::vector<bool> ddr;
  HANDLE plant = nullptr;
  // Filled in by OpenSlots() once the camera exists, so calls made during creation still find null
  // here.
  BaseImpl* camera = nullptr;
};

class SlotOptions : public Options {
 protected:
  // Does the work of Open() with SlotArvo as the model class, and keeps a typed pointer to it, so
  // that tests can see what reached the model.
  BaseImpl& OpenSlots(ModelFlags extraFlags) {
    SimDeviceConfig config;
    config.pid = 0x3723;
    dev_ = &Plug(config);
    sony_ = std::make_unique<SimSony>(*dev_, SimSonyModel::Arvo02300);
    descriptor_ = ArvoTestDescriptor(extraFlags);
    camera_ = CreateModel<SlotArvo>(dev_->WinUsbId().c_str(),
                                    new Implcfg(L"VARDENT_CAMERA", L"eeprom=0"), &descriptor_);
    EXPECT_NE(camera_, nullptr);
    slots_ = dynamic_cast<SlotArvo*>(camera_->model);
    slots_->camera = camera_;
    dev_->bulk.Configure({1920, 1200, 1, 4});
    dev_->bulk.SetStreaming(true);
    return *camera_;
  }
  // Points to the open camera's own model, so it is not to be used after close().
  SlotArvo* slots_ = nullptr;
};

TEST_F(SlotOptions, SequencerReloadAndGlobalResetFollowTheirChecks) {
  BaseImpl& c = OpenSlots(CAP_TRIGGER1 | CAP_TRIGGER2);
  // The limits come from the opened model, so the rows follow its range and do not repeat its
  // numbers.
  const uint32_t expoMin = c.helper->expoMin, expoMax = c.helper->expoMax;
  const uint32_t gainMin = c.helper->gainMin;
  struct Row {
    uint32_t id;
    int32_t value;
    HRESULT hr;
  };
  // The order matters: RELOAD and GLOBAL_RESET_MODE are refused in video mode and accepted once
  // TRIGGER 3 is set, which needs both trigger flags. The low byte of the exposure identifiers is
  // the step, accepted at 1 and 254 and refused at 0 and 255. A time one above expoMax or a gain
  // one below gainMin is refused, the limits themselves are taken.
  const Row rows[] = {
      {SEQUENCER_NUMBER, 0, INV},
      {SEQUENCER_NUMBER, 256, INV},
      {SEQUENCER_NUMBER, 255, OK},
      {SEQUENCER_ONOFF, 7, OK},
      {SEQUENCER_EXPOTIME | 0, int32_t(expoMin), INV},
      {SEQUENCER_EXPOTIME | 255, int32_t(expoMin), INV},
      {SEQUENCER_EXPOTIME | 1, int32_t(expoMax + 1), INV},
      {SEQUENCER_EXPOTIME | 1, int32_t(expoMax), OK},
      {SEQUENCER_EXPOGAIN | 254, int32_t(gainMin) - 1, INV},
      {SEQUENCER_EXPOGAIN | 254, int32_t(gainMin), OK},
      {RELOAD, 3, UNX},  // in video mode
      {GLOBAL_RESET_MODE, 1, UNX},
      {TRIGGER, 3, OK},
      {RELOAD, 3, OK},
      {GLOBAL_RESET_MODE, 1, OK},
      {TRIGGER, 3, NO},
      {TRIGGER, 2, OK},  // the sequencer flag goes
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "option 0x" << std::hex << r.id << " = " << r.value);
    EXPECT_EQ(c.put_Option(r.id, r.value), r.hr);
  }
  EXPECT_EQ(slots_->sequencerNumber, 255u);
  EXPECT_EQ(Get(SEQUENCER_NUMBER), 255);
  // The option was put as 7 and reaches the model as a bool, so it reads back as 1.
  EXPECT_EQ(Get(SEQUENCER_ONOFF), 1);
  using Steps = std::vector<std::pair<uint32_t, uint32_t>>;
  // One entry in each list: the refused puts did not get as far as the model.
  EXPECT_EQ(slots_->times, (Steps{{1, expoMax}}));
  EXPECT_EQ(slots_->gains, (Steps{{254, gainMin}}));
  EXPECT_EQ(slots_->reloaded, 3);
  // The accepted mode is also written to the settings under this key.
  EXPECT_EQ(c.settings->GetI32("GlobalResetMode", 0, 0, 1), 1);
  EXPECT_EQ(Get(TRIGGER), 2);
  // These two gets answer S_OK without a pointer, unlike the readable rows of the main table,
  // which answer E_POINTER.
  EXPECT_EQ(c.get_Option(RELOAD, nullptr), S_OK);
  EXPECT_EQ(c.get_Option(GLOBAL_RESET_MODE, nullptr), S_OK);
  EXPECT_EQ(Get(GLOBAL_RESET_MODE), 1);
  int32_t v = 0;
  // The steps can be written but not read back.
  EXPECT_EQ(c.get_Option(SEQUENCER_EXPOTIME | 1, &v), E_INVALIDARG);
}

TEST_F(SlotOptions, AePercentAndDenoise) {
  BaseImpl& c = OpenSlots(0);
  testsupport::CapturedLog log(LOG_INFO_MASK);
  // The low byte alone counts: 0x165 has the low byte 0x65, which is 101 and so above 100. The log
  // line shows the value after the upper bits are cut off.
  EXPECT_EQ(c.put_Option(AUTOEXPOSURE_PERCENT, 0x165), E_INVALIDARG);
  EXPECT_NE(log.Text().find("putCameraOption: AUTOEXPOSURE_PERCENT = 101"), std::string::npos);
  EXPECT_EQ(c.put_Option(AUTOEXPOSURE_PERCENT, 40), S_OK);
  EXPECT_EQ(Get(AUTOEXPOSURE_PERCENT), 40);
  EXPECT_EQ(c.put_Option(DENOISE, 101), E_INVALIDARG);
  EXPECT_EQ(c.put_Option(DENOISE, 30), S_OK);
  EXPECT_EQ(c.put_Option(DENOISE, 30), S_FALSE);
  EXPECT_EQ(Get(DENOISE), 30);
}

// The frame memory runs in real time with the real-time mode 1, with
// DDR_DEPTH 1, or in video mode with auto exposure on; every start and
// each of these settings hands the flag to the transport (auto exposure
// only while DDR_DEPTH is 0).
TEST_F(SlotOptions, FrameMemoryModeFollowsRealTimeDepthAndAutoExposure) {
  BaseImpl& c = OpenSlots(CAP_DDR | CAP_ROI_HW | CAP_TRIGGER1);
  // Auto exposure and real time are both switched off first, so that the start below has no reason
  // to send true. The calls made up to then are cleared.
  ASSERT_EQ(c.put_AutoExpoEnable(0), S_OK);
  ASSERT_EQ(c.put_RealTime(0), S_OK);
  slots_->ddr.clear();
  ASSERT_EQ(Start(), S_OK);
  // The braces make a list with one element, so this also checks that the start sent the flag
  // exactly once.
  EXPECT_EQ(slots_->ddr, std::vector<bool>{false});
  EXPECT_EQ(c.model->ddrRealtime, 0);
  struct Row {
    std::function<HRESULT()> change;
    bool on;
  };
  // Each row starts from the state the one before left. DDR_DEPTH goes back to 0 before auto
  // exposure is switched on, as auto exposure counts just then. The last row leaves video mode,
  // which takes away that reason, and the flag falls to false.
  const Row rows[] = {
      {[&] { return c.put_RealTime(1); }, true},
      {[&] { return c.put_RealTime(2); }, false},
      {[&] { return c.put_Option(DDR_DEPTH, 1); }, true},
      {[&] { return c.put_Option(DDR_DEPTH, -1); }, false},
      {[&] { return c.put_Option(DDR_DEPTH, 0); }, false},
      {[&] { return c.put_AutoExpoEnable(1); }, true},
      {[&] { return c.put_Option(TRIGGER, 1); }, false},
  };
  for (const Row& r : rows) {
    // The loop runs by reference, so the difference of the two addresses is the index of the row.
    SCOPED_TRACE(&r - rows);
    slots_->ddr.clear();
    EXPECT_EQ(r.change(), S_OK);
    // One call for each change, even where the flag stays the same, as between DDR_DEPTH -1 and 0.
    EXPECT_EQ(slots_->ddr, std::vector<bool>{r.on});
    EXPECT_EQ(c.model->ddrRealtime, r.on ? 1 : 0);
  }
}

TEST_F(SlotOptions, AFailedRestartKeepsTheChangeAndAnswersTheFailure) {
  BaseImpl& c = OpenSlots(CAP_TRIGGER1);
  ASSERT_EQ(Start(), S_OK);
  // A manual-reset event that is already signalled: waiting for it returns at once, so the later
  // stop can treat it like the handle of a thread that has ended.
  slots_->plant = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(c.put_Option(TRIGGER, 1), E_UNEXPECTED);
  // The failure concerns the restart and not the option: the new mode stays stored, and the camera
  // still counts as started, so stop() has work to do.
  EXPECT_EQ(Get(TRIGGER), 1);
  EXPECT_EQ(c.started, 1);
  // Cleared so that a later mode change does not put back a handle that stop() is about to close.
  slots_->plant = nullptr;
  c.stop();  // joins and closes the planted handle as the grab thread's
  EXPECT_EQ(c.threadHandles[THREAD_GRAB], nullptr);
  ASSERT_EQ(Start(), S_OK);
  EXPECT_NE(c.threadHandles[THREAD_GRAB], nullptr);
}

TEST_F(Options, RotationRestartsOnlyWhenTheFrameTurns) {
  BaseImpl& c = Open();
  ASSERT_EQ(Start(), S_OK);
  struct Row {
    int32_t degrees;
    HRESULT hr;
    bool restarts;
  };
  // What counts is whether width and height change places against the row before: 0 to 180 and 90
  // to 270 keep the layout, while 180 to 90 and 270 to 0 turn it. The second 180 answers S_OK and
  // not S_FALSE.
  const Row rows[] = {{45, INV, false}, {180, OK, false}, {180, OK, false}, {90, OK, true},
                      {270, OK, false}, {0, OK, true},    {-90, INV, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.degrees);
    const DWORD grab = c.threadIds[THREAD_GRAB];
    EXPECT_EQ(c.put_Option(ROTATE, r.degrees), r.hr);
    EXPECT_EQ(c.threadIds[THREAD_GRAB] != grab, r.restarts);
    if (r.hr == S_OK) EXPECT_EQ(Get(ROTATE), r.degrees);
  }
  uint32_t w = 0, h = 0;
  // The rows end at 0 degrees, so this put turns the frame from 1920 by 1200 to 1200 by 1920.
  ASSERT_EQ(c.put_Option(ROTATE, 90), S_OK);
  ASSERT_EQ(c.get_FinalSize(&w, &h), S_OK);
  EXPECT_EQ(w, 1200u);
  EXPECT_EQ(h, 1920u);
}

TEST_F(Options, DeviceOperationsReopenAStoppedTransport) {
  BaseImpl& c = Open(CAP_HEAT | CAP_LIGHTSOURCE);
  ASSERT_EQ(Start(), S_OK);
  c.stop();
  // Makes sure that the stop really closed the transport; otherwise the reset below would not have
  // to open it.
  ASSERT_EQ(Get(HRUSB), E_UNEXPECTED);
  Journal().Clear();
  EXPECT_EQ(c.put_Option(DEVICE_RESET, 0), S_OK);
  EXPECT_EQ(Get(HRUSB), S_OK);
  // The journal was cleared after the stop, so these lines come from the reset and show that it
  // reached the device.
  EXPECT_FALSE(Journal().Lines("VenReq").empty());
  const int32_t heatMax = Get(HEAT_MAX);
  EXPECT_EQ(c.put_Option(HEAT, heatMax + 1), E_INVALIDARG);
  // 0 lies within the range, so it must get past the value check. What the device then answers is
  // left open.
  EXPECT_NE(c.put_Option(HEAT, 0), E_INVALIDARG);
  EXPECT_EQ(Get(LIGHTSOURCE_MAX), c.helper->PLHlperGetLightSourceMax());
}

}  // namespace
