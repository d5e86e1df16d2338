/*
 * Sets exposure time, gain and the auto-exposure limits on a live camera, and keeps the limits in
 * the registry too. Connecting reads the camera's time and gain ranges, activation scales the
 * sliders by them, and RefreshFromCamera then loads the current values. Sliders, check box and
 * policy list act at once, while the limit and threshold edits wait for Apply or their own
 * message. WM_PAGE_CHANGED brings the sliders back in line with the camera. m_nExpoTime holds the
 * time last requested or read, m_nShownTime the real time last written to the label.
 */
#include "pages/ExposurePropertyPage.h"

#include <commctrl.h>

#include <cstdarg>
#include <cwchar>
#include <new>

#include "pages/ExpoTimeScale.h"
#include "pages/MuiTable.h"
#include "pages/PageMessages.h"
#include "pipeline/control/AeRegistry.h"
#include "platform/strmbase/DllEntryPoint.h"

namespace {

constexpr int kDialog = 125;
constexpr int kTitle = 115;
constexpr int kTimeDialog = 143;

constexpr int IDC_AUTO = 1048;
constexpr int IDC_DEFAULTS = 1006;
constexpr int IDC_TARGET = 1049;
constexpr int IDC_TARGET_TEXT = 1052;
constexpr int IDC_TIME = 1051;
constexpr int IDC_TIME_LABEL = 1054;
constexpr int IDC_GAIN = 1053;
constexpr int IDC_GAIN_TEXT = 1057;
constexpr int IDC_POLICY = 1108;
constexpr int IDC_AE_DEFAULTS = 1110;
constexpr int IDC_MAX_TIME = 1044;       // also the time edit of dialog 143
constexpr int IDC_MAX_TIME_SPIN = 1447;  // also the spin of dialog 143
constexpr int IDC_MAX_TIME_RANGE = 1450;
constexpr int IDC_MAX_GAIN = 1449;
constexpr int IDC_MAX_GAIN_SPIN = 1448;
constexpr int IDC_MAX_GAIN_RANGE = 1454;
constexpr int IDC_THRESHOLD = 1107;
constexpr int IDC_THRESHOLD_SPIN = 1109;
constexpr int IDC_THRESHOLD_RANGE = 1459;
constexpr int IDC_TIME_RANGE = 1446;

constexpr UINT WM_REAPPLY_AUTO = WM_USER + 1003;

constexpr uint32_t AUTOEXP_POLICY = 16;
constexpr uint32_t AUTOEXP_THRESHOLD = 41;

constexpr uint16_t kDefaultTarget = 120;
constexpr uint8_t kDefaultPolicy = 1;
constexpr uint8_t kDefaultThreshold = 5;

constexpr wchar_t kLabelProperty[] = L"Nebryx.ExposurePage";

// The index in this list is the value sent to the camera and written to the registry, so the order
// has to stay; kDefaultPolicy 1 is "Exposure Preferred".
const wchar_t *const kPolicies[] = {L"Exposure Only", L"Exposure Preferred", L"Gain Only",
                                    L"Gain Preferred"};

void SetItemText(HWND dialog, int id, const wchar_t *format, ...) {
  wchar_t text[256];
  va_list args;
  va_start(args, format);
  MuiFormatV(text, 256, format, args);
  va_end(args);
  SetDlgItemTextW(dialog, id, text);
}

// An edit's text as an integer in [low, high].
bool ReadInteger(HWND dialog, int id, long low, long high, long &value) {
  wchar_t text[32];
  // An empty edit has length 0 and counts as a failure. `value` is written only on success.
  if (GetDlgItemTextW(dialog, id, text, 32) <= 0) return false;
  wchar_t *end = nullptr;
  const long v = std::wcstol(text, &end, 10);
  // Text left over after the digits, as in "12a", is refused. On overflow wcstol returns LONG_MAX
  // or LONG_MIN, which the bounds used on this page turn down.
  if (end == text || *end != L'\0' || v < low || v > high) return false;
  value = v;
  return true;
}

int PolicySelection(HWND dialog) {
  const LRESULT sel = SendDlgItemMessageW(dialog, IDC_POLICY, CB_GETCURSEL, 0, 0);
  // With nothing selected the list box reports -1, which is read as policy 0, "Exposure Only".
  return sel < 0 ? 0 : static_cast<int>(sel);
}

}  // namespace

