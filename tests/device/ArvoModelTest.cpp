// The first Sony-sensor model built through its per-model templates, open
// on a simulated camera: the sensor registers its gain, exposure and stop
// reach, the frame read it plans and the shared helper slots.
#include <cstring>
#include <memory>
#include <thread>

#include "device/QuillonImpl.h"
#include "device/models/CArvo02300Rezpix.h"
#include "pipeline/control/Implcfg.h"
#include "sim/SimSony.h"
#include "tests/device/SimFixture.h"

namespace {

using Arvo = Impl<CArvo02300Rezpix>;

ModelDescriptor ArvoDescriptor(ModelFlags flags = 0x81002041) {
  ModelDescriptor d = {};
  d.name = L"VARDENT_CAMERA";
  d.flags = flags;
  d.maxSpeed = 2;
  d.previewCount = 2;
  d.stillCount = 2;
  d.resolutions[0] = {1920, 1200};
  d.resolutions[1] = {960, 600};
  return d;
}

class ArvoModel : public SimTest {
 protected:
  // The camera goes first, while the simulated sensor and device are still there to answer its
  // closing requests.
  void TearDown() override {
    if (camera_) camera_->Destroy();
    camera_ = nullptr;
    sony_.reset();
    SimTest::TearDown();
  }
  // Built, opened and set up by the registry factory.
  CArvo02300Rezpix& Open(const std::wstring& options = L"eeprom=0") {
    // The device is plugged in once per test, so a later Open finds the same camera with its
    // registers as they were left.
    if (!dev_) {
      SimDeviceConfig c;
      c.pid = 0x3723;
      dev_ = &Plug(c);
      sony_ = std::make_unique<SimSony>(*dev_, SimSonyModel::Arvo02300);
    }
    camera_ = CreateArvo02300Rezpix(dev_->WinUsbId().c_str(),
                                    new Implcfg(L"VARDENT_CAMERA", options.c_str()), &descriptor_);
    EXPECT_NE(camera_, nullptr);
    CArvo02300Rezpix& m = Model();
    EXPECT_EQ(m.hrUsb, S_OK);
    // Drops the traffic of the opening, so that the tests count only what their own calls send.
    Journal().Clear();
    return m;
  }
  // BaseImpl and the model class are separate bases of Impl, so the way from one to the other goes
  // down to the joined object first.
  CArvo02300Rezpix& Model() { return *static_cast<Arvo*>(camera_); }
  uint16_t Sensor(uint16_t reg) { return dev_->firmware.regs[0x26][reg]; }
  // Shutter value and frame length as the sensor holds them.
  std::pair<uint32_t, uint32_t> Timing() {
    // Both values have 17 bits in three registers, low byte first, with one bit in the last. A
    // frame length of 80267 is 0x1398B and is held as 0x8B, 0x39 and 1.
    return {Sensor(0x3020) | Sensor(0x3021) << 8 | (Sensor(0x3022) & 1) << 16,
            Sensor(0x3018) | Sensor(0x3019) << 8 | (Sensor(0x301A) & 1) << 16};
  }
  size_t SensorWrites() { return Journal().Lines("sensor").size(); }

