// The exposure page in a frame of its own over a test camera: what it
// shows, what its controls send to the camera and the registry, its
// exposure-time dialog and its limits.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>

#include "pages/ExpoTimeScale.h"
#include "pages/ExposurePropertyPage.h"
#include "pages/PageMessages.h"
#include "pipeline/control/AeRegistry.h"
#include "tests/pages/PageCamera.h"
#include "tests/pages/PageHost.h"
#include "tests/support/TestSupport.h"

using pagetest::ItemText;
using pagetest::ModalBox;
using pagetest::ModalHandler;
using pagetest::PumpMessages;

// Checks the conversions between exposure time, slider position and typed text, then drives the
// exposure page in a real window against a test camera. The fixture removes the auto exposure
// registry values, creates the page and its frame, and leaves connecting and activating to Open,
// so a test can prepare the camera first. Control input should reach the camera and, for the auto
// exposure settings, the registry; camera changes come back through a callback and need a message
// pump before the controls are read. Times are microseconds in the camera and registry but
// milliseconds on screen.
TEST(ExpoTimeScale, SliderGoldensAndExactEnds) {
  const struct {
    uint32_t min, max, low, high;
  } ranges[] = {
      {244, 2000000, 100, 2000},
      {30, 5000000, 91, 5000},
      {100, 500, 1, 1},            // max under 1 ms: high is kept at 1
      {900000, 900000, 900, 900},  // min = max: low is not above high
  };
  for (const auto &r : ranges) {
    SCOPED_TRACE(r.max);
    const ExpoSliderRange range = ExpoTimeSliderRange(r.min, r.max);
    EXPECT_EQ(range.low, r.low);
    EXPECT_EQ(range.high, r.high);
    // The lowest position must give exactly the minimum, which the curve alone would miss: for 244
    // to 2000000, position 100 works out at 250.
    EXPECT_EQ(SliderToExpoTime(range.low, r.min, r.max), r.min);
    // With a single position the minimum wins, so the maximum cannot be reached from the slider:
    // for 100 to 500, position 1 gives 100.
    if (range.high != range.low) {
      EXPECT_EQ(SliderToExpoTime(range.high, r.min, r.max), r.max);
    }
    EXPECT_EQ(ExpoTimeToSlider(r.min, r.min, r.max), range.low);
    EXPECT_EQ(ExpoTimeToSlider(r.max, r.min, r.max), range.high);
    // A time beyond the maximum is held at the top position.
    EXPECT_EQ(ExpoTimeToSlider(0xFFFFFFFFu, r.min, r.max), range.high);
  }
  // The expected numbers follow a cube law with truncation. 94000 / 2000000 has the cube root
  // 0.3609, and 2000 times that is 721.8, so position 721. Back again, (721 / 2000)³ × 2000000 is
  // 93701.3, so 93701: a time does not survive the round trip through the slider unchanged.
  EXPECT_EQ(ExpoTimeToSlider(94000, 244, 2000000), 721u);
  EXPECT_EQ(SliderToExpoTime(721, 244, 2000000), 93701u);
  // One step near the top is about 3 ms.
  EXPECT_NEAR(static_cast<double>(SliderToExpoTime(1999, 244, 2000000)), 1997000.5, 1.0);
}

