// Sends the owner a message when Enter is pressed in an edit control: the
// edit is subclassed and finds its record through a window property that
// lives as long as the window.
#pragma once
#include <windows.h>

struct EnterKeyHook {
  explicit EnterKeyHook(UINT msg) : message(msg) {}
  HWND owner = nullptr;
  UINT message;
  WNDPROC previous = nullptr;

  void Attach(HWND ownerWindow, HWND edit);
};

LRESULT CALLBACK EnterKeyWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
