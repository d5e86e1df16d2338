// Enumeration of the simulated cameras: kernel-driver names, WinUSB
// interface paths, shared names, the list's limit, and the paths taken.
#include <string>
#include <vector>

#include "core/CameraExports.h"
#include "core/DeviceList.h"
#include "core/LogFlags.h"
#include "core/ModelRegistry.h"
#include "tests/device/SimFixture.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/TestModels.h"

namespace {

using testsupport::CapturedLog;

// Tests compare this pointer itself, so an entry must refer to the registry's own descriptor and
// not to a copy.
const ModelDescriptor* Slot(uint32_t i) { return ModelSlot(i).descriptor; }

// A camera reached through a kernel driver name alone. Index 19 and product 0x3723 make the name
// "quillon-19-3723" and the list id "19-3723".
SimDeviceConfig Kernel(uint16_t pid, uint32_t index) {
  SimDeviceConfig c;
  c.pid = pid;
  c.winUsb = false;
  c.kernel = true;
  c.kernelIndex = index;
  return c;
}

// The serial becomes part of the interface path and so of the list id; its length decides whether
// the id fits.
SimDeviceConfig WinUsb(uint16_t pid, const std::wstring& serial = L"SIM0001") {
  SimDeviceConfig c;
  c.pid = pid;
  c.serial = serial;
  return c;
}

class DeviceList : public SimTest {
 protected:
  std::vector<DeviceListEntry> Enum(bool camerasOnly = false) {
    // The enumeration calls receive no size, so the buffer must have room for DEVICE_LIST_MAX
    // entries before the list is cut to the returned count.
    std::vector<DeviceListEntry> list(DEVICE_LIST_MAX);
    const uint32_t n = camerasOnly ? EnumCameraDevices(list.data()) : EnumDevices(list.data());
    list.resize(n);
    return list;
  }
};

// Five devices are plugged and three listed. The one with a foreign interface class and the one
// whose id is too long (26 + 44 = 70 characters) drop out without ending the enumeration.
TEST_F(DeviceList, KernelThenWinUsbCamerasWithSharedNamesNumbered) {
  Plug(Kernel(0x3723, 19));  // the last index asked for
  // Plugged after index 19 but listed before it: the order follows the index asked for, not the
  // order of plugging.
  Plug(Kernel(0x3723, 0));
  SimDevice& usb2 = Plug(WinUsb(0x4723));
  SimDeviceConfig foreign = WinUsb(0x3723, L"SIM0002");
  foreign.interfaceSuffix = L"{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
  Plug(foreign);
  // Its id would not fit the 64-character field.
  Plug(WinUsb(0x3723, L"SIM-" + std::wstring(40, L'7')));
  CapturedLog log(LOG_ERROR);

  const std::vector<DeviceListEntry> list = Enum();
  ASSERT_EQ(list.size(), 3u);
  // Numbers are added where a name occurs more than once; the single USB 2.0 camera below keeps
  // its plain name.
  EXPECT_STREQ(list[0].name, L"VARDENT_CAMERA #1");
  EXPECT_STREQ(list[0].id, L"0-3723");
  EXPECT_STREQ(list[1].name, L"VARDENT_CAMERA #2");
  EXPECT_STREQ(list[1].id, L"19-3723");
  EXPECT_STREQ(list[2].name, L"VARDENT_CAMERA(USB2.0)");
  EXPECT_EQ(list[2].id, usb2.WinUsbId());
  EXPECT_EQ(list[0].model, Slot(0));
  EXPECT_EQ(list[1].model, Slot(0));
  EXPECT_EQ(list[2].model, Slot(1));
  EXPECT_EQ(DshowEnumCamera(), 3);

  const std::vector<std::string> lines = log.Bodies();
  ASSERT_FALSE(lines.empty());
  // rfind with position 0 tests for a prefix, so the rest of the logged path does not matter.
  EXPECT_EQ(lines[0].rfind("ParseDevicePath: id too long, \\\\?\\usb#vid_1618&pid_3723#SIM-77", 0),
            0u)
      << lines[0];
}

// The simulator's journal records the system calls, so the test checks the questions asked and not
// the list returned.
TEST_F(DeviceList, KernelPassAsksEveryIndexOfEveryIdAndTheInterfaceSetIsDestroyed) {
  Enum();
  const std::vector<std::string> asked = Journal().Lines("QueryDosDeviceW ");
  // A slot may have unused product ids, stored as 0, which must not be asked for.
  uint32_t ids = 0;
  for (uint32_t s = 0; s < RegisteredModelCount(); ++s)
    for (uint16_t pid : ModelSlot(s).pids) ids += pid != 0;
  ASSERT_EQ(asked.size(), ids * KERNEL_DRIVER_INDEXES);
  // Entries 0 to 19 cover the twenty indexes of the first id, and entry 20 starts the next id at
  // index 0 again.
  EXPECT_EQ(asked[0], "QueryDosDeviceW quillon-0-3723");
  EXPECT_EQ(asked[19], "QueryDosDeviceW quillon-19-3723");
  EXPECT_EQ(asked[20], "QueryDosDeviceW quillon-0-4723");
  EXPECT_EQ(Journal().Lines("SetupDiGetClassDevsW 0x12").size(), 1u);  // PRESENT | DEVICEINTERFACE
  EXPECT_EQ(Journal().Lines("SetupDiDestroyDeviceInfoList").size(), 1u);
}

TEST_F(DeviceList, NoCameraGivesNoEntryOverTheSimulatorAndTheSystem) {
  EXPECT_TRUE(Enum().empty());
  EXPECT_EQ(DshowEnumCamera(), 0);
  UsbOsSetForTest(nullptr);
  CapturedLog log(LOG_ERROR);
  EXPECT_TRUE(Enum().empty());
  EXPECT_EQ(DshowEnumCamera(), 0);
  // Finding no camera is an ordinary result and must not be logged as an error.
  EXPECT_EQ(log.Text(), "");
}

// 130 cameras are plugged for 128 places; the surplus is dropped and the numbering ends at 128.
TEST_F(DeviceList, ListHoldsTheFirst128) {
  for (int i = 0; i < 130; ++i) Plug(WinUsb(0x4723, L"S" + std::to_wstring(i)));
  // One entry more than the limit, so a write past it shows.
  std::vector<DeviceListEntry> list(DEVICE_LIST_MAX + 1);
  // A marker in the extra entry. It must still be there after the enumeration.
  list.back().model = Slot(5);
  ASSERT_EQ(EnumDevices(list.data()), DEVICE_LIST_MAX);
  EXPECT_EQ(list.back().model, Slot(5));
  EXPECT_STREQ(list[0].name, L"VARDENT_CAMERA(USB2.0) #1");
  EXPECT_STREQ(list[127].name, L"VARDENT_CAMERA(USB2.0) #128");
  EXPECT_EQ(DshowEnumCamera(), 128);
}

// The wheel is plugged once per route, so the camera filter has to work for kernel names and
// WinUSB paths alike.
TEST_F(DeviceList, FilterWheelsAreListedButNotAsCameras) {
  const testsupport::TestModel wheel = testsupport::RegisterTestModel(CAP_CMOS | CAP_FILTERWHEEL);
  Plug(Kernel(wheel.pid, 0));
  Plug(WinUsb(wheel.pid));
  Plug(WinUsb(0x3723));
  EXPECT_EQ(Enum().size(), 3u);
  const std::vector<DeviceListEntry> cameras = Enum(true);
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_STREQ(cameras[0].name, L"VARDENT_CAMERA");  // alone under its name
  EXPECT_EQ(cameras[0].model, Slot(0));
}

// The vendor and product part is accepted in all lower or all upper case. The id keeps the path's
// own spelling and loses the class GUID with its '#'. Two product ids may lead to one slot, as
// 3510 and 3511 do.
TEST(ParseDevicePath, TakesRegisteredCameraPathsOfTheCameraClassOnly) {
  const std::wstring guid = L"#{05476310-0000-0000-0000-000000000000}";
  struct Row {
    std::wstring path;
    const wchar_t* id;  // null: refused
    uint32_t slot = 0;
  } rows[] = {
      {L"\\\\?\\usb#vid_1618&pid_3723#SER1" + guid, L"\\\\?\\usb#vid_1618&pid_3723#SER1", 0},
      {L"\\\\?\\USB#VID_1618&PID_4723#SER1" + guid, L"\\\\?\\USB#VID_1618&PID_4723#SER1", 1},
      // The id is cut at the last '#' only.
      {L"\\\\?\\usb#vid_1618&pid_3510#a#b" + guid, L"\\\\?\\usb#vid_1618&pid_3510#a#b", 16},
      {L"\\\\?\\usb#vid_1618&pid_3511#S" + guid, L"\\\\?\\usb#vid_1618&pid_3511#S", 16},
      {L"\\\\?\\usb#VID_1618&PID_3723#SER1" + guid, nullptr},  // mixed case
      {L"\\\\?\\usb#vid_0000&pid_3723#SER1" + guid, nullptr},
      {L"\\\\?\\usb#vid_1618&pid_0000#SER1" + guid, nullptr},
      {L"\\\\?\\usb#vid_1618&pid_1234#SER1" + guid, nullptr},  // not registered
      {L"\\\\?\\usb#vid_1618&pid_3723#SER1#{05476310-0000-0000-0000-000000000001}", nullptr},
      {L"\\\\?\\usb#vid_1618&pid_3723#SER1" + guid + L"x", nullptr},
      {L"\\\\?\\usb#vid_1618&pid_3723", nullptr},  // no '#' after the ids
      {L"\\\\.\\quillon-0-3723", nullptr},
      {L"", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testsupport::Narrow(r.path));
    DeviceListEntry e = {};
    ASSERT_EQ(ParseDevicePath(r.path.c_str(), &e), r.id != nullptr);
    // A refused path promises nothing about the entry, so its fields are not checked.
    if (!r.id) continue;
    EXPECT_STREQ(e.id, r.id);
    EXPECT_EQ(e.model, Slot(r.slot));
    EXPECT_STREQ(e.name, Slot(r.slot)->name);
  }
}

TEST(ParseDevicePath, IdsUpTo63Characters) {
  const std::wstring head = L"\\\\?\\usb#vid_1618&pid_3723#";  // 26 characters
  const std::wstring guid = L"#{05476310-0000-0000-0000-000000000000}";
  DeviceListEntry e = {};
  // 26 characters of head and 37 of filling give 63, which with the terminator fills the
  // 64-character field exactly. One more is refused, not cut short.
  const std::wstring longest = head + std::wstring(63 - head.size(), L's');
  ASSERT_TRUE(ParseDevicePath((longest + guid).c_str(), &e));
  EXPECT_EQ(e.id, longest);
  EXPECT_FALSE(ParseDevicePath((longest + L"s" + guid).c_str(), &e));

  // The same path was accepted above, so the refusal below can come from the null entry alone.
  const std::wstring path = longest + guid;
  EXPECT_FALSE(ParseDevicePath(path.c_str(), nullptr));
  EXPECT_FALSE(ParseDevicePath(nullptr, &e));
}

}  // namespace