// Text is in milliseconds and the result in microseconds, with both ends of the range accepted. An
// out-of-range number is still stored when it fits, as 2000.001 gives 2000001, but 1e30 does not
// fit in 32 bits and leaves the variable untouched. Trailing characters, even a space, make the
// entry invalid.
TEST(ExpoTimeScale, TypedTimes) {
  const struct {
    const wchar_t *text;
    ExpoEntry result;
    int32_t time;  // -7: left alone
  } cases[] = {
      {L"0.5", ExpoEntry::Ok, 500},
      {L"2000", ExpoEntry::Ok, 2000000},
      {L"0.244", ExpoEntry::Ok, 244},
      {L"0.1", ExpoEntry::OutOfRange, 100},
      {L"2000.001", ExpoEntry::OutOfRange, 2000001},
      {L"-1", ExpoEntry::OutOfRange, -1000},
      {L"12a", ExpoEntry::Invalid, -7},
      {L"1 ", ExpoEntry::Invalid, -7},
      {L"abc", ExpoEntry::Invalid, -7},
      {L"", ExpoEntry::Empty, -7},
      {L"1e30", ExpoEntry::OutOfRange, -7},
      {L"-1e30", ExpoEntry::OutOfRange, -7},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testsupport::Narrow(c.text));
    int32_t time = -7;
    EXPECT_EQ(ParseExpoTimeEntry(c.text, 244, 2000000, time), c.result);
    EXPECT_EQ(time, c.time);
  }
  int32_t time = -7;
  // Either refusal is accepted for infinity, as long as the variable keeps its value.
  const ExpoEntry inf = ParseExpoTimeEntry(L"inf", 244, 2000000, time);
  EXPECT_NE(inf, ExpoEntry::Ok);
  EXPECT_EQ(time, -7);
}

namespace {

// The order matters: guards_ uses the same indexes, so guards_[2] is AeTime.
constexpr const wchar_t *kAeValues[] = {L"AePolicy", L"AeThreshold", L"AeTime", L"AeAgain"};

// Owns one page per test and takes it through its life by hand: site, object, activation, then the
// reverse. Tests that never call Open still get a full TearDown, because deactivation depends on
// the dialog existing.
class ExposurePage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    for (int i = 0; i < 4; ++i) {
      guards_[i] = std::make_unique<testsupport::RegValueGuard>(HKEY_CURRENT_USER, AE_REGISTRY_KEY,
                                                                kAeValues[i]);
      // Starts each test without the value, so the page falls back to its defaults and Reg returns
      // -1 until something is written.
      guards_[i]->Delete();
    }
    frame_ = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 700, 500, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(frame_, nullptr);
    HRESULT hr = S_OK;
    page_ =
        static_cast<CExposurePropertyPage *>(CExposurePropertyPage::CreateInstance(nullptr, &hr));
    ASSERT_EQ(hr, S_OK);
    // This reference belongs to the fixture and is given back by NonDelegatingRelease in TearDown.
    page_->NonDelegatingAddRef();
    ASSERT_EQ(page_->SetPageSite(&site_), S_OK);
  }
  void TearDown() override {
    // page_ is still null when SetUp stopped at an earlier assertion.
    if (page_) {
      if (page_->Dialog()) page_->Deactivate();
      // Disconnects the camera and then the site before the last release, so the page lets go of
      // both while they still exist.
      page_->SetObjects(0, nullptr);
      page_->SetPageSite(nullptr);
      page_->NonDelegatingRelease();
    }
    DestroyWindow(frame_);
    PumpMessages();
    CoUninitialize();
  }
  // The camera must be connected before activation, because the dialog is filled from it as it
  // opens. Anything set in cam_.state before this call is what the page shows first.
  void Open() {
    IUnknown *object = holder_.unknown();
    ASSERT_EQ(page_->SetObjects(1, &object), S_OK);
    RECT r = {0, 0, 600, 420};
    ASSERT_EQ(page_->Activate(frame_, &r, FALSE), S_OK);
    dialog_ = page_->Dialog();
    PumpMessages();
  }
  HWND Item(int id) const { return GetDlgItem(dialog_, id); }
  bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
  // Sends the notification straight to the dialog, without involving the button itself. A check
  // box would not change its mark this way, so the auto exposure test uses BM_CLICK instead.
  void Click(int id) {
    SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Item(id)));
    PumpMessages();
  }
  // TBM_SETPOS moves the thumb without telling the parent, so the scroll message a user's drag
  // would cause is sent by hand. The position travels in the upper 16 bits of wParam.
  void Slide(int id, uint32_t position) {
    SendMessageW(Item(id), TBM_SETPOS, TRUE, position);
    SendMessageW(dialog_, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, position),
                 reinterpret_cast<LPARAM>(Item(id)));
  }
  LRESULT Pos(int id) const { return SendMessageW(Item(id), TBM_GETPOS, 0, 0); }
  // The registry value, or -1.
  static long Reg(const wchar_t *name) {
    DWORD value = 0, size = sizeof value;
    // A missing value and one that is not a DWORD both end as -1.
    if (RegGetValueW(HKEY_CURRENT_USER, AE_REGISTRY_KEY, name, RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS) {
      return -1;
    }
    return static_cast<long>(value);
  }

  std::unique_ptr<testsupport::RegValueGuard> guards_[4];
  pagetest::PageSite site_{0x0409};
  pagetest::PageCameraHolder holder_;
  // Initialised from holder_, so it has to be declared after it.
  pagetest::PageCamera &cam_ = *holder_.camera;
  CExposurePropertyPage *page_ = nullptr;
  HWND frame_ = nullptr;
  HWND dialog_ = nullptr;
};

}  // namespace

