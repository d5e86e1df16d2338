/*
 * Turns input on one subclassed control into changes of the camera's rectangle and draws the
 * result. WM_INITDIALOG works out the scale and the outline, on which the other steps rest, and
 * routes the control's messages through RoiWndProc to FrameMessage. A button press stores the hit
 * code, the point and the rectangle at that moment; Drag works from these while the mouse is
 * captured, and Nudge serves the arrow keys. Both write to the camera and draw again, and drawing
 * reads the rectangle back, so the page holds no current copy of its own.
 */
#include "pages/RoiPropertyPage.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "pages/PageDpi.h"
#include "platform/strmbase/DllEntryPoint.h"

namespace {

constexpr int kDialog = 130;
constexpr int kTitle = 117;
constexpr int kCursor = 131;
constexpr int IDC_FRAME = 1041;

// The window property of the page's own subclassed controls.
constexpr wchar_t kFrameProperty[] = L"Nebryx.ExposurePage";

// A DC of a window for a scope.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDc() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  // A copy would release the same DC a second time.
  WindowDc(const WindowDc &) = delete;
  WindowDc &operator=(const WindowDc &) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// Rounds toward zero (2.9 gives 2, -2.9 gives -2), so drags of equal length in opposite directions
// change the rectangle equally.
int32_t Truncate(double v) { return static_cast<int32_t>(v); }

}  // namespace

// Takes the smaller of the two ratios, capped at 1, and halves the space left over. A 1600 × 1000
// image in a 400 × 300 control gets min(1, 0.25, 0.3) = 0.25, thus 400 × 250 pixels at left 0, top
// 25, right 400, bottom 275.
RoiFrame FitRoiFrame(int32_t cw, int32_t ch, int32_t w, int32_t h) {
  // A size of 0 (unknown) scales nothing.
  double scale = 1.0;
  if (w > 0) scale = std::min(scale, static_cast<double>(cw) / w);
  if (h > 0) scale = std::min(scale, static_cast<double>(ch) / h);
  RECT image;
  image.left = Truncate((cw - w * scale) * 0.5);
  image.top = Truncate((ch - h * scale) * 0.5);
  image.right = Truncate(image.left + w * scale);
  image.bottom = Truncate(image.top + h * scale);
  return {scale, image};
}

CUnknown *CRoiPropertyPage::CreateInstance(IUnknown *outer, HRESULT *hr) {
  auto *page = new (std::nothrow) CRoiPropertyPage(outer);
  if (!page && hr) *hr = E_OUTOFMEMORY;
  return page;
}

CRoiPropertyPage::CRoiPropertyPage(IUnknown *outer)
    : CMuiPropertyPage(L"NebryxROI", outer, kDialog, kTitle),
      m_hCursor(LoadCursorW(g_hInst, MAKEINTRESOURCEW(kCursor))) {
  // The system's move cursor stands in when the resource doesn't load. Cursors from LoadCursorW
  // are shared and need no destroying.
  if (!m_hCursor) m_hCursor = LoadCursorW(nullptr, IDC_SIZEALL);
}

HRESULT CRoiPropertyPage::OnActivate() {
  TranslateControls();
  if (m_pCamera) m_pCamera->put_AERectShow(TRUE);
  m_bReady = true;
  return S_OK;
}

HRESULT CRoiPropertyPage::OnDeactivate() {
  m_bReady = false;
  if (m_pCamera) m_pCamera->put_AERectShow(FALSE);
  return S_OK;
}

// True selects the horizontal flip, false the vertical one. Without a camera the picture counts as
// not mirrored.
bool CRoiPropertyPage::Mirrored(bool horizontal) const {
  BOOL on = FALSE;
  if (!m_pCamera) return false;
  if (horizontal) {
    m_pCamera->get_MirrorHorizontal(&on);
  } else {
    m_pCamera->get_MirrorVertical(&on);
  }
  return on != 0;
}