CUnknown *CExposurePropertyPage::CreateInstance(IUnknown *outer, HRESULT *hr) {
  auto *page = new (std::nothrow) CExposurePropertyPage(outer);
  if (!page && hr) *hr = E_OUTOFMEMORY;
  return page;
}

CExposurePropertyPage::CExposurePropertyPage(IUnknown *outer)
    : CExposureBasePropertyPage(L"NebryxExposure", outer, kDialog, kTitle) {}

// Success of the base is taken to mean that m_pCamera is set. The ranges are fetched here because
// the sliders, the gain label, the defaults and the time dialog all work from them.
HRESULT CExposurePropertyPage::OnConnect(IUnknown *object) {
  HRESULT hr = CMuiPropertyPage::OnConnect(object);
  if (FAILED(hr)) return hr;
  hr = m_pCamera->get_ExpoTimeRange(&m_nTimeMin, &m_nTimeMax, &m_nTimeDef);
  if (FAILED(hr)) return hr;
  hr = m_pCamera->get_ExpoGainRange(&m_nGainMin, &m_nGainMax, &m_nGainDef);
  if (FAILED(hr)) return hr;
  return S_OK;
}

uint32_t CExposurePropertyPage::Slider(uint32_t time) const {
  return ExpoTimeToSlider(time, m_nTimeMin, m_nTimeMax);
}

HRESULT CExposurePropertyPage::OnActivate() {
  HWND dialog = Dialog();
  TranslateControls();
  if (m_pCamera) {
    // The callback's context is 32 bits wide, so the window handle is narrowed to fit. Windows
    // keeps only 32 significant bits in a window handle, in 64-bit processes too, so nothing is
    // lost.
    m_pCamera->put_ExpoCallback(&PageNotifyCallback,
                                static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(dialog)));
  }
  SendDlgItemMessageW(dialog, IDC_TARGET, TBM_SETRANGE, TRUE, MAKELPARAM(16, 220));
  // Added in array order so that the selected index is the policy value; a list that sorted its
  // entries would break this.
  for (const wchar_t *policy : kPolicies) {
    SendDlgItemMessageW(dialog, IDC_POLICY, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(MuiTranslate(m_LangId, policy)));
  }
  // These ranges repeat the bounds ReadInteger applies later, so the two must change together. The
  // text limits only cap the number of digits: 9999 can still be typed as a maximum time and is
  // refused on Apply.
  SendDlgItemMessageW(dialog, IDC_MAX_TIME_SPIN, UDM_SETRANGE32, 10, 5000);
  SendDlgItemMessageW(dialog, IDC_MAX_GAIN_SPIN, UDM_SETRANGE32, 100, 5000);
  SendDlgItemMessageW(dialog, IDC_THRESHOLD_SPIN, UDM_SETRANGE32, 2, 15);
  SendDlgItemMessageW(dialog, IDC_MAX_TIME, EM_LIMITTEXT, 4, 0);
  SendDlgItemMessageW(dialog, IDC_MAX_GAIN, EM_LIMITTEXT, 4, 0);
  SendDlgItemMessageW(dialog, IDC_THRESHOLD, EM_LIMITTEXT, 2, 0);

  const wchar_t *range = MuiTranslate(m_LangId, L"Range");
  const wchar_t *def = MuiTranslate(m_LangId, L"Default");
  SetItemText(dialog, IDC_MAX_TIME_RANGE, L"(%s:[%u, %u], %s:%ums)", range, 10u, 5000u, def,
              AE_DEFAULT_MAX_TIME / 1000);
  SetItemText(dialog, IDC_MAX_GAIN_RANGE, L"(%s:[%hu, %hu], %s:%hu)", range, 100, 5000, def,
              AE_DEFAULT_MAX_GAIN);
  SetItemText(dialog, IDC_THRESHOLD_RANGE, L"(%s:[%u, %u], %s:%u)", range, 2u, 15u, def,
              static_cast<unsigned>(kDefaultThreshold));

  // The variables hold the defaults before the call, so whatever ReadAeRegistry leaves alone is
  // shown with its default.
  uint8_t policy = kDefaultPolicy, threshold = kDefaultThreshold;
  uint32_t time = AE_DEFAULT_MAX_TIME;
  uint16_t gain = AE_DEFAULT_MAX_GAIN;
  ReadAeRegistry(policy, threshold, time, gain);
  SendDlgItemMessageW(dialog, IDC_POLICY, CB_SETCURSEL, policy, 0);
  // The registry value is in microseconds and the edit in milliseconds, so 350000 is shown as 350.
  SetDlgItemInt(dialog, IDC_MAX_TIME, time / 1000, FALSE);
  SetDlgItemInt(dialog, IDC_MAX_GAIN, gain, FALSE);
  SetDlgItemInt(dialog, IDC_THRESHOLD, threshold, FALSE);

  // Slider ranges come before RefreshFromCamera, which sets the positions; set the other way
  // round, they would be clamped to the old range.
  const ExpoSliderRange slider = ExpoTimeSliderRange(m_nTimeMin, m_nTimeMax);
  SendDlgItemMessageW(dialog, IDC_TIME, TBM_SETRANGEMIN, FALSE, slider.low);
  SendDlgItemMessageW(dialog, IDC_TIME, TBM_SETRANGEMAX, TRUE, slider.high);
  SendDlgItemMessageW(dialog, IDC_GAIN, TBM_SETRANGEMIN, FALSE, m_nGainMin);
  SendDlgItemMessageW(dialog, IDC_GAIN, TBM_SETRANGEMAX, TRUE, m_nGainMax);

  RefreshFromCamera();
  // Comes last because filling the edits raises EN_CHANGE, and WM_COMMAND is passed on only while
  // this is set.
  m_bReady = true;
  return S_OK;
}

