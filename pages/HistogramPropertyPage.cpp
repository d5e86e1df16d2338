/*
 * Connects a camera's histogram and level range to the plot, edits and combo of a dialog. The
 * camera answers a request later with a posted block of bins, which the message handler copies
 * into m_Hist before it repaints; the levels are not stored here but read from the camera for each
 * display, hit test or change. Edits, spins and marker drags all follow the same path: read the
 * range, alter it, write it back, show it again. The plot control is subclassed, so its messages
 * reach the page through a window property. The selected channel decides which entries of the
 * range are shown and changed.
 */
#include "pages/HistogramPropertyPage.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <new>

#include "pages/MuiTable.h"
#include "pages/PageDpi.h"
#include "pages/PageMessages.h"

namespace {

constexpr int kDialog = 127;
constexpr int kTitle = 116;

constexpr int IDC_PLOT = 1021;
constexpr int IDC_CHANNEL = 1022;
constexpr int IDC_REFRESH = 1018;
constexpr int IDC_DEFAULTS = 1019;
constexpr int IDC_AUTO = 1013;
constexpr int IDC_LOW = 1044;
constexpr int IDC_LOW_SPIN = 1447;
constexpr int IDC_HIGH = 1449;
constexpr int IDC_HIGH_SPIN = 1448;

// These two numbers must equal the ones given to m_hookLow and m_hookHigh in the class, or Enter
// in an edit would reach no case of the message handler.
constexpr UINT WM_ENTER_LOW = WM_USER + 10;
constexpr UINT WM_ENTER_HIGH = WM_USER + 11;

// Grey is a real index into the level arrays and has its own histogram table. kRgb lies just past
// those four entries, so code must test for it before using m_nChannel as an index.
constexpr uint8_t kGrey = 3;
constexpr uint8_t kRgb = 4;

constexpr wchar_t kPlotProperty[] = L"Nebryx.HistogramPage";

// The histogram table of a channel: grey first, then red, green, blue.
int TableOf(int channel) { return 3 - channel; }

COLORREF ColourOf(int channel) {
  switch (channel) {
    case 0:
      return RGB(0, 0, 255);
    case 1:
      return RGB(0, 255, 0);
    case 2:
      return RGB(255, 0, 0);
    default:
      return RGB(0, 0, 0);
  }
}

// One end of a channel's range; the two are exchanged when they cross.
void SetLevel(uint16_t &lo, uint16_t &hi, uint16_t v, bool low) {
  // Setting the low end of 50..100 to 120 makes lo 120 and hi 100; the exchange then leaves
  // 100..120, so the typed value becomes the high end.
  if (low) {
    lo = v;
    if (v > hi) std::swap(lo, hi);
  } else {
    hi = v;
    if (lo > v) std::swap(lo, hi);
  }
}

// Both helpers look at blue, green and red only; the grey entry at index 3 plays no part in the
// combined range.
uint16_t Lowest(const uint16_t *v) { return std::min({v[0], v[1], v[2]}); }
uint16_t Highest(const uint16_t *v) { return std::max({v[0], v[1], v[2]}); }

// A pen selected into a DC for a scope.
class ScopedPen {
 public:
  // The members are initialised in declaration order, so pen_ exists before old_ records what it
  // replaced.
  ScopedPen(HDC dc, COLORREF colour)
      : dc_(dc), pen_(CreatePen(PS_SOLID, 1, colour)), old_(SelectObject(dc, pen_)) {}
  ~ScopedPen() {
    // The old object goes back first, because a pen must not be deleted while it is selected into
    // a DC.
    SelectObject(dc_, old_);
    DeleteObject(pen_);
  }
  ScopedPen(const ScopedPen &) = delete;
  ScopedPen &operator=(const ScopedPen &) = delete;

