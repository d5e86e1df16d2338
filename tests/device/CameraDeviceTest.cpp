// The camera object's device operations against simulated cameras: cooler,
// fan and temperature on a test model that has them, and identity, stamp,
// name block, configuration area, pipes, I/O data, vendor requests and the
// ST4 port on a shipped model.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "core/LogFlags.h"
#include "device/CfgAreaOverUsb.h"
#include "device/QuillonImpl.h"
#include "device/models/CArvo02300Rezpix.h"
#include "sim/SimCooling.h"
#include "tests/device/SonyFixture.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/DefectImage.h"

namespace {

// The test model sends these codes and the cooling simulator is built with the same constant, so
// both sides agree on them. Changing a code here changes it for both.
constexpr SimCoolingCodes kCodes = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};

// A camera of the 1920 x 1200 model's kind with a fan of three levels, a
// cooler, a heater and a light source, each set by one request.
class CCooledTestModel : public CArvo02300Rezpix {
 public:
  using CArvo02300Rezpix::CArvo02300Rezpix;
  HRESULT PLHlperSetFan(uint16_t level) override { return Send(kCodes.fan, level); }
  HRESULT PLHlperSetTEC(bool on) override { return Send(kCodes.tec, on ? 1 : 0); }
  HRESULT PLHlperSetTECTarget(int32_t t) override {
    // A negative target travels as its two's complement: -150 goes out as 0xFF6A. The journal
    // prints it as -150 again, which shows that the sign survives the unsigned request field.
    return Send(kCodes.target, static_cast<uint16_t>(t));
  }
  HRESULT PLHlperSetHeat(int16_t level) override {
    return Send(kCodes.heat, static_cast<uint16_t>(level));
  }
  int PLHlperGetHeatMax() override { return 10; }
  HRESULT PLHlperSetLightSource(uint16_t level) override { return Send(kCodes.light, level); }
  uint16_t PLHlperGetLightSourceMax() override { return 100; }
  HRESULT GetTemperature(int16_t* tenths) override {
    uint8_t b[2] = {};
    uint32_t got = 0;
    const HRESULT hr = VenReq({1, kCodes.temperature, 0, 0}, b, sizeof b, &got);
    if (FAILED(hr)) return hr;
    // The reading is two bytes, low byte first. A transfer of another length fails before the
    // caller's value is written, so a half-received number cannot pass for a temperature.
    if (got != 2) return E_FAIL;
    *tenths = static_cast<int16_t>(b[0] | b[1] << 8);
    return S_OK;
  }

 private:
  HRESULT Send(uint8_t code, uint16_t value) {
    // On a closed transport the request is skipped and S_FALSE comes back, which is a success
    // code. FAILED() on the result therefore does not show that nothing was sent.
    if (!IsOpen()) return S_FALSE;
    return VenCmd(code, 0, value);
  }
};

// The clock of the temperature cache.
DWORD g_now = 0;
// Reads a global that a test sets, so a test can move time forward without sleeping. SetUp
// installs it as the camera's tick source.
DWORD WINAPI TestClock() { return g_now; }

// Builds the cooled model on a simulated device by hand, because the registry's entry describes
// the shipped model without these parts. Tests then compare the cooling requests that reach the
// journal.
class CooledCamera : public SonyModels {
 protected:
  void SetUp() override {
    SonyModels::SetUp();
    const ModelRegistryEntry& e = ModelSlot(static_cast<uint32_t>(FindModelByPid(kArvo02300.pid)));
    // A copy, so the added flags and the fan maximum stay out of the registry entry that other
    // tests open. The camera is handed its address, which is why it is a member and not a local of
    // SetUp.
    descriptor_ = *e.descriptor;
    descriptor_.flags |= CAP_FAN | CAP_TEC | CAP_COOLER | CAP_TEMPERATURE | CAP_HEAT;
    descriptor_.fanMaxSpeed = 3;
    SimDeviceConfig c;
    c.pid = kArvo02300.pid;
    c.serial = L"COOLED";
    dev_ = &Plug(c);
    sony_ = std::make_unique<SimSony>(*dev_, kArvo02300.sim);
    // The simulator must be attached to the firmware before the camera is created, so that its
    // requests are answered from the first one on.
    cooling_ = std::make_unique<SimCooling>(dev_->firmware, kCodes);
    camera_ = CreateModel<CCooledTestModel>(
        dev_->WinUsbId().c_str(), new Implcfg(L"VARDENT_CAMERA", L"eeprom=0"), &descriptor_);
    ASSERT_NE(camera_, nullptr);
    ASSERT_EQ(Usb().hrUsb, S_OK);
    camera_->tickCount = TestClock;
    // Drops what opening the camera wrote, so the exact journal comparisons in the tests see just
    // their own requests.
    Journal().Clear();
  }
  void TearDown() override {
    // The base tear-down comes first, so the cooling simulator still exists for whatever that step
    // sends to the device.
    SonyModels::TearDown();
    cooling_.reset();
  }
  // The cooling requests of the journal, in order.
  std::vector<std::string> Cooling() {
    // A line counts when it begins with one of the four words. The trailing space in each word is
    // part of the match, and light source requests are left out.
    std::vector<std::string> out;
    for (const std::string& l : Journal().Lines())
      for (const char* p : {"fan ", "tec ", "target ", "heat "})
        if (l.rfind(p, 0) == 0) out.push_back(l);
    return out;
  }
  void CloseTransport() {
    // Puts the transport in the closed state with an error result, which the setters must recover
    // from by opening it again. Clearing the journal last leaves just the requests made after the
    // close.
    Usb().CloseUSB();
    Usb().hrUsb = E_UNEXPECTED;
    Journal().Clear();
  }
  ModelDescriptor descriptor_ = {};
  std::unique_ptr<SimCooling> cooling_;
};