// Scales first, flips within the outline's own size, and adds the outline's offset last; the flip
// formulas hold only for coordinates that start at 0. In an outline 400 wide, a span of 10 to 50
// flips to 350 to 390.
RECT CRoiPropertyPage::RoiToClient() const {
  RECT r = {};
  if (!m_pCamera || FAILED(m_pCamera->get_AllRect(&r))) return RECT{};
  RECT c = {Truncate(r.left * m_dScale), Truncate(r.top * m_dScale), Truncate(r.right * m_dScale),
            Truncate(r.bottom * m_dScale)};
  if (Mirrored(false)) {
    const LONG h = m_rcImage.bottom - m_rcImage.top;
    c = {c.left, h - c.bottom, c.right, h - c.top};
  }
  if (Mirrored(true)) {
    const LONG w = m_rcImage.right - m_rcImage.left;
    c = {w - c.right, c.top, w - c.left, c.bottom};
  }
  OffsetRect(&c, m_rcImage.left, m_rcImage.top);
  return c;
}

// The codes name edges as seen on the screen, and Drag maps them to the camera's edges. Edges are
// tested before the inside and reach the tolerance to both sides. Top and bottom come first, so a
// corner resizes the height.
int32_t CRoiPropertyPage::HitTest(int x, int y) const {
  const RECT r = RoiToClient();
  const int tolerance = ScaleByDpi(2);
  if (r.left <= x && x <= r.right) {
    if (std::abs(y - r.top) <= tolerance) return kRoiTop;
    if (std::abs(y - r.bottom) <= tolerance) return kRoiBottom;
  }
  if (r.top <= y && y <= r.bottom) {
    if (std::abs(x - r.left) <= tolerance) return kRoiLeft;
    if (std::abs(x - r.right) <= tolerance) return kRoiRight;
  }
  const POINT p = {x, y};
  if (PtInRect(&r, p)) return kRoiInside;
  if (PtInRect(&m_rcImage, p)) return kRoiImage;
  return kRoiOutside;
}

// Keeps the rectangle between 0 and the last pixel, size - 1. With keepSize the opposite edge
// shifts too, otherwise the edge is just cut off. At width 640 a span of 600 to 650 becomes 589 to
// 639 with keepSize, and 600 to 639 without.
void CRoiPropertyPage::ClampRoi(RECT &r, bool keepSize) const {
  if (r.left < 0) {
    if (keepSize) r.right -= r.left;
    r.left = 0;
  }
  if (r.top < 0) {
    if (keepSize) r.bottom -= r.top;
    r.top = 0;
  }
  if (r.right >= m_nWidth) {
    if (keepSize) r.left = r.left + m_nWidth - r.right - 1;
    r.right = m_nWidth - 1;
  }
  if (r.bottom >= m_nHeight) {
    if (keepSize) r.top = r.top + m_nHeight - r.bottom - 1;
    r.bottom = m_nHeight - 1;
  }
}

void CRoiPropertyPage::Redraw() {
  HWND control = GetDlgItem(Dialog(), IDC_FRAME);
  WindowDc dc(control);
  if (dc.get()) Draw(dc.get());
}

// Steps are image pixels, so on a scaled-down outline one key press may not move the drawing
// visibly. The sign flips when mirrored, so that the rectangle follows the arrow on the screen.
void CRoiPropertyPage::Nudge(int dx, int dy) {
  RECT r = {};
  if (!m_pCamera || FAILED(m_pCamera->get_AllRect(&r))) return;
  if (dx) {
    if (Mirrored(true)) dx = -dx;
    r.left += dx;
    r.right += dx;
  }
  if (dy) {
    if (Mirrored(false)) dy = -dy;
    r.top += dy;
    r.bottom += dy;
  }
  ClampRoi(r, true);
  m_pCamera->put_AllRect(&r);
  Redraw();
}