 private:
  HDC dc_;
  HPEN pen_;
  HGDIOBJ old_;
};

HFONT CreateScaleFont() {
  NONCLIENTMETRICSW metrics = {};
  // The structure without its last field, as every system version knows it.
  metrics.cbSize = offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth);
  LOGFONTW font = {};
  // If the query fails the font description stays zeroed, and GDI chooses a default face at the
  // height set below.
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) {
    font = metrics.lfMenuFont;
  }
  // A negative height asks for character height rather than cell height. Seven points at 96 dpi
  // give 7 * 96 / 72, rounded to 9, so lfHeight is -9.
  font.lfHeight = -MulDiv(7, ScreenDpiX, 72);
  font.lfWidth = 0;
  return CreateFontIndirectW(&font);
}

int TextHeight(HFONT font) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font);
  TEXTMETRICW metrics = {};
  GetTextMetricsW(screen, &metrics);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  return metrics.tmHeight;
}

}  // namespace

// The division truncates, so this and XToLevel are not exact inverses: with left 0 and width 256,
// level 100 gives x 100, and x 100 gives back level 99.
int LevelToX(int left, int width, int level) { return left + level * width / 255; }

int XToLevel(int left, int width, int x) {
  if (width <= 0) return 0;
  // The limit matters during a drag, when the captured mouse can be released left or right of the
  // plot.
  return std::clamp((x - left) * 255 / width, 0, 255);
}

CUnknown *CHistogramPropertyPage::CreateInstance(IUnknown *outer, HRESULT *hr) {
  auto *page = new (std::nothrow) CHistogramPropertyPage(outer);
  if (!page && hr) *hr = E_OUTOFMEMORY;
  return page;
}

CHistogramPropertyPage::CHistogramPropertyPage(IUnknown *outer)
    : CMuiPropertyPage(L"NebryxHistogram", outer, kDialog, kTitle),
      m_hScaleFont(CreateScaleFont()) {
  // The strip under the plot holds a tick of ScaleByDpi(2) pixels and one line of text. The font
  // is measured here, so it must already have been created by the initialiser list.
  m_nStripHeight = TextHeight(m_hScaleFont) + ScaleByDpi(2) + 1;
}

CHistogramPropertyPage::~CHistogramPropertyPage() {
  if (m_hScaleFont) DeleteObject(m_hScaleFont);
}

HRESULT CHistogramPropertyPage::OnConnect(IUnknown *object) {
  const HRESULT hr = CMuiPropertyPage::OnConnect(object);
  if (FAILED(hr)) return hr;
  // Only S_OK means monochrome; any other result, failures included, is treated as a colour
  // camera. For a monochrome camera the grey mode set here stays, since ReadGrayMode then does not
  // ask the camera.
  if (m_pCamera->IsMonochrome() == S_OK) {
    m_bColorCamera = false;
    m_bGrayMode = TRUE;
  } else {
    m_bColorCamera = true;
  }
  return S_OK;
}

HRESULT CHistogramPropertyPage::OnActivate() {
  HWND dialog = Dialog();
  TranslateControls();
  SendDlgItemMessageW(dialog, IDC_LOW_SPIN, UDM_SETRANGE32, 0, 255);
  SendDlgItemMessageW(dialog, IDC_HIGH_SPIN, UDM_SETRANGE32, 0, 255);
  SendDlgItemMessageW(dialog, IDC_LOW, EM_LIMITTEXT, 3, 0);
  SendDlgItemMessageW(dialog, IDC_HIGH, EM_LIMITTEXT, 3, 0);
  ReadGrayMode();
  m_nChannel = m_bGrayMode ? kGrey : kRgb;
  FillChannelCombo();
  ShowLevelRange();

  HWND plot = GetDlgItem(dialog, IDC_PLOT);
  GetClientRect(plot, &m_rcPlot);
  // From here m_rcPlot is the curve area alone. The strip below it belongs to the scale, and
  // HitTestMarker finds no marker there.
  m_rcPlot.bottom -= m_nStripHeight;
  RECT place;
  GetWindowRect(plot, &place);
  // SetWindowPos expects a child's position in its parent's client coordinates, so the screen
  // rectangle is converted as two points.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&place), 2);
  SetWindowPos(plot, nullptr, place.left, place.top, place.right - place.left + 4,
               place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);

  RequestHistogram();
  if (m_pCamera) {
    m_pCamera->put_ChromeCallback(&PageNotifyCallback,
                                  static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(dialog)));
  }
  // Set last, so that WM_COMMAND notifications raised while the controls are being filled are
  // ignored.
  m_bReady = true;
  return S_OK;
}