HRESULT CExposurePropertyPage::OnDeactivate() {
  // The camera was given this dialog's handle on activation, so the callback is withdrawn before
  // the dialog goes away.
  if (m_pCamera) m_pCamera->put_ExpoCallback(nullptr, 0);
  m_bReady = false;
  return S_OK;
}

HRESULT CExposurePropertyPage::OnApplyChanges() {
  if (!m_pCamera) return E_POINTER;
  // Each step acts before the next is checked: with a valid time and gain but a bad threshold, the
  // first two are already in force when Apply fails, and the policy is not sent.
  HRESULT hr = ApplyAeTimeGain();
  if (FAILED(hr)) return hr;
  hr = ApplyAeThreshold();
  if (FAILED(hr)) return hr;
  const int policy = PolicySelection(Dialog());
  WriteAePolicy(static_cast<uint8_t>(policy));
  m_pCamera->put_Option(AUTOEXP_POLICY, policy);
  return S_OK;
}

void CExposurePropertyPage::SetTargetLabel(uint16_t target) {
  SetItemText(Dialog(), IDC_TARGET_TEXT, L"%u", static_cast<unsigned>(target));
}

void CExposurePropertyPage::RefreshFromCamera() {
  if (!m_pCamera) return;
  HWND dialog = Dialog();
  int32_t enable = 1;
  // A value that cannot be read leaves its controls as they were.
  if (SUCCEEDED(m_pCamera->get_AutoExpoEnable(&enable))) {
    CheckDlgButton(dialog, IDC_AUTO, enable == 1 ? BST_CHECKED : BST_UNCHECKED);
    EnableExposureControls(enable);
  }
  uint16_t target = kDefaultTarget;
  if (SUCCEEDED(m_pCamera->get_AutoExpoTarget(&target))) {
    SendDlgItemMessageW(dialog, IDC_TARGET, TBM_SETPOS, TRUE, target);
    SetTargetLabel(target);
  }
  uint32_t time = m_nTimeDef;
  if (SUCCEEDED(m_pCamera->get_ExpoTime(&time))) {
    m_nExpoTime = time;
    UpdateTimeLabel();
    SendDlgItemMessageW(dialog, IDC_TIME, TBM_SETPOS, TRUE, Slider(time));
  }
  uint16_t gain = m_nGainDef;
  if (SUCCEEDED(m_pCamera->get_ExpoGain(&gain))) {
    SendDlgItemMessageW(dialog, IDC_GAIN, TBM_SETPOS, TRUE, gain);
    UpdateGainLabel(gain);
  }
  // Posted, not sent, so the check box state goes back to the camera only after this refresh has
  // returned.
  PostMessageW(dialog, WM_REAPPLY_AUTO, 0, 0);
}

