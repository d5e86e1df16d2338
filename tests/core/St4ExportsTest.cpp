// The ST4 exports over simulated cameras: which camera they take, the
// requests a pulse and a state query send, and the one connection.
#include <string>
#include <vector>

#include "core/HidSt4Adapter.h"
#include "core/St4Exports.h"
#include "device/CUsb.h"
#include "tests/device/SimFixture.h"
#include "tests/support/TestModels.h"

namespace {

SimDeviceConfig Camera(uint16_t pid, const std::wstring& serial) {
  SimDeviceConfig c;
  c.pid = pid;
  c.serial = serial;
  return c;
}

// The defaults give the adapter the exports look for; passing another id gives a HID device that
// they must pass over.
SimDeviceConfig Adapter(uint16_t vid = HID_ST4_VID, uint16_t pid = HID_ST4_PID) {
  SimDeviceConfig c;
  c.vid = vid;
  c.pid = pid;
  c.serial = L"ADAPTER";
  c.hid = true;
  return c;
}

class St4Exports : public SimTest {
 protected:
  // The exports take no handle, so their one connection outlives a test. It is dropped while the
  // simulated camera still exists, and the next test starts unconnected.
  void TearDown() override {
    AscomST4Connect(FALSE);
    SimTest::TearDown();
  }
  // Pulses journal their raw wValue and wIndex.
  void RecordPulses(SimDevice& d) {
    // Covers the five codes from 0x82 to 0x86, which are the four directions and the stop.
    for (uint8_t code = VENREQ_ST4_GUIDE; code <= VENREQ_ST4_GUIDE + 4; ++code) {
      d.firmware.SetHandler(code, [](SimFirmware& fw, SimControl& c) {
        fw.Journal().Add(SimFormat("guide 0x%02X %u %u", c.request, c.value, c.index));
        return DWORD(0);
      });
    }
  }
  const testsupport::TestModel st4_ = testsupport::RegisterTestModel(CAP_CMOS | CAP_ST4);
  const testsupport::TestModel plain_ = testsupport::RegisterTestModel(CAP_CMOS);
};

TEST_F(St4Exports, PulsesReachTheFirstSt4CameraAsItsRequests) {
  Plug(Camera(plain_.pid, L"PLAIN"));
  SimDevice& cam = Plug(Camera(st4_.pid, L"GUIDE"));
  RecordPulses(cam);
  ASSERT_TRUE(AscomST4Connect(TRUE));
  EXPECT_EQ(cam.openHandles, 1);
  // The request code is 0x82 plus the direction. The time is split into whole 30 ms units and a
  // remainder: 45 ms gives 1 and 15, and 300 ms gives 10 and 0. Without the range check, direction
  // -0x52 would become request 0x30 and 0x58 would become 0xDA. In the last row the unit count is
  // 65536, one more than 16 bits hold.
  struct Row {
    int direction;
    unsigned ms;
    std::vector<std::string> sent;
  } rows[] = {
      {0, 45, {"guide 0x82 1 15"}},
      {0, 29, {"guide 0x82 0 29"}},
      {3, 30, {"guide 0x85 1 0"}},
      {2, 300, {"guide 0x84 10 0"}},
      {4, 0, {"guide 0x86 0 0"}},  // the stop
      // Refused with nothing sent: no other request code can be chosen.
      {4, 100, {}},
      {5, 10, {}},
      {-0x52, 10, {}},
      {0x58, 10, {}},
      {1, 30u * 0x10000, {}},  // beyond the request's 16-bit count
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.direction) + ", " + std::to_string(r.ms));
    Journal().Clear();
    AscomST4PlusGuide(r.direction, r.ms);
    EXPECT_EQ(Journal().Lines("guide"), r.sent);
  }
}

TEST_F(St4Exports, StateFollowsThePulseAndAFailedReadIsNone) {
  SimDevice& cam = Plug(Camera(st4_.pid, L"GUIDE"));
  ASSERT_TRUE(AscomST4Connect(TRUE));
  EXPECT_FALSE(AscomST4PlusGuideState());
  AscomST4PlusGuide(1, 300);
  EXPECT_EQ(Journal().Lines("st4"), std::vector<std::string>{"st4 1 300ms"});
  EXPECT_TRUE(AscomST4PlusGuideState());
  // The pulse is still the last thing sent, so the false answer below comes from the failed
  // request.
  cam.firmware.AddFault({0, VENREQ_ST4_STATE});
  EXPECT_FALSE(AscomST4PlusGuideState());
}

TEST_F(St4Exports, ConnectTwiceOpensOnceAndDisconnectReleasesTheCamera) {
  SimDevice& cam = Plug(Camera(st4_.pid, L"GUIDE"));
  EXPECT_TRUE(AscomST4Connect(FALSE));  // nothing held
  ASSERT_TRUE(AscomST4Connect(TRUE));
  EXPECT_TRUE(AscomST4Connect(TRUE));
  // The second connect answers true from the connection already held and opens no further handle.
  EXPECT_EQ(Journal().Lines("CreateFileW").size(), 1u);
  EXPECT_EQ(cam.openHandles, 1);
  // The bare open: the handle only, no session or pipe set-up.
  EXPECT_TRUE(Journal().Lines("sysinit").empty());
  EXPECT_TRUE(AscomST4Connect(FALSE));
  EXPECT_EQ(cam.openHandles, 0);
  EXPECT_EQ(cam.winUsbHandles, 0);
  // After the disconnect a pulse is dropped and the state reads as no pulse, without an error to
  // the caller.
  AscomST4PlusGuide(0, 45);
  EXPECT_TRUE(Journal().Lines("st4").empty());
  EXPECT_FALSE(AscomST4PlusGuideState());
  // Connects again after a disconnect.
  EXPECT_TRUE(AscomST4Connect(TRUE));
  EXPECT_EQ(cam.openHandles, 1);
}

