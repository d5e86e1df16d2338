// Opening cameras: the open string's forms choose the factory and the
// settings store's options; first contact of the shipped model with a
// simulated camera.
#include <cwchar>
#include <string>
#include <vector>

#include "core/BaseImpl.h"
#include "core/LogFlags.h"
#include "core/ModelRegistry.h"
#include "core/OpenCamera.h"
#include "device/CUsb.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"
#include "tests/camera/TestCamera.h"
#include "tests/device/SimFixture.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/TestModels.h"

namespace {

using testsupport::CapturedLog;

// What the factory of the test model was given.
struct FactoryCall {
  // The numbers of the two options start at -1, which matches neither 0 nor 1, so a factory that
  // was not called cannot pass for one that was.
  int calls = 0;
  std::wstring id;
  const ModelDescriptor* descriptor = nullptr;
  char backend = 0;
  std::string argument;
  int wbTempTint = -1;
  int aeAtStart = -1;
};
// Global because the factory is a plain function and has no fixture to write to. Tests clear it
// before each open they examine, otherwise the call count would add up over the rows.
FactoryCall lastCall;

// Records what the open string turned into, then returns a working camera so that the open can
// succeed. The id and the argument are copied into strings, so they can be compared after the open
// has returned.
BaseImpl* RecordingFactory(const wchar_t* id, Implcfg* store, const ModelDescriptor* d) {
  ++lastCall.calls;
  lastCall.id = id;
  lastCall.descriptor = d;
  lastCall.backend = store->backend();
  lastCall.argument = store->argument();
  lastCall.wbTempTint = store->wbTempTint;
  lastCall.aeAtStart = store->aeAtStart;
  return new cameratest::TestCamera(store, 0, d);
}

// The form is used as a printf format with the product id as its one argument. A form without a
// placeholder comes back unchanged, which lets fixed texts such as "camera" share a table with the
// others. The result has to fit in 299 characters.
std::wstring WithPid(const wchar_t* form, uint16_t pid) {
  wchar_t text[300];
  swprintf(text, 300, form, pid);
  return text;
}

class OpenString : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    lastCall = {};
  }
  const testsupport::TestModel model_ = testsupport::RegisterTestModel(CAP_CMOS, RecordingFactory);
};

// The id that reaches the factory has lost its leading $ or @ and everything from the first
// semicolon on. With no prefix both options are 1; $ sets both to 0 and @ only wbTempTint. Options
// behind the semicolon act on top of that: wb=rgb sets wbTempTint to 0 without a prefix, and
// ae=false takes @ from 0, 1 to 0, 0.
TEST_F(OpenString, IdFormsPrefixesAndSuffixesReachTheFactoryAndTheStore) {
  struct Row {
    const wchar_t* text;  // %04x / %04X: the test model's product id
    const wchar_t* id;
    char backend;
    const char* argument;
    int wbTempTint, aeAtStart;
  } rows[] = {
      {L"3-%04x", L"3-%04x", 0, "", 1, 1},
      {L"$0-%04x", L"0-%04x", 0, "", 0, 0},
      {L"@0-%04x", L"0-%04x", 0, "", 0, 1},
      // The registry back end with its default sub-key.
      {L"$0-%04x;registry=", L"0-%04x", 'r', "", 0, 0},
      {L"0-%04x;ini=C:\\no\\such\\cam.ini", L"0-%04x", 'i', "C:\\no\\such\\cam.ini", 1, 1},
      {L"@19-%04x;json=C:\\no\\such\\cam.json;ae=false", L"19-%04x", 'j', "C:\\no\\such\\cam.json",
       0, 0},
      {L"0-%04x;wb=rgb", L"0-%04x", 0, "", 0, 1},
      {L"\\\\?\\usb#vid_1618&pid_%04x#SER1", L"\\\\?\\usb#vid_1618&pid_%04x#SER1", 0, "", 1, 1},
      {L"$\\\\?\\USB#VID_1618&PID_%04X#SER1;eeprom=64", L"\\\\?\\USB#VID_1618&PID_%04X#SER1", 'e',
       "64", 0, 0},
  };
  for (const Row& r : rows) {
    const std::wstring text = WithPid(r.text, model_.pid);
    SCOPED_TRACE(testsupport::Narrow(text));
    lastCall = {};
    // Starts as a failure, so S_OK afterwards proves that the open wrote it.
    HRESULT hr = E_FAIL;
    BaseImpl* camera = OpenInternal(text.c_str(), &hr);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(lastCall.calls, 1);
    // The expected id goes through the same formatting, which keeps the letter case of %04x and
    // %04X apart.
    EXPECT_EQ(lastCall.id, WithPid(r.id, model_.pid));
    EXPECT_EQ(lastCall.descriptor, model_.descriptor);
    EXPECT_EQ(lastCall.backend, r.backend);
    EXPECT_EQ(lastCall.argument, r.argument);
    EXPECT_EQ(lastCall.wbTempTint, r.wbTempTint);
    EXPECT_EQ(lastCall.aeAtStart, r.aeAtStart);
    camera->Destroy();
  }
}

