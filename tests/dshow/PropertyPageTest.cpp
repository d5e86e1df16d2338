// The property-page base: objects, activation into a parent window, the
// page information from the module's resources, applying and the dialog
// procedure's hand-over.
#include <gtest/gtest.h>

#include <string>

#include "platform/strmbase/BasePropertyPage.h"

namespace {

// Drives a page derived from CBasePropertyPage through its COM calls and compares the results with
// counters kept in its overrides. The fixture makes a page, a hidden frame window and a site for
// each test. Order matters: an object must be set before activation, and both an object and a site
// before a dirty page applies. The tests also break that order on purpose, to see the calls
// refused without a hook running.
constexpr int kDialog = 100;
constexpr int kTitle = 101;

class TestPage final : public CBasePropertyPage {
 public:
  TestPage() : CBasePropertyPage(L"TestPage", nullptr, kDialog, kTitle) {}
  HRESULT OnConnect(IUnknown* object) override {
    ++connects;
    connected = object;
    return S_OK;
  }
  HRESULT OnDisconnect() override {
    ++disconnects;
    return S_OK;
  }
  HRESULT OnActivate() override {
    ++activates;
    dialogAtActivate = Dialog();
    return S_OK;
  }
  HRESULT OnDeactivate() override {
    ++deactivates;
    return S_OK;
  }
  HRESULT OnApplyChanges() override {
    ++applies;
    return applyResult;
  }
  // Notes at WM_INITDIALOG whether Dialog() already gives the window being set up, which holds
  // only if the page stores its handle before passing the message on. Every message then goes to
  // the base class, so its own handling stays in force.
  INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_INITDIALOG) dialogAtInit = Dialog() == window;
    return CBasePropertyPage::OnReceiveMessage(window, message, wParam, lParam);
  }
  void MakeDirty() { dirty_ = true; }

  int connects = 0, disconnects = 0, activates = 0, deactivates = 0, applies = 0;
  IUnknown* connected = nullptr;
  HWND dialogAtActivate = nullptr;
  bool dialogAtInit = false;
  HRESULT applyResult = S_OK;
};

// Lives inside the fixture, so Release only counts and deletes nothing. The count begins at 1, and
// a test reads from it whether the page holds a reference.
class Site final : public IPropertyPageSite {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyPageSite)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* lcid) override {
    *lcid = 0x0407;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
  int refs = 1;
};

class PropertyPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    page_ = new TestPage();
    page_->NonDelegatingAddRef();
    parent_ = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr) << GetLastError();
  }
  // The page goes before the window that its dialog may be a child of, and COM is closed last.
  void TearDown() override {
    page_->NonDelegatingRelease();
    DestroyWindow(parent_);
    CoUninitialize();
  }
  TestPage* page_ = nullptr;
  HWND parent_ = nullptr;
  // The site doubles as the page's object, since the tests need no more than a valid IUnknown.
  // Only its address is taken here, so it does not matter that site_ is constructed after this
  // member.
  IUnknown* object_ = reinterpret_cast<IUnknown*>(&site_);
  Site site_;
};

}  // namespace

TEST_F(PropertyPage, ObjectsConnectOneAtATime) {
  IUnknown* two[2] = {object_, object_};
  EXPECT_EQ(page_->SetObjects(2, two), E_UNEXPECTED);
  EXPECT_EQ(page_->connects, 0);
  EXPECT_EQ(page_->SetObjects(1, two), S_OK);
  EXPECT_EQ(page_->connected, object_);
  EXPECT_EQ(page_->SetObjects(0, nullptr), S_OK);
  EXPECT_EQ(page_->disconnects, 1);
  EXPECT_EQ(page_->SetObjects(1, nullptr), E_POINTER);
}

