// The miscellaneous, cooling and conversion-gain pages in frames of their
// own over a test camera: which groups each dialog serves, what the
// controls send, the status lines and the typed cooling target.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "pages/CgPropertyPage.h"
#include "pages/CoolingPropertyPage.h"
#include "pages/ExposurePropertyPage.h"
#include "pages/MiscPropertyPage.h"
#include "pages/PageMessages.h"
#include "tests/pages/PageCamera.h"
#include "tests/pages/PageHost.h"
#include "tests/support/TestSupport.h"

using pagetest::ItemText;
using pagetest::PumpMessages;

namespace {

// Keys into the camera's optionValues, and the first half of each pair recorded in its options
// list when a page writes an option.
constexpr uint32_t OPTION_CG = 25;
constexpr uint32_t OPTION_TEC_POWER = 32;
constexpr uint32_t OPTION_TEC_POWER_MAX = 33;
constexpr uint32_t OPTION_HEAT_MAX = 54;
constexpr uint32_t OPTION_HEAT = 55;
constexpr uint32_t OPTION_LOW_NOISE = 56;

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override {
    // Closed here and not left to frame_'s destructor, which runs only after TearDown, when
    // CoUninitialize has already ended COM for the thread.
    frame_.Close();
    CoUninitialize();
  }
  void Open(pagetest::PageFrame::Factory factory) {
    frame_.Create(factory);
    // The page fills its controls from the camera during this call, so a test sets cam_ up first;
    // later direct writes to cam_ show only once the page reads again.
    ASSERT_EQ(frame_.Open(holder_.unknown()), S_OK);
  }
  std::wstring Text(int id) const { return ItemText(frame_.dialog, id); }
  bool Visible(int id) const {
    // Tests the style bit because IsWindowVisible also asks whether the parents are shown, and
    // would mix the frame's state with the control's own.
    return (GetWindowLongW(frame_.Item(id), GWL_STYLE) & WS_VISIBLE) != 0;
  }
  // A click as the user makes it: the box changes, then tells the page.
  void Press(int id) {
    SendMessageW(frame_.Item(id), BM_CLICK, 0, 0);
    PumpMessages();
  }
  // The setters called, without the getters.
  std::vector<std::string> Puts() const {
    std::vector<std::string> puts;
    for (const auto &c : cam_.calls) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // The order of the calls is kept, so comparing the result with a list checks the order too.
      if (c.rfind("put_", 0) == 0) puts.push_back(c);
    }
    return puts;
  }

  pagetest::PageFrame frame_;
  pagetest::PageCameraHolder holder_;
  // Bound from holder_, so it has to stay declared after it: members are initialised in the order
  // of declaration.
  pagetest::PageCamera &cam_ = *holder_.camera;
};

using MiscPage = PageTest;
using CoolingPage = PageTest;
using CgPage = PageTest;

}  // namespace

TEST_F(MiscPage, EachDialogServesItsGroupsOnly) {
  const struct {
    const char *name;
    pagetest::PageFrame::Factory create;
    // Listed in the order of the clicks below, since the comparison is ordered. One click may send
    // two setters: 1023 gives put_Contrast(0) and then put_Gamma(100).
    std::vector<std::string> sent;  // by clicks on 1045, 1008, 1321, 1002, 1023 where they are
  } pages[] = {
      {"Misc2", &CMisc2PropertyPage::CreateInstance, {"put_Contrast(0)", "put_Gamma(100)"}},
      {"Misc2BitDepth",
       &CMisc2BitDepthPropertyPage::CreateInstance,
       {"put_HighBitDepth(1)", "put_Contrast(0)", "put_Gamma(100)"}},
      {"Misc4", &CMisc4PropertyPage::CreateInstance, {"put_LightFrequency(2)", "put_Chrome(1)"}},
      {"Misc4BitDepth",
       &CMisc4BitDepthPropertyPage::CreateInstance,
       {"put_LightFrequency(2)", "put_Chrome(1)", "put_HighBitDepth(1)"}},
      {"Misc5",
       &CMisc5PropertyPage::CreateInstance,
       {"put_LightFrequency(2)", "put_Chrome(1)", "put_Skip(1)"}},
      {"Misc5BitDepth",
       &CMisc5BitDepthPropertyPage::CreateInstance,
       {"put_LightFrequency(2)", "put_Chrome(1)", "put_Skip(1)", "put_HighBitDepth(1)"}},
  };
  for (const auto &p : pages) {
    SCOPED_TRACE(p.name);
    // An 8-bit camera has no higher mode to choose, so at depth 8 the put_HighBitDepth(1) entry is
    // dropped from the expected list. At 12 the whole list is expected.
    for (uint32_t depth : {8u, 12u}) {
      cam_.misc.maxBitDepth = depth;
      Open(p.create);
      EXPECT_TRUE(Puts().empty());  // filling the controls sends nothing
      for (int id : {1045, 1008, 1321, 1002, 1023}) {
        if (frame_.Item(id)) frame_.Click(id);
      }
      std::vector<std::string> expected;
      for (const auto &s : p.sent) {
        if (depth > 8 || s != "put_HighBitDepth(1)") expected.push_back(s);
      }
      EXPECT_EQ(Puts(), expected) << depth;
      // The camera outlives each frame, so calls left over from this round would fail the check
      // for an empty list after the next Open.
      cam_.calls.clear();
      frame_.Close();
    }
  }
}

