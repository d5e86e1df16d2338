/*
 * Lets the user pick a preview size, and on some pages a still size, from columns of buttons in
 * which a button's position is the camera's size index. OnConnect reads the current indexes,
 * OnActivate checks and labels the buttons, and Apply reads them back and writes the indexes to
 * the camera. The concrete pages differ in their dialog and button IDs; CSize22PropertyPage also
 * ties its still buttons to the preview choice.
 */
#include "pages/SizePropertyPage.h"

#include <new>

#include "pages/MuiTable.h"

namespace {

constexpr int kTitle = 112;

// The order within each array matters, as the position is the index sent to the camera. An ID has
// meaning only within its page: 1038 is the fourth preview button in kFour but the first still
// button in kStillTwo.
constexpr int kOne[] = {1034};
constexpr int kTwo[] = {1034, 1035};
constexpr int kThree[] = {1034, 1035, 1036};
constexpr int kFour[] = {1034, 1035, 1036, 1038};
constexpr int kStillTwo[] = {1038, 1039};
constexpr int kStillThree[] = {1038, 1039, 1042};
constexpr int kPreviewEight[] = {1451, 1452, 1453, 1454, 1455, 1456, 1457, 1458};
constexpr int kStillEight[] = {1461, 1462, 1463, 1464, 1465, 1466, 1467, 1468};

// Takes the count from the array itself, so kThree gives 3. The column points to the array, which
// must outlive the page; these constants do.
template <size_t N>
constexpr SizeColumn Column(const int (&ids)[N]) {
  return {ids, static_cast<int>(N)};
}
// With a count of 0 the column loops do nothing and CheckedIndex gives -1, so pages without still
// sizes need no special case.
constexpr SizeColumn kNoColumn = {nullptr, 0};

// On failure the result is null and E_OUTOFMEMORY is stored, if the caller passed a place for it.
template <class Page>
CUnknown* Create(IUnknown* outer, HRESULT* hr) {
  auto* page = new (std::nothrow) Page(outer);
  if (!page && hr) *hr = E_OUTOFMEMORY;
  return page;
}

}  // namespace

CSizePropertyPage::CSizePropertyPage(IUnknown* outer, int dialogId, SizeColumn preview,
                                     SizeColumn still)
    : CMuiPropertyPage(L"NebryxSize", outer, dialogId, kTitle), preview_(preview), still_(still) {}

// Runs OnApplyChanges on each call that has a page site, without asking whether a choice changed.
HRESULT STDMETHODCALLTYPE CSizePropertyPage::Apply() {
  if (!PageSite()) return E_UNEXPECTED;
  return OnApplyChanges();
}

int CSizePropertyPage::CheckedIndex(const SizeColumn& column) const {
  for (int k = 0; k < column.count; ++k) {
    if (IsDlgButtonChecked(Dialog(), column.ids[k]) == BST_CHECKED) return k;
  }
  return -1;
}

// A column with no checked button keeps its former index, as does a page without a dialog. An
// index of 5 read from the camera checks nothing in a column of two, and Apply writes 5 back
// rather than 0.
void CSizePropertyPage::ReadSelection() {
  if (!Dialog()) return;
  const int preview = CheckedIndex(preview_);
  if (preview >= 0) m_nPreviewIndex = static_cast<uint32_t>(preview);
  const int still = CheckedIndex(still_);
  if (still >= 0) m_nStillIndex = static_cast<uint32_t>(still);
}

void CSizePropertyPage::CheckColumn(const SizeColumn& column, uint32_t index) {
  for (int k = 0; k < column.count; ++k) {
    CheckDlgButton(Dialog(), column.ids[k],
                   static_cast<uint32_t>(k) == index ? BST_CHECKED : BST_UNCHECKED);
  }
}