  ModelDescriptor descriptor_ = ArvoDescriptor();
  SimDevice* dev_ = nullptr;
  std::unique_ptr<SimSony> sony_;
  BaseImpl* camera_ = nullptr;
};

TEST_F(ArvoModel, ObjectJoinsCameraTransportAndHelper) {
  CArvo02300Rezpix& m = Open();
  // The bases lie at different addresses inside one object. The casts move the pointer to the
  // right base before it is compared.
  EXPECT_EQ(camera_->model, static_cast<CUsb*>(&m));
  EXPECT_EQ(camera_->helper, static_cast<PLHlperBase*>(&m));
  // The transport holds a pointer to the helper's index and not an index of its own, so a change
  // through the helper is seen by both.
  EXPECT_EQ(m.CUsb::resolutionIndex, &m.PLHlperBase::resolutionIndex);
  EXPECT_EQ(dev_->firmware.sysInitStates, std::vector<uint8_t>{0});

  double matrix[9];
  int32_t gains[3];
  ASSERT_EQ(camera_->get_DefaultColorMatrix(matrix), S_OK);
  ASSERT_EQ(camera_->get_DefaultWBGain(gains), S_OK);
  // Exact comparison of doubles holds as long as the matrix is copied from constants and not
  // calculated.
  EXPECT_EQ(matrix[0], 1.570252);
  EXPECT_EQ(matrix[8], 1.588367);
  EXPECT_EQ(gains[0], 452);
  EXPECT_EQ(gains[2], 466);
  EXPECT_EQ(camera_->get_DefaultWBGain(nullptr), E_POINTER);
  uint32_t tmin = 0, tmax = 0, tdef = 0;
  uint16_t gmin = 0, gmax = 0, gdef = 0;
  camera_->get_ExpoTimeRange(&tmin, &tmax, &tdef);
  camera_->get_ExpoGainRange(&gmin, &gmax, &gdef);
  EXPECT_EQ(std::vector<uint32_t>({tmin, tmax, tdef}), std::vector<uint32_t>({244, 2000000, 94000}));
  EXPECT_EQ(std::vector<uint16_t>({gmin, gmax, gdef}), std::vector<uint16_t>({100, 5000, 100}));
  EXPECT_EQ(m.GetResFrameRate(0), 30);
  EXPECT_EQ(m.GetResFrameRate(1), 65);

  // Destroying the object closes the device.
  EXPECT_EQ(dev_->firmware.sysFiniCount, 0);
  camera_->Destroy();
  // Cleared so that TearDown does not destroy the camera a second time.
  camera_ = nullptr;
  EXPECT_EQ(dev_->firmware.sysFiniCount, 1);
}

TEST_F(ArvoModel, AutoExposureLimitsFromTheModelRange) {
  CArvo02300Rezpix& m = Open();
  EXPECT_EQ(m.aeMaxTime, 350000u);
  EXPECT_EQ(m.aeMinTime, 10000u);
  EXPECT_EQ(m.aeMaxGain, 500);
  EXPECT_EQ(m.aeMinGain, 100);
  // Video starts from the model's default time, and trigger mode from its longest one.
  EXPECT_EQ(m.videoTime, 94000u);
  EXPECT_EQ(m.triggerTime, 2000000u);
}

TEST_F(ArvoModel, GainReachesTheSensorRegister) {
  CArvo02300Rezpix& m = Open();
  const struct {
    uint16_t percent;
    uint16_t code;
  } rows[] = {{200, 20}, {100, 0}, {5000, 113}, {1000, 66}};
  // Each row has to change the gain, because an unchanged one is not written and the list of lines
  // would be empty. The codes fit steps of 0.3 dB rounded down: 1000 percent is 20 dB, 20 / 0.3 =
  // 66.7, giving 66.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.percent);
    Journal().Clear();
    ASSERT_EQ(m.PL_SetExpoGain(r.percent), S_OK);
    EXPECT_EQ(Journal().Lines("sensor"),
              std::vector<std::string>{"sensor 0x3014=" + Hex4(r.code)});
  }
  EXPECT_EQ(m.PL_SetExpoGain(99), E_INVALIDARG);
  EXPECT_EQ(m.PL_SetExpoGain(5001), E_INVALIDARG);
}

