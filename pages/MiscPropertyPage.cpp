/*
 * Implements the miscellaneous pages once: the macro below stamps out thin classes that differ in
 * their dialog template and in the MiscGroups flags saying which control groups that template has.
 * OnConnect obtains the camera and works out the bit-depth flag, then OnActivate sets slider
 * ranges, copies the camera's state into the controls and raises m_bReady. From then on clicks and
 * scrolls enter through OnReceiveMessage and go to the camera by way of OnCommand and OnHScroll.
 * WM_PAGE_REFRESH runs RefreshFromCamera again, and a changed light frequency or bit depth is
 * announced to the other pages with PostToPages.
 */
#include "pages/MiscPropertyPage.h"

#include <commctrl.h>

#include <new>

#include "pages/ContrastGamma.h"
#include "pages/MuiTable.h"
#include "pages/PageMessages.h"

namespace {

constexpr int kTitle = 114;

constexpr int IDC_FRAME_RATE = 1445;
constexpr int IDC_HORIZONTAL = 1222;
constexpr int IDC_VERTICAL = 1223;
constexpr int IDC_AC50 = 1046;
constexpr int IDC_AC60 = 1047;
constexpr int IDC_DC = 1045;
constexpr int IDC_COLOR = 1007;
constexpr int IDC_GRAY = 1008;
constexpr int IDC_BIN = 1320;
constexpr int IDC_SKIP = 1321;
constexpr int IDC_8BITS = 1003;
constexpr int IDC_HIGH_BITS = 1002;
constexpr int IDC_LOW_NOISE = 1472;

constexpr uint32_t OPTION_LOW_NOISE = 56;

// The initialisers follow the field order of MiscGroups: colourMode, sampling, antiFlicker,
// contrastGamma. kMono thus has contrast and gamma only, while kColour has the colour choice and
// anti-flicker.
constexpr MiscGroups kMono = {false, false, false, true};
constexpr MiscGroups kColour = {true, false, true, false};
constexpr MiscGroups kColourSampling = {true, true, true, false};

void Check(HWND dialog, int id, bool on) {
  CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

template <class Page>
CUnknown *Create(IUnknown *outer, HRESULT *hr) {
  auto *page = new (std::nothrow) Page(outer);
  if (!page && hr) *hr = E_OUTOFMEMORY;
  return page;
}

}  // namespace

#define NEBRYX_MISC_PAGE(Name, dialog, groups)                              \
  Name::Name(IUnknown *outer) : CMiscPropertyPage(outer, dialog, groups) {} \
  CUnknown *Name::CreateInstance(IUnknown *outer, HRESULT *hr) { return Create<Name>(outer, hr); }
NEBRYX_MISC_PAGE(CMisc2PropertyPage, 1086, kMono)
NEBRYX_MISC_PAGE(CMisc2BitDepthPropertyPage, 1097, kMono)
NEBRYX_MISC_PAGE(CMisc4PropertyPage, 1090, kColour)
NEBRYX_MISC_PAGE(CMisc4BitDepthPropertyPage, 1099, kColour)
NEBRYX_MISC_PAGE(CMisc5PropertyPage, 126, kColourSampling)
NEBRYX_MISC_PAGE(CMisc5BitDepthPropertyPage, 1101, kColourSampling)
#undef NEBRYX_MISC_PAGE

CMiscPropertyPage::CMiscPropertyPage(IUnknown *outer, int dialogId, MiscGroups groups)
    : CMuiPropertyPage(L"NebryxMisc", outer, dialogId, kTitle),
      m_bColourMode(groups.colourMode),
      m_bSampling(groups.sampling),
      m_bAntiFlicker(groups.antiFlicker),
      m_bContrastGamma(groups.contrastGamma) {}

// The base call must come first because it fills m_pCamera, which the depth query uses. A maximum
// of 12 bits sets m_bBitDepth; a maximum of 8 does not, and the depth buttons are then neither
// filled nor obeyed.
HRESULT CMiscPropertyPage::OnConnect(IUnknown *object) {
  const HRESULT hr = CMuiPropertyPage::OnConnect(object);
  if (FAILED(hr)) return hr;
  m_bBitDepth = m_pCamera->get_MaxBitDepth() > 8;
  return S_OK;
}

HRESULT CMiscPropertyPage::OnActivate() {
  HWND dialog = Dialog();
  TranslateControls();
  if (!m_pCamera) {
    m_bReady = true;
    return S_OK;
  }
  // The range has to be set before RefreshFromCamera, since a trackbar clamps a new position to
  // its current range.
  SendDlgItemMessageW(dialog, IDC_FRAME_RATE, TBM_SETRANGEMIN, FALSE, 0);
  SendDlgItemMessageW(dialog, IDC_FRAME_RATE, TBM_SETRANGEMAX, FALSE,
                      static_cast<LPARAM>(m_pCamera->get_MaxFrameRate()));
  if (m_bContrastGamma) SetContrastGammaRanges(dialog);
  int32_t lowNoise = 0;
  // A failed query is taken as an option the camera lacks, so the checkbox is hidden instead of
  // showing a state that was not read.
  if (FAILED(m_pCamera->get_Option(OPTION_LOW_NOISE, &lowNoise))) {
    ShowWindow(GetDlgItem(dialog, IDC_LOW_NOISE), SW_HIDE);
  } else {
    Check(dialog, IDC_LOW_NOISE, lowNoise != 0);
  }
  RefreshFromCamera();
  // Raised last, so notifications caused by filling the controls are not written back to the
  // camera.
  m_bReady = true;
  return S_OK;
}

void CMiscPropertyPage::RefreshFromCamera() {
  if (!m_pCamera) return;
  HWND dialog = Dialog();
  uint16_t level = 0;
  if (SUCCEEDED(m_pCamera->get_FrameRate(&level))) {
    SendDlgItemMessageW(dialog, IDC_FRAME_RATE, TBM_SETPOS, TRUE, level);
  }
  // Mode 0 belongs to IDC_AC60, 1 to IDC_AC50 and 2 to IDC_DC, and OnCommand must use the same
  // numbers. Mode 1, for example, checks IDC_AC50 and clears the other two.
  int32_t mode = 2;
  if (m_bAntiFlicker && SUCCEEDED(m_pCamera->get_LightFrequency(&mode))) {
    Check(dialog, IDC_AC50, mode == 1);
    Check(dialog, IDC_AC60, mode == 0);
    Check(dialog, IDC_DC, mode == 2);
  }
  BOOL grey = FALSE;
  if (m_bColourMode && SUCCEEDED(m_pCamera->get_Chrome(&grey))) {
    Check(dialog, IDC_GRAY, grey != 0);
    Check(dialog, IDC_COLOR, grey == 0);
  }
  BOOL vertical = FALSE, horizontal = FALSE;
  if (SUCCEEDED(m_pCamera->get_MirrorVertical(&vertical))) {
    Check(dialog, IDC_VERTICAL, vertical != 0);
  }
  if (SUCCEEDED(m_pCamera->get_MirrorHorizontal(&horizontal))) {
    Check(dialog, IDC_HORIZONTAL, horizontal != 0);
  }
  BOOL skip = FALSE;
  if (m_bSampling && SUCCEEDED(m_pCamera->get_Skip(&skip))) {
    Check(dialog, IDC_BIN, skip == 0);
    Check(dialog, IDC_SKIP, skip != 0);
  }
  if (m_bContrastGamma) {
    ReadContrast(dialog, m_pCamera);
    ReadGamma(dialog, m_pCamera);
  }
  if (m_bBitDepth) {
    // With a 12-bit camera the untranslated texts are "8 Bits" and "12 Bits". Both come from one
    // format, so a single table entry serves both buttons.
    const wchar_t *format = MuiTranslateFormat(m_LangId, L"%u Bits");
    wchar_t text[64];
    MuiFormat(text, 64, format, 8u);
    SetDlgItemTextW(dialog, IDC_8BITS, text);
    MuiFormat(text, 64, format, static_cast<unsigned>(m_pCamera->get_MaxBitDepth()));
    SetDlgItemTextW(dialog, IDC_HIGH_BITS, text);
    // If the read fails, high stays FALSE and the 8-bit button is checked.
    BOOL high = FALSE;
    m_pCamera->get_HighBitDepth(&high);
    Check(dialog, IDC_8BITS, high == 0);
    Check(dialog, IDC_HIGH_BITS, high != 0);
  }
}

void CMiscPropertyPage::NotifyExpoTime() { PostToPages(Dialog(), WM_PAGE_EXPOTIME); }

void CMiscPropertyPage::OnCommand(int id) {
  HWND dialog = Dialog();
  const struct {
    int id;
    int32_t mode;
  } frequencies[] = {{IDC_AC50, 1}, {IDC_AC60, 0}, {IDC_DC, 2}};
  for (const auto &f : frequencies) {
    if (id == f.id && m_bAntiFlicker) {
      m_pCamera->put_LightFrequency(f.mode);
      NotifyExpoTime();
      return;
    }
  }
  // For paired buttons the clicked id alone gives the new value: IDC_GRAY passes true and
  // IDC_COLOR false. The flips and low noise have one control each, so their checked state is read
  // back after the click.
  switch (id) {
    case IDC_COLOR:
    case IDC_GRAY:
      if (m_bColourMode) m_pCamera->put_Chrome(id == IDC_GRAY);
      return;
    case IDC_BIN:
    case IDC_SKIP:
      if (m_bSampling) m_pCamera->put_Skip(id == IDC_SKIP);
      return;
    case IDC_8BITS:
    case IDC_HIGH_BITS:
      if (!m_bBitDepth) return;
      m_pCamera->put_HighBitDepth(id == IDC_HIGH_BITS);
      PostToPages(dialog, WM_PAGE_BITDEPTH);
      return;
    case IDC_HORIZONTAL:
      m_pCamera->put_MirrorHorizontal(Checked(dialog, IDC_HORIZONTAL));
      return;
    case IDC_VERTICAL:
      m_pCamera->put_MirrorVertical(Checked(dialog, IDC_VERTICAL));
      return;
    case IDC_LOW_NOISE:
      m_pCamera->put_Option(OPTION_LOW_NOISE, Checked(dialog, IDC_LOW_NOISE));
      return;
    case contrastgamma::IDC_DEFAULTS:
      if (m_bContrastGamma) ContrastGammaDefaults(dialog, m_pCamera);
      return;
    default:
      return;
  }
}

void CMiscPropertyPage::OnHScroll(HWND bar) {
  HWND dialog = Dialog();
  if (bar == GetDlgItem(dialog, IDC_FRAME_RATE)) {
    const LRESULT position = SendMessageW(bar, TBM_GETPOS, 0, 0);
    m_pCamera->put_FrameRate(static_cast<uint8_t>(position & 0xFF));
    return;
  }
  if (m_bContrastGamma) ContrastGammaScroll(dialog, m_pCamera, bar);
}

INT_PTR CMiscPropertyPage::OnReceiveMessage(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // OnCommand uses m_pCamera without testing it, so the test belongs here. Other control
      // notifications, such as focus changes, are dropped, and WM_COMMAND is not passed on to the
      // base.
      if (m_bReady && m_pCamera && HIWORD(wParam) == BN_CLICKED) OnCommand(LOWORD(wParam));
      return TRUE;
    case WM_HSCROLL:
      // lParam is zero when a window's own scroll bar sends the message, and then there is no
      // control to compare.
      if (m_bReady && m_pCamera && lParam) OnHScroll(reinterpret_cast<HWND>(lParam));
      break;
    case WM_PAGE_REFRESH:
      RefreshFromCamera();
      break;
    default:
      break;
  }
  return CMuiPropertyPage::OnReceiveMessage(window, message, wParam, lParam);
}
