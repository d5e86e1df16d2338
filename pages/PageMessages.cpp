/*
 * Carries camera events to the pages' windows: each callback turns its 32-bit context back into a
 * window handle and posts a message, so the camera thread does not wait for the page. Histogram
 * data travels in a heap block that belongs to the receiver once WM_PAGE_DATA is posted, and
 * FreeHistogramBlock releases it. DrainHistogramBlocks does the same for messages still in the
 * queue.
 */
#include "pages/PageMessages.h"

#include <cstring>

namespace {
HWND ContextWindow(uint32_t context) {
  // Window handles have 32 significant bits even in a 64-bit process, so widening the context
  // restores the handle.
  return reinterpret_cast<HWND>(static_cast<UINT_PTR>(context));
}
}  // namespace

void __stdcall PageHistogramCallback(const float *table1, const float *table2, const float *table3,
                                     const float *table4, uint32_t context) {
  HWND window = ContextWindow(context);
  if (!IsWindow(window)) return;
  auto *block = static_cast<uint8_t *>(HeapAlloc(GetProcessHeap(), 0, kHistogramBlockBytes));
  if (!block) return;
  const float *tables[4] = {table1, table2, table3, table4};
  // A table is 256 floats of 4 bytes, or 1024 bytes, so table3 starts at offset 2048. A null table
  // must be zeroed, because HeapAlloc does not clear the block here.
  for (int i = 0; i < 4; ++i) {
    if (tables[i]) {
      std::memcpy(block + i * 1024, tables[i], 1024);
    } else {
      std::memset(block + i * 1024, 0, 1024);
    }
  }
  if (!PostMessageW(window, WM_PAGE_DATA, reinterpret_cast<WPARAM>(block), 0)) {
    FreeHistogramBlock(reinterpret_cast<WPARAM>(block));
  }
}

void __stdcall PageNotifyCallback(uint32_t context) {
  HWND window = ContextWindow(context);
  if (IsWindow(window)) PostMessageW(window, WM_PAGE_CHANGED, 0, 0);
}

void __stdcall PageTempTintCallback(int32_t temperature, int32_t tint, uint32_t context) {
  HWND window = ContextWindow(context);
  if (IsWindow(window)) {
    PostMessageW(window, WM_PAGE_TEMPTINT, static_cast<WPARAM>(temperature),
                 static_cast<LPARAM>(tint));
  }
}

void __stdcall WhiteBalanceRgbCallback(const int32_t *, uint32_t context) {
  HWND window = ContextWindow(context);
  if (IsWindow(window)) PostMessageW(window, WM_PAGE_DATA, 0, 0);
}

BOOL CALLBACK PostToPagesProc(HWND window, LPARAM message) {
  PostMessageW(window, static_cast<UINT>(message), 0, 0);
  return TRUE;
}

void PostToPages(HWND pageDialog, UINT message) {
  HWND frame = GetParent(GetParent(pageDialog));
  if (frame) EnumChildWindows(frame, &PostToPagesProc, static_cast<LPARAM>(message));
}

void FreeHistogramBlock(WPARAM block) {
  if (block) HeapFree(GetProcessHeap(), 0, reinterpret_cast<void *>(block));
}

void DrainHistogramBlocks(HWND window) {
  MSG msg;
  // PeekMessageW sees only the calling thread's queue, so this has to run on the window's own
  // thread.
  while (PeekMessageW(&msg, window, WM_PAGE_DATA, WM_PAGE_DATA, PM_REMOVE)) {
    FreeHistogramBlock(msg.wParam);
  }
}