TEST_F(MiscPage, ShowsTheCamera) {
  cam_.misc.maxBitDepth = 12;
  cam_.misc.lightFrequency = 1;
  cam_.misc.frameRate = 3;
  cam_.color.grey = TRUE;
  cam_.optionValues[OPTION_LOW_NOISE] = 1;
  Open(&CMisc5BitDepthPropertyPage::CreateInstance);
  EXPECT_EQ(frame_.Position(1445), 3);
  EXPECT_EQ(SendMessageW(frame_.Item(1445), TBM_GETRANGEMAX, 0, 0), 4);
  EXPECT_TRUE(frame_.Checked(1046));  // AC (50 Hz)
  EXPECT_FALSE(frame_.Checked(1047));
  EXPECT_TRUE(frame_.Checked(1008));
  EXPECT_TRUE(frame_.Checked(1222));
  EXPECT_FALSE(frame_.Checked(1223));
  EXPECT_TRUE(frame_.Checked(1321));
  EXPECT_EQ(Text(1003), L"8 Bits");
  EXPECT_EQ(Text(1002), L"12 Bits");
  EXPECT_TRUE(frame_.Checked(1002));
  EXPECT_TRUE(Visible(1472));
  EXPECT_TRUE(frame_.Checked(1472));

  frame_.Slide(1445, 1);
  // Box 1223 starts unchecked, so the click checks it and sends 1; box 1472 starts checked, so its
  // click sends 0.
  Press(1223);  // the boxes' new states go to the camera
  Press(1472);
  EXPECT_EQ(Puts(), (std::vector<std::string>{"put_FrameRate(1)", "put_MirrorVertical(1)"}));
  // Option writes are recorded in options and not under a put_ name, which is why this one is
  // missing from the list above.
  EXPECT_EQ(cam_.options.back(), std::make_pair(OPTION_LOW_NOISE, 0));

  // A preset load elsewhere: the controls follow the camera.
  cam_.misc.lightFrequency = 2;
  // Moves the check from 1002 to 1003. The fields are changed behind the page's back, so it takes
  // the refresh message to make it read them.
  cam_.misc.highBitDepth = FALSE;
  SendMessageW(frame_.dialog, WM_PAGE_REFRESH, 0, 0);
  EXPECT_TRUE(frame_.Checked(1045));
  EXPECT_TRUE(frame_.Checked(1003));
  frame_.Close();

  // No low-noise mode, no frame-rate levels.
  cam_.optionValues.clear();
  cam_.misc.maxFrameRate = 0;
  Open(&CMisc2PropertyPage::CreateInstance);
  EXPECT_FALSE(Visible(1472));
  EXPECT_EQ(SendMessageW(frame_.Item(1445), TBM_GETRANGEMAX, 0, 0), 0);
}