void CHistogramPropertyPage::ReadGrayMode() {
  if (m_bColorCamera && m_pCamera) m_pCamera->get_Chrome(&m_bGrayMode);
}

void CHistogramPropertyPage::RequestHistogram() {
  if (!m_pCamera) return;
  m_pCamera->RequestHistogram(&PageHistogramCallback,
                              static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(Dialog())));
}

void CHistogramPropertyPage::RedrawPlot() {
  InvalidateRect(GetDlgItem(Dialog(), IDC_PLOT), nullptr, FALSE);
}

// The range is reset to 0..255 first, so without a camera the caller still holds usable values.
// PaintHistogram relies on this, as it draws whatever the result.
bool CHistogramPropertyPage::ReadLevels(LevelRange &levels) const {
  levels = LevelRange{};
  return m_pCamera && SUCCEEDED(m_pCamera->get_LevelRange(levels.low, levels.high));
}

void CHistogramPropertyPage::FillChannelCombo() {
  HWND combo = GetDlgItem(Dialog(), IDC_CHANNEL);
  // Bins of the former mode are dropped; DrawChannel draws nothing for a table of zeros until new
  // data arrives.
  std::memset(m_Hist, 0, sizeof m_Hist);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  if (m_bGrayMode) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(MuiTranslate(m_LangId, L"Gray")));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    m_nChannel = kGrey;
    return;
  }
  // Reached in colour mode only, where grey is no valid choice. A selected single colour is kept.
  if (m_nChannel == kGrey) m_nChannel = kRgb;
  for (const wchar_t *name : {L"Blue", L"Green", L"Red", L"RGB"}) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(MuiTranslate(m_LangId, name)));
  }
  // Combo positions 0 to 2 equal the channel numbers, but RGB sits at position 3 while its channel
  // number is 4.
  SendMessageW(combo, CB_SETCURSEL, m_nChannel == kRgb ? 3 : m_nChannel, 0);
}

void CHistogramPropertyPage::SetEditValue(int id, unsigned value) {
  wchar_t text[1024] = {};
  GetDlgItemTextW(Dialog(), id, text, 1024);
  wchar_t formatted[16];
  MuiFormat(formatted, 16, L"%u", value);
  // Rewriting equal text would disturb the caret and selection of someone typing in the edit.
  if (text[0] && std::wcscmp(text, formatted) == 0) return;
  SetDlgItemInt(Dialog(), id, value, FALSE);
}

void CHistogramPropertyPage::ShowLevelRange() {
  LevelRange levels;
  if (!ReadLevels(levels)) return;
  unsigned left, right;
  // The three channels are shown as their envelope: lows 10, 20, 30 and highs 200, 220, 240 appear
  // as 10 and 240.
  if (m_nChannel == kRgb) {
    left = Lowest(levels.low);
    right = Highest(levels.high);
  } else {
    left = levels.low[m_nChannel];
    right = levels.high[m_nChannel];
  }
  SetEditValue(IDC_LOW, left);
  SetEditValue(IDC_HIGH, right);
}