TEST_F(CooledCamera, CoolerOnWithTheFanStoppedSendsTheFanAtItsMaximumFirst) {
  ASSERT_EQ(camera_->put_Fan(0), S_OK);
  EXPECT_EQ(Cooling(), (std::vector<std::string>{"tec 0", "fan 0"}));  // the cooler goes off first
  Journal().Clear();
  // The fan is at level 0 here, so switching the cooler on first raises it to the descriptor's
  // maximum of 3. That level is also stored: get_Fan reports 3 afterwards.
  ASSERT_EQ(camera_->put_TEC(TRUE), S_OK);
  EXPECT_EQ(Cooling(), (std::vector<std::string>{"fan 3", "tec 1"}));
  int16_t level = 0;
  BOOL on = FALSE;
  EXPECT_EQ(camera_->get_Fan(&level), S_OK);
  EXPECT_EQ(level, 3);
  EXPECT_EQ(camera_->get_TEC(&on), S_OK);
  EXPECT_EQ(on, TRUE);
  EXPECT_EQ(camera_->get_FanMaxSpeed(), 3);
  EXPECT_EQ(camera_->put_Fan(4), E_INVALIDARG);
  // Cut to 16 bits, 0x10001 would be 1, a valid level. The range check therefore has to see the
  // full value.
  EXPECT_EQ(camera_->put_Fan(0x10001), E_INVALIDARG);  // never wraps to level 1
  // The simulated device still has level 3, so neither refused value reached it.
  EXPECT_EQ(cooling_->fan, 3);
}

TEST_F(CooledCamera, StopSwitchesTheDeviceOffAndKeepsTheUsersFanLevel) {
  ASSERT_EQ(camera_->put_Fan(2), S_OK);
  Journal().Clear();
  // Stopping sends level 0 to the device but leaves the stored level at 2. The getter answers from
  // the stored level, so it reports 2 while the fan stands still.
  Helper().FiniPLHlper();
  EXPECT_EQ(Cooling(), (std::vector<std::string>{"fan 0", "tec 0"}));
  EXPECT_EQ(Helper().fanLevel, 2);
  int16_t level = 0;
  EXPECT_EQ(camera_->get_Fan(&level), S_OK);
  EXPECT_EQ(level, 2);
}

TEST_F(CooledCamera, SettersOnAStoppedCameraOpenTheTransportAndAStartedOneSkipsNoChange) {
  CloseTransport();
  ASSERT_EQ(camera_->put_TECTarget(-150), S_OK);
  EXPECT_FALSE(Journal().Lines("selfcheck").empty());  // opened again
  // The whole list is compared: reopening for this setter adds no fan, cooler or heater request of
  // its own.
  EXPECT_EQ(Cooling(), std::vector<std::string>{"target -150"});
  EXPECT_EQ(Usb().hrUsb, S_OK);

  Journal().Clear();
  // The value goes to the same target as put_TECTarget, in the same unit, so get_TECTarget reads
  // -120 back.
  ASSERT_EQ(camera_->put_Temperature(-120), S_OK);  // the cooler's target
  int32_t target = 0;
  EXPECT_EQ(camera_->get_TECTarget(&target), S_OK);
  EXPECT_EQ(target, -120);
  EXPECT_EQ(Cooling(), std::vector<std::string>{"target -120"});
  EXPECT_EQ(camera_->put_TECTarget(301), E_INVALIDARG);

  // The flag is set by hand, without starting a stream, to reach the started branch. There a
  // setter given the current value returns S_FALSE and sends nothing.
  camera_->started = 1;
  Journal().Clear();
  EXPECT_EQ(camera_->put_TECTarget(-120), S_FALSE);
  EXPECT_EQ(camera_->put_TEC(Helper().GetTEC()), S_FALSE);
  EXPECT_EQ(camera_->put_Fan(Helper().fanLevel), S_FALSE);
  EXPECT_TRUE(Cooling().empty());
  // Back to stopped before the transport is closed, so that put_Fan below takes the path that
  // tries to open the device.
  camera_->started = 0;

  // A device that cannot be opened fails the setter with its open result.
  CloseTransport();
  dev_->plugged = false;
  EXPECT_TRUE(FAILED(camera_->put_Fan(1)));
  EXPECT_TRUE(Cooling().empty());
}