// Both columns take their text from get_PreviewSizeAt, so buttons at the same position show the
// same size. Without a camera the text is "0 * 0". Two 32-bit numbers need at most 26 units with
// separator and terminator, well within 64.
void CSizePropertyPage::LabelColumn(const SizeColumn& column) {
  for (int k = 0; k < column.count; ++k) {
    int32_t width = 0, height = 0;
    if (m_pCamera) m_pCamera->get_PreviewSizeAt(static_cast<uint32_t>(k), &width, &height);
    wchar_t text[64];
    MuiFormat(text, 64, L"%d * %d", width, height);
    SetDlgItemTextW(Dialog(), column.ids[k], text);
  }
}

HRESULT CSizePropertyPage::OnActivate() {
  TranslateControls();
  // The rule runs before the buttons are checked because it may change m_nStillIndex.
  OnActivateRule();
  CheckColumn(preview_, m_nPreviewIndex);
  CheckColumn(still_, m_nStillIndex);
  LabelColumn(preview_);
  LabelColumn(still_);
  // Set last: until then CSize22PropertyPage ignores button messages.
  m_bReady = true;
  return S_OK;
}

CPreviewSizePropertyPage::CPreviewSizePropertyPage(IUnknown* outer, int dialogId,
                                                   SizeColumn preview)
    : CSizePropertyPage(outer, dialogId, preview, kNoColumn) {}

HRESULT CPreviewSizePropertyPage::OnConnect(IUnknown* object) {
  const HRESULT hr = CMuiPropertyPage::OnConnect(object);
  if (FAILED(hr)) return hr;
  // m_pCamera is used without a test, so the base OnConnect must have set it whenever it succeeds.
  m_pCamera->get_PreviewSizeIndex(&m_nPreviewIndex);
  return S_OK;
}

HRESULT CPreviewSizePropertyPage::OnApplyChanges() {
  ReadSelection();
  if (!m_pCamera) return E_POINTER;
  m_pCamera->put_PreviewSizeIndex(m_nPreviewIndex);
  return S_OK;
}

CStillSizePropertyPage::CStillSizePropertyPage(IUnknown* outer, int dialogId, SizeColumn preview,
                                               SizeColumn still)
    : CSizePropertyPage(outer, dialogId, preview, still) {}

CStillSizePropertyPage::~CStillSizePropertyPage() {
  // Covers a page destroyed without OnDisconnect, which sets the pointer to null after its own
  // release.
  if (m_pStill) m_pStill->Release();
}

HRESULT CStillSizePropertyPage::OnConnect(IUnknown* object) {
  const HRESULT hr = CMuiPropertyPage::OnConnect(object);
  if (FAILED(hr)) return hr;
  // A second connect without a disconnect would otherwise lose the reference held from the first.
  if (m_pStill) {
    m_pStill->Release();
    m_pStill = nullptr;
  }
  if (FAILED(object->QueryInterface(IID_IQuillonStillImage, reinterpret_cast<void**>(&m_pStill)))) {
    m_pStill = nullptr;
    return E_NOINTERFACE;
  }
  if (!m_pStill) return E_FAIL;
  m_pCamera->get_PreviewSizeIndex(&m_nPreviewIndex);
  m_pStill->get_StillSizeIndex(&m_nStillIndex);
  return S_OK;
}

HRESULT CStillSizePropertyPage::OnDisconnect() {
  if (m_pStill) m_pStill->Release();
  m_pStill = nullptr;
  return CMuiPropertyPage::OnDisconnect();
}

HRESULT CStillSizePropertyPage::OnApplyChanges() {
  ReadSelection();
  // Both interfaces are required before anything is written, so a missing one doesn't leave only
  // the preview size changed.
  if (!m_pCamera || !m_pStill) return E_POINTER;
  m_pCamera->put_PreviewSizeIndex(m_nPreviewIndex);
  m_pStill->put_StillSizeIndex(m_nStillIndex);
  return S_OK;
}

// Each constructor joins a dialog resource with the IDs of the buttons in it. The two must match,
// because the columns are the only place from which buttons are read, checked and labelled.
CSize10PropertyPage::CSize10PropertyPage(IUnknown* outer)
    : CPreviewSizePropertyPage(outer, 1088, Column(kOne)) {}