void CHistogramPropertyPage::ApplyLevelEdit(bool low) {
  if (!m_pCamera) return;
  wchar_t text[32] = {};
  GetDlgItemTextW(Dialog(), low ? IDC_LOW : IDC_HIGH, text, 32);
  wchar_t *end = nullptr;
  const long typed = std::wcstol(text, &end, 10);
  // Empty text or trailing characters leave the camera's range as it was. Numbers out of range are
  // accepted and limited, so 999 becomes 255.
  if (end == text || *end != L'\0') return;
  const auto v = static_cast<uint16_t>(std::clamp(typed, 0L, 255L));
  LevelRange levels;
  if (!ReadLevels(levels)) return;
  const LevelRange read = levels;
  if (m_nChannel != kRgb) {
    uint16_t &lo = levels.low[m_nChannel];
    uint16_t &hi = levels.high[m_nChannel];
    SetLevel(lo, hi, v, low);
  } else {
    // The opposite end is the envelope's, and all three channels receive the same pair. Typing a
    // low of 200 against a highest high of 150 gives 150..200 for each of them.
    const uint16_t other = low ? Highest(levels.high) : Lowest(levels.low);
    for (int c = 0; c < 3; ++c) {
      levels.low[c] = std::min(v, other);
      levels.high[c] = std::max(v, other);
    }
  }
  m_pCamera->put_LevelRange(levels.low, levels.high);
  ShowLevelRange();
  // The plot is repainted only when the edit changed the range; the structure is eight 16-bit
  // values without padding, so comparing bytes is enough.
  if (std::memcmp(&read, &levels, sizeof levels) != 0) RedrawPlot();
}

// Unlike the WM_PAGE_CHANGED case, this drops a selected single colour and returns to RGB.
void CHistogramPropertyPage::RefreshChannels() {
  ReadGrayMode();
  m_nChannel = m_bGrayMode ? kGrey : kRgb;
  FillChannelCombo();
  ShowLevelRange();
}

// Returns 1 for the low marker, 2 for the high one and 0 for neither; PlotMessage depends on these
// values.
int CHistogramPropertyPage::HitTestMarker(int x, int y) const {
  LevelRange levels;
  if (!ReadLevels(levels)) return 0;
  uint16_t lo, hi;
  if (m_nChannel == kRgb) {
    lo = Lowest(levels.low);
    hi = Highest(levels.high);
  } else {
    lo = levels.low[m_nChannel];
    hi = levels.high[m_nChannel];
  }
  const int left = m_rcPlot.left;
  const double width = m_rcPlot.right - m_rcPlot.left;
  // The negative divisor and the subtraction cancel out: level 51 on a plot 510 wide gives left +
  // 102.
  const int xl = left - static_cast<int>(std::trunc(lo / -255.0 * width));
  const int xh = left - static_cast<int>(std::trunc(hi / -255.0 * width));
  const int d = ScaleByDpi(2);
  if (y < m_rcPlot.top || y >= m_rcPlot.bottom) return 0;
  // The low marker is tested first, so it wins where the two overlap.
  if (x >= xl - d && x < xl + d) return 1;
  if (x >= xh - d && x < xh + d) return 2;
  return 0;
}

void CHistogramPropertyPage::EndMarkerDrag(int x, int) {
  HWND plot = GetDlgItem(Dialog(), IDC_PLOT);
  // A button release without a drag begun on this plot ends here.
  if (GetCapture() != plot) return;
  ReleaseCapture();
  const bool low = m_bDragLow;
  if (!low && !m_bDragHigh) return;
  LevelRange levels;
  if (!ReadLevels(levels)) {
    m_bDragLow = m_bDragHigh = false;
    RedrawPlot();
    return;
  }
  const auto v = static_cast<uint16_t>(XToLevel(m_rcPlot.left, m_rcPlot.right - m_rcPlot.left, x));
  if (m_nChannel == kRgb) {
    // Only the dragged end is written, to all three channels; the other end keeps its value per
    // channel.
    for (int c = 0; c < 3; ++c) (low ? levels.low : levels.high)[c] = v;
  } else {
    uint16_t &lo = levels.low[m_nChannel];
    uint16_t &hi = levels.high[m_nChannel];
    SetLevel(lo, hi, v, low);
    // Equal ends are spread so the range is never empty: 100 becomes 99..101, 0 becomes 0..1 and
    // 255 becomes 254..255.
    if (lo == hi) {
      if (lo > 0) --lo;
      if (hi < 255) ++hi;
    }
  }
  // The flags must be cleared before the repaint, because DrawChannel places a dragged marker at
  // m_nDragX instead of at its level.
  m_bDragLow = m_bDragHigh = false;
  m_pCamera->put_LevelRange(levels.low, levels.high);
  ShowLevelRange();
  RedrawPlot();
}