// Covers the first fill of every group. Time is shown in milliseconds with three decimals, gain in
// hundredths, so 33333 becomes 33.333ms and 250 becomes 2.50. The registry is empty, and showing
// the defaults must neither write it nor send options to the camera.
TEST_F(ExposurePage, ShowsTheCameraAndTheRegistryDefaults) {
  cam_.state.realTime = 33333;
  cam_.state.gain = 250;
  Open();
  EXPECT_EQ(ItemText(dialog_, 1054), L"33.333ms");
  EXPECT_EQ(ItemText(dialog_, 1057), L"2.50");
  EXPECT_EQ(ItemText(dialog_, 1052), L"120");
  EXPECT_EQ(SendMessageW(Item(1051), TBM_GETRANGEMIN, 0, 0), 100);
  EXPECT_EQ(SendMessageW(Item(1051), TBM_GETRANGEMAX, 0, 0), 2000);
  EXPECT_EQ(Pos(1051), static_cast<LRESULT>(ExpoTimeToSlider(33333, 244, 2000000)));
  EXPECT_EQ(Pos(1053), 250);
  EXPECT_EQ(Pos(1049), 120);
  // No registry key: the defaults.
  EXPECT_EQ(SendMessageW(Item(1108), CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(ItemText(dialog_, 1108), L"Exposure Preferred");
  EXPECT_EQ(ItemText(dialog_, 1044), L"350");
  EXPECT_EQ(ItemText(dialog_, 1449), L"500");
  EXPECT_EQ(ItemText(dialog_, 1107), L"5");
  EXPECT_EQ(ItemText(dialog_, 1450), L"(Range:[10, 5000], Default:350ms)");
  EXPECT_EQ(ItemText(dialog_, 1454), L"(Range:[100, 5000], Default:500)");
  EXPECT_EQ(ItemText(dialog_, 1459), L"(Range:[2, 15], Default:5)");
  EXPECT_TRUE(cam_.options.empty());  // the camera is not told the registry values
  EXPECT_EQ(Reg(L"AePolicy"), -1);
  // Auto exposure off: time and gain are the user's; the refresh set the
  // camera's switch again from the box.
  EXPECT_FALSE(Enabled(1049));
  EXPECT_TRUE(Enabled(1051) && Enabled(1053) && Enabled(1054));
  EXPECT_EQ(cam_.autoExpoPuts, std::vector<int32_t>{0});
  EXPECT_EQ(cam_.expoCallback, &PageNotifyCallback);
  // The callback's context is the dialog's window handle cut to 32 bits, which loses nothing
  // because Windows handles carry only 32 significant bits.
  EXPECT_EQ(cam_.expoContext, static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(dialog_)));
  page_->Deactivate();
  // Without this the camera would go on notifying a dialog that has been destroyed.
  EXPECT_EQ(cam_.expoCallback, nullptr);
}

TEST_F(ExposurePage, SliderEndsSetExactlyTheCameraRange) {
  Open();
  const struct {
    // Position 99 lies below the slider's first position, 100, and must still give the minimum,
    // 244.
    uint32_t position, time;
  } cases[] = {{100, 244}, {2000, 2000000}, {721, 93701}, {99, 244}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.position);
    Slide(1051, c.position);
    EXPECT_EQ(cam_.state.time, c.time);
  }
  Slide(1053, 4321);
  EXPECT_EQ(cam_.state.gain, 4321);
  EXPECT_EQ(ItemText(dialog_, 1057), L"43.21");
  Slide(1049, 200);
  EXPECT_EQ(cam_.state.target, 200);
  EXPECT_EQ(ItemText(dialog_, 1052), L"200");
}