TEST_F(OpenString, RefusedIdsOpenNothingAndLogOnlyTheirFirstLine) {
  // Registered without a factory, so its id is found but no camera can be made. That separates
  // E_NOTIMPL from the E_INVALIDARG of an id that is not accepted.
  const testsupport::TestModel unbuilt = testsupport::RegisterTestModel(CAP_CMOS | CAP_MONO);
  struct Row {
    const wchar_t* text;
    uint16_t pid;
    HRESULT hr;
  } rows[] = {
      {L"", 0, E_INVALIDARG},
      {L"$", 0, E_INVALIDARG},
      {L"@;registry=", 0, E_INVALIDARG},
      {L"0-0000", 0, E_INVALIDARG},
      {L"0-%04x", 0x1234, E_INVALIDARG},  // not registered
      {L"camera", 0, E_INVALIDARG},
      {L"0", 0, E_INVALIDARG},
      {L"\\\\?\\usb#vid_0000&pid_%04x#SER1", model_.pid, E_INVALIDARG},
      {L"\\\\?\\usb#vid_1618&pid_0000#SER1", 0, E_INVALIDARG},
      {L"\\\\?\\Usb#Vid_1618&Pid_%04x#SER1", model_.pid, E_INVALIDARG},
      {L"\\\\.\\quillon-0-%04x", model_.pid, E_INVALIDARG},
      // A registered model without a class of its own yet.
      {L"0-%04x", unbuilt.pid, E_NOTIMPL},
  };
  for (const Row& r : rows) {
    const std::wstring text = WithPid(r.text, r.pid);
    SCOPED_TRACE(testsupport::Narrow(text));
    CapturedLog log(LOG_DEBUG);
    // Starts as success, the reverse of the test above, so a refusal has to store its code.
    HRESULT hr = S_OK;
    EXPECT_EQ(OpenInternal(text.c_str(), &hr), nullptr);
    EXPECT_EQ(hr, r.hr);
    EXPECT_EQ(lastCall.calls, 0);
    const std::vector<std::string> lines = log.Bodies();
    ASSERT_FALSE(lines.empty());
    // The first line repeats the whole text as it was passed in, with prefix and options still on
    // it.
    EXPECT_EQ(lines[0], "OpenInternal: " + testsupport::Narrow(text));
    for (size_t i = 1; i < lines.size(); ++i) {
      if (r.hr == E_NOTIMPL)
        EXPECT_EQ(lines[i], SimFormat("OpenInternal: no model class, pid = 0x%04x", r.pid));
      else
        EXPECT_EQ(lines[i].rfind("OpenInternal: id = ", 0), 0u) << lines[i];
    }
  }
  // A null text is refused too, and the result pointer may be left out.
  EXPECT_EQ(OpenInternal(nullptr), nullptr);
}

TEST_F(OpenString, ByIndexOpensTheFirstListedCameraWithTheOption) {
  HRESULT hr = S_OK;
  // With nothing plugged in, the answer is a device error and not E_INVALIDARG.
  EXPECT_EQ(OpenByIndex(L'$', &hr), nullptr);
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));

  SimDeviceConfig c;
  c.pid = model_.pid;
  SimDevice& dev = Plug(c);
  // A zero option stands for no prefix and leaves both settings at 1; the other two act like the
  // same letter at the start of an open string.
  for (wchar_t option : {L'\0', L'$', L'@'}) {
    lastCall = {};
    BaseImpl* camera = OpenByIndex(option, &hr);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(lastCall.id, dev.WinUsbId());
    EXPECT_EQ(lastCall.wbTempTint, option ? 0 : 1);
    EXPECT_EQ(lastCall.aeAtStart, option == L'$' ? 0 : 1);
    camera->Destroy();
  }
}

