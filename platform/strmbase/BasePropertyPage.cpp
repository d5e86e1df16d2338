/*
 * Runs one property page for a host frame: it takes a site and one object, creates the dialog, and
 * hands each stage to the On* hooks. SetObjects must supply an object before Activate will create
 * the window, and Apply also needs the site from SetPageSite. The window's user data holds the
 * page pointer, through which the static DialogProc reaches the right instance. Deactivate
 * destroys the window but keeps the object, so the page can be activated again.
 */
#include "platform/strmbase/BasePropertyPage.h"

#include <cstring>
#include <cwchar>

#include "platform/strmbase/DllEntryPoint.h"

CBasePropertyPage::CBasePropertyPage(const wchar_t* name, IUnknown* outer, int dialogId,
                                     int titleId)
    : CUnknown(name, outer), dialogId_(dialogId), titleId_(titleId) {}

CBasePropertyPage::~CBasePropertyPage() {
  // The derived part is already gone here, so messages sent during destruction reach this class's
  // OnReceiveMessage and not an override.
  if (dialog_) DestroyWindow(dialog_);
  if (site_) site_->Release();
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IPropertyPage)) {
    return GetInterface(static_cast<IPropertyPage*>(this), out);
  }
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::SetPageSite(IPropertyPageSite* site) {
  if (site) {
    // A site must be cleared with null before another is set, which keeps the held reference from
    // being overwritten.
    if (site_) return E_UNEXPECTED;
    site_ = site;
    site_->AddRef();
    return S_OK;
  }
  if (site_) site_->Release();
  site_ = nullptr;
  return S_OK;
}

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    auto* page = reinterpret_cast<CBasePropertyPage*>(lParam);
    // A null page marks the hidden instance that GetPageInfo measures; it must not touch any
    // page's state.
    if (!page) return TRUE;
    // Set before CreateDialogParamW returns, so a WM_INITDIALOG handler can already use Dialog().
    page->dialog_ = window;
    return page->OnReceiveMessage(window, message, wParam, lParam);
  }
  auto* page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrW(window, DWLP_USER));
  // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find no page yet and get the
  // default handling.
  if (!page) return FALSE;
  return page->OnReceiveMessage(window, message, wParam, lParam);
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  if (message == WM_STYLECHANGING && wParam == static_cast<WPARAM>(GWL_EXSTYLE)) {
    // WM_STYLECHANGING arrives before the style is applied, so changing styleNew here puts the bit
    // back into the final style.
    reinterpret_cast<STYLESTRUCT*>(lParam)->styleNew |= WS_EX_CONTROLPARENT;
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
  if (!rect) return E_POINTER;
  if (!objectSet_ || dialog_) return E_UNEXPECTED;
  HWND dialog = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(dialogId_), parent, &DialogProc,
                                   reinterpret_cast<LPARAM>(this));
  if (!dialog) return E_OUTOFMEMORY;
  dialog_ = dialog;
  // Called once the window exists but before it is moved and shown, so an override can fill the
  // controls first. Its result is not checked.
  OnActivate();
  Move(rect);
  return Show(SW_SHOWNORMAL);
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Deactivate() {
  if (!dialog_) return E_UNEXPECTED;
  // Runs while the window still exists, so an override can read the controls one last time.
  OnDeactivate();
  DestroyWindow(dialog_);
  dialog_ = nullptr;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  wchar_t title[256] = {};
  // Titles longer than 255 characters are cut; if the string is missing, the zeroed buffer gives
  // an empty title.
  LoadStringW(g_hInst, static_cast<UINT>(titleId_), title, 256);
  const size_t bytes = (std::wcslen(title) + 1) * sizeof(wchar_t);
  // The caller owns the title and frees it with CoTaskMemFree, hence the copy out of the stack
  // buffer.
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, title, bytes);
  // The template's size in pixels, from a hidden instance of it.
  SIZE size = {0, 0};
  HWND probe =
      CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(dialogId_), GetDesktopWindow(), &DialogProc, 0);
  // If the probe cannot be created, the size stays 0 by 0 and the call still succeeds.
  if (probe) {
    RECT r;
    GetWindowRect(probe, &r);
    size = {r.right - r.left, r.bottom - r.top};
    DestroyWindow(probe);
  }
  info->cb = sizeof(PROPPAGEINFO);
  info->pszTitle = copy;
  info->size = size;
  info->pszDocString = nullptr;
  info->pszHelpFile = nullptr;
  info->dwHelpContext = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
  if (count == 1) {
    if (!objects || !objects[0]) return E_POINTER;
    objectSet_ = true;
    // This class keeps no reference to the object; an override that needs it later must take its
    // own.
    return OnConnect(objects[0]);
  }
  if (count == 0) {
    objectSet_ = false;
    return OnDisconnect();
  }
  // Several objects at once are refused: the page edits exactly one.
  return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Show(UINT command) {
  if (!dialog_) return E_UNEXPECTED;
  if (command != SW_SHOW && command != SW_SHOWNORMAL && command != SW_HIDE) return E_INVALIDARG;
  ShowWindow(dialog_, static_cast<int>(command));
  InvalidateRect(dialog_, nullptr, TRUE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Move(LPCRECT rect) {
  if (!rect) return E_POINTER;
  if (!dialog_) return E_UNEXPECTED;
  // MoveWindow wants a width and height, not edges: left 10 and right 210 give a width of 200.
  MoveWindow(dialog_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
             TRUE);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::IsPageDirty() { return dirty_ ? S_OK : S_FALSE; }

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Apply() {
  if (!objectSet_ || !site_) return E_UNEXPECTED;
  if (!dirty_) return S_OK;
  const HRESULT hr = OnApplyChanges();
  // A failed apply leaves the page dirty, so the next Apply tries the changes again.
  if (SUCCEEDED(hr)) dirty_ = false;
  return hr;
}

HRESULT STDMETHODCALLTYPE CBasePropertyPage::Help(LPCOLESTR) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE CBasePropertyPage::TranslateAccelerator(MSG*) { return E_NOTIMPL; }