TEST_F(ExposurePage, AutoExposureSwitchesWhichControlsAreLive) {
  Open();
  // Clicks the box itself so that its mark changes before the dialog hears of it. The target
  // slider is live while auto exposure is on; time, gain and the time button are live while it is
  // off.
  SendMessageW(Item(1048), BM_CLICK, 0, 0);
  PumpMessages();
  EXPECT_EQ(cam_.state.autoExpo, 1);
  EXPECT_TRUE(Enabled(1049));
  EXPECT_FALSE(Enabled(1051) || Enabled(1053) || Enabled(1054));
  SendMessageW(Item(1048), BM_CLICK, 0, 0);
  PumpMessages();
  EXPECT_EQ(cam_.state.autoExpo, 0);
  EXPECT_FALSE(Enabled(1049));
  EXPECT_TRUE(Enabled(1051) && Enabled(1053) && Enabled(1054));
}

TEST_F(ExposurePage, AutoExposureRunningOnceIsSetOffByTheRefresh) {
  cam_.state.autoExpo = 2;
  Open();
  // The value 2 does not check the box, yet it counts as on for enabling the target slider. The
  // refresh then writes the box's state back, which is how the camera ends at 0.
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 1048), BST_UNCHECKED);
  EXPECT_TRUE(Enabled(1049));  // any non-zero value
  EXPECT_EQ(cam_.state.autoExpo, 0);
}

TEST_F(ExposurePage, ExposureDefaultsLeaveAutoExposureAlone) {
  cam_.state.autoExpo = 1;
  cam_.state.target = 50;
  cam_.state.time = cam_.state.realTime = 1000;
  cam_.state.gain = 3000;
  Open();
  // Counted after Open because opening already sets the switch once.
  const size_t autoPuts = cam_.autoExpoPuts.size();
  Click(1006);
  EXPECT_EQ(cam_.state.target, 120);
  EXPECT_EQ(cam_.state.time, 33333u);
  EXPECT_EQ(cam_.state.gain, 100);
  EXPECT_EQ(cam_.autoExpoPuts.size(), autoPuts);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 1048), BST_CHECKED);
  EXPECT_EQ(Pos(1049), 120);
  EXPECT_EQ(Pos(1053), 100);
  EXPECT_EQ(ItemText(dialog_, 1054), L"33.333ms");
}

