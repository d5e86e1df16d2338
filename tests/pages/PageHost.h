// A property frame for one page: a page site with a chosen locale, the
// frame window the page is activated into, and a hand on the modal boxes a
// page opens (read, then answered).
#pragma once
#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/strmbase/BasePropertyPage.h"

namespace pagetest {

class PageSite final : public IPropertyPageSite {
 public:
  explicit PageSite(LCID lcid) : lcid_(lcid) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override {
    statusChanges.push_back(flags);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID *lcid) override {
    *lcid = lcid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown **) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG *) override { return E_NOTIMPL; }

  int refs = 1;
  std::vector<DWORD> statusChanges;

 private:
  LCID lcid_;
};

// A modal window the page opened: its caption and the texts of its
// static controls.
struct ModalBox {
  HWND window = nullptr;
  std::wstring caption;
  std::wstring text;  // the longest static text
};

// While alive, every top-level dialog or message box this thread opens is
// handed to `answer` once it is initialised; the default answers IDOK.
class ModalHandler {
 public:
  using Answer = std::function<void(const ModalBox &)>;
  explicit ModalHandler(Answer answer = {});
  ~ModalHandler();
  ModalHandler(const ModalHandler &) = delete;
  ModalHandler &operator=(const ModalHandler &) = delete;
  std::vector<ModalBox> seen;

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
  HHOOK hook_;
  Answer answer_;
};

// One page in a frame window of its own: created, connected to an object,
// activated, and closed again in the order a property frame uses.
class PageFrame {
 public:
  explicit PageFrame(LCID lcid = 0x0409);
  ~PageFrame();
  PageFrame(const PageFrame &) = delete;
  PageFrame &operator=(const PageFrame &) = delete;

  using Factory = CUnknown *(*)(IUnknown *, HRESULT *);
  // Creates the page (with its site); the frame holds one reference.
  template <class Page>
  Page *Create() {
    return static_cast<Page *>(Create(&Page::CreateInstance));
  }
  CBasePropertyPage *Create(Factory factory);
  // SetObjects with the object, then Activate; the result of the first
  // that fails.
  HRESULT Open(IUnknown *object);
  // Deactivate, SetObjects(0), SetPageSite(null) and the last release.
  void Close();

  HWND Item(int id) const { return GetDlgItem(dialog, id); }
  bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
  bool Checked(int id) const { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
  // A button click as the button sends it.
  void Click(int id);
  // A trackbar moved to a position, with the notification it sends.
  void Slide(int id, int32_t position);
  int32_t Position(int id) const;

  PageSite site;
  HWND frame = nullptr;
  HWND holder = nullptr;  // the frame's page area: the parent of the page's dialog
  HWND dialog = nullptr;
  CBasePropertyPage *page = nullptr;
};

void PostCommand(HWND window, int id);
// Dispatches the thread's queued messages.
void PumpMessages();
std::wstring ItemText(HWND dialog, int id);
// The window's pixels (PrintWindow) written as a 24-bit BMP.
bool SaveWindowBitmap(HWND window, const std::wstring &path);

}  // namespace pagetest