void CHistogramPropertyPage::DrawChannel(HDC dc, int channel, bool single, const LevelRange &levels,
                                         HPEN markerPen) {
  const float *bins = m_Hist[TableOf(channel)];
  const float peak = std::max(0.0f, *std::max_element(bins, bins + 256));
  // Bins are divided by the peak below, so an empty table is left out, its markers included.
  if (!(peak > 0)) return;
  const int L = m_rcPlot.left, T = m_rcPlot.top, R = m_rcPlot.right, B = m_rcPlot.bottom;
  const int W = R - L, H = B - T;
  POINT points[256];
  const float step = static_cast<float>(W) / 255.0f;
  for (int i = 0; i < 256; ++i) {
    points[i].x = L + static_cast<int>(std::trunc(static_cast<float>(i) * step));
    // Each channel is scaled to its own peak, so curve heights cannot be compared between
    // channels.
    points[i].y = B - static_cast<int>(std::trunc(bins[i] / peak * static_cast<float>(H))) - 1;
  }
  {
    // The block ends the pen's life before the marker pen is selected; a later end would put the
    // former pen back in its place.
    ScopedPen pen(dc, ColourOf(channel));
    Polyline(dc, points, 256);
  }
  int lo = levels.low[channel], hi = levels.high[channel];
  if (single) {
    if (lo > hi) std::swap(lo, hi);
    // Equal ends are drawn one level apart to each side so both markers can be seen. This changes
    // the picture only, not the camera.
    if (lo == hi) {
      lo = std::max(lo - 1, 0);
      hi = std::min(hi + 1, 255);
    }
  }
  // The marker pen stays selected: the frame is drawn with it.
  SelectObject(dc, markerPen);
  int xl = LevelToX(L, W, lo);
  // The frame is drawn last, over column L and column R - 1, and would hide a marker there. Level
  // 255 maps to R and is therefore moved to R - 2.
  if (xl == L) xl = L + 1;
  if (m_bDragLow) xl = m_nDragX;
  MoveToEx(dc, xl, B, nullptr);
  LineTo(dc, xl, T);
  int xh = LevelToX(L, W, hi);
  if (xh >= R - 1) xh = R - 2;
  if (m_bDragHigh) xh = m_nDragX;
  MoveToEx(dc, xh, B, nullptr);
  LineTo(dc, xh, T);
}

