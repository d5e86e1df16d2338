// The ROI page: the camera's measurement rectangle drawn inside a scaled
// outline of the video frame, moved, resized or drawn anew with the mouse
// and moved with the arrow keys. Every change goes to the camera at once;
// while the page is active the camera marks the rectangle in the video.
//
// Threads: the property frame's thread only.
#pragma once
#include "pages/MuiPropertyPage.h"

// Hit codes of a point of the frame control.
enum RoiHit : int32_t {
  kRoiOutside = 0,
  kRoiTop = 1,
  kRoiRight = 2,
  kRoiBottom = 3,
  kRoiLeft = 4,
  kRoiInside = 5,
  kRoiImage = 6,  // inside the outline, outside the rectangle
};

// The frame outline of a w × h image in a control of cw × ch client pixels:
// scaled down to fit (never up) and centred.
struct RoiFrame {
  double scale;
  RECT image;
};
RoiFrame FitRoiFrame(int32_t cw, int32_t ch, int32_t w, int32_t h);

class CRoiPropertyPage final : public CMuiPropertyPage {
 public:
  static CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr);
  explicit CRoiPropertyPage(IUnknown *outer);

  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  // The camera's rectangle as shown, in client pixels of the frame control.
  RECT RoiToClient() const;
  int32_t HitTest(int x, int y) const;
  const RECT &ImageRect() const { return m_rcImage; }
  double Scale() const { return m_dScale; }

 private:
  friend LRESULT CALLBACK RoiWndProc(HWND, UINT, WPARAM, LPARAM);

  void ClampRoi(RECT &r, bool keepSize) const;
  void Nudge(int dx, int dy);
  void Drag(HWND control, int x, int y);
  void Draw(HDC dc);
  void Redraw();
  bool Mirrored(bool horizontal) const;
  LRESULT FrameMessage(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

  WNDPROC m_pfnFrameProc = nullptr;
  HCURSOR m_hCursor = nullptr;
  int32_t m_nWidth = 0, m_nHeight = 0;
  RECT m_rcImage = {};
  int32_t m_nDragX = 0, m_nDragY = 0;
  int32_t m_nDragHit = kRoiOutside;
  RECT m_rcDragStart = {};
  double m_dScale = 1.0;
};

LRESULT CALLBACK RoiWndProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
