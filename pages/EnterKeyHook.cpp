/*
 * Swaps an edit's window procedure for one that turns Enter into a message to the owner and passes
 * other messages on.
 */
#include "pages/EnterKeyHook.h"

namespace {
constexpr wchar_t kHookProperty[] = L"Nebryx.EnterKeyHook";
}

void EnterKeyHook::Attach(HWND ownerWindow, HWND edit) {
  owner = ownerWindow;
  if (!edit) return;
  // Stored before the swap, as the new procedure finds its hook through this property.
  SetPropW(edit, kHookProperty, this);
  previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EnterKeyWndProc)));
}

LRESULT CALLBACK EnterKeyWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto *hook = static_cast<EnterKeyHook *>(GetPropW(window, kHookProperty));
  if (!hook || !hook->previous) return 0;
  if (message == WM_KEYDOWN && wParam == VK_RETURN) {
    SendMessageW(hook->owner, hook->message, 0, 0);
    return 0;
  }
  const LRESULT result = CallWindowProcW(hook->previous, window, message, wParam, lParam);
  // Without this flag the dialog manager would take Enter for the default button.
  if (message == WM_GETDLGCODE) return result | DLGC_WANTALLKEYS;
  return result;
}
