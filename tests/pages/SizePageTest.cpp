// The size pages in a frame of their own over a test camera: labels,
// checked buttons, what Apply sends and the two-by-two page's still rule.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "pages/SizePropertyPage.h"
#include "tests/pages/PageCamera.h"
#include "tests/pages/PageHost.h"

using pagetest::ItemText;
using pagetest::PumpMessages;

namespace {

// The tests hold the page by a raw pointer with one reference of their own. TearDown undoes the
// steps a test left standing, so a test may end with the page open, created but never opened, or
// already released with page_ set to null.
class SizePage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    frame_ = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr,
                             nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // site_ and holder_ are members and are destroyed after TearDown, so the page has to drop the
    // site and the camera here. The dialog is closed first, while both are still connected.
    if (page_) {
      if (page_->Dialog()) page_->Deactivate();
      page_->SetObjects(0, nullptr);
      page_->SetPageSite(nullptr);
      page_->NonDelegatingRelease();
    }
    DestroyWindow(frame_);
    PumpMessages();
    CoUninitialize();
  }
  template <class Page>
  Page* Make(bool site = true) {
    HRESULT hr = S_OK;
    page_ = static_cast<CSizePropertyPage*>(Page::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    page_->NonDelegatingAddRef();
    if (site) page_->SetPageSite(&site_);
    return static_cast<Page*>(page_);
  }
  // Connects the camera before activating, since the dialog is expected to show the camera's state
  // as soon as it is up. Set cam_.size before this call; Checked, Enabled and Click need the
  // dialog_ it stores.
  void Open() {
    IUnknown* object = holder_.unknown();
    ASSERT_EQ(page_->SetObjects(1, &object), S_OK);
    RECT r = {0, 0, 480, 300};
    ASSERT_EQ(page_->Activate(frame_, &r, FALSE), S_OK);
    dialog_ = page_->Dialog();
  }
  bool Checked(int id) const { return IsDlgButtonChecked(dialog_, id) == BST_CHECKED; }
  bool Enabled(int id) const { return IsWindowEnabled(GetDlgItem(dialog_, id)) != FALSE; }
  void Click(int id) {
    // BM_CLICK makes the button act as if pressed and released, so its parent is notified as for a
    // user's click; setting the check directly would not do that.
    SendMessageW(GetDlgItem(dialog_, id), BM_CLICK, 0, 0);
    PumpMessages();
  }

  pagetest::PageSite site_{0x0409};
  pagetest::PageCameraHolder holder_;
  // Bound to holder_'s camera during construction, so holder_ has to stay declared above it.
  pagetest::PageCamera& cam_ = *holder_.camera;
  CSizePropertyPage* page_ = nullptr;
  HWND frame_ = nullptr;
  HWND dialog_ = nullptr;
};

}  // namespace

TEST_F(SizePage, LabelsAndCheckedButtonsPerLayout) {
  using Factory = CUnknown* (*)(IUnknown*, HRESULT*);
  // Button ids are in index order: a button's place in its list is the resolution index that Apply
  // is expected to send for it.
  const struct {
    Factory create;
    std::vector<int> preview, still;
  } pages[] = {
      {&CSize10PropertyPage::CreateInstance, {1034}, {}},
      {&CSize20PropertyPage::CreateInstance, {1034, 1035}, {}},
      {&CSize30PropertyPage::CreateInstance, {1034, 1035, 1036}, {}},
      {&CSize40PropertyPage::CreateInstance, {1034, 1035, 1036, 1038}, {}},
      {&CSize22PropertyPage::CreateInstance, {1034, 1035}, {1038, 1039}},
      {&CSize33PropertyPage::CreateInstance, {1034, 1035, 1036}, {1038, 1039, 1042}},
      {&CSize88PropertyPage::CreateInstance,
       {1451, 1452, 1453, 1454, 1455, 1456, 1457, 1458},
       {1461, 1462, 1463, 1464, 1465, 1466, 1467, 1468}},
  };
  cam_.size.previewIndex = 0;
  cam_.size.stillIndex = 1;
  for (const auto& p : pages) {
    // Gives the trace the page's layout as a number: four previews and no stills make 40, three
    // and three make 33.
    SCOPED_TRACE(p.preview.size() * 10 + p.still.size());
    HRESULT hr = S_OK;
    page_ = static_cast<CSizePropertyPage*>(p.create(nullptr, &hr));
    page_->NonDelegatingAddRef();
    page_->SetPageSite(&site_);
    Open();
    const wchar_t* labels[] = {L"2592 * 1944", L"1280 * 960", L"640 * 480"};
    for (size_t k = 0; k < p.preview.size(); ++k) {
      EXPECT_EQ(ItemText(dialog_, p.preview[k]), k < 3 ? labels[k] : L"0 * 0");
      EXPECT_EQ(Checked(p.preview[k]), k == 0);
    }
    for (size_t k = 0; k < p.still.size(); ++k) {
      EXPECT_EQ(ItemText(dialog_, p.still[k]), k < 3 ? labels[k] : L"0 * 0");  // preview sizes
      EXPECT_EQ(Checked(p.still[k]), k == 1);
    }
    // The last buttons chosen: Apply sends their indices.
    cam_.previewPuts.clear();
    // One camera serves all rounds, so without clearing, the values sent by earlier pages would be
    // compared too.
    cam_.stillPuts.clear();
    // Preview before still matters on the two-by-two page: the second preview keeps the second
    // still button available even with a single still resolution.
    Click(p.preview.back());
    if (!p.still.empty()) Click(p.still.back());
    EXPECT_EQ(page_->Apply(), S_OK);
    const uint32_t previewSent =
        p.preview.size() == 1 ? 0 : static_cast<uint32_t>(p.preview.size() - 1);
    // Comparing the whole list also checks that Apply sent just once: eight preview buttons must
    // give exactly {7}.
    EXPECT_EQ(cam_.previewPuts, std::vector<uint32_t>{previewSent});
    if (p.still.empty()) {
      EXPECT_TRUE(cam_.stillPuts.empty());
    } else {
      EXPECT_EQ(cam_.stillPuts, std::vector<uint32_t>{static_cast<uint32_t>(p.still.size() - 1)});
    }
    page_->Deactivate();
    page_->SetObjects(0, nullptr);
    page_->SetPageSite(nullptr);
    page_->NonDelegatingRelease();
    page_ = nullptr;
  }
}