TEST_F(ArvoModel, ExposureFollowsTheFlickerGridAndTheRange) {
  CArvo02300Rezpix& m = Open();
  // Hand-computed at 3750 clocks a line, index 0: the time the grid gives,
  // then shutter and frame length.
  const struct {
    uint8_t hz50;
    uint32_t requested;
    uint32_t shutter, frameLength;
  } rows[] = {
      {2, 244, 1310, 1320},        // no grid: 9 lines
      {2, 94000, 0, 3773},         // longer than the base frame
      {2, 2000000, 0, 80267},      // the model's maximum
      {1, 94000, 0, 3612},         // 90000 at 50 Hz
      {1, 244, 918, 1320},         // one 50 Hz period
      {0, 244, 985, 1320},         // one 60 Hz period (8333)
      {0, 94000, 0, 3679},         // 91666 at 60 Hz
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << int(r.hz50) << " " << r.requested);
    m.Context()->params.hz50 = r.hz50;
    ASSERT_EQ(m.PL_SetExpoTime(r.requested), S_OK);
    EXPECT_EQ(Timing(), std::make_pair(r.shutter, r.frameLength));
  }
  EXPECT_EQ(m.PL_SetExpoTime(243), E_INVALIDARG);
  EXPECT_EQ(m.PL_SetExpoTime(2000001), E_INVALIDARG);

  // An auto-exposure time the grid cannot bring under the maximum is sent
  // as the maximum.
  m.Context()->params.hz50 = 1;
  // This is already 210 whole periods of 10000, so rounding to the grid leaves it above the
  // maximum. It is stored directly because PL_SetExpoTime would reject it.
  m.Context()->params.expoTime = 2100000;
  PLHlperBase::ExpoProcBoth(m.lastGain, static_cast<PLHlperBase*>(&m));
  EXPECT_EQ(m.lastExpoTime, 2000000u);
  EXPECT_EQ(Timing(), std::make_pair(0u, 80267u));
}

TEST_F(ArvoModel, UnchangedValuesAreNotWrittenAgain) {
  CArvo02300Rezpix& m = Open();
  int calls = 0;
  // The callback has no captures, so it can be a plain function pointer. The counter reaches it
  // through the context pointer.
  m.exposureCallback = {[](void* c) { ++*static_cast<int*>(c); }, &calls};
  m.Context()->params.hz50 = 2;
  ASSERT_EQ(m.PL_SetExpoTime(50000), S_OK);
  ASSERT_EQ(m.PL_SetExpoGain(300), S_OK);
  // The eight writes are the hold register set and released around three shutter and three frame
  // length registers.
  EXPECT_EQ(SensorWrites(), 8u + 1u);  // shutter with its hold, then gain
  EXPECT_EQ(calls, 2);

  Journal().Clear();
  ASSERT_EQ(m.PL_SetExpoTime(50000), S_OK);  // manual: called back, not written
  ASSERT_EQ(m.PL_SetExpoGain(300), S_OK);
  EXPECT_EQ(SensorWrites(), 0u);
  EXPECT_EQ(calls, 4);

  // The gain is passed in, while the time is taken from params.expoTime, still 50000 here. With
  // both unchanged, the automatic path does not even call back, unlike the manual setters above.
  PLHlperBase::ExpoProcBoth(300, static_cast<PLHlperBase*>(&m));  // auto: neither
  EXPECT_EQ(SensorWrites(), 0u);
  EXPECT_EQ(calls, 4);

  m.Context()->params.expoTime = 60000;  // auto: only what changed
  PLHlperBase::ExpoProcBoth(300, static_cast<PLHlperBase*>(&m));
  EXPECT_EQ(SensorWrites(), 8u);
  EXPECT_EQ(calls, 5);
}

// PL_SetExpoTime stores the time in triggerTime or videoTime, depending on triggerMode at the
// moment of the call. Changing the mode therefore does not lose the other time.
TEST_F(ArvoModel, TriggerModeKeepsItsOwnTime) {
  CArvo02300Rezpix& m = Open();
  m.triggerMode = 1;
  ASSERT_EQ(m.PL_SetExpoTime(30000), S_OK);
  EXPECT_EQ(m.triggerTime, 30000u);
  EXPECT_EQ(m.videoTime, 94000u);
  m.triggerMode = 0;
  ASSERT_EQ(m.PL_SetExpoTime(40000), S_OK);
  EXPECT_EQ(m.triggerTime, 30000u);
  EXPECT_EQ(m.videoTime, 40000u);
}