// The shipped model on a simulated camera.
class FirstContact : public SimTest {
 protected:
  // The camera has to go before the simulated bus it talks to. Tests that destroy it themselves
  // set camera_ to null, or it would be destroyed twice here.
  void TearDown() override {
    if (camera_) camera_->Destroy();
    SimTest::TearDown();
  }
  // The default id 0x3723 is the shipped model in slot 0. The device is offered through the kernel
  // driver and not through WinUSB.
  SimDevice& PlugKernel(uint16_t pid = 0x3723) {
    SimDeviceConfig c;
    c.pid = pid;
    c.winUsb = false;
    c.kernel = true;
    return Plug(c);
  }
  // Keeps the camera for TearDown. It does not destroy an earlier one, so a test that opens in a
  // loop must do that first.
  BaseImpl* Open(const std::wstring& text) {
    camera_ = OpenInternal(text.c_str());
    return camera_;
  }
  // Keeps the order of the lines, so the result can be compared with a whole expected sequence.
  static std::vector<std::string> WithPrefix(const std::vector<std::string>& lines,
                                             const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  BaseImpl* camera_ = nullptr;
};

TEST_F(FirstContact, OpensReadsTheSettingsBlockAndAsksVersionsOnlyWhileLogging) {
  for (const bool logging : {false, true}) {
    SCOPED_TRACE(logging ? "logging" : "quiet");
    // Each pass needs an empty bus and journal, because the requests are counted below.
    Bus().Reset();
    SimDevice& dev = PlugKernel();
    dev.firmware.hwVersion = "HW2.1";
    // The text has 20 characters and the log is expected to show the first 16, ending in F.
    dev.firmware.fwVersion = "0123456789ABCDEFGHIJ";  // fills all 16 bytes
    CapturedLog log(logging ? LOG_DEBUG : 0);
    ASSERT_NE(Open(L"@0-3723;eeprom=0"), nullptr);
    EXPECT_EQ(camera_->get_Model(), ModelSlot(0).descriptor);
    EXPECT_EQ(camera_->model->hrUsb, S_OK);
    EXPECT_NE(camera_->helper->Context(), nullptr);

    const std::vector<std::string> seq = Sequence(Journal());
    EXPECT_EQ(WithPrefix(seq, "selfcheck").size(), 1u);
    EXPECT_FALSE(WithPrefix(seq, "cfg read 0x00C0").empty());  // the block behind the name
    // The two version requests are sent only for the log, so the quiet pass must not contain them.
    EXPECT_EQ(WithPrefix(seq, "version 0x1F").size(), logging ? 1u : 0u);
    EXPECT_EQ(WithPrefix(seq, "version 0x1E").size(), logging ? 1u : 0u);
    EXPECT_EQ(dev.firmware.sysInitStates, std::vector<uint8_t>{0});

    const std::vector<std::string> first = WithPrefix(log.Bodies(), "FirstUSB: ");
    if (!logging) {
      EXPECT_TRUE(first.empty());
    } else {
      // The whole list is compared, so an added, missing or reordered line fails the test.
      EXPECT_EQ(first, (std::vector<std::string>{"FirstUSB: hrUsb = 0x00000000",
                                                 "FirstUSB: revision = 256",
                                                 "FirstUSB: 0x00000000, hwver = HW2.1",
                                                 "FirstUSB: 0x00000000, fwver = 0123456789ABCDEF",
                                                 "FirstUSB: 0x00000000, fpgaver = 0"}));
    }
    camera_->Destroy();
    camera_ = nullptr;
  }
}

// A failed device open does not fail the camera open. The caller still gets an object, and the
// error is kept in hrUsb while no settings read or vendor request is sent.
TEST_F(FirstContact, CameraUnpluggedAfterEnumerationStillGivesAnObject) {
  SimDevice& dev = PlugKernel();
  Bus().Unplug(dev);
  ASSERT_NE(Open(L"0-3723;eeprom=0"), nullptr);
  // What its first start reports.
  EXPECT_EQ(camera_->model->hrUsb, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(camera_->model->IsOpen());
  EXPECT_NE(camera_->helper->Context(), nullptr);
  EXPECT_TRUE(Journal().Lines("cfg").empty());
  EXPECT_TRUE(Journal().Lines("VenReq").empty());
}

// The model in slot 0 has two preview and two still sizes, so the highest index is 1: a stored 7
// and a stored 5 both become 1. A value that is not stored gives 0.
TEST_F(FirstContact, StoredSizesAreClampedToTheModelsCounts) {
  testsupport::ScratchDir dir;
  struct Row {
    const char* stored;
    bool plugged;
    uint32_t preview, still;
  } rows[] = {
      {"PreviewSize=7\nStillSize=5\n", true, 1, 1},
      {"PreviewSize=7\nStillSize=5\n", false, 1, 1},  // also when the open fails
      {"PreviewSize=1\n", true, 1, 0},
      {"StillSize=1\n", true, 0, 1},
      {"", true, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.stored);
    SCOPED_TRACE(r.plugged);
    Bus().Reset();
    if (r.plugged) PlugKernel();
    const std::wstring file = dir / L"cam.ini";
    ASSERT_TRUE(testsupport::WriteTextFile(file, r.stored));
    ASSERT_NE(Open(L"0-3723;ini=" + file), nullptr);
    EXPECT_EQ(camera_->previewIndex, r.preview);
    EXPECT_EQ(camera_->stillIndex, r.still);
    // The helper keeps its own copy of the preview index, and the two must agree.
    EXPECT_EQ(camera_->helper->resolutionIndex, r.preview);
    camera_->Destroy();
    camera_ = nullptr;
  }
}

// The USB open itself succeeds, but the helper gets no context, which an ordinary open creates
// even when the device cannot be reached.
TEST_F(FirstContact, FirmwareUpdateOpeningStopsAfterTheOpen) {
  PlugKernel();
  ASSERT_NE(Open(L"0-3723;updatefw=1"), nullptr);
  EXPECT_EQ(camera_->model->hrUsb, S_OK);
  EXPECT_EQ(camera_->helper->Context(), nullptr);
}

}  // namespace