// The target slider belongs to auto exposure, the time and gain controls to manual exposure, so
// one group is enabled while the other is disabled.
void CExposurePropertyPage::EnableExposureControls(int32_t enable) {
  HWND dialog = Dialog();
  EnableWindow(GetDlgItem(dialog, IDC_TARGET), enable != 0);
  EnableWindow(GetDlgItem(dialog, IDC_TIME), enable == 0);
  EnableWindow(GetDlgItem(dialog, IDC_TIME_LABEL), enable == 0);
  EnableWindow(GetDlgItem(dialog, IDC_GAIN), enable == 0);
  // Posted so that the label is read again after the caller is done, as a change of mode can
  // change the real time.
  PostMessageW(dialog, WM_PAGE_EXPOTIME, 0, 0);
}

void CExposurePropertyPage::UpdateTimeLabel() {
  uint32_t real = 0;
  // A failed read is shown as 0.000ms and does not leave an old time standing.
  if (m_pCamera && FAILED(m_pCamera->get_RealExpoTime(&real))) real = 0;
  // Skips the repaint when nothing changed; this runs on each camera notification and would
  // otherwise make the label flicker.
  if (real == m_nShownTime) return;
  m_nShownTime = real;
  HWND label = GetDlgItem(Dialog(), IDC_TIME_LABEL);
  SetItemText(Dialog(), IDC_TIME_LABEL, L"%.3fms", real / 1000.0);
  InvalidateRect(label, nullptr, TRUE);
}

void CExposurePropertyPage::UpdateGainLabel(uint16_t gain) {
  // The lowest gain counts as 1.00: with a minimum of 100, a gain of 250 is shown as 2.50. The
  // fallback of 100 keeps a zero minimum out of the division.
  const double min = m_nGainMin ? m_nGainMin : 100.0;
  SetItemText(Dialog(), IDC_GAIN_TEXT, L"%.2f", gain / min);
}

HRESULT CExposurePropertyPage::ApplyAeTimeGain() {
  HWND dialog = Dialog();
  long time = 0, gain = 0;
  // Both edits are read before either is used, since the camera takes time and gain as a pair and
  // a half-valid pair must not be sent.
  const bool timeOk = ReadInteger(dialog, IDC_MAX_TIME, 10, 5000, time);
  const bool gainOk = ReadInteger(dialog, IDC_MAX_GAIN, 100, 5000, gain);
  if (timeOk && gainOk) {
    // Milliseconds to microseconds; the largest entry, 5000, gives 5000000 and fits easily.
    const uint32_t micro = static_cast<uint32_t>(time) * 1000;
    if (m_pCamera) m_pCamera->put_AeMaxTimeGain(micro, static_cast<uint16_t>(gain));
    WriteAeTimeGain(micro, static_cast<uint16_t>(gain));
    return S_OK;
  }
  // If both are wrong, the time edit gets the focus. As in the cooling page, it moves before the
  // message box so that it is there when the box closes.
  SetFocus(GetDlgItem(dialog, timeOk ? IDC_MAX_GAIN : IDC_MAX_TIME));
  MuiMessageBox(m_LangId, dialog, L"The input value is invalid.", L"Error", MB_ICONWARNING);
  return E_UNEXPECTED;
}