// Clicking 1045 on one page changes the exposure time that the other page displays. Both pages are
// hosted by hand here because frame_ serves a single page; only its site is borrowed.
TEST_F(MiscPage, AntiFlickerReachesTheExposurePageOfTheSameFrame) {
  // A frame with two page containers, as the property frame has.
  HWND frame = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 760, 560, nullptr,
                               nullptr, nullptr, nullptr);
  HWND holders[2];
  // Each page gets a parent of its own, so the two dialogs are not siblings and share only the
  // top-level window.
  for (HWND &h : holders) {
    h = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 740, 520, frame, nullptr, nullptr,
                        nullptr);
  }
  HRESULT hr = S_OK;
  auto *exposure =
      static_cast<CBasePropertyPage *>(CExposurePropertyPage::CreateInstance(nullptr, &hr));
  auto *misc = static_cast<CBasePropertyPage *>(CMisc4PropertyPage::CreateInstance(nullptr, &hr));
  RECT r = {0, 0, 720, 500};
  IUnknown *object = holder_.unknown();
  for (auto [page, parent] : {std::pair{exposure, holders[0]}, std::pair{misc, holders[1]}}) {
    // Taken on the page's own count, not through an outer object, and given back by
    // NonDelegatingRelease in the last loop.
    page->NonDelegatingAddRef();
    // The property page protocol sets the order: first the site, then the object to edit, and only
    // then Activate, which creates the dialog on that object.
    page->SetPageSite(&frame_.site);
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);
    ASSERT_EQ(page->Activate(parent, &r, FALSE), S_OK);
  }
  PumpMessages();
  EXPECT_EQ(ItemText(exposure->Dialog(), 1054), L"33.333ms");
  // Written straight to the camera, so the text stays at 33.333ms until the exposure page reads
  // again; 30000 microseconds then show as 30.000ms.
  cam_.state.realTime = 30000;  // the grid of the new mode
  // Sends the notification that a click on the button would cause, with the control's handle in
  // lParam, straight to the dialog.
  SendMessageW(misc->Dialog(), WM_COMMAND, MAKEWPARAM(1045, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(misc->Dialog(), 1045)));
  PumpMessages();
  EXPECT_EQ(cam_.misc.lightFrequency, 2);
  EXPECT_EQ(ItemText(exposure->Dialog(), 1054), L"30.000ms");
  // Undoes the setup in reverse: the dialog goes first, then the hold on the camera, then the
  // site, then the reference. The containers must last until this is done, so the frame is
  // destroyed afterwards.
  for (CBasePropertyPage *page : {exposure, misc}) {
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
    page->NonDelegatingRelease();
  }
  DestroyWindow(frame);
  PumpMessages();
}

TEST(CoolingTarget, TypedTemperatures) {
  // The limits of -300 to 300 apply in tenths of a degree: 30.05 becomes 300 and passes, while
  // 30.1 would be 301 and fails. The text 1e300 would not fit an int32_t, and nan compares false
  // with both limits, yet both have to come out as out of range.
  const struct {
    const wchar_t *text;
    TargetEntry result;
    int32_t tenths;  // 7: left alone
  } cases[] = {
      {L"-12.5", TargetEntry::Ok, -125},      {L"-30", TargetEntry::Ok, -300},
      {L"30.05", TargetEntry::Ok, 300},       {L"0", TargetEntry::Ok, 0},
      {L"30.1", TargetEntry::OutOfRange, 7},  {L"-30.1", TargetEntry::OutOfRange, 7},
      {L"1e300", TargetEntry::OutOfRange, 7}, {L"inf", TargetEntry::OutOfRange, 7},
      {L"nan", TargetEntry::OutOfRange, 7},   {L"12a", TargetEntry::Invalid, 7},
      {L"abc", TargetEntry::Invalid, 7},      {L"", TargetEntry::Empty, 7},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testsupport::Narrow(c.text));
    // No accepted case yields 7, so finding it afterwards shows that a refused entry leaves the
    // caller's value untouched.
    int32_t tenths = 7;
    EXPECT_EQ(ParseTargetEntry(c.text, tenths), c.result);
    EXPECT_EQ(tenths, c.tenths);
  }
}