TEST_F(ArvoModel, FrameReadSizeAndTimeOut) {
  CArvo02300Rezpix& m = Open();
  uint8_t buffer[4];
  // The total is the image plus 4 trailing bytes: 1920 * 1200 = 2304000 gives 2304004 at one byte
  // a pixel and 4608004 at two. Formats 1 and 2 take two bytes, 0 and 9 one. In trigger mode the
  // wait has no limit, because a frame comes only after a trigger.
  const struct {
    uint8_t format;
    int32_t width, height;
    uint8_t trigger;
    uint32_t total;
    DWORD timeout;
  } rows[] = {
      {0, 1920, 1200, 0, 2304004, 5000},
      {2, 1920, 1200, 0, 4608004, 5000},
      {1, 1920, 1200, 0, 4608004, 5000},
      {9, 960, 600, 0, 576004, 5000},
      {0, 960, 600, 1, 576004, INFINITE},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(int(r.format));
    m.triggerMode = r.trigger;
    const FrameRead read = m.PlanFrameRead(buffer, nullptr, r.width, r.height, r.format);
    EXPECT_EQ(read.buffer, buffer);
    EXPECT_EQ(read.blockSize, 0x3C000u);
    EXPECT_EQ(read.total, r.total);
    EXPECT_EQ(read.timeoutMs, r.timeout);
  }
}

TEST_F(ArvoModel, GrabsWholePatternFrames) {
  CArvo02300Rezpix& m = Open();
  const struct {
    uint8_t pixelFormat;
    SimFrameFormat format;
  } rows[] = {{0, {1920, 1200, 1, 4}}, {2, {1920, 1200, 2, 4}}};
  std::vector<uint8_t> buffer(CArvo02300Rezpix::kFrameBufferSize);
  std::vector<uint8_t> expected(buffer.size());
  for (const auto& r : rows) {
    SCOPED_TRACE(int(r.pixelFormat));
    dev_->bulk.Configure(r.format);
    dev_->bulk.SetStreaming(true);
    FrontBufferNode node = {};
    node.data = buffer.data();
    node.pixelFormat = r.pixelFormat;
    ASSERT_EQ(m.PLHlperGrabFrame(&node, 1920, 1200, nullptr, nullptr, 1), GRAB_FRAME);
    dev_->bulk.SetStreaming(false);
    const uint32_t bytes = r.format.FrameBytes();
    uint32_t n = 0;
    // The frame number is read from the 4 bytes behind the image, and the expected pattern is
    // built from it. The test thus does not depend on which frame the grab picks up.
    memcpy(&n, buffer.data() + r.format.ImageBytes(), 4);
    SimPatternFill(r.format, n, 0, expected.data(), bytes);
    EXPECT_EQ(memcmp(expected.data(), buffer.data(), bytes), 0);
  }
}

TEST_F(ArvoModel, StopPutsTheSensorInStandby) {
  Open();
  camera_->StopCamera();
  EXPECT_EQ(Journal().Lines("sensor"), std::vector<std::string>{"sensor 0x3003=0x0001"});
}

TEST_F(ArvoModel, SpeedAndDepthReprogramTheLineAndTheShutter) {
  CArvo02300Rezpix& m = Open();
  m.Context()->params.hz50 = 2;
  // The exposure is set once and has to survive the changes of line length below.
  m.PL_SetExpoTime(94000);
  // Line length times exposed lines stays about the same for one time. 94000 us is 4534 lines of
  // 3120 clocks, 3772 of 3750 or 3143 of 4500, each close to 14.14 million clocks, and the frame
  // is one line longer.
  const struct {
    uint16_t speed;
    bool high;
    uint32_t lineLength;
    uint32_t frameLength;  // of 94000 us
  } rows[] = {{2, false, 3120, 4535}, {2, true, 3750, 3773}, {0, false, 4500, 3144}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.speed);
    // Set before either call, because the line length depends on the pixel format as well as on
    // the speed: speed 2 has 3120 clocks at format 0 and 3750 at format 2.
    m.pixelFormat = r.high ? 2 : 0;
    Journal().Clear();
    if (r.high)
      m.PLHlperSetHighDepth(true);
    else
      m.PLHlperSetFrameRate(r.speed, false);
    EXPECT_EQ(m.lineLength, r.lineLength);
    EXPECT_EQ(Sensor(0x301B) | Sensor(0x301C) << 8, r.lineLength);
    EXPECT_EQ(Timing().second, r.frameLength);
    if (r.high) {
      EXPECT_EQ(Journal().Lines("fpga"), std::vector<std::string>{"fpga 0x0200=0x0001"});
    }
  }
  Journal().Clear();
  // Relies on the last row of the table having left the speed at 0.
  m.PLHlperSetFrameRate(0, false);  // the same speed: nothing
  EXPECT_EQ(SensorWrites(), 0u);
  m.pixelFormat = 0;
  // Called directly with a speed beyond maxSpeed. The fallback has to reach the sensor as well as
  // the field.
  m.SetLineLength(7);  // a speed past the table takes the fallback row
  EXPECT_EQ(m.lineLength, 3750u);
  EXPECT_EQ(Sensor(0x301B) | Sensor(0x301C) << 8, 3750u);
}