HRESULT CExposurePropertyPage::ApplyAeThreshold() {
  HWND dialog = Dialog();
  long value = 0;
  if (ReadInteger(dialog, IDC_THRESHOLD, 2, 15, value)) {
    if (m_pCamera) m_pCamera->put_Option(AUTOEXP_THRESHOLD, value);
    WriteAeThreshold(static_cast<uint8_t>(value));
    return S_OK;
  }
  SetFocus(GetDlgItem(dialog, IDC_THRESHOLD));
  MuiMessageBox(m_LangId, dialog, L"The input value is invalid.", L"Error", MB_ICONWARNING);
  return E_UNEXPECTED;
}

void CExposurePropertyPage::ApplyExposureDefaults() {
  HWND dialog = Dialog();
  // Recorded before the camera is told, so that a change notice carrying this same time does not
  // make OnCameraChanged move the slider again.
  m_nExpoTime = m_nTimeDef;
  m_pCamera->put_AutoExpoTarget(kDefaultTarget);
  SetTargetLabel(kDefaultTarget);
  m_pCamera->put_ExpoTime(m_nTimeDef);
  m_pCamera->put_ExpoGain(m_nGainDef);
  // Comes after put_ExpoTime because the label shows the real time read back from the camera, not
  // the one requested.
  UpdateTimeLabel();
  UpdateGainLabel(m_nGainDef);
  SendDlgItemMessageW(dialog, IDC_TARGET, TBM_SETPOS, TRUE, kDefaultTarget);
  SendDlgItemMessageW(dialog, IDC_TIME, TBM_SETPOS, TRUE, Slider(m_nTimeDef));
  SendDlgItemMessageW(dialog, IDC_GAIN, TBM_SETPOS, TRUE, m_nGainDef);
}

void CExposurePropertyPage::ApplyAeDefaults() {
  HWND dialog = Dialog();
  WriteAeThreshold(kDefaultThreshold);
  WriteAePolicy(kDefaultPolicy);
  WriteAeTimeGain(AE_DEFAULT_MAX_TIME, AE_DEFAULT_MAX_GAIN);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so OnCommand does not run for it and the policy has to be
  // sent to the camera explicitly.
  SendDlgItemMessageW(dialog, IDC_POLICY, CB_SETCURSEL, kDefaultPolicy, 0);
  m_pCamera->put_Option(AUTOEXP_POLICY, kDefaultPolicy);
  m_pCamera->put_Option(AUTOEXP_THRESHOLD, kDefaultThreshold);
  SetDlgItemInt(dialog, IDC_MAX_TIME, AE_DEFAULT_MAX_TIME / 1000, FALSE);
  SetDlgItemInt(dialog, IDC_THRESHOLD, kDefaultThreshold, FALSE);
  SetDlgItemInt(dialog, IDC_MAX_GAIN, AE_DEFAULT_MAX_GAIN, FALSE);
  m_pCamera->put_AeMaxTimeGain(AE_DEFAULT_MAX_TIME, AE_DEFAULT_MAX_GAIN);
  SetPageDirty();
}

void CExposurePropertyPage::OnCommand(int id, int code) {
  HWND dialog = Dialog();
  if (code == BN_CLICKED) {
    switch (id) {
      case IDC_DEFAULTS:
        ApplyExposureDefaults();
        return;
      case IDC_AUTO: {
        const int32_t on = IsDlgButtonChecked(dialog, IDC_AUTO) == BST_CHECKED ? 1 : 0;
        m_pCamera->put_AutoExpoEnable(on);
        EnableExposureControls(on);
        return;
      }
      case IDC_TIME_LABEL:
        // The dialog is modal, so this call returns only once it has closed, and the page pointer
        // handed over stays valid for as long as the dialog uses it.
        DialogBoxParamW(g_hInst, MAKEINTRESOURCEW(kTimeDialog), dialog, &ExpoTimeDlgProc,
                        reinterpret_cast<LPARAM>(this));
        return;
      case IDC_AE_DEFAULTS:
        ApplyAeDefaults();
        return;
      default:
        return;
    }
  }
  if (code == CBN_SELCHANGE) {
    const int policy = PolicySelection(dialog);
    m_pCamera->put_Option(AUTOEXP_POLICY, policy);
    WriteAePolicy(static_cast<uint8_t>(policy));
    return;
  }
  if (code == EN_CHANGE && (id == IDC_MAX_TIME || id == IDC_MAX_GAIN || id == IDC_THRESHOLD)) {
    SetPageDirty();
  }
}