TEST_F(ExposurePage, AutoExposureDefaultsWriteTheRegistryAndTheCamera) {
  // Stored values differ from the defaults in all four places, so the page has to read each one.
  // AeTime is in microseconds: 100000 appears as 100.
  guards_[0]->SetDword(3);
  guards_[1]->SetDword(9);
  guards_[2]->SetDword(100000);
  guards_[3]->SetDword(1000);
  Open();
  EXPECT_EQ(ItemText(dialog_, 1044), L"100");
  EXPECT_EQ(ItemText(dialog_, 1449), L"1000");
  EXPECT_EQ(ItemText(dialog_, 1107), L"9");
  EXPECT_EQ(SendMessageW(Item(1108), CB_GETCURSEL, 0, 0), 3);
  const size_t changes = site_.statusChanges.size();
  Click(1110);
  EXPECT_EQ(Reg(L"AePolicy"), 1);
  EXPECT_EQ(Reg(L"AeThreshold"), 5);
  EXPECT_EQ(Reg(L"AeTime"), 350000);
  EXPECT_EQ(Reg(L"AeAgain"), 500);
  const std::vector<std::pair<uint32_t, int32_t>> options = {{16, 1}, {41, 5}};
  // Option 16 carries the policy and option 41 the threshold. The time and gain limits go through
  // a separate call, checked below.
  EXPECT_EQ(cam_.options, options);
  ASSERT_FALSE(cam_.aeLimits.empty());
  EXPECT_EQ(cam_.aeLimits.back(), (std::pair<uint32_t, uint16_t>(350000, 500)));
  EXPECT_EQ(ItemText(dialog_, 1044), L"350");
  EXPECT_EQ(SendMessageW(Item(1108), CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(page_->IsPageDirty(), S_OK);
  // The page is already dirty, so a second click must not notify the site again.
  Click(1110);
  ASSERT_EQ(site_.statusChanges.size(),
            changes + 1);  // told once per dirty period
  EXPECT_EQ(site_.statusChanges.back(), static_cast<DWORD>(PROPPAGESTATUS_DIRTY));
  EXPECT_EQ(page_->Apply(), S_OK);
  EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
}

// Each accepted bound is paired with the value just outside it, such as 5000 and 5001. Enter in an
// edit applies it at once; a refused entry shows one message box and leaves the registry and
// camera as they were.
TEST_F(ExposurePage, LimitsAreCheckedOnEnterAndAtApply) {
  Open();
  const struct {
    int edit;
    const wchar_t *text;
    bool accepted;
  } cases[] = {
      {1044, L"9", false},  {1044, L"5001", false}, {1044, L"10", true},   {1044, L"5000", true},
      {1449, L"99", false}, {1449, L"100", true},   {1449, L"5000", true}, {1107, L"1", false},
      {1107, L"16", false}, {1107, L"2", true},     {1107, L"15", true},   {1044, L"", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.edit << " " << testsupport::Narrow(c.text));
    // All three edits are made valid first, so the entry under test is the only reason for a
    // refusal.
    SetDlgItemTextW(dialog_, 1044, L"350");
    SetDlgItemTextW(dialog_, 1449, L"500");
    SetDlgItemTextW(dialog_, 1107, L"5");
    SetDlgItemTextW(dialog_, c.edit, c.text);
    // Removes what the previous case wrote, so that -1 afterwards means nothing was stored by this
    // one.
    for (const wchar_t *name : kAeValues)
      RegDeleteKeyValueW(HKEY_CURRENT_USER, AE_REGISTRY_KEY, name);
    cam_.aeLimits.clear();
    cam_.options.clear();
    // Must exist before the key is sent, since a message box opened by it would otherwise hold up
    // the call.
    ModalHandler boxes;
    SendMessageW(Item(c.edit), WM_KEYDOWN, VK_RETURN,
                 0);  // through the Enter hook
    PumpMessages();
    if (c.accepted) {
      EXPECT_TRUE(boxes.seen.empty());
      // The threshold goes out alone as option 41. Time and gain always go out as a pair, so
      // editing one also stores the other: typing 10 for the time writes AeTime 10000 together
      // with AeAgain 500.
      if (c.edit == 1107) {
        EXPECT_EQ(Reg(L"AeThreshold"), std::wcstol(c.text, nullptr, 10));
        ASSERT_EQ(cam_.options.size(), 1u);
        EXPECT_EQ(cam_.options[0].first, 41u);
      } else {
        const long time = std::wcstol(ItemText(dialog_, 1044).c_str(), nullptr, 10);
        const long gain = std::wcstol(ItemText(dialog_, 1449).c_str(), nullptr, 10);
        EXPECT_EQ(Reg(L"AeTime"), time * 1000);
        EXPECT_EQ(Reg(L"AeAgain"), gain);
        ASSERT_EQ(cam_.aeLimits.size(), 1u);
        EXPECT_EQ(cam_.aeLimits[0].first, static_cast<uint32_t>(time * 1000));
      }
    } else {
      ASSERT_EQ(boxes.seen.size(), 1u);
      EXPECT_EQ(boxes.seen[0].text, L"The input value is invalid.");
      EXPECT_EQ(boxes.seen[0].caption, L"Error");
      EXPECT_EQ(Reg(L"AeTime"), -1);
      EXPECT_EQ(Reg(L"AeThreshold"), -1);
      EXPECT_TRUE(cam_.aeLimits.empty() && cam_.options.empty());
    }
  }
  // Apply of a bad limit fails and the page stays dirty.
  SetDlgItemTextW(dialog_, 1044, L"350");
  SetDlgItemTextW(dialog_, 1449, L"99");
  ASSERT_EQ(page_->IsPageDirty(), S_OK);  // typing made it dirty
  {
    ModalHandler boxes;
    EXPECT_EQ(page_->Apply(), E_UNEXPECTED);
    EXPECT_EQ(boxes.seen.size(), 1u);
  }
  EXPECT_EQ(page_->IsPageDirty(), S_OK);
  SetDlgItemTextW(dialog_, 1449, L"700");
  // CB_SETCURSEL raises no selection notification, so the new policy can reach the camera and the
  // registry only through Apply.
  SendMessageW(Item(1108), CB_SETCURSEL, 2, 0);
  cam_.options.clear();
  EXPECT_EQ(page_->Apply(), S_OK);
  EXPECT_EQ(Reg(L"AeAgain"), 700);
  EXPECT_EQ(Reg(L"AePolicy"), 2);
  EXPECT_EQ(cam_.options.back(), (std::pair<uint32_t, int32_t>(16, 2)));
}

TEST_F(ExposurePage, PolicyChoiceGoesToCameraAndRegistry) {
  Open();
  SendMessageW(Item(1108), CB_SETCURSEL, 3, 0);
  // The notification is sent by hand because setting the selection from code does not raise it.
  // The choice takes effect here without Apply.
  SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(1108, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(Item(1108)));
  EXPECT_EQ(Reg(L"AePolicy"), 3);
  ASSERT_FALSE(cam_.options.empty());
  EXPECT_EQ(cam_.options.back(), (std::pair<uint32_t, int32_t>(16, 3)));
}

// Types each text into the modal time dialog. An accepted time reaches the camera once in
// microseconds and moves the slider; a refused one shows its own message and sends nothing. 1e12
// ms is far beyond 32 bits of microseconds and must be reported as out of range.
TEST_F(ExposurePage, ExposureTimeDialogEntries) {
  Open();
  const struct {
    const wchar_t *text;
    const wchar_t *message;  // null: accepted
    uint32_t time;
  } cases[] = {
      {L"0.5", nullptr, 500},
      {L"1500.25", nullptr, 1500250},
      {L"0.1", L"The exposure time is out of range.", 0},
      {L"2000.5", L"The exposure time is out of range.", 0},
      {L"12a", L"The exposure time is invalid.", 0},
      {L"", L"The exposure time must not be empty.", 0},
      {L"1e12", L"The exposure time is out of range.", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testsupport::Narrow(c.text));
    cam_.timePuts.clear();
    HWND timeDialog = nullptr;
    std::wstring range, shown;
    // Called for each modal window. The first is the time dialog, whose handle is kept; a second
    // call means the message box of a refused entry has opened on top of it.
    ModalHandler handler([&](const ModalBox &box) {
      if (!timeDialog) {
        timeDialog = box.window;
        range = ItemText(box.window, 1446);
        shown = ItemText(box.window, 1044);
        SetDlgItemTextW(box.window, 1044, c.text);
        pagetest::PostCommand(box.window, IDOK);
        return;
      }
      pagetest::PostCommand(box.window, IDOK);  // the message box
      // The time dialog is cancelled as well, because Click returns only after both modal windows
      // have ended.
      pagetest::PostCommand(timeDialog, IDCANCEL);
    });
    Click(1054);
    ASSERT_NE(timeDialog, nullptr);
    EXPECT_EQ(handler.seen[0].caption, L"Exposure Time");
    EXPECT_EQ(range, L"Range: [0.244, 2000.000] ms");
    EXPECT_FALSE(shown.empty());
    if (!c.message) {
      // One window seen means that no message box followed the accepted entry.
      EXPECT_EQ(handler.seen.size(), 1u);
      EXPECT_EQ(cam_.timePuts, std::vector<uint32_t>{c.time});
      EXPECT_EQ(Pos(1051), static_cast<LRESULT>(ExpoTimeToSlider(c.time, 244, 2000000)));
    } else {
      ASSERT_EQ(handler.seen.size(), 2u);
      EXPECT_EQ(handler.seen[1].text, c.message);
      EXPECT_EQ(handler.seen[1].caption, L"Error");
      EXPECT_TRUE(cam_.timePuts.empty());
    }
  }
}

// Changes the camera's state directly and then calls the registered callback, as the camera would.
// The page picks the values up when its messages are pumped: 94000 lands on position 721 but is
// still shown exactly as 94.000ms, so the text does not come from the slider.
TEST_F(ExposurePage, CameraChangesReachThePageThroughItsCallback) {
  Open();
  cam_.state.time = cam_.state.realTime = 94000;
  cam_.state.gain = 777;
  cam_.state.target = 33;
  ASSERT_NE(cam_.expoCallback, nullptr);
  cam_.expoCallback(cam_.expoContext);
  PumpMessages();
  EXPECT_EQ(Pos(1051), 721);
  EXPECT_EQ(ItemText(dialog_, 1054), L"94.000ms");
  EXPECT_EQ(Pos(1053), 777);
  EXPECT_EQ(Pos(1049), 33);
  EXPECT_EQ(ItemText(dialog_, 1052), L"33");
  // A refresh after a preset reads everything again.
  cam_.state.autoExpo = 1;
  SendMessageW(dialog_, WM_PAGE_REFRESH, 0, 0);
  PumpMessages();
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 1048), BST_CHECKED);
  EXPECT_TRUE(Enabled(1049));
}