TEST_F(CooledCamera, AGoodTemperatureAnswersForFailedReadsForOneSecond) {
  using R = SimCooling::Reading;
  const HRESULT failed = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
  // Rows run in order and build on each other through the camera's cached value. The good 250 read
  // at 10000 ms answers up to and including 11000 ms and is gone at 11500 ms. An answer from the
  // cache does not renew its age, or the one at 11000 ms would still cover 11500 ms. Readings from
  // -1000 to 1000 are accepted, both ends included; -1001 and 1200 are treated as failures.
  const struct {
    DWORD at;
    R reading;
    HRESULT hr;
    int16_t tenths;  // what the caller gets; 0 for nothing written
  } rows[] = {
      {10000, {ERROR_GEN_FAILURE, 0}, failed, 0},  // nothing good yet
      {10000, {0, 1200}, E_FAIL, 0},               // out of range, nothing good yet
      {10000, {0, 250}, S_OK, 250},
      {10400, {0, 1200}, S_OK, 250},
      {10900, {ERROR_GEN_FAILURE, 0}, S_OK, 250},
      {11000, {0, -1001}, S_OK, 250},  // 1000 ms: still held
      {11500, {0, 1200}, E_FAIL, 0},
      {11600, {ERROR_GEN_FAILURE, 0}, failed, 0},
      {11700, {0, -1000}, S_OK, -1000},
      {11800, {0, 1000}, S_OK, 1000},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.at) + " ms, " + std::to_string(r.reading.tenths));
    g_now = r.at;
    cooling_->readings = {r.reading};
    // Reset for each row, so a 0 afterwards means that the failed call left the caller's variable
    // alone.
    int16_t got = 0;
    EXPECT_EQ(camera_->get_Temperature(&got), r.hr);
    EXPECT_EQ(got, r.tenths);
  }
  // A valid cached reading exists at this point, and the null pointer is still refused.
  EXPECT_EQ(camera_->get_Temperature(nullptr), E_POINTER);
}

TEST_F(SonyModels, ShippedModelsHaveNoFanCoolerOrReadableTemperature) {
  Open(kArvo02300);
  int16_t v = 0;
  BOOL on = FALSE;
  int32_t t = 0;
  EXPECT_EQ(camera_->get_Temperature(&v), E_NOTIMPL);
  EXPECT_EQ(camera_->get_Fan(&v), E_NOTIMPL);
  EXPECT_EQ(camera_->put_Fan(1), E_NOTIMPL);
  // This call returns either the maximum level or an error in the same value: 3 on the cooled
  // model, E_NOTIMPL here.
  EXPECT_EQ(camera_->get_FanMaxSpeed(), E_NOTIMPL);
  EXPECT_EQ(camera_->get_TEC(&on), E_NOTIMPL);
  EXPECT_EQ(camera_->put_TEC(TRUE), E_NOTIMPL);
  EXPECT_EQ(camera_->get_TECTarget(&t), E_NOTIMPL);
  EXPECT_EQ(camera_->put_Temperature(-100), E_NOTIMPL);
  EXPECT_EQ(camera_->IoControl(0, 4, 1, nullptr), E_NOTIMPL);
}

// The shipped 1920 x 1200 model, for the pass-through operations.
class PassThrough : public SonyModels {
 protected:
  void SetUp() override {
    SonyModels::SetUp();
    SonyOpen o;
    // Two bytes that IdentityAndVersions expects back as the text "1.2", high byte before the dot.
    o.fpgaVersion = 0x0102;
    Open(kArvo02300, o);
    ASSERT_EQ(opened_, S_OK);
  }
  SimFirmware& Fw() { return dev_->firmware; }
  void CloseTransport() {
    Usb().CloseUSB();
    Usb().hrUsb = E_UNEXPECTED;
    Journal().Clear();
  }
};