void CExposurePropertyPage::OnHScroll(HWND bar) {
  const uint32_t position = static_cast<uint32_t>(SendMessageW(bar, TBM_GETPOS, 0, 0));
  switch (GetDlgCtrlID(bar)) {
    case IDC_TIME: {
      const uint32_t time = SliderToExpoTime(position, m_nTimeMin, m_nTimeMax);
      // Set before put_ExpoTime for the reason given in ApplyExposureDefaults: the slider must not
      // be moved while the user is dragging it.
      m_nExpoTime = time;
      m_pCamera->put_ExpoTime(time);
      UpdateTimeLabel();
      return;
    }
    case IDC_GAIN: {
      const auto gain = static_cast<uint16_t>(position);
      UpdateGainLabel(gain);
      m_pCamera->put_ExpoGain(gain);
      return;
    }
    case IDC_TARGET: {
      // Eight bits are enough, as the slider's range ends at 220.
      const auto target = static_cast<uint8_t>(position);
      SetTargetLabel(target);
      m_pCamera->put_AutoExpoTarget(target);
      return;
    }
    default:
      return;
  }
}

void CExposurePropertyPage::OnCameraChanged() {
  HWND dialog = Dialog();
  uint16_t target = kDefaultTarget;
  m_pCamera->get_AutoExpoTarget(&target);
  SendDlgItemMessageW(dialog, IDC_TARGET, TBM_SETPOS, TRUE, target);
  SetTargetLabel(target);
  uint32_t time = m_nTimeDef;
  if (SUCCEEDED(m_pCamera->get_ExpoTime(&time))) {
    UpdateTimeLabel();
    // Moves the slider only for a time this page has not seen. Both conversions cut fractions, so
    // a time can map back one step lower: with high 1000, position 501 gives 125751, which
    // converts back to 500, and the thumb would creep.
    if (time != m_nExpoTime) {
      m_nExpoTime = time;
      SendDlgItemMessageW(dialog, IDC_TIME, TBM_SETPOS, TRUE, Slider(time));
    }
  }
  uint16_t gain = m_nGainDef;
  if (SUCCEEDED(m_pCamera->get_ExpoGain(&gain))) {
    SendDlgItemMessageW(dialog, IDC_GAIN, TBM_SETPOS, TRUE, gain);
    UpdateGainLabel(gain);
  }
}

INT_PTR CExposurePropertyPage::OnReceiveMessage(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  HWND dialog = Dialog();
  switch (message) {
    case WM_INITDIALOG: {
      HWND label = GetDlgItem(window, IDC_TIME_LABEL);
      if (label) {
        // Stored before the swap, because the label's new procedure drops messages while it cannot
        // find the page.
        SetPropW(label, kLabelProperty, this);
        m_pfnLabelProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ExpoTimeLabelWndProc)));
      }
      m_hookMaxTime.Attach(window, GetDlgItem(window, IDC_MAX_TIME));
      m_hookMaxGain.Attach(window, GetDlgItem(window, IDC_MAX_GAIN));
      m_hookThreshold.Attach(window, GetDlgItem(window, IDC_THRESHOLD));
      break;
    }
    case WM_COMMAND:
      if (m_bReady && m_pCamera) OnCommand(LOWORD(wParam), HIWORD(wParam));
      break;
    case WM_HSCROLL:
      if (m_bReady && m_pCamera && lParam) OnHScroll(reinterpret_cast<HWND>(lParam));
      break;
    // Time and gain go out as a pair, so both messages lead to the same method.
    case WM_USER + 10:
    case WM_USER + 11:
      ApplyAeTimeGain();
      break;
    case WM_USER + 12:
      ApplyAeThreshold();
      break;
    case WM_PAGE_CHANGED:
      if (m_pCamera) OnCameraChanged();
      break;
    case WM_REAPPLY_AUTO:
      // The check box is the source here: RefreshFromCamera posts this after loading the box, and
      // the state is written back to the camera.
      if (m_pCamera) {
        m_pCamera->put_AutoExpoEnable(IsDlgButtonChecked(dialog, IDC_AUTO) == BST_CHECKED ? 1 : 0);
      }
      break;
    case WM_PAGE_REFRESH:
      RefreshFromCamera();
      break;
    case WM_PAGE_EXPOTIME:
      UpdateTimeLabel();
      break;
    default:
      break;
  }
  return CMuiPropertyPage::OnReceiveMessage(window, message, wParam, lParam);
}