TEST_F(ExposurePage, ConnectFailuresAndCamerasWithoutTheCalls) {
  // The site object serves as something that offers no camera interface, so connecting must report
  // E_NOINTERFACE.
  IUnknown *noCamera = reinterpret_cast<IUnknown *>(&site_);
  EXPECT_EQ(page_->SetObjects(1, &noCamera), E_NOINTERFACE);
  page_->SetObjects(0, nullptr);
  cam_.state.rangesFail = true;
  IUnknown *object = holder_.unknown();
  // The camera's own error from the range query comes through unchanged.
  EXPECT_EQ(page_->SetObjects(1, &object), E_NOTIMPL);
  page_->SetObjects(0, nullptr);
  // With no camera connected, applying returns an error.
  EXPECT_EQ(page_->OnApplyChanges(), E_POINTER);

  // Ranges known, every state call not built yet: the page opens and acts.
  cam_.state.rangesFail = false;
  cam_.state.gettersFail = true;
  Open();
  // No state could be read, so the button keeps the text the dialog started with.
  EXPECT_EQ(ItemText(dialog_, 1054), L"0");
  Slide(1051, 2000);
  // Setting still works when reading fails, since the slider needs only the range known from
  // connecting.
  EXPECT_EQ(cam_.timePuts, std::vector<uint32_t>{2000000});
  cam_.expoCallback(cam_.expoContext);
  PumpMessages();
  Click(1006);
  EXPECT_EQ(cam_.state.target, 120);
}

// The dialog is never opened here: title and size must be available before activation.
TEST_F(ExposurePage, TitleComesFromTheStringTable) {
  PROPPAGEINFO info = {};
  ASSERT_EQ(page_->GetPageInfo(&info), S_OK);
  EXPECT_STREQ(info.pszTitle, L"Exposure");
  EXPECT_GT(info.size.cx, 0);
  // The caller owns the title string and has to free it with the COM allocator.
  CoTaskMemFree(info.pszTitle);
}