// Everything is drawn into a memory bitmap and copied in one step, which avoids flicker on the
// frequent repaints of a drag.
void CHistogramPropertyPage::PaintHistogram(HDC dc) {
  const int L = m_rcPlot.left, T = m_rcPlot.top, R = m_rcPlot.right, B = m_rcPlot.bottom;
  const int W = R - L, H = B - T, S = m_nStripHeight;
  if (W <= 0 || H + S <= 0) return;
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return;
  HBITMAP bitmap = CreateCompatibleBitmap(dc, W, H + S);
  if (!bitmap) {
    DeleteDC(memory);
    return;
  }
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  HGDIOBJ oldPen = GetCurrentObject(memory, OBJ_PEN);
  // The bitmap covers only the plot and its strip, so the origin is shifted to let the drawing
  // code use the control's own coordinates.
  SetViewportOrgEx(memory, -L, -T, nullptr);

  HGDIOBJ oldBrush = SelectObject(memory, GetStockObject(WHITE_BRUSH));
  Rectangle(memory, L, T, R, B + S);

  const int d = ScaleByDpi(2);
  HGDIOBJ oldFont = SelectObject(memory, m_hScaleFont);
  SetBkMode(memory, TRANSPARENT);
  constexpr UINT kText = DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER;
  for (unsigned v : {50u, 100u, 150u, 200u}) {
    // On a plot 510 wide the tick for 50 stands at L + 100. Its label is centred in a band
    // reaching 100 pixels to each side.
    const int x = L + (W * static_cast<int>(v)) / 255;
    MoveToEx(memory, x, B, nullptr);
    LineTo(memory, x, B + d);
    wchar_t text[8];
    MuiFormat(text, 8, L"%u", v);
    RECT band = {x - 100, B + d, x + 100, B + S};
    DrawTextW(memory, text, -1, &band, kText | DT_CENTER);
  }
  // The end labels are aligned inside the plot's edges, since centred text would be cut off there.
  RECT band = {L + 2, B + d, R - 2, B + S};
  DrawTextW(memory, L"0", -1, &band, kText | DT_LEFT);
  DrawTextW(memory, L"255", -1, &band, kText | DT_RIGHT);
  SelectObject(memory, oldFont);

  LevelRange levels;
  ReadLevels(levels);
  HPEN markerPen = CreatePen(PS_SOLID, 1, RGB(255, 0, 255));
  if (m_nChannel == kRgb) {
    for (int c = 0; c < 3; ++c) DrawChannel(memory, c, false, levels, markerPen);
  } else {
    DrawChannel(memory, m_nChannel, true, levels, markerPen);
  }

  // An empty brush lets the frame be drawn without painting over the curves.
  SelectObject(memory, GetStockObject(NULL_BRUSH));
  Rectangle(memory, L, T, R, B);
  // The marker pen may still be selected, so the original pen is put back before the marker pen is
  // deleted.
  SelectObject(memory, oldPen);
  DeleteObject(markerPen);
  SelectObject(memory, oldBrush);

  // The origin is reset so that 0, 0 in the copy means the bitmap's own corner.
  SetViewportOrgEx(memory, 0, 0, nullptr);
  BitBlt(dc, L, T, W, H + S, memory, 0, 0, SRCCOPY);
  SelectObject(memory, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

void CHistogramPropertyPage::OnChannelChange() {
  if (m_bGrayMode) {
    m_nChannel = kGrey;
    return;
  }
  const LRESULT s = SendDlgItemMessageW(Dialog(), IDC_CHANNEL, CB_GETCURSEL, 0, 0);
  if (s < 0 || s > 3) return;
  if (s < 3) {
    m_nChannel = static_cast<uint8_t>(s);
    return;
  }
  m_nChannel = kRgb;
  LevelRange levels;
  ReadLevels(levels);
  // Choosing RGB writes to the camera: the three colours all take the envelope of their ranges,
  // and their separate settings are lost.
  const uint16_t lo = Lowest(levels.low), hi = Highest(levels.high);
  for (int c = 0; c < 3; ++c) {
    levels.low[c] = lo;
    levels.high[c] = hi;
  }
  m_pCamera->put_LevelRange(levels.low, levels.high);
}

// The caller has already checked m_pCamera. Branches that change the range or channel run on to
// the common redisplay at the end.
void CHistogramPropertyPage::OnCommand(int id, int code) {
  if (code == CBN_SELCHANGE && id == IDC_CHANNEL) {
    OnChannelChange();
  } else if (code != BN_CLICKED) {
    return;
  } else if (id == IDC_AUTO) {
    RequestHistogram();
    m_pCamera->LevelRangeAuto();
  } else if (id == IDC_REFRESH) {
    RequestHistogram();
    // Nothing is redrawn yet; the WM_PAGE_DATA case does that when the bins arrive.
    return;
  } else if (id == IDC_DEFAULTS) {
    const LevelRange defaults;
    m_pCamera->put_LevelRange(defaults.low, defaults.high);
  } else {
    return;
  }
  ShowLevelRange();
  RedrawPlot();
}

INT_PTR CHistogramPropertyPage::OnReceiveMessage(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      HWND plot = GetDlgItem(window, IDC_PLOT);
      if (plot) {
        // The property is set before the window procedure is replaced, because HistogramWndProc
        // finds its page through it.
        SetPropW(plot, kPlotProperty, this);
        m_pfnPlotProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(plot, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HistogramWndProc)));
        // A static control without SS_NOTIFY is transparent to the mouse, and the markers could
        // not be dragged.
        SetWindowLongPtrW(plot, GWL_STYLE, GetWindowLongPtrW(plot, GWL_STYLE) | SS_NOTIFY);
      }
      m_hookLow.Attach(window, GetDlgItem(window, IDC_LOW));
      m_hookHigh.Attach(window, GetDlgItem(window, IDC_HIGH));
      return TRUE;
    }
    case WM_COMMAND:
      if (m_bReady && m_pCamera) OnCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_VSCROLL:
      if (lParam && reinterpret_cast<HWND>(lParam) == GetDlgItem(window, IDC_LOW_SPIN)) {
        ApplyLevelEdit(true);
      } else if (lParam && reinterpret_cast<HWND>(lParam) == GetDlgItem(window, IDC_HIGH_SPIN)) {
        ApplyLevelEdit(false);
      }
      break;
    case WM_ENTER_LOW:
      ApplyLevelEdit(true);
      break;
    case WM_ENTER_HIGH:
      ApplyLevelEdit(false);
      break;
    case WM_PAGE_DATA:
      // wParam carries a block that this handler owns: it is copied into m_Hist and then freed,
      // once.
      if (wParam) {
        std::memcpy(m_Hist, reinterpret_cast<const void *>(wParam), sizeof m_Hist);
        FreeHistogramBlock(wParam);
        ShowLevelRange();
        RedrawPlot();
      }
      break;
    case WM_PAGE_CHANGED:
      ReadGrayMode();
      // This clears the bins, so a new histogram is requested afterwards.
      FillChannelCombo();
      ShowLevelRange();
      RequestHistogram();
      break;
    case WM_PAGE_REFRESH:
      RefreshChannels();
      break;
    case WM_DESTROY:
      // The callback is removed before the window goes, and waiting blocks are dealt with after
      // it, since no later WM_PAGE_DATA case would free them.
      if (m_pCamera) m_pCamera->put_ChromeCallback(nullptr, 0);
      DrainHistogramBlocks(window);
      break;
    default:
      break;
  }
  return CMuiPropertyPage::OnReceiveMessage(window, message, wParam, lParam);
}