void CExposurePropertyPage::PaintLabel(HWND label) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(label, &ps);
  RECT r;
  GetClientRect(label, &r);
  // Fills the whole area first, so a shorter text leaves no trace of a longer one.
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  wchar_t text[256];
  const int n = GetWindowTextW(label, text, 256);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(Dialog(), WM_GETFONT, 0, 0));
  // A dialog without a font of its own returns null; the device context then keeps its default
  // font and nothing needs restoring.
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  // DT_VCENTER works only together with DT_SINGLELINE.
  DrawTextW(dc, text, n, &r, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (old) SelectObject(dc, old);
  EndPaint(label, &ps);
}

// Shows the time as flat text until the pointer is over it, then as a button that can be clicked.
// The switch is made by taking the owner-draw style off on entry and putting it back on leaving,
// with m_bLabelHover recording which of the two holds.
LRESULT CALLBACK ExpoTimeLabelWndProc(HWND label, UINT message, WPARAM wParam, LPARAM lParam) {
  auto *page = static_cast<CExposurePropertyPage *>(GetPropW(label, kLabelProperty));
  if (!page || !page->m_pfnLabelProc) return 0;
  constexpr LONG_PTR kOwnerDraw = BS_OWNERDRAW;
  switch (message) {
    case WM_MOUSEMOVE:
      if (!page->m_bLabelHover) {
        page->m_bLabelHover = 1;
        SetWindowLongPtrW(label, GWL_STYLE, GetWindowLongPtrW(label, GWL_STYLE) & ~kOwnerDraw);
        InvalidateRect(label, nullptr, TRUE);
        // One request yields one WM_MOUSELEAVE, so it is made anew each time the pointer enters.
        // Without it the label would stay a button.
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, label, HOVER_DEFAULT};
        TrackMouseEvent(&track);
      }
      break;
    case WM_MOUSELEAVE:
      if (page->m_bLabelHover) {
        page->m_bLabelHover = 0;
        SetWindowLongPtrW(label, GWL_STYLE, GetWindowLongPtrW(label, GWL_STYLE) | kOwnerDraw);
        InvalidateRect(label, nullptr, TRUE);
      }
      break;
    case WM_PAINT:
      // A disabled label, as during auto exposure, is drawn flat even under the pointer.
      if (!page->m_bLabelHover || !IsWindowEnabled(label)) {
        page->PaintLabel(label);
        // PaintLabel has already validated the area through BeginPaint, so the button's own
        // procedure must not paint as well.
        return 0;
      }
      break;
    default:
      break;
  }
  return CallWindowProcW(page->m_pfnLabelProc, label, message, wParam, lParam);
}

bool CheckExpoTimeEntry(LANGID language, HWND dialog, int32_t *time, bool showErrors, uint32_t min,
                        uint32_t max) {
  wchar_t text[256] = {};
  GetDlgItemTextW(dialog, IDC_MAX_TIME, text, 256);
  int32_t unused = 0;
  // The parser also writes the time for a number that is merely out of range, so callers may use
  // `*time` only when this function returns true. A null `time` asks for the check alone.
  const ExpoEntry entry = ParseExpoTimeEntry(text, min, max, time ? *time : unused);
  if (entry == ExpoEntry::Ok) return true;
  if (!showErrors) return false;
  const wchar_t *message = entry == ExpoEntry::Empty     ? L"The exposure time must not be empty."
                           : entry == ExpoEntry::Invalid ? L"The exposure time is invalid."
                                                         : L"The exposure time is out of range.";
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_MAX_TIME)),
               TRUE);
  MuiMessageBox(language, dialog, message, L"Error", MB_ICONINFORMATION);
  return false;
}

