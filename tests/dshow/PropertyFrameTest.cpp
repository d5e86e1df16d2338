// The filter's pages in the system's property frame: for each kind of
// camera the frame shows the page list the filter gives, every page
// created from the module's class table and activated in turn.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <olectl.h>
#include <prsht.h>

#include <string>
#include <vector>

#include "dshow/Camera.h"
#include "dshow/FactoryTable.h"
#include "platform/strmbase/ClassFactory.h"
#include "tests/dshow/FilterFixture.h"
#include "tests/pages/PageHost.h"
#include "tests/support/TestSupport.h"

using dshowtest::NextProfile;

namespace {

// The page classes served from the module's table to this process, as a
// registered module serves them to a host.
class PageClasses {
 public:
  // Registers a class object for each page, so that the property frame can create pages by class
  // ID within this process and needs no registry entries. A row that fails is left out, which
  // shows up later as a missing page.
  PageClasses() {
    for (int i = 0; i < ModuleClasses.count; ++i) {
      const CFactoryTemplate &t = ModuleClasses.rows[i];
      if (t.setup) continue;  // the filters
      IUnknown *factory = nullptr;
      if (FAILED(GetClassObjectFromTable(ModuleClasses, *t.clsid, IID_IUnknown,
                                         reinterpret_cast<void **>(&factory)))) {
        continue;
      }
      DWORD cookie = 0;
      if (SUCCEEDED(CoRegisterClassObject(*t.clsid, factory, CLSCTX_INPROC_SERVER,
                                          REGCLS_MULTIPLEUSE, &cookie))) {
        cookies_.push_back(cookie);
      }
      // COM keeps its own reference for as long as the class is registered, so this one can go
      // whether or not registering worked.
      factory->Release();
    }
  }
  ~PageClasses() {
    for (DWORD c : cookies_) CoRevokeClassObject(c);
  }
  size_t count() const { return cookies_.size(); }

 private:
  std::vector<DWORD> cookies_;
};

// Walks the frame once it runs: the title of every tab, each page
// selected and pictured, then the frame cancelled.
struct FrameWalk {
  std::string name;
  std::vector<std::wstring> titles;
  std::vector<bool> shown;  // the page's dialog had controls
  bool done = false;
};
// A timer callback has no parameter for user data, so the walk and the sheet reach it through
// these. Thread-local is enough, because a timer without a window fires on the thread that set it.
thread_local FrameWalk *g_walk = nullptr;
thread_local HWND g_sheet = nullptr;

BOOL CALLBACK CountChild(HWND, LPARAM count) {
  ++*reinterpret_cast<int *>(count);
  return TRUE;
}

void CALLBACK WalkFrame(HWND, UINT, UINT_PTR timer, DWORD) {
  // The timer would repeat, and PumpMessages below would then start a second walk inside this one.
  KillTimer(nullptr, timer);
  FrameWalk *walk = g_walk;
  HWND sheet = g_sheet;
  if (!walk || !sheet) return;
  HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
  const int n = tabs ? static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0)) : 0;
  for (int i = 0; i < n; ++i) {
    wchar_t text[128] = {};
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 128;
    SendMessageW(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
    walk->titles.push_back(text);
    // A page is created when it is first selected. Pumping the messages lets it finish and paint
    // before its controls are counted and its picture taken.
    SendMessageW(sheet, PSM_SETCURSEL, i, 0);
    pagetest::PumpMessages();
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    int controls = 0;
    if (page) EnumChildWindows(page, &CountChild, reinterpret_cast<LPARAM>(&controls));
    walk->shown.push_back(controls > 0);
    // Creating the directory fails harmlessly when it already exists, so the result is not looked
    // at.
    const std::wstring dir = testsupport::BinDir() + L"\\..\\artefacts";
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring name(walk->name.begin(), walk->name.end());
    pagetest::SaveWindowBitmap(sheet,
                               dir + L"\\frame-" + name + L"-" + std::to_wstring(i + 1) + L".bmp");
  }
  walk->done = true;
  // Posted and not sent, so the sheet closes only after this callback has returned.
  PostMessageW(sheet, WM_COMMAND, IDCANCEL, 0);
}

class PropertyFrame : public dshowtest::FilterFixture {};

}  // namespace

TEST_F(PropertyFrame, ShowsThePageListOfEachKindOfCamera) {
  PageClasses classes;
  ASSERT_GT(classes.count(), 0u);
  // The expected titles follow three of the flags: mono drops Color, fan adds Cooling and cg adds
  // Conversion Gain. The order stays the same throughout, and skip and rgb change no title.
  const struct {
    const char *name;
    bool mono;
    uint32_t depth;
    bool skip, fan, cg, rgb;
    std::vector<std::wstring> titles;
  } cases[] = {
      {"mono12-fan",
       true,
       12,
       false,
       true,
       false,
       false,
       {L"Exposure", L"ROI", L"Histogram", L"Cooling", L"Misc", L"Preset"}},
      {"colour8-skip",
       false,
       8,
       true,
       false,
       false,
       false,
       {L"Exposure", L"ROI", L"Color", L"Histogram", L"Misc", L"Preset"}},
      {"colour10-cg-rgb",
       false,
       10,
       true,
       false,
       true,
       true,
       {L"Exposure", L"ROI", L"Color", L"Histogram", L"Conversion Gain", L"Misc", L"Preset"}},
      {"colour8-fan-cg",
       false,
       8,
       false,
       true,
       true,
       false,
       {L"Exposure", L"ROI", L"Color", L"Histogram", L"Cooling", L"Conversion Gain", L"Misc",
        L"Preset"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    NextProfile.mono = c.mono;
    NextProfile.depth = c.depth;
    NextProfile.skip = c.skip;
    NextProfile.fan = c.fan;
    NextProfile.cg = c.cg;
    CCamera *filter = Open(c.rgb);
    ASSERT_NE(filter, nullptr);
    CAUUID pages{};
    ASSERT_EQ(static_cast<ISpecifyPropertyPages *>(filter)->GetPages(&pages), S_OK);

    FrameWalk walk;
    walk.name = c.name;
    g_walk = &walk;
    pagetest::ModalHandler frames([](const pagetest::ModalBox &box) {
      // The first box seen is the sheet. The timer delays the walk until the frame's message loop
      // runs, since the pages cannot be walked from within this handler.
      if (g_sheet) return;  // the sheet's own page dialogs
      g_sheet = box.window;
      SetTimer(nullptr, 0, 10, &WalkFrame);
    });
    // The filter inherits IUnknown along several paths, so the cast has to name one of them.
    IUnknown *object = static_cast<IBaseFilter *>(filter);
    // Blocks until the walk cancels the sheet, so everything the callback uses must be set up
    // before this call.
    const HRESULT hr = OleCreatePropertyFrame(nullptr, 0, 0, L"Nebryx", 1, &object, pages.cElems,
                                              pages.pElems, 0x0409, 0, nullptr);
    // The walk ends with this round, and a late timer must find null instead. Clearing the sheet
    // also lets the handler take the next case's frame.
    g_walk = nullptr;
    g_sheet = nullptr;
    // GetPages hands the array over to the caller.
    CoTaskMemFree(pages.pElems);
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(walk.done);
    EXPECT_EQ(walk.titles, c.titles);
    EXPECT_EQ(walk.shown, std::vector<bool>(c.titles.size(), true));
    filter_->Release();
    // Cleared after the release, so the pointer to the old filter is not used or released again.
    filter_ = nullptr;
  }
}