TEST_F(CoolingPage, TargetOnEnterAndAtApply) {
  Open(&CCoolingPropertyPage::CreateInstance);
  EXPECT_EQ(Text(1044), L"-10.0");
  const struct {
    const wchar_t *text;
    const wchar_t *message;  // null: none
    const char *sent;        // null: nothing
  } cases[] = {
      {L"-12.5", nullptr, "put_TECTarget(-125)"},
      {L"30.05", nullptr, "put_TECTarget(300)"},
      {L"30.1", L"The input value is out of range [-30.0, 30.0].", nullptr},
      {L"12a", L"The input value is invalid.", nullptr},
      {L"", nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testsupport::Narrow(c.text));
    cam_.calls.clear();
    // Has to exist before Enter is sent: a modal message box keeps SendMessageW from returning
    // until something dismisses it. A fresh one for each case also starts with no boxes seen.
    pagetest::ModalHandler boxes;
    SetDlgItemTextW(frame_.dialog, 1044, c.text);
    // Sent to the edit and not to the dialog, because key messages go to the control that has the
    // focus.
    SendMessageW(frame_.Item(1044), WM_KEYDOWN, VK_RETURN, 0);
    PumpMessages();
    if (c.message) {
      ASSERT_EQ(boxes.seen.size(), 1u);
      EXPECT_EQ(boxes.seen[0].text, c.message);
      EXPECT_EQ(boxes.seen[0].caption, L"Error");
    } else {
      EXPECT_TRUE(boxes.seen.empty());
    }
    // Empty text is neither an error nor a target: no box appears and no setter is called.
    EXPECT_EQ(Puts(), c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
  }

  // Typing makes the page dirty; a bad target keeps it so.
  {
    pagetest::ModalHandler boxes;
    // Setting the text raises the same change notification as typing does. 99 degrees is 990
    // tenths, beyond the limit of 300, so Apply fails and the page stays dirty; 5 then goes
    // through as 50 and clears it.
    SetDlgItemTextW(frame_.dialog, 1044, L"99");
    EXPECT_EQ(frame_.page->IsPageDirty(), S_OK);
    EXPECT_EQ(frame_.page->Apply(), E_UNEXPECTED);
    EXPECT_EQ(frame_.page->IsPageDirty(), S_OK);
    SetDlgItemTextW(frame_.dialog, 1044, L"5");
    EXPECT_EQ(frame_.page->Apply(), S_OK);
    EXPECT_EQ(cam_.misc.tecTarget, 50);
    EXPECT_EQ(frame_.page->IsPageDirty(), S_FALSE);
  }

  // The cooler switched off: the edit goes and nothing is applied.
  frame_.Click(1038);
  EXPECT_FALSE(cam_.misc.tec);
  EXPECT_FALSE(frame_.Enabled(1044));
  // Drops the setters logged by the Apply and the click above, so that the final check sees only
  // what this last Apply sends.
  cam_.calls.clear();
  SetDlgItemTextW(frame_.dialog, 1044, L"-20");
  // -20 lies within the range, so it is the switched-off cooler that keeps it from being sent.
  // Apply still reports success.
  EXPECT_EQ(frame_.page->Apply(), S_OK);
  EXPECT_TRUE(Puts().empty());
}

TEST_F(CoolingPage, StatusLinesAndLevels) {
  // The power line is a percentage of this maximum: 45 of 255 is 17.647, shown as 17.6.
  cam_.optionValues[OPTION_TEC_POWER_MAX] = 255;
  cam_.optionValues[OPTION_TEC_POWER] = 45;
  cam_.optionValues[OPTION_HEAT_MAX] = 3;
  cam_.optionValues[OPTION_HEAT] = 2;
  Open(&CCoolingPropertyPage::CreateInstance);
  EXPECT_EQ(Text(1450), L"Current Temperature: -9.8");
  EXPECT_EQ(Text(1454), L"Cooling Power: 17.6");
  EXPECT_EQ(frame_.Position(1444), 2);
  // On this page 1445 is the fan slider and 1444 the heater; in the miscellaneous dialogs 1445
  // carries the frame rate.
  EXPECT_EQ(SendMessageW(frame_.Item(1445), TBM_GETRANGEMAX, 0, 0), 3);
  EXPECT_EQ(frame_.Position(1445), 2);
  // Each tick of the status timer reads again.
  cam_.misc.temperature = 15;
  cam_.failing = {};
  // Sent directly, so the test does not wait for the real timer. A reading of 15 tenths shows as
  // 1.5.
  SendMessageW(frame_.dialog, WM_TIMER, 1, 0);
  EXPECT_EQ(Text(1450), L"Current Temperature: 1.5");
  // When the reading fails the line is blanked, so the old 1.5 does not stay on view as if it were
  // current.
  cam_.failing = {"get_Temperature"};
  SendMessageW(frame_.dialog, WM_TIMER, 1, 0);
  EXPECT_EQ(Text(1450), L"");

  // The fan slider: the level goes to the camera and the cooler buttons
  // follow what the camera then reports.
  cam_.misc.tec = FALSE;
  frame_.Slide(1445, 1);
  EXPECT_EQ(cam_.misc.fan, 1);
  EXPECT_TRUE(frame_.Checked(1038));
  EXPECT_FALSE(frame_.Enabled(1044));
  frame_.Slide(1444, 3);
  EXPECT_EQ(cam_.options.back(), std::make_pair(OPTION_HEAT, 3));
}

TEST_F(CoolingPage, CamerasWithoutCoolerFanOrHeater) {
  // Only the cooler and the fan are taken away by flags. The heater slider is disabled and the
  // power line empty because this test sets no heater or power options.
  cam_.misc.hasTec = false;
  cam_.misc.hasFan = false;
  Open(&CCoolingPropertyPage::CreateInstance);
  EXPECT_FALSE(frame_.Enabled(1036));
  EXPECT_FALSE(frame_.Enabled(1038));
  EXPECT_FALSE(frame_.Enabled(1044));
  EXPECT_EQ(Text(1044), L"");
  EXPECT_FALSE(frame_.Enabled(1445));
  EXPECT_FALSE(frame_.Enabled(1444));
  EXPECT_EQ(Text(1454), L"");
  frame_.Click(1036);
  // A message sent by code reaches a disabled edit as well. The edit is empty, which counts as
  // nothing to send.
  SendMessageW(frame_.Item(1044), WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(Puts().empty());
}

TEST_F(CgPage, ValuesAndTheHdrButton) {
  // The option's value picks the button: 1 is HCG, 0 is LCG and 2 is HDR. A value outside these,
  // such as 7, leaves all three unchecked.
  const struct {
    int32_t value;
    bool hcg, lcg, hdr;
  } values[] = {
      {1, true, false, false},
      {0, false, true, false},
      {2, false, false, true},
      {7, false, false, false},
  };
  for (const auto &v : values) {
    SCOPED_TRACE(v.value);
    cam_.optionValues[OPTION_CG] = v.value;
    Open(&CCgPropertyPage::CreateInstance);
    EXPECT_EQ(frame_.Checked(1034), v.hcg);
    EXPECT_EQ(frame_.Checked(1035), v.lcg);
    EXPECT_EQ(frame_.Checked(1036), v.hdr);
    frame_.Close();
  }

  const struct {
    // The HDR button is disabled only when the descriptor was read and the model lacks HDR. If the
    // descriptor cannot be read the button stays enabled, but a click on it sends no option.
    bool hdrModel, descriptorFails;
    bool enabled;
    std::vector<std::pair<uint32_t, int32_t>> sent;  // by clicks on HCG, LCG, HDR
  } models[] = {
      {false, false, false, {{OPTION_CG, 1}, {OPTION_CG, 0}}},
      {true, false, true, {{OPTION_CG, 1}, {OPTION_CG, 0}, {OPTION_CG, 2}}},
      {false, true, true, {{OPTION_CG, 1}, {OPTION_CG, 0}}},  // enabled, but does nothing
  };
  for (const auto &m : models) {
    SCOPED_TRACE(testing::Message() << m.hdrModel << m.descriptorFails);
    cam_.misc.hdrModel = m.hdrModel;
    cam_.failing.clear();
    if (m.descriptorFails) cam_.failing.insert("get_ModelDescriptor");
    // Cleared before Open, so the comparison below would also catch an option written while the
    // page fills its controls.
    cam_.options.clear();
    Open(&CCgPropertyPage::CreateInstance);
    EXPECT_EQ(frame_.Enabled(1036), m.enabled);
    for (int id : {1034, 1035, 1036}) frame_.Click(id);
    EXPECT_EQ(cam_.options, m.sent);
    frame_.Close();
  }

  // A preset load elsewhere: the check follows the camera.
  cam_.optionValues[OPTION_CG] = 0;
  Open(&CCgPropertyPage::CreateInstance);
  cam_.optionValues[OPTION_CG] = 1;
  // The page opened with 0, so LCG was checked; after the refresh the check has to move to HCG and
  // leave LCG.
  SendMessageW(frame_.dialog, WM_PAGE_REFRESH, 0, 0);
  EXPECT_TRUE(frame_.Checked(1034));
  EXPECT_FALSE(frame_.Checked(1035));
}
