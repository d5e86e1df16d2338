// The messages by which camera callbacks and pages reach page windows, and
// the callbacks that post them. Every one is posted, never sent; callbacks
// run on camera threads and touch nothing but the window handle.
#pragma once
#include <windows.h>

#include <cstdint>

constexpr UINT WM_PAGE_TEMPTINT = WM_USER + 1000;  // wParam temperature, lParam tint
// wParam: a 4096-byte histogram block owned by the receiver (or none).
constexpr UINT WM_PAGE_DATA = WM_USER + 1001;
constexpr UINT WM_PAGE_CHANGED = WM_USER + 1002;
constexpr UINT WM_PAGE_REFRESH = 0xA758;
constexpr UINT WM_PAGE_EXPOTIME = 0xA759;
constexpr UINT WM_PAGE_BITDEPTH = 0xA760;

constexpr size_t kHistogramBlockBytes = 4096;

// Four tables of 256 bins copied into one block posted with WM_PAGE_DATA;
// nothing when the window is gone or the block cannot be had, and the
// block is freed when the post fails.
void __stdcall PageHistogramCallback(const float *table1, const float *table2, const float *table3,
                                     const float *table4, uint32_t context);
void __stdcall PageNotifyCallback(uint32_t context);
// One-push white balance finished: WM_PAGE_TEMPTINT with the measured
// temperature and tint, or WM_PAGE_DATA without parameters for the gains.
void __stdcall PageTempTintCallback(int32_t temperature, int32_t tint, uint32_t context);
void __stdcall WhiteBalanceRgbCallback(const int32_t *gains, uint32_t context);
// Posts `message` with zero parameters to the window.
BOOL CALLBACK PostToPagesProc(HWND window, LPARAM message);
// Posts a message to every child window of the page's property frame.
void PostToPages(HWND pageDialog, UINT message);

// Frees a histogram block of WM_PAGE_DATA.
void FreeHistogramBlock(WPARAM block);
// Removes and frees the WM_PAGE_DATA blocks still queued for a window.
void DrainHistogramBlocks(HWND window);