void CRoiPropertyPage::Drag(HWND control, int x, int y) {
  // Mouse moves without a button press on this control end here, as only WM_LBUTTONDOWN takes the
  // capture.
  if (GetCapture() != control || !m_pCamera) return;
  x = std::clamp<int>(x, m_rcImage.left, m_rcImage.right);
  y = std::clamp<int>(y, m_rcImage.top, m_rcImage.bottom);
  // Each move starts again from the rectangle at the button press, so rounding errors don't add up
  // over a drag. At scale 0.25, 10 client pixels are 40 image pixels.
  RECT r = m_rcDragStart;
  const int32_t dx = Truncate((x - m_nDragX) / m_dScale);
  const int32_t dy = Truncate((y - m_nDragY) / m_dScale);
  const bool mirrorX = Mirrored(true), mirrorY = Mirrored(false);
  switch (m_nDragHit) {
    // In a mirrored picture the edge under the mouse is the camera's opposite edge, and it moves
    // the other way. With a vertical flip, pulling the shown top down by 40 image pixels lowers
    // the camera's bottom by 40.
    case kRoiTop:
      (mirrorY ? r.bottom : r.top) += mirrorY ? -dy : dy;
      break;
    case kRoiRight:
      (mirrorX ? r.left : r.right) += mirrorX ? -dx : dx;
      break;
    case kRoiBottom:
      (mirrorY ? r.top : r.bottom) += mirrorY ? -dy : dy;
      break;
    case kRoiLeft:
      (mirrorX ? r.right : r.left) += mirrorX ? -dx : dx;
      break;
    case kRoiInside:
      OffsetRect(&r, mirrorX ? -dx : dx, mirrorY ? -dy : dy);
      break;
    // A new rectangle spans the press point and the current point, in either order. Both are taken
    // relative to the outline, then flipped back to camera coordinates: at width 640, 100 to 200
    // becomes 440 to 540.
    case kRoiImage: {
      if (x == m_nDragX && y == m_nDragY) return;
      r = {Truncate((x - m_rcImage.left) / m_dScale), Truncate((y - m_rcImage.top) / m_dScale),
           Truncate((m_nDragX - m_rcImage.left) / m_dScale),
           Truncate((m_nDragY - m_rcImage.top) / m_dScale)};
      if (mirrorX) r = {m_nWidth - r.right, r.top, m_nWidth - r.left, r.bottom};
      if (mirrorY) r = {r.left, m_nHeight - r.bottom, r.right, m_nHeight - r.top};
      break;
    }
    default:
      return;
  }
  // An edge may be pulled past its opposite one; swapping puts the rectangle in order before
  // ClampRoi and IsRectEmpty, which expect that.
  if (r.right < r.left) std::swap(r.left, r.right);
  if (r.bottom < r.top) std::swap(r.top, r.bottom);
  ClampRoi(r, m_nDragHit == kRoiInside);
  // A rectangle without area isn't sent, so the camera keeps the last one it was given.
  if (IsRectEmpty(&r)) return;
  m_pCamera->put_AllRect(&r);
  WindowDc dc(control);
  if (dc.get()) Draw(dc.get());
}

void CRoiPropertyPage::Draw(HDC dc) {
  const RECT r = RoiToClient();
  HWND control = GetDlgItem(Dialog(), IDC_FRAME);
  const COLORREF outline = GetFocus() == control ? GetSysColor(COLOR_ACTIVECAPTION) : RGB(0, 0, 0);
  HBRUSH image = CreateHatchBrush(HS_DIAGCROSS, outline);
  HBRUSH roi = CreateHatchBrush(HS_CROSS, RGB(128, 128, 128));
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, image);
  // The outline is filled first, which covers the rectangle at its former place; no separate erase
  // is needed during a drag.
  Rectangle(dc, m_rcImage.left, m_rcImage.top, m_rcImage.right, m_rcImage.bottom);
  SelectObject(dc, roi);
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  // The brushes must be out of the DC before they are deleted, since GDI doesn't delete a selected
  // object.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(image);
  DeleteObject(roi);
}