TEST_F(PassThrough, NameBlockRoundTripAndItsShortBadAndEmptyForms) {
  // Success is the number of bytes written, the size of the whole block, and not S_OK.
  ASSERT_EQ(camera_->put_Name("Dome camera"), static_cast<HRESULT>(NAME_BLOCK_SIZE));
  // Twenty bytes are the 8 of the marker, the 11 of the name and its terminating zero, so the
  // terminator is checked too.
  EXPECT_EQ(std::memcmp(Fw().cfgArea.data(), "$NAMEV1$Dome camera", 20), 0);
  char name[64] = {};
  EXPECT_EQ(camera_->get_Name(name), S_OK);
  EXPECT_STREQ(name, "Dome camera");

  // The read stops at 191 bytes, and a short block gives E_NOTIMPL even though its start is
  // intact. The fault is used up by one read, since the next get_Name gets a full block.
  Fw().AddFault({0, VENREQ_CFG_READ, -1, ERROR_GEN_FAILURE, 191});
  EXPECT_EQ(camera_->get_Name(name), E_NOTIMPL);
  // Offset 8 is the first character after the marker. With a zero there the marker is still valid
  // but the name is empty, which is S_FALSE.
  Fw().cfgArea[8] = 0;
  EXPECT_EQ(camera_->get_Name(name), S_FALSE);
  // The name is still empty from the step before, yet the result changes to E_UNEXPECTED: a broken
  // marker outranks an empty name.
  Fw().cfgArea[0] = 'X';
  EXPECT_EQ(camera_->get_Name(name), E_UNEXPECTED);
}

TEST_F(PassThrough, ConfigurationAreaSitsBehindTheNameBlockAndCannotWrapIntoIt) {
  // The caller's address 0 is offset 192 (0x00C0) of the area, so these 16 bytes are what a read
  // at 0 must return. The last one is 0x40 + 15 = 0x4F.
  for (int i = 0; i < 16; ++i) Fw().cfgArea[192 + i] = static_cast<uint8_t>(0x40 + i);
  uint8_t buffer[16] = {};
  Journal().Clear();
  EXPECT_EQ(camera_->ReadEEPROM(0, buffer, 16), 16);
  EXPECT_EQ(Journal().Lines("cfg "), std::vector<std::string>{"cfg read 0x00C0 16"});
  EXPECT_EQ(buffer[15], 0x4F);
  const uint8_t data[4] = {1, 2, 3, 4};
  // Address 10 lands at 192 + 10 = 202, and the four bytes end at 205.
  EXPECT_EQ(camera_->WriteEEPROM(10, data, 4), 4);
  EXPECT_EQ(Fw().cfgArea[202], 1);
  EXPECT_EQ(Fw().cfgArea[205], 4);

  // Device addresses have 16 bits. The first row ends exactly at 0x10000 and passes; one byte
  // further is refused, as its last byte would wrap to address 0. Likewise 0xFFFF + 192 would wrap
  // to 0x00BF, inside the name block. 0x7FFFFFFF would overflow a signed sum, so it needs refusing
  // before the offset is added.
  const struct {
    uint32_t address, length;
    bool buffer;
    HRESULT hr;  // S_OK: the bytes transferred
  } rows[] = {
      {0x10000 - 192 - 16, 16, true, S_OK}, {0x10000 - 192 - 15, 16, true, E_INVALIDARG},
      {0xFFFF, 1, true, E_INVALIDARG},      {0x7FFFFFFF, 1, true, E_INVALIDARG},
      {0, 0, true, E_INVALIDARG},           {0, 16, false, E_POINTER},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.address) + " + " + std::to_string(r.length));
    Journal().Clear();
    uint8_t* b = r.buffer ? buffer : nullptr;
    const HRESULT read = camera_->ReadEEPROM(r.address, b, r.length);
    // In the accepted row this writes back the bytes just read, so the area keeps its contents.
    const HRESULT write = camera_->WriteEEPROM(r.address, b, r.length);
    if (r.hr == S_OK) {
      EXPECT_EQ(read, static_cast<HRESULT>(r.length));
      EXPECT_EQ(write, static_cast<HRESULT>(r.length));
    } else {
      EXPECT_EQ(read, r.hr);
      EXPECT_EQ(write, r.hr);
      // Refusal happens before any transfer: neither the read nor the write left a journal line.
      EXPECT_TRUE(Journal().Lines("cfg ").empty());
    }
  }
  // The name block is where it was.
  EXPECT_EQ(std::memcmp(Fw().cfgArea.data(), "\0\0\0\0", 4), 0);
  // The settings store's view of the area has the same bound.
  CfgAreaOverUsb store(Usb());
  // The store adds the same offset, so the last 16 user bytes are readable and a start one byte
  // later is refused.
  EXPECT_EQ(store.ReadEEPROM(CFG_AREA_USER_SIZE - 16, buffer, 16), 16);
  EXPECT_EQ(store.WriteEEPROM(CFG_AREA_USER_SIZE - 15, buffer, 16), E_INVALIDARG);
  // The store refuses a negative address, unlike the camera's own ReadEEPROM further down.
  EXPECT_EQ(store.ReadEEPROM(-1, buffer, 1), E_INVALIDARG);
  EXPECT_EQ(std::memcmp(Fw().cfgArea.data(), "\0\0\0\0", 4), 0);
  // A negative address goes to the device as it is.
  Journal().Clear();
  // Taken as signed this is -1. It skips the 192 byte offset, and its low 16 bits go out as
  // 0xFFFF.
  EXPECT_EQ(camera_->ReadEEPROM(0xFFFFFFFF, buffer, 1), 1);
  EXPECT_EQ(Journal().Lines("cfg "), std::vector<std::string>{"cfg read 0xFFFF 1"});
}