TEST_F(PropertyPage, ActivatesIntoTheParentAndDeactivatesOnce) {
  RECT r = {10, 20, 210, 120};
  EXPECT_EQ(page_->Activate(parent_, &r, FALSE), E_UNEXPECTED);  // no object yet
  ASSERT_EQ(page_->SetObjects(1, &object_), S_OK);
  ASSERT_EQ(page_->Activate(parent_, &r, FALSE), S_OK);
  HWND dialog = page_->Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(page_->dialogAtInit);
  EXPECT_EQ(page_->dialogAtActivate, dialog);
  EXPECT_EQ(GetParent(dialog), parent_);
  EXPECT_TRUE(IsWindowVisible(dialog) || !IsWindowVisible(parent_));
  EXPECT_NE(GetDlgItem(dialog, 1001), nullptr);
  RECT placed;
  GetWindowRect(dialog, &placed);
  // GetWindowRect gives screen coordinates. A RECT is two points, so both corners are moved into
  // the parent's client area: from {10, 20, 210, 120} the left edge is 10, the top 20 and the
  // width 210 - 10 = 200.
  MapWindowPoints(HWND_DESKTOP, parent_, reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_EQ(placed.left, 10);
  EXPECT_EQ(placed.top, 20);
  EXPECT_EQ(placed.right - placed.left, 200);
  EXPECT_EQ(page_->Activate(parent_, &r, FALSE), E_UNEXPECTED);  // active already
  EXPECT_EQ(page_->Show(SW_MAXIMIZE), E_INVALIDARG);
  EXPECT_EQ(page_->Show(SW_HIDE), S_OK);

  // The dialog keeps WS_EX_CONTROLPARENT whatever is set.
  SetWindowLongPtrW(dialog, GWL_EXSTYLE, 0);
  EXPECT_NE(GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_CONTROLPARENT, 0);

  EXPECT_EQ(page_->Deactivate(), S_OK);
  EXPECT_EQ(page_->deactivates, 1);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(page_->Deactivate(), E_UNEXPECTED);
  // Of the three Activate calls the first had no object and the third met an active page, so only
  // the second reached the hook.
  EXPECT_EQ(page_->activates, 1);
}

TEST_F(PropertyPage, PageInformationComesFromTheResources) {
  PROPPAGEINFO info{};
  ASSERT_EQ(page_->GetPageInfo(&info), S_OK);
  EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
  EXPECT_STREQ(info.pszTitle, L"Test Page");
  EXPECT_GT(info.size.cx, 0);
  EXPECT_GT(info.size.cy, 0);
  EXPECT_GT(info.size.cx, info.size.cy);
  // The title string belongs to the caller, who frees it with COM's allocator.
  CoTaskMemFree(info.pszTitle);
  EXPECT_EQ(page_->GetPageInfo(nullptr), E_POINTER);
}

TEST_F(PropertyPage, ApplyRunsOnlyForADirtyPageWithObjectAndSite) {
  page_->MakeDirty();
  EXPECT_EQ(page_->Apply(), E_UNEXPECTED);
  ASSERT_EQ(page_->SetObjects(1, &object_), S_OK);
  EXPECT_EQ(page_->Apply(), E_UNEXPECTED);  // no site
  ASSERT_EQ(page_->SetPageSite(&site_), S_OK);
  // One reference is the initial count and one came from SetPageSite.
  EXPECT_EQ(site_.refs, 2);
  EXPECT_EQ(page_->SetPageSite(&site_), E_UNEXPECTED);
  page_->applyResult = E_FAIL;
  EXPECT_EQ(page_->Apply(), E_FAIL);
  EXPECT_EQ(page_->IsPageDirty(), S_OK);  // a failed apply stays dirty
  page_->applyResult = S_OK;
  EXPECT_EQ(page_->Apply(), S_OK);
  EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
  EXPECT_EQ(page_->Apply(), S_OK);
  // The failed and the good apply make two. The last call found a clean page and returned S_OK
  // without running the hook.
  EXPECT_EQ(page_->applies, 2);
  EXPECT_EQ(page_->SetPageSite(nullptr), S_OK);
  EXPECT_EQ(site_.refs, 1);
}