TEST_F(St4Exports, AHeldCameraIsSkippedForTheNextOne) {
  SimDevice& held = Plug(Camera(st4_.pid, L"HELD"));
  SimDevice& next = Plug(Camera(st4_.pid, L"NEXT"));
  // A second user opens the first camera, so the connect finds it taken and moves on to the next
  // one in the list.
  TestUsb other(held.WinUsbId());
  ASSERT_EQ(other.Open(false), S_OK);
  ASSERT_TRUE(AscomST4Connect(TRUE));
  EXPECT_EQ(next.openHandles, 1);
  AscomST4PlusGuide(2, 45);
  // A negative direction means that this camera has received no pulse.
  EXPECT_TRUE(held.firmware.st4Direction < 0);
  EXPECT_EQ(next.firmware.st4Direction, 2);
}

TEST_F(St4Exports, NothingToConnectAnswersFalseAndPulsesDoNothing) {
  Plug(Camera(plain_.pid, L"PLAIN"));  // no ST4 port
  EXPECT_FALSE(AscomST4Connect(TRUE));
  AscomST4PlusGuide(0, 45);
  EXPECT_FALSE(AscomST4PlusGuideState());
  EXPECT_TRUE(Journal().Lines("st4").empty());
  // The camera is ruled out by its model's flags alone, before a handle to it is opened.
  EXPECT_TRUE(Journal().Lines("CreateFileW").empty());
}

TEST_F(St4Exports, AdapterTakesOverFromAHeldCameraAndGetsItsReports) {
  SimDevice& cam = Plug(Camera(st4_.pid, L"HELD"));
  // Plugged in ahead of the real adapter, so matching on the maker's id alone would pick the wrong
  // device.
  Plug(Adapter(HID_ST4_VID, 0x1234));  // another product of the same maker
  SimDevice& adapter = Plug(Adapter());
  TestUsb other(cam.WinUsbId());
  ASSERT_EQ(other.Open(false), S_OK);
  ASSERT_TRUE(AscomST4Connect(TRUE));
  EXPECT_EQ(adapter.openHandles, 1);
  EXPECT_EQ(cam.openHandles, 1);  // only the other open
  EXPECT_TRUE(AscomST4Connect(TRUE));
  EXPECT_EQ(adapter.openHandles, 1);
  // The report holds 03, the code 0x82 plus the direction, and the time in milliseconds with the
  // low byte first: 300 is 0x012C and is sent as 2C 01. Unlike the camera's request, the time is
  // not split into 30 ms units, and the stop, direction 4, sends nothing.
  struct Row {
    int direction;
    unsigned ms;
    std::vector<std::string> sent;
  } rows[] = {
      {2, 300, {"HidD_SetOutputReport 03 84 2C 01"}},
      {0, 45, {"HidD_SetOutputReport 03 82 2D 00"}},
      {3, 65535, {"HidD_SetOutputReport 03 85 FF FF"}},
      {1, 70000, {"HidD_SetOutputReport 03 83 FF FF"}},  // held, not wrapped to 4464
      {4, 0, {}},
      {-1, 10, {}},
      {0x58, 10, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.direction) + ", " + std::to_string(r.ms));
    Journal().Clear();
    AscomST4PlusGuide(r.direction, r.ms);
    EXPECT_EQ(Journal().Lines("HidD_SetOutputReport"), r.sent);
  }
  EXPECT_TRUE(Journal().Lines("guide").empty());
  EXPECT_TRUE(AscomST4PlusGuideState());
  EXPECT_EQ(Journal().Lines("HidD_GetInputReport"), std::vector<std::string>{"HidD_GetInputReport 2"});
  // A failed report reads as no pulse, just as a failed request to a camera does.
  adapter.hidReportError = ERROR_GEN_FAILURE;
  EXPECT_FALSE(AscomST4PlusGuideState());
  EXPECT_TRUE(AscomST4Connect(FALSE));
  EXPECT_EQ(adapter.openHandles, 0);
}

TEST_F(St4Exports, AnAdapterThatDoesNotOpenConnectsNothing) {
  SimDevice& adapter = Plug(Adapter());
  adapter.createFileError = ERROR_ACCESS_DENIED;
  EXPECT_FALSE(AscomST4Connect(TRUE));
  adapter.createFileError = 0;
  // The adapter would now report a running pulse, so the false answer shows that the failed
  // connect left nothing to ask.
  adapter.firmware.st4Running = true;
  EXPECT_FALSE(AscomST4PlusGuideState());
  EXPECT_TRUE(Journal().Lines("HidD_").empty());
  // Found once it opens.
  EXPECT_TRUE(AscomST4Connect(TRUE));
  EXPECT_TRUE(AscomST4PlusGuideState());
}

}  // namespace