TEST_F(ArvoModel, SharedHelperSlots) {
  CArvo02300Rezpix& m = Open();
  const int32_t gains[3] = {256, 256, 256};
  // With ispActive at 0 the white balance call sends nothing at all; with 1 the same gains reach
  // the FPGA.
  m.ispActive = 0;
  m.PLHlperIspSetWB(gains);
  EXPECT_TRUE(Journal().Entries().empty());
  m.ispActive = 1;
  m.PLHlperIspSetWB(gains);
  EXPECT_FALSE(Journal().Lines("fpga").empty());
  Journal().Clear();

  // The end values 0 and 100 give S_FALSE and a value between them E_NOTIMPL. None of the three
  // causes any traffic.
  EXPECT_EQ(m.PLHlperSetAePercent(0), S_FALSE);
  EXPECT_EQ(m.PLHlperSetAePercent(100), S_FALSE);
  EXPECT_EQ(m.PLHlperSetAePercent(50), E_NOTIMPL);
  EXPECT_TRUE(Journal().Entries().empty());

  // Values outside 1 to 100 are brought to the nearer end and not refused.
  m.PLHlperSetBandwidth(0, false);
  EXPECT_EQ(m.bandwidth, 1);
  m.PLHlperSetBandwidth(150, false);
  EXPECT_EQ(m.bandwidth, 100);
  EXPECT_EQ(m.PLHlperGetPreciseMin(), 1u);
  EXPECT_EQ(m.PLHlperGetPreciseMax(), 2u);

  uint32_t a = 0, c = 0;
  // The middle output is left out on purpose: a null pointer is skipped and the others are still
  // filled.
  m.PLHlperGetModelConstants(&a, nullptr, &c);
  EXPECT_EQ(a, 102u);
  EXPECT_EQ(c, 8000u);
  m.PLHlperSetBinning(0x82);
  EXPECT_EQ(m.binning, 0x82);
  EXPECT_EQ(m.PLHlperGetBinning(), 0x82);

  PresetRecord record = {};
  m.PLHlperDefaultPreset(&record);
  EXPECT_EQ(record.triggerTime, 5000000u);
  EXPECT_EQ(record.videoTime, 94000u);
  EXPECT_EQ(record.speed, 1);
  EXPECT_EQ(record.blackLevel, 0);  // no black-level capability

  // Comes last because the device is gone from here on. Requests then return S_FALSE instead of an
  // error.
  m.CloseUSB();
  int16_t t = 0;
  EXPECT_EQ(m.PLHlperGetTemperature(&t), S_FALSE);
  EXPECT_EQ(m.PLHlperSetDenoise(5), S_FALSE);
}