TEST_F(PassThrough, DeviceOperationsOpenATransportAStopClosed) {
  CloseTransport();
  uint8_t buffer[4] = {};
  EXPECT_EQ(camera_->ReadEEPROM(0, buffer, 4), 4);
  EXPECT_EQ(Usb().hrUsb, S_OK);
  CloseTransport();
  // The first two arguments are joined into one register address, 0x12 and 0x34 giving 0x1234.
  EXPECT_EQ(camera_->WriteRegister(0x12, 0x34, 0xBEEF), S_OK);
  EXPECT_EQ(Fw().passRegisters.back(), (std::pair<uint16_t, uint16_t>{0x1234, 0xBEEF}));
  // Vendor requests by code do not open it.
  CloseTransport();
  // The closed transport's own result comes back, and the empty journal shows that no request was
  // tried.
  EXPECT_EQ(camera_->VenReq30(), E_UNEXPECTED);
  EXPECT_TRUE(Journal().Lines("VenReq").empty());
  CloseTransport();
  dev_->plugged = false;
  EXPECT_TRUE(FAILED(camera_->WriteRegister(0, 1, 2)));
  // The single entry is the 0xBEEF write from before the unplugging. The failed call added none.
  EXPECT_TRUE(Fw().passRegisters.size() == 1);
}

TEST_F(PassThrough, IdentityAndVersions) {
  char text[64] = {};
  EXPECT_EQ(camera_->get_FwVersion(text), S_OK);
  EXPECT_STREQ(text, "FW1.0");
  EXPECT_EQ(camera_->get_HwVersion(text), S_OK);
  EXPECT_STREQ(text, "HW1.0");
  EXPECT_EQ(camera_->get_FpgaVersion(text), S_OK);
  EXPECT_STREQ(text, "1.2");
  EXPECT_EQ(camera_->get_ModelName(text), S_OK);
  EXPECT_EQ(text, SimNarrow(camera_->descriptor->name));
  uint16_t revision = 0, vid = 0, pid = 0;
  EXPECT_EQ(camera_->get_Revision(&revision), S_OK);
  EXPECT_EQ(revision, 0x0100);
  EXPECT_EQ(camera_->get_VidPid(&vid, &pid), S_OK);
  EXPECT_EQ(vid, 0x1618);
  EXPECT_EQ(pid, kArvo02300.pid);
  uint32_t a = 0, b = 0, c = 0;
  EXPECT_EQ(camera_->get_ModelConstants(&a, &b, &c), S_OK);
  // The three constants are checked by their sum, 12102.
  EXPECT_EQ(a + b + c, 102u + 4000u + 8000u);
  EXPECT_EQ(camera_->QueryTransportFeatureA(), 1u);
  EXPECT_EQ(camera_->QueryTransportFeatureB(), 1u);
  // The limit is whatever the USB object reports, so a model that changes its retry count changes
  // this value as well.
  EXPECT_EQ(camera_->get_FrameRetryLimit(), Usb().GetGrabRetry());
  for (HRESULT hr : {camera_->get_FwVersion(nullptr), camera_->get_HwVersion(nullptr),
                     camera_->get_FpgaVersion(nullptr), camera_->get_Revision(nullptr),
                     camera_->get_VidPid(&vid, nullptr), camera_->get_ModelName(nullptr),
                     camera_->get_SerialNumber(nullptr), camera_->get_ProductionDate(nullptr)})
    EXPECT_EQ(hr, E_POINTER);
}

// Opens the shipped model on a chosen EEPROM image, to test what the camera takes from it: the
// stamp with serial number and date, and the defect lists.
class StampCamera : public SonyModels {
 protected:
  // Opens the model on an EEPROM holding image (none when empty).
  void OpenWith(const testsupport::Bytes& image) {
    // Closes the camera of an earlier call, so one test can open several images in turn. The
    // counter in the serial number makes each plugged device a distinct one.
    Close();
    SimDeviceConfig c;
    c.pid = kArvo02300.pid;
    c.serial = L"STAMP" + std::to_wstring(++plugged_);
    dev_ = &Plug(c);
    sony_ = std::make_unique<SimSony>(*dev_, kArvo02300.sim);
    // The image must be in place before the factory call, because the defect lists are already
    // loaded when the camera is returned.
    dev_->firmware.eeprom = image;
    const ModelRegistryEntry& e = ModelSlot(static_cast<uint32_t>(FindModelByPid(c.pid)));
    camera_ = e.factory(dev_->WinUsbId().c_str(), new Implcfg(L"VARDENT_CAMERA", L"eeprom=0"),
                        e.descriptor);
    ASSERT_NE(camera_, nullptr);
  }
};