LRESULT CHistogramPropertyPage::PlotMessage(HWND plot, UINT message, WPARAM wParam, LPARAM lParam) {
  // The casts keep the sign: with the mouse captured x can be -5, which LOWORD alone would turn
  // into 65531.
  const int x = static_cast<short>(LOWORD(lParam));
  const int y = static_cast<short>(HIWORD(lParam));
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(plot, &ps);
      PaintHistogram(dc);
      EndPaint(plot, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:  // a picture of the window
      PaintHistogram(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_SETCURSOR: {
      // WM_SETCURSOR carries no coordinates, so the message's screen position is taken and
      // converted.
      const DWORD position = GetMessagePos();
      POINT p = {static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
      ScreenToClient(plot, &p);
      SetCursor(LoadCursorW(nullptr, HitTestMarker(p.x, p.y) ? IDC_SIZEWE : IDC_ARROW));
      return TRUE;
    }
    case WM_LBUTTONDOWN: {
      const int hit = HitTestMarker(x, y);
      if (!hit) return 0;
      m_bDragLow = hit == 1;
      m_bDragHigh = hit == 2;
      m_nDragX = x;
      SetCapture(plot);
      return 0;
    }
    case WM_MOUSEMOVE:
      // Moves outside the plot leave the marker at its last position inside. Until the button is
      // released only the drawing follows the mouse; the camera's range is unchanged.
      if (x >= m_rcPlot.left && x <= m_rcPlot.right && GetCapture() == plot &&
          (m_bDragLow || m_bDragHigh)) {
        m_nDragX = x;
        InvalidateRect(plot, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONUP:
      EndMarkerDrag(x, y);
      return 0;
    default:
      return CallWindowProcW(m_pfnPlotProc, plot, message, wParam, lParam);
  }
}

LRESULT CALLBACK HistogramWndProc(HWND plot, UINT message, WPARAM wParam, LPARAM lParam) {
  auto *page = static_cast<CHistogramPropertyPage *>(GetPropW(plot, kPlotProperty));
  // Without a page or a saved procedure there is nothing to forward to, so the message is dropped.
  if (!page || !page->m_pfnPlotProc) return 0;
  return page->PlotMessage(plot, message, wParam, lParam);
}