// The host's exposure and speed setters against the grab thread's auto
// exposure.
TEST_F(ArvoModel, AutoExposureAndHostSettersNeverInterleaveTheirWrites) {
  const struct {
    const char* name;
    void (*set)(CArvo02300Rezpix& m, uint32_t i);
  } rows[] = {
      {"exposure", [](CArvo02300Rezpix& m, uint32_t i) { m.PL_SetExpoTime(500000 + i * 10); }},
      {"speed", [](CArvo02300Rezpix& m, uint32_t i) {
         // Cycles through the speeds 0, 1 and 2, so that consecutive calls ask for different line
         // lengths.
         m.PLHlperSetFrameRate(static_cast<uint16_t>(i % 3), true);
       }},
  };
  CArvo02300Rezpix& m = Open();
  // Without the grid each step of 10 us is a new time. At 50 Hz, all of 1000 to 2490 would become
  // 10000 and hardly anything would be written.
  m.Context()->params.hz50 = 2;
  for (const auto& r : rows) {
    Journal().Clear();
    std::thread grab([&] {
      for (uint32_t i = 0; i < 150; ++i) {
        // The grab thread stays between 1000 and 2490 and the exposure row at 500000 and above, so
        // the two sides do not ask for the same time.
        m.Context()->params.expoTime = 1000 + i * 10;
        PLHlperBase::ExpoProcBoth(100, static_cast<PLHlperBase*>(&m));
      }
    });
    for (uint32_t i = 0; i < 150; ++i) r.set(m, i);
    // Joined before the journal is read and before an assertion can leave the test, since
    // destroying a running std::thread ends the program.
    grab.join();
    // Every shutter or line-length update is one bracket of the hold register.
    bool inside = false;
    for (const std::string& l : Journal().Lines("sensor")) {
      // Setting the hold while it is already set means that a second update began inside the
      // first. Writes other than the gain must lie between set and release.
      if (l == "sensor 0x3001=0x0001") {
        ASSERT_FALSE(inside) << r.name;
        inside = true;
      } else if (l == "sensor 0x3001=0x0000") {
        ASSERT_TRUE(inside) << r.name;
        inside = false;
      } else if (l.rfind("sensor 0x3014=", 0) != 0) {  // gain: one request of its own
        ASSERT_TRUE(inside) << r.name << " " << l;
      }
    }
  }
}

TEST_F(ArvoModel, BeforeGrabHandsOverAPendingRoi) {
  CArvo02300Rezpix& m = Open();
  uint32_t written = 0;
  m.CUsb::eventCallback = [](uint32_t code, void* c) -> HRESULT {
    *static_cast<uint32_t*>(c) = code;
    return S_OK;
  };
  m.CUsb::eventContext = &written;
  FrontBufferNode node = {};
  m.PLHlperBeforeGrab(&node);  // nothing pending: nothing written
  EXPECT_EQ(written, 0u);
  {
    // The request and its pending flag are set together under the transport's mutex. The scope
    // releases it before PLHlperBeforeGrab, which has to look at the same fields.
    std::lock_guard<std::mutex> lock(m.CUsb::mutex);
    m.requestedRoi = {101, 51, 801, 601};
    m.roiPending = 1;
  }
  m.PLHlperBeforeGrab(&node);
  RECT aligned;
  m.AlignRoi(&aligned, m.requestedRoi);
  // The node carries both rectangles: the one asked for in roi and the aligned one in full. The
  // odd edges 101 and 51 keep the two apart.
  EXPECT_TRUE(EqualRect(&node.roi, &m.requestedRoi));
  EXPECT_TRUE(EqualRect(&node.full, &aligned));
  EXPECT_TRUE(EqualRect(&m.alignedRoi, &aligned));
  EXPECT_EQ(written, 11u);  // the ROI was written
  RECT sensor;
  m.PLHlperGetSensorRoi(&sensor);
  EXPECT_TRUE(EqualRect(&sensor, &aligned));
}

TEST_F(ArvoModel, OpenedTwiceOnlyOnce) {
  CArvo02300Rezpix& m = Open();
  EXPECT_EQ(m.PLHlperSysInit(), S_OK);
  // The second PLHlperSysInit succeeds without sending state 0 again, so the list still has its
  // one entry.
  EXPECT_TRUE(dev_->firmware.sysInitStates == std::vector<uint8_t>{0});
}

}  // namespace
