/*
 * Hosts a property page in a hidden frame window and drives it with the messages a user's actions
 * would cause. PageFrame goes through Create, Open, any clicks and slides, then Close, pumping
 * messages after most steps so that posted work is done before a test looks. ModalHandler watches
 * the same thread for message boxes and answers them, since a modal box would otherwise block the
 * test.
 */
#include "tests/pages/PageHost.h"

#include <commctrl.h>

#include <cstdio>
#include <vector>

namespace pagetest {

// Knows just the two interfaces and clears the output for others, as COM requires.
HRESULT STDMETHODCALLTYPE PageSite::QueryInterface(REFIID iid, void **out) {
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyPageSite)) {
    *out = static_cast<IPropertyPageSite *>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

namespace {

// A hook procedure gets no user pointer, so it finds its handler here. That allows one live
// handler per thread.
thread_local ModalHandler *g_handler = nullptr;

BOOL CALLBACK CollectStatic(HWND child, LPARAM param) {
  auto *box = reinterpret_cast<ModalBox *>(param);
  wchar_t cls[32] = {};
  GetClassNameW(child, cls, 32);
  if (_wcsicmp(cls, L"Static") != 0) return TRUE;
  wchar_t text[4096] = {};
  GetWindowTextW(child, text, 4096);
  // The longest static text wins, so a box's message beats an icon's empty text or a short label.
  if (wcslen(text) > box->text.size()) box->text = text;
  return TRUE;
}

}  // namespace

// This kind of hook runs after the window procedure, so the dialog has already handled
// WM_INITDIALOG when its texts are read.
ModalHandler::ModalHandler(Answer answer)
    : hook_(SetWindowsHookExW(WH_CALLWNDPROCRET, &Hook, nullptr, GetCurrentThreadId())),
      answer_(std::move(answer)) {
  g_handler = this;
}

ModalHandler::~ModalHandler() {
  g_handler = nullptr;
  if (hook_) UnhookWindowsHookEx(hook_);
}

LRESULT CALLBACK ModalHandler::Hook(int code, WPARAM wParam, LPARAM lParam) {
  ModalHandler *self = g_handler;
  const auto *call = reinterpret_cast<const CWPRETSTRUCT *>(lParam);
  if (self && code == HC_ACTION && call->message == WM_INITDIALOG) {
    HWND window = call->hwnd;
    wchar_t cls[32] = {};
    GetClassNameW(window, cls, 32);
    bool known = false;
    for (const ModalBox &b : self->seen) known = known || b.window == window;
    // Records each top-level dialog once. A page's own dialog is a WS_CHILD window and is passed
    // over.
    if (!known && wcscmp(cls, L"#32770") == 0 && !(GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) {
      ModalBox box;
      box.window = window;
      wchar_t caption[256] = {};
      GetWindowTextW(window, caption, 256);
      box.caption = caption;
      EnumChildWindows(window, &CollectStatic, reinterpret_cast<LPARAM>(&box));
      self->seen.push_back(box);
      if (self->answer_) {
        self->answer_(box);
      } else {
        // Posted, not sent, so that the box finishes its setup before it sees the OK.
        PostCommand(window, IDOK);
      }
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

PageFrame::PageFrame(LCID lcid)
    : site(lcid),
      frame(CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 760, 560, nullptr,
                            nullptr, nullptr, nullptr)),
      holder(CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 740, 530, frame,
                             nullptr, nullptr, nullptr)) {}

PageFrame::~PageFrame() {
  Close();
  DestroyWindow(frame);
  PumpMessages();
}

CBasePropertyPage *PageFrame::Create(Factory factory) {
  Close();
  HRESULT hr = S_OK;
  page = static_cast<CBasePropertyPage *>(factory(nullptr, &hr));
  if (!page) return nullptr;
  // Takes the reference that Close gives back.
  page->NonDelegatingAddRef();
  page->SetPageSite(&site);
  return page;
}

HRESULT PageFrame::Open(IUnknown *object) {
  HRESULT hr = page->SetObjects(1, &object);
  if (FAILED(hr)) return hr;
  RECT r = {0, 0, 720, 520};
  hr = page->Activate(holder, &r, FALSE);
  dialog = page->Dialog();
  PumpMessages();
  return hr;
}

// Does nothing without a page, so repeated calls are fine. The dialog, the objects and the site go
// before the last reference, after which the page may be gone.
void PageFrame::Close() {
  if (!page) return;
  if (page->Dialog()) page->Deactivate();
  page->SetObjects(0, nullptr);
  page->SetPageSite(nullptr);
  page->NonDelegatingRelease();
  page = nullptr;
  dialog = nullptr;
  PumpMessages();
}

void PageFrame::Click(int id) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
  PumpMessages();
}

// TBM_SETPOS doesn't notify the parent, so the scroll message is sent by hand.
void PageFrame::Slide(int id, int32_t position) {
  SendMessageW(Item(id), TBM_SETPOS, TRUE, position);
  SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(position)),
               reinterpret_cast<LPARAM>(Item(id)));
  PumpMessages();
}

int32_t PageFrame::Position(int id) const {
  return static_cast<int32_t>(SendMessageW(Item(id), TBM_GETPOS, 0, 0));
}

void PostCommand(HWND window, int id) {
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// Returns once the queue is empty; it never waits.
void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

std::wstring ItemText(HWND dialog, int id) {
  wchar_t text[512] = {};
  GetDlgItemTextW(dialog, id, text, 512);
  return text;
}

bool SaveWindowBitmap(HWND window, const std::wstring &path) {
  RECT r;
  if (!GetWindowRect(window, &r)) return false;
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO bi = {};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void *bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (bmp) {
    HGDIOBJ old = SelectObject(dc, bmp);
    PrintWindow(window, dc, 0);
    // The children one by one, each at its place.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (!IsWindowVisible(child)) continue;
      RECT c;
      GetWindowRect(child, &c);
      POINT old;
      // Moves the origin to the child's place: a child at (110, 220) in a window at (100, 200)
      // draws at (10, 20).
      SetViewportOrgEx(dc, c.left - r.left, c.top - r.top, &old);
      SendMessageW(child, WM_PRINT, reinterpret_cast<WPARAM>(dc),
                   PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN);
      SetViewportOrgEx(dc, old.x, old.y, nullptr);
    }
    // GDI may batch drawing, so it is flushed before bits is read directly.
    GdiFlush();
    SelectObject(dc, old);
    // Bitmap rows are padded to four bytes: a width of 5 needs 15 bytes and takes 16.
    const DWORD stride = ((static_cast<DWORD>(w) * 3 + 3) & ~3u);
    const DWORD size = stride * static_cast<DWORD>(h);
    BITMAPFILEHEADER fh = {0x4D42, static_cast<DWORD>(sizeof fh + sizeof bi.bmiHeader + size), 0, 0,
                           static_cast<DWORD>(sizeof fh + sizeof bi.bmiHeader)};
    FILE *f = _wfopen(path.c_str(), L"wb");
    if (f) {
      ok = fwrite(&fh, sizeof fh, 1, f) == 1 &&
           fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f) == 1 && fwrite(bits, size, 1, f) == 1;
      // fclose comes first so that the file is closed even after a failed write.
      ok = fclose(f) == 0 && ok;
    }
    DeleteObject(bmp);
  }
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return ok;
}

}  // namespace pagetest