// The model has two lists.
testsupport::Image TwoLists() {
  using namespace testsupport;
  return MakeImage(Unpacked({{2, {{1, 0, {{10, 20}, {30, 40}}}}}, {0, {}}}, 2));
}

TEST_F(StampCamera, SerialAndProductionDateComeFromTheStamp) {
  OpenWith(TwoLists().Build());
  char serial[32] = {};
  char date[9] = {};
  EXPECT_EQ(camera_->get_SerialNumber(serial), S_OK);
  // All 32 bytes of the stamp are compared, not just the text up to a terminator.
  EXPECT_EQ(std::memcmp(serial, testsupport::kStamp, 32), 0);
  EXPECT_EQ(camera_->get_ProductionDate(date), S_OK);
  EXPECT_STREQ(date, "20220417");
  EXPECT_EQ(Helper().defectLists[0].count, 2);
  // The image holds only the coordinates 10 to 40, so 265 shows that points are translated while
  // loading and not stored as read.
  EXPECT_EQ(Helper().defectLists[0].points[0].x, 265);
}

TEST_F(StampCamera, AnInvalidStampIsMadeAndNoBlockGivesNone) {
  testsupport::Image i = TwoLists();
  i.stamp[2] = '9';  // year 92
  OpenWith(i.Build());
  char serial[32] = {};
  EXPECT_EQ(camera_->get_SerialNumber(serial), S_OK);
  // The replacement begins with "KX" and fills the 32 byte buffer with its terminator in the last
  // place. The call still succeeds, so a caller cannot tell a made serial from a stored one by the
  // result.
  EXPECT_EQ(std::string(serial, 2), "KX");
  EXPECT_EQ(serial[31], 0);

  // With an empty EEPROM there is nothing to replace. Both getters fail, and the date buffer keeps
  // its old text.
  OpenWith({});
  char date[9] = "unset";
  EXPECT_EQ(camera_->get_SerialNumber(serial), E_FAIL);
  EXPECT_EQ(camera_->get_ProductionDate(date), E_FAIL);
  EXPECT_STREQ(date, "unset");
}

TEST_F(StampCamera, ACorruptBlockLeavesTheCameraWorkingWithoutLists) {
  // The capture has to exist before the camera is opened, since the error is logged during
  // opening.
  testsupport::CapturedLog log(LOG_ERROR);
  testsupport::Image i = TwoLists();
  // The declared unpacked length is now one more than the real one, which the loader reports as a
  // bad length.
  i.unpacked += 1;
  OpenWith(i.Build());
  EXPECT_EQ(Usb().hrUsb, S_OK);
  EXPECT_LE(Helper().defectLists[0].count, 0);
  EXPECT_NE(log.Text().find("OnReadDefectV2: bad length"), std::string::npos);
  char serial[32] = {};
  EXPECT_EQ(camera_->get_SerialNumber(serial), S_OK);  // the stamp is apart
  Helper().SelectDefectList();
  EXPECT_EQ(Helper().currentDefects, nullptr);
}