INT_PTR CRoiPropertyPage::OnReceiveMessage(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  if (message != WM_INITDIALOG) {
    return CMuiPropertyPage::OnReceiveMessage(window, message, wParam, lParam);
  }
  // The outline follows the output image: the ROI's size, which is the
  // resolution's when no ROI is set.
  m_nWidth = m_nHeight = 0;
  uint32_t w = 0, h = 0;
  int32_t pw = 0, ph = 0;
  if (m_pCamera && SUCCEEDED(m_pCamera->get_Roi(nullptr, nullptr, &w, &h)) && w && h) {
    m_nWidth = static_cast<int32_t>(w);
    m_nHeight = static_cast<int32_t>(h);
  } else if (m_pCamera && SUCCEEDED(m_pCamera->get_PreviewSize(&pw, &ph))) {
    m_nWidth = pw;
    m_nHeight = ph;
  }
  HWND control = GetDlgItem(window, IDC_FRAME);
  RECT client = {};
  GetClientRect(control, &client);
  const RoiFrame frame = FitRoiFrame(client.right, client.bottom, m_nWidth, m_nHeight);
  m_dScale = frame.scale;
  m_rcImage = frame.image;
  if (control) {
    // The property goes in before the window procedure is replaced, because RoiWndProc finds the
    // page through it.
    SetPropW(control, kFrameProperty, this);
    m_pfnFrameProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RoiWndProc)));
    // Without SS_NOTIFY a static control is transparent to the mouse and would get no clicks or
    // moves.
    SetWindowLongPtrW(control, GWL_STYLE, GetWindowLongPtrW(control, GWL_STYLE) | SS_NOTIFY);
    // Focus comes after the geometry, as WM_SETFOCUS draws with it. The FALSE returned below stops
    // the dialog manager from setting its own default focus.
    SetFocus(control);
  }
  return FALSE;
}

LRESULT CRoiPropertyPage::FrameMessage(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  // The cast to short keeps the sign: with the mouse captured, points left of or above the control
  // are negative.
  const int x = static_cast<short>(LOWORD(lParam));
  const int y = static_cast<short>(HIWORD(lParam));
  switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      Redraw();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(control, &ps);
      Draw(dc);
      EndPaint(control, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:  // a picture of the window
      Draw(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_SETCURSOR: {
      // WM_SETCURSOR carries no position, so the message's screen position is converted to client
      // coordinates.
      const DWORD position = GetMessagePos();
      POINT p = {static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
      ScreenToClient(control, &p);
      HCURSOR cursor = LoadCursorW(nullptr, IDC_ARROW);
      switch (HitTest(p.x, p.y)) {
        case kRoiTop:
        case kRoiBottom:
          cursor = LoadCursorW(nullptr, IDC_SIZENS);
          break;
        case kRoiRight:
        case kRoiLeft:
          cursor = LoadCursorW(nullptr, IDC_SIZEWE);
          break;
        case kRoiInside:
          cursor = m_hCursor;
          break;
        case kRoiImage:
          cursor = LoadCursorW(nullptr, IDC_CROSS);
          break;
        default:
          break;
      }
      SetCursor(cursor);
      return TRUE;
    }
    case WM_GETDLGCODE:
      // Otherwise the dialog would use the arrow keys to move between controls and WM_KEYDOWN
      // would not arrive.
      return DLGC_WANTARROWS;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_LEFT:
          Nudge(-1, 0);
          return 0;
        case VK_UP:
          Nudge(0, -1);
          return 0;
        case VK_RIGHT:
          Nudge(1, 0);
          return 0;
        case VK_DOWN:
          Nudge(0, 1);
          return 0;
        default:
          break;
      }
      break;
    case WM_MOUSEMOVE:
      Drag(control, x, y);
      return 0;
    case WM_LBUTTONDOWN:
      // The start state is complete before the capture is taken, since Drag relies on it from then
      // on.
      m_nDragHit = HitTest(x, y);
      m_nDragX = x;
      m_nDragY = y;
      if (m_pCamera) m_pCamera->get_AllRect(&m_rcDragStart);
      SetCapture(control);
      SetFocus(control);
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == control) {
        // The last step runs before the release, because Drag does nothing without the capture.
        Drag(control, x, y);
        ReleaseCapture();
      }
      return 0;
    default:
      break;
  }
  return CallWindowProcW(m_pfnFrameProc, control, message, wParam, lParam);
}

LRESULT CALLBACK RoiWndProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  auto *page = static_cast<CRoiPropertyPage *>(GetPropW(control, kFrameProperty));
  if (!page || !page->m_pfnFrameProc) return 0;
  return page->FrameMessage(control, message, wParam, lParam);
}
