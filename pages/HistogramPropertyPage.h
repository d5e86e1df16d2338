// The histogram page: the camera's histogram drawn over a scale, and the
// level range of one colour channel or of the three together, set by
// dragging two markers, by typing the levels or by the camera's automatic
// range.
//
// Threads: the property frame's thread; the camera's histogram and chrome
// callbacks only post WM_PAGE_DATA and WM_PAGE_CHANGED.
#pragma once
#include <cstdint>

#include "pages/EnterKeyHook.h"
#include "pages/MuiPropertyPage.h"

// The level ranges as the camera keeps them: indexed blue, green, red, grey.
struct LevelRange {
  uint16_t low[4] = {0, 0, 0, 0};
  uint16_t high[4] = {255, 255, 255, 255};
};

// x of a level (0..255) on a plot of width `width` starting at `left`.
int LevelToX(int left, int width, int level);
// The level under x, limited to 0..255; 0 on a plot without width.
int XToLevel(int left, int width, int x);

class CHistogramPropertyPage final : public CMuiPropertyPage {
 public:
  static CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr);
  explicit CHistogramPropertyPage(IUnknown *outer);
  ~CHistogramPropertyPage() override;

  HRESULT OnConnect(IUnknown *object) override;
  HRESULT OnActivate() override;
  INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  // Draws the plot, its scale and the markers into dc (the plot control's
  // paint; also for pictures of it).
  void PaintHistogram(HDC dc);
  const RECT &PlotRect() const { return m_rcPlot; }

 private:
  friend LRESULT CALLBACK HistogramWndProc(HWND, UINT, WPARAM, LPARAM);

  bool ReadLevels(LevelRange &levels) const;
  void FillChannelCombo();
  void ShowLevelRange();
  void SetEditValue(int id, unsigned value);
  void ApplyLevelEdit(bool low);
  void RefreshChannels();
  void ReadGrayMode();
  void RequestHistogram();
  void RedrawPlot();
  int HitTestMarker(int x, int y) const;
  void EndMarkerDrag(int x, int y);
  void OnCommand(int id, int code);
  void OnChannelChange();
  void DrawChannel(HDC dc, int channel, bool single, const LevelRange &levels, HPEN markerPen);
  LRESULT PlotMessage(HWND plot, UINT message, WPARAM wParam, LPARAM lParam);

  HFONT m_hScaleFont = nullptr;  // owned
  int m_nStripHeight = 0;
  float m_Hist[4][256] = {};  // grey, red, green, blue
  RECT m_rcPlot = {};
  uint8_t m_nChannel = 4;  // 0 blue, 1 green, 2 red, 3 grey, 4 RGB
  BOOL m_bGrayMode = FALSE;
  bool m_bDragLow = false;
  bool m_bDragHigh = false;
  bool m_bColorCamera = true;
  int m_nDragX = 0;
  WNDPROC m_pfnPlotProc = nullptr;
  EnterKeyHook m_hookLow{WM_USER + 10};
  EnterKeyHook m_hookHigh{WM_USER + 11};
};

LRESULT CALLBACK HistogramWndProc(HWND plot, UINT message, WPARAM wParam, LPARAM lParam);