TEST_F(PassThrough, RegisterAndRequestsByCode) {
  // Only the low byte of the first argument is used: 0x1AB keeps 0xAB and, joined with 0x34, gives
  // register 0xAB34.
  ASSERT_EQ(camera_->WriteRegister(0x1AB, 0x34, 0x5678), S_OK);  // high byte of high only
  EXPECT_EQ(Fw().passRegisters.back(), (std::pair<uint16_t, uint16_t>{0xAB34, 0x5678}));

  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(camera_->VenReqFE(), S_OK);
  // The call itself must hold its caller for the waiting time; returning as soon as the request is
  // sent would fail here.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(29));
  EXPECT_EQ(Fw().requestFeCount, 1);

  uint8_t busy = 1;
  // The handler captures the variable by reference, so the test switches the device from busy to
  // ready by assigning to it.
  Fw().SetHandler(VENREQ_34, [&busy](SimFirmware&, SimControl& c) -> DWORD {
    c.data[0] = busy;
    c.transferred = 1;
    return 0;
  });
  EXPECT_EQ(camera_->VenReq34(), E_PENDING);
  busy = 0;
  EXPECT_EQ(camera_->VenReq34(), S_OK);
  Fw().AddFault({0, VENREQ_34});
  EXPECT_EQ(camera_->VenReq34(), E_PENDING);  // a failed request reads as busy

  Fw().SetHandler(VENREQ_32, [](SimFirmware&, SimControl& c) -> DWORD {
    // Answers with the smaller of the requested count, carried in the index, and the buffer
    // length. Here that is 3 of 8, and VenReq32 returns this count; on a failed request it returns
    // 0.
    const uint32_t n = c.index < c.length ? c.index : c.length;
    memset(c.data, 0x5A, n);
    c.transferred = n;
    return 0;
  });
  uint8_t buffer[8] = {};
  EXPECT_EQ(camera_->VenReq32(buffer, 8, 3), 3u);
  EXPECT_EQ(buffer[2], 0x5A);
  Fw().AddFault({0, VENREQ_32});
  EXPECT_EQ(camera_->VenReq32(buffer, 8, 3), 0u);

  std::vector<std::string> seen;
  // One handler records all three requests, so direction, index and length can be compared
  // together with their order.
  for (uint8_t code : {VENREQ_31, VENREQ_33, VENREQ_35})
    Fw().SetHandler(code, [&seen](SimFirmware&, SimControl& c) -> DWORD {
      seen.push_back(
          SimFormat("0x%02X %s i=%u n=%u", c.request, c.in ? "IN" : "OUT", c.index, c.length));
      return 0;
    });
  const uint8_t data[2] = {7, 8};
  EXPECT_EQ(camera_->VenReq31(data, 2, 9), S_OK);
  EXPECT_EQ(camera_->VenReq33(5), S_OK);  // revision 0x100: OUT without data
  EXPECT_EQ(camera_->VenReq35(6), S_OK);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"0x31 OUT i=9 n=2", "0x33 OUT i=5 n=0", "0x35 OUT i=6 n=0"}));

  // Raw requests, with and without the session's scramble.
  uint32_t got = 0;
  Journal().Clear();
  EXPECT_EQ(camera_->VenReqRaw(0, VENREQ_WRITE_REGISTER, 0, 0x0102, 0x0304, nullptr, 0, &got),
            S_OK);
  EXPECT_EQ(camera_->VenReqRaw(0x100, VENREQ_WRITE_REGISTER, 0, 0x0102, 0x0304, nullptr, 0, &got),
            S_OK);
  EXPECT_EQ(camera_->VenReqRaw(1, VENREQ_WRITE_REGISTER, 0, 0x0102, 0x0304, nullptr, 0, &got),
            S_OK);
  // The mask belongs to the open session and is read from it. With scrambling on, register and
  // value are both XORed with it.
  const uint16_t m = Usb().Mask();
  const auto& regs = Fw().passRegisters;
  ASSERT_GE(regs.size(), 3u);
  EXPECT_EQ(regs[regs.size() - 3], (std::pair<uint16_t, uint16_t>{0x0102, 0x0304}));
  EXPECT_EQ(regs[regs.size() - 2],
            (std::pair<uint16_t, uint16_t>{0x0102, 0x0304}));  // only the low byte
  EXPECT_EQ(regs.back(),
            (std::pair<uint16_t, uint16_t>{uint16_t(0x0102 ^ m), uint16_t(0x0304 ^ m)}));
}

TEST_F(PassThrough, St4PulsesStopsAndState) {
  // Directions 0 to 3 need a time above zero, and 4 is the stop and must have time 0. So 2 with 0
  // ms and 4 with 10 ms are refused, as is direction 5, and refused calls send nothing.
  const struct {
    uint32_t direction, ms;
    HRESULT hr;
    const char* line;
  } rows[] = {
      {2, 45, S_OK, "st4 2 45ms"},     {0, 29, S_OK, "st4 0 29ms"},
      {4, 0, S_OK, "st4 stop"},        {2, 0, E_INVALIDARG, nullptr},
      {5, 100, E_INVALIDARG, nullptr}, {4, 10, E_INVALIDARG, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.direction) + ", " + std::to_string(r.ms));
    Journal().Clear();
    EXPECT_EQ(camera_->ST4Guide(r.direction, r.ms), r.hr);
    if (r.line)
      EXPECT_EQ(Journal().Lines("st4"), std::vector<std::string>{r.line});
    else
      EXPECT_TRUE(Journal().Lines("st4").empty());
  }
  EXPECT_EQ(camera_->ST4Guide(1, 300), S_OK);
  EXPECT_EQ(camera_->ST4GuideState(), 1u);
  EXPECT_EQ(camera_->PlusGuideState(), S_OK);
  // Both pairs of calls work on one pulse: PlusGuide stops what ST4Guide began. The states differ
  // in form, 1 and 0 for one and S_OK and S_FALSE for the other.
  EXPECT_EQ(camera_->PlusGuide(4, 0), S_OK);
  EXPECT_EQ(camera_->ST4GuideState(), 0u);
  EXPECT_EQ(camera_->PlusGuideState(), S_FALSE);
  Fw().AddFault({0, VENREQ_ST4_STATE});
  // The device is running a pulse, so the 0 can only come from the failed request.
  Fw().st4Running = true;
  EXPECT_EQ(camera_->ST4GuideState(), 0u);  // a failed read is no pulse
}