CSize20PropertyPage::CSize20PropertyPage(IUnknown* outer)
    : CPreviewSizePropertyPage(outer, 1089, Column(kTwo)) {}
CSize30PropertyPage::CSize30PropertyPage(IUnknown* outer)
    : CPreviewSizePropertyPage(outer, 1103, Column(kThree)) {}
CSize40PropertyPage::CSize40PropertyPage(IUnknown* outer)
    : CPreviewSizePropertyPage(outer, 1105, Column(kFour)) {}
CSize22PropertyPage::CSize22PropertyPage(IUnknown* outer)
    : CStillSizePropertyPage(outer, 1087, Column(kTwo), Column(kStillTwo)) {}
CSize33PropertyPage::CSize33PropertyPage(IUnknown* outer)
    : CStillSizePropertyPage(outer, 123, Column(kThree), Column(kStillThree)) {}
CSize88PropertyPage::CSize88PropertyPage(IUnknown* outer)
    : CStillSizePropertyPage(outer, 1092, Column(kPreviewEight), Column(kStillEight)) {}

CUnknown* CSize10PropertyPage::CreateInstance(IUnknown* o, HRESULT* hr) {
  return Create<CSize10PropertyPage>(o, hr);
}
CUnknown* CSize20PropertyPage::CreateInstance(IUnknown* o, HRESULT* hr) {
  return Create<CSize20PropertyPage>(o, hr);
}
CUnknown* CSize30PropertyPage::CreateInstance(IUnknown* o, HRESULT* hr) {
  return Create<CSize30PropertyPage>(o, hr);
}
CUnknown* CSize40PropertyPage::CreateInstance(IUnknown* o, HRESULT* hr) {
  return Create<CSize40PropertyPage>(o, hr);
}
CUnknown* CSize22PropertyPage::CreateInstance(IUnknown* o, HRESULT* hr) {
  return Create<CSize22PropertyPage>(o, hr);
}
CUnknown* CSize33PropertyPage::CreateInstance(IUnknown* o, HRESULT* hr) {
  return Create<CSize33PropertyPage>(o, hr);
}
CUnknown* CSize88PropertyPage::CreateInstance(IUnknown* o, HRESULT* hr) {
  return Create<CSize88PropertyPage>(o, hr);
}

// Applies only when the camera reports one still size. Preview index 1 then starts with the first
// still button, while another preview index disables the second, 1039.
void CSize22PropertyPage::OnActivateRule() {
  if (!m_pStill || m_pStill->get_StillSizeCount() != 1) return;
  if (m_nPreviewIndex == 1) {
    m_nStillIndex = 0;
  } else {
    EnableWindow(GetDlgItem(Dialog(), 1039), FALSE);
  }
}

// Follows the rule while the user clicks. With one still size, choosing preview 1035 enables 1039;
// going back to 1034 moves a choice of 1039 to 1038 and disables 1039 again. Only the buttons
// change here, and the camera gets the choice on Apply.
INT_PTR CSize22PropertyPage::OnReceiveMessage(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  if (message != WM_COMMAND) {
    return CMuiPropertyPage::OnReceiveMessage(window, message, wParam, lParam);
  }
  // WM_COMMAND ends in this method and doesn't reach the base class, even when there is nothing to
  // do.
  if (!m_bReady || HIWORD(wParam) != BN_CLICKED || !m_pStill) return TRUE;
  const int id = LOWORD(wParam);
  if ((id != 1034 && id != 1035) || m_pStill->get_StillSizeCount() != 1) return TRUE;
  if (id == 1034) {
    // Moves the choice before disabling the button, so 1039 doesn't stay checked where the user
    // can't change it.
    if (IsDlgButtonChecked(window, 1039) == BST_CHECKED) {
      CheckDlgButton(window, 1039, BST_UNCHECKED);
      CheckDlgButton(window, 1038, BST_CHECKED);
    }
    EnableWindow(GetDlgItem(window, 1039), FALSE);
  } else {
    EnableWindow(GetDlgItem(window, 1039), TRUE);
  }
  return TRUE;
}