TEST_F(SizePage, ApplySendsEveryTimeAndNeedsSiteAndCamera) {
  Make<CSize10PropertyPage>(false);
  // With neither site nor camera, the missing site decides the result; once a site is set, the
  // missing camera gives E_POINTER.
  EXPECT_EQ(page_->Apply(), E_UNEXPECTED);
  page_->SetPageSite(&site_);
  EXPECT_EQ(page_->Apply(), E_POINTER);
  // No button of this page stands for index 2, yet Apply is expected to send 0, its only button's
  // index, and not the camera's own value.
  cam_.size.previewIndex = 2;
  Open();
  EXPECT_EQ(page_->Apply(), S_OK);
  EXPECT_EQ(page_->Apply(), S_OK);
  EXPECT_EQ(cam_.previewPuts, (std::vector<uint32_t>{0, 0}));  // one button: always index 0
  EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
}

// An object that gives out the camera's IQuillon and nothing else.
class QuillonOnly final : public IUnknown {
 public:
  explicit QuillonOnly(IQuillon* camera) : camera_(camera) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (IsEqualIID(iid, IID_IQuillon)) *out = camera_;
    if (IsEqualIID(iid, IID_IUnknown)) *out = this;
    return *out ? S_OK : E_NOINTERFACE;
  }
  // Fixed counts are enough because the object sits on the test's stack: references neither
  // prolong nor end its life.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

 private:
  IQuillon* camera_;
};

TEST_F(SizePage, StillPageNeedsTheStillInterface) {
  Make<CSize33PropertyPage>();
  QuillonOnly quillonOnly(holder_.camera);
  IUnknown* object = &quillonOnly;
  EXPECT_EQ(page_->SetObjects(1, &object), E_NOINTERFACE);
  EXPECT_EQ(page_->Apply(), E_POINTER);  // a site, but no still interface
  page_->SetObjects(0, nullptr);
  EXPECT_EQ(page_->Apply(), E_POINTER);
  page_->SetPageSite(nullptr);
  EXPECT_EQ(page_->Apply(), E_UNEXPECTED);
  // Nothing was sent by the failed connection or the Applies.
  EXPECT_TRUE(cam_.previewPuts.empty());
  EXPECT_TRUE(cam_.stillPuts.empty());
}

TEST_F(SizePage, TwoByTwoOffersTheSecondStillOnlyWithTheSecondPreview) {
  const struct {
    uint32_t stillCount, previewIndex, stillIndex;
    bool still2Enabled;
    int checkedStill;
  } cases[] = {
      {1, 0, 1, false, 1039},  // disabled, still index kept
      {1, 1, 1, true, 1038},   // preview 1: the first still button
      {2, 0, 1, true, 1039},
      {2, 1, 1, true, 1039},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stillCount << " " << c.previewIndex);
    cam_.size.stillCount = c.stillCount;
    cam_.size.previewIndex = c.previewIndex;
    cam_.size.stillIndex = c.stillIndex;
    Make<CSize22PropertyPage>();
    Open();
    EXPECT_EQ(Enabled(1039), c.still2Enabled);
    EXPECT_TRUE(Checked(c.checkedStill));
    page_->Deactivate();
    page_->SetObjects(0, nullptr);
    page_->SetPageSite(nullptr);
    page_->NonDelegatingRelease();
    page_ = nullptr;
  }

  // stillIndex is still 1 from the last case, but with one still resolution and preview 1 the page
  // opens on the first still button, so the click on 1039 is a real change.
  cam_.size.stillCount = 1;
  cam_.size.previewIndex = 1;
  Make<CSize22PropertyPage>();
  Open();
  Click(1039);
  ASSERT_TRUE(Checked(1039));
  Click(1034);  // the check moves to the first still and the second goes
  EXPECT_TRUE(Checked(1038));
  EXPECT_FALSE(Checked(1039));
  EXPECT_FALSE(Enabled(1039));
  // Enabling the button again does not give it the check back, which is why Apply sends still
  // index 0 below.
  Click(1035);
  EXPECT_TRUE(Enabled(1039));
  EXPECT_EQ(page_->Apply(), S_OK);
  EXPECT_EQ(cam_.previewPuts.back(), 1u);
  EXPECT_EQ(cam_.stillPuts.back(), 0u);

  // Two still resolutions: nothing is ever disabled.
  cam_.size.stillCount = 2;
  // The count changed while the dialog was open. The expectation holds only if the page looks at
  // it on the click; with the count of 1 from Open, this click would disable the button.
  Click(1034);
  EXPECT_TRUE(Enabled(1039));
}