INT_PTR CALLBACK ExpoTimeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Kept in the dialog itself, since lParam carries the page only in this message. Messages that
  // arrive earlier, such as WM_SETFONT, find null and are left to the default handling.
  if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  auto *page = reinterpret_cast<CExposurePropertyPage *>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!page) return FALSE;
  switch (message) {
    case WM_INITDIALOG: {
      uint32_t t = page->m_nExpoTime;
      // The real time is preferred; the last requested one stays in place if the call writes
      // nothing.
      if (page->m_pCamera) page->m_pCamera->get_RealExpoTime(&t);
      SendDlgItemMessageW(dialog, IDC_MAX_TIME_SPIN, UDM_SETRANGE32, page->m_nTimeMin,
                          page->m_nTimeMax);
      SendDlgItemMessageW(dialog, IDC_MAX_TIME_SPIN, UDM_SETPOS32, 0, static_cast<LPARAM>(t));
      wchar_t format[128];
      // Formatted in two passes: the doubled percent signs come out of the first as "%.3f", ready
      // for SetItemText to fill in. A range of 100 to 2000000 then reads "[0.100, 2000.000] ms".
      MuiFormat(format, 128, L"%s: [%%.3f, %%.3f] ms", MuiTranslate(page->m_LangId, L"Range"));
      SetItemText(dialog, IDC_TIME_RANGE, format, page->m_nTimeMin / 1000.0,
                  page->m_nTimeMax / 1000.0);
      SetItemText(dialog, IDC_MAX_TIME, L"%.3f", t / 1000.0);
      MuiTranslateDialog(page->m_LangId, dialog, true);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: {
          int32_t t = static_cast<int32_t>(page->m_nExpoTime);
          // On a refused entry the message has been shown and the dialog stays open, with
          // m_nExpoTime unchanged.
          if (!CheckExpoTimeEntry(page->m_LangId, dialog, &t, true, page->m_nTimeMin,
                                  page->m_nTimeMax)) {
            return TRUE;
          }
          page->m_nExpoTime = static_cast<uint32_t>(t);
          if (page->m_pCamera) page->m_pCamera->put_ExpoTime(page->m_nExpoTime);
          page->UpdateTimeLabel();
          // Done by hand, as neither the camera call nor this dialog moves the page's slider.
          SendDlgItemMessageW(page->Dialog(), IDC_TIME, TBM_SETPOS, TRUE,
                              page->Slider(page->m_nExpoTime));
          EndDialog(dialog, 1);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, 2);
          return TRUE;
        case IDC_MAX_TIME:
          if (HIWORD(wParam) == EN_CHANGE) {
            int32_t t = 0;
            // Runs on each keystroke, so errors stay silent: a half-typed number is normal here.
            // The spin follows only entries that pass, and the next arrow click then starts from
            // the typed time.
            if (CheckExpoTimeEntry(page->m_LangId, dialog, &t, false, page->m_nTimeMin,
                                   page->m_nTimeMax)) {
              SendDlgItemMessageW(dialog, IDC_MAX_TIME_SPIN, UDM_SETPOS32, 0,
                                  static_cast<LPARAM>(t));
            }
            return TRUE;
          }
          return FALSE;
        default:
          return FALSE;
      }
    case WM_VSCROLL: {
      HWND spin = GetDlgItem(dialog, IDC_MAX_TIME_SPIN);
      if (reinterpret_cast<HWND>(lParam) != spin) return FALSE;
      BOOL failed = FALSE;
      const auto position = static_cast<uint32_t>(
          SendMessageW(spin, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed)));
      // The spin counts in microseconds, so position 1500 is written as 1.500 and one click
      // changes the last decimal.
      SetItemText(dialog, IDC_MAX_TIME, L"%.3f", position / 1000.0);
      return TRUE;
    }
    default:
      return FALSE;
  }
}
