/*
 * Gives the pages their common behaviour: the frame's language, the camera reference and
 * translated text. SetPageSite takes the language from the site, and GetPageInfo and
 * TranslateControls use it. OnConnect takes a counted camera reference, which OnDisconnect, a
 * second OnConnect or the destructor gives back. m_bReady is lowered here on connecting and
 * deactivating, and a derived page raises it in its OnActivate.
 */
#include "pages/MuiPropertyPage.h"

#include <commctrl.h>

#include <cstring>

#include "pages/MuiTable.h"

CMuiPropertyPage::CMuiPropertyPage(const wchar_t *name, IUnknown *outer, int dialogId, int titleId)
    : CBasePropertyPage(name, outer, dialogId, titleId) {
  INITCOMMONCONTROLSEX controls = {sizeof controls,
                                   ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

CMuiPropertyPage::~CMuiPropertyPage() {
  if (m_pCamera) m_pCamera->Release();
}

HRESULT STDMETHODCALLTYPE CMuiPropertyPage::SetPageSite(IPropertyPageSite *site) {
  const HRESULT hr = CBasePropertyPage::SetPageSite(site);
  LCID lcid = 0;
  if (PageSite() && SUCCEEDED(PageSite()->GetLocaleID(&lcid))) {
    // The low word of an LCID is its LANGID, so 0x00010407 gives 0x0407.
    m_LangId = static_cast<LANGID>(lcid & 0xFFFF);
  }
  return hr;
}

HRESULT STDMETHODCALLTYPE CMuiPropertyPage::GetPageInfo(PROPPAGEINFO *info) {
  const HRESULT hr = CBasePropertyPage::GetPageInfo(info);
  if (FAILED(hr)) return hr;
  const wchar_t *title = MuiTranslate(m_LangId, info->pszTitle);
  // MuiTranslate returns the same pointer when it has no translation, so comparing pointers is
  // enough.
  if (title == info->pszTitle) return hr;
  const size_t bytes = (std::wcslen(title) + 1) * sizeof(wchar_t);
  // The caller frees the title with CoTaskMemFree, so the table's string has to be copied into
  // task memory. The old title is freed only once the copy exists; without memory the English
  // title stays.
  auto *copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!copy) return hr;
  std::memcpy(copy, title, bytes);
  CoTaskMemFree(info->pszTitle);
  info->pszTitle = copy;
  return hr;
}

HRESULT CMuiPropertyPage::OnConnect(IUnknown *object) {
  if (!object) return E_POINTER;
  if (m_pCamera) {
    m_pCamera->Release();
    m_pCamera = nullptr;
  }
  if (FAILED(object->QueryInterface(IID_IQuillon, reinterpret_cast<void **>(&m_pCamera)))) {
    m_pCamera = nullptr;
    return E_NOINTERFACE;
  }
  if (!m_pCamera) return E_FAIL;
  m_bReady = false;
  return S_OK;
}

HRESULT CMuiPropertyPage::OnDisconnect() {
  if (m_pCamera) m_pCamera->Release();
  m_pCamera = nullptr;
  return S_OK;
}

HRESULT CMuiPropertyPage::OnDeactivate() {
  m_bReady = false;
  return S_OK;
}

HRESULT CMuiPropertyPage::OnApplyChanges() { return m_pCamera ? S_OK : E_POINTER; }

void CMuiPropertyPage::SetPageDirty() {
  if (dirty_) return;
  dirty_ = true;
  if (PageSite()) PageSite()->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

void CMuiPropertyPage::TranslateControls() { MuiTranslateDialog(m_LangId, Dialog(), false); }