TEST_F(PassThrough, NotificationSwitchTakesOnlyTheLinkCode) {
  EXPECT_EQ(camera_->EnableNotify(-2), E_INVALIDARG);
  EXPECT_EQ(camera_->DisableNotify(0), E_INVALIDARG);
  // Refused codes leave the switch as it was; -3 alone turns link recovery on and off in this
  // test.
  EXPECT_EQ(Usb().linkRecoverEnabled, 0);
  EXPECT_EQ(camera_->EnableNotify(-3), S_OK);
  EXPECT_EQ(Usb().linkRecoverEnabled, 1);
  EXPECT_EQ(camera_->Notify(-3), S_OK);
  EXPECT_EQ(camera_->DisableNotify(-3), S_OK);
  EXPECT_EQ(Usb().linkRecoverEnabled, 0);
}

TEST_F(PassThrough, PipeReadsEndByDataFeedOrStopAndWritesReachTheDevice) {
  uint8_t buffer[64] = {};
  EXPECT_EQ(camera_->ReadPipe(2, nullptr, 64), E_POINTER);
  EXPECT_EQ(camera_->ReadPipe(2, buffer, 0), E_INVALIDARG);

  // Endpoint address 0x82 is pipe 2 with the USB direction bit for device to host. The read asks
  // for 64 bytes and ends with the 3 that came.
  dev_->bulk.PostReport(0x82, {1, 2, 3});
  EXPECT_EQ(camera_->ReadPipe(2, buffer, 64), 3);
  EXPECT_EQ(buffer[2], 3);

  // The read blocks, so it runs on a second thread. The 100 ms timeout proves that it is waiting
  // before FeedPipe releases it, and the result is then 0 bytes and no error.
  auto fed = std::async(std::launch::async, [&] { return camera_->ReadPipe(2, buffer, 64); });
  EXPECT_EQ(fed.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_EQ(camera_->FeedPipe(2), S_OK);
  ASSERT_EQ(fed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(fed.get(), 0);

  auto stopped = std::async(std::launch::async, [&] { return camera_->ReadPipe(2, buffer, 64); });
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // The camera's stop event ends a waiting read as well, but with E_UNEXPECTED, so a caller can
  // tell a stop from a feed.
  SetEvent(camera_->stopEvent.get());
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(stopped.get(), E_UNEXPECTED);
  // Cleared only after the read has returned; left set, the event would keep signalling a stop to
  // later operations.
  ResetEvent(camera_->stopEvent.get());

  const uint8_t data[4] = {9, 8, 7, 6};
  EXPECT_EQ(camera_->WritePipe(1, data, 4), 4);
  EXPECT_EQ(dev_->pipeWrites[1], (std::vector<uint8_t>{9, 8, 7, 6}));
  EXPECT_EQ(camera_->WritePipe(1, nullptr, 4), E_POINTER);
  EXPECT_EQ(camera_->WritePipe(1, data, 0), E_INVALIDARG);
}

TEST_F(PassThrough, IoDataGoesToTheDevicesBlockStore) {
  const uint8_t data[3] = {4, 5, 6};
  EXPECT_EQ(camera_->WriteIoData(data, 3), 3);
  EXPECT_EQ(Fw().ioBlock, (std::vector<uint8_t>{4, 5, 6}));
  uint8_t back[8] = {};
  // Returns the 3 bytes stored, not the 8 asked for.
  EXPECT_EQ(camera_->ReadIoData(back, 8), 3);
  EXPECT_EQ(back[2], 6);
  EXPECT_EQ(camera_->ReadIoData(nullptr, 8), E_POINTER);
  EXPECT_EQ(camera_->WriteIoData(nullptr, 8), E_POINTER);
}

TEST_F(PassThrough, OperationsThatRestartThreadsRefuseTheCamerasOwnThreads) {
  testsupport::CapturedLog log(LOG_ERROR);
  EXPECT_EQ(camera_->CheckWrongThread(), S_OK);
  // Enters the test's own thread as one of the camera's threads, which makes the check fail
  // without starting a real one.
  camera_->threadIds[2] = GetCurrentThreadId();
  EXPECT_EQ(camera_->CheckWrongThread(), RPC_E_WRONG_THREAD);
  EXPECT_NE(log.Text().find("CheckWrongThread: wrong thread"), std::string::npos);
  camera_->threadIds[2] = GetCurrentThreadId() + 1;
  EXPECT_EQ(camera_->CheckWrongThread(), S_OK);
  // Removes the made-up id, so the camera is not torn down with a thread it does not have.
  camera_->threadIds[2] = 0;
}

}  // namespace
