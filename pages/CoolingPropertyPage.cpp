/*
 * Controls a camera's cooler, fan and heater from dialog controls and shows the measured
 * temperature and power. Activation sets the heater range, loads the controls from the camera,
 * then starts a one-second timer and sets m_bReady, which lets commands through. The switch, fan
 * and heater act at once; a typed target only marks the page dirty and goes out through
 * ApplyTarget, on Apply or on Enter. Temperatures are exchanged with the camera in tenths of a
 * degree.
 */
#include "pages/CoolingPropertyPage.h"

#include <commctrl.h>

#include <cmath>
#include <cwchar>
#include <new>

#include "pages/MuiTable.h"
#include "pages/PageMessages.h"

namespace {

constexpr int kDialog = 128;
constexpr int kTitle = 119;

constexpr int IDC_ON = 1036;
constexpr int IDC_OFF = 1038;
constexpr int IDC_TARGET = 1044;
constexpr int IDC_FAN = 1445;
constexpr int IDC_HEAT = 1444;
constexpr int IDC_TEMPERATURE = 1450;
constexpr int IDC_POWER = 1454;

constexpr UINT kStatusTimer = 1;
// Has to equal the number m_hookTarget is built with in the class, or Enter in the target edit
// would reach no case.
constexpr UINT WM_ENTER_TARGET = WM_USER + 10;

constexpr uint32_t OPTION_TEC_POWER = 32;
constexpr uint32_t OPTION_TEC_POWER_MAX = 33;
constexpr uint32_t OPTION_HEAT_MAX = 54;
constexpr uint32_t OPTION_HEAT = 55;

// In tenths, so the limits are -30.0 and 30.0 degrees.
constexpr int32_t kTargetMin = -300, kTargetMax = 300;

void SetStatus(LANGID language, HWND dialog, int id, const wchar_t *name, double value) {
  wchar_t text[256];
  MuiFormat(text, 256, L"%s: %.1f", MuiTranslate(language, name), value);
  SetDlgItemTextW(dialog, id, text);
}

}  // namespace

TargetEntry ParseTargetEntry(const wchar_t *text, int32_t &tenths) {
  if (!text[0]) return TargetEntry::Empty;
  wchar_t *end = nullptr;
  const double value = std::wcstod(text, &end);
  // wcstod stops at the first character it cannot use, so "12abc" and even "20 " with a trailing
  // space are refused instead of being read in part.
  if (end == text || *end != L'\0') return TargetEntry::Invalid;
  // Checked before the conversion: a value out of the integer range (or not
  // a number) has no tenths.
  const double scaled = std::trunc(value * 10.0);
  // 12.34 scales to 123.4 and is cut to 123. The check runs on the cut value, so 30.05 becomes 300
  // and passes while 30.1 becomes 301 and does not. wcstod also accepts "inf" and "nan", which
  // isfinite stops.
  if (!std::isfinite(scaled) || scaled < kTargetMin || scaled > kTargetMax) {
    return TargetEntry::OutOfRange;
  }
  tenths = static_cast<int32_t>(scaled);
  return TargetEntry::Ok;
}

CUnknown *CCoolingPropertyPage::CreateInstance(IUnknown *outer, HRESULT *hr) {
  auto *page = new (std::nothrow) CCoolingPropertyPage(outer);
  if (!page && hr) *hr = E_OUTOFMEMORY;
  return page;
}

CCoolingPropertyPage::CCoolingPropertyPage(IUnknown *outer)
    : CMuiPropertyPage(L"NebryxCooling", outer, kDialog, kTitle) {}

// The call is made for its result code alone. E_NOTIMPL means there is no cooler; another failure
// still counts as having one.
bool CCoolingPropertyPage::HasCooler() const {
  return m_pCamera && m_pCamera->get_TEC(nullptr) != E_NOTIMPL;
}

HRESULT CCoolingPropertyPage::OnActivate() {
  HWND dialog = Dialog();
  TranslateControls();
  int32_t maximum = 0;
  HWND heat = GetDlgItem(dialog, IDC_HEAT);
  if (!m_pCamera || FAILED(m_pCamera->get_Option(OPTION_HEAT_MAX, &maximum))) {
    EnableWindow(heat, FALSE);
  } else {
    EnableWindow(heat, TRUE);
    SendMessageW(heat, TBM_SETRANGEMIN, FALSE, 0);
    // A maximum below 1 collapses the range to 0, so the high end never lies under the low end.
    SendMessageW(heat, TBM_SETRANGEMAX, TRUE, maximum > 0 ? maximum : 0);
  }
  // Comes after the heater range is set, because it positions that bar and the position would be
  // clamped to the old range.
  RefreshFromCamera();
  SetTimer(dialog, kStatusTimer, 1000, nullptr);
  // Set after the target edit is filled: that raises EN_CHANGE, and OnCommand, which would mark
  // the page dirty, runs only while this is set.
  m_bReady = true;
  return S_OK;
}

HRESULT CCoolingPropertyPage::OnApplyChanges() {
  if (!m_pCamera) return E_POINTER;
  return ApplyTarget();
}

void CCoolingPropertyPage::RefreshFromCamera() {
  if (!m_pCamera) return;
  HWND dialog = Dialog();
  HWND fan = GetDlgItem(dialog, IDC_FAN);
  int16_t level = 0;
  // Only E_NOTIMPL disables the bar. After another failure it stays usable, at level 0 if the call
  // wrote nothing.
  if (m_pCamera->get_Fan(&level) == E_NOTIMPL) {
    EnableWindow(fan, FALSE);
  } else {
    EnableWindow(fan, TRUE);
    // A failure code is no level.
    const HRESULT top = m_pCamera->get_FanMaxSpeed();
    SendMessageW(fan, TBM_SETRANGEMIN, FALSE, 0);
    SendMessageW(fan, TBM_SETRANGEMAX, TRUE, top > 0 ? top : 0);
    SendMessageW(fan, TBM_SETPOS, TRUE, static_cast<uint16_t>(level));
  }
  // Stays FALSE if the call writes nothing, so Off is then the button checked.
  BOOL on = FALSE;
  const bool cooler = m_pCamera->get_TEC(&on) != E_NOTIMPL;
  CheckDlgButton(dialog, IDC_ON, on ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_OFF, on ? BST_UNCHECKED : BST_CHECKED);
  EnableWindow(GetDlgItem(dialog, IDC_ON), cooler);
  EnableWindow(GetDlgItem(dialog, IDC_OFF), cooler);
  EnableWindow(GetDlgItem(dialog, IDC_TARGET), cooler && on);
  if (cooler) {
    int32_t target = 0;
    m_pCamera->get_TECTarget(&target);
    wchar_t text[32];
    MuiFormat(text, 32, L"%.1f", target / 10.0);
    SetDlgItemTextW(dialog, IDC_TARGET, text);
  } else {
    SetDlgItemTextW(dialog, IDC_TARGET, L"");
  }
  UpdateStatus();
  int32_t heat = 0;
  m_pCamera->get_Option(OPTION_HEAT, &heat);
  SendDlgItemMessageW(dialog, IDC_HEAT, TBM_SETPOS, TRUE, heat);
}

void CCoolingPropertyPage::UpdateStatus() {
  if (!m_pCamera) return;
  HWND dialog = Dialog();
  int16_t temperature = 0;
  if (FAILED(m_pCamera->get_Temperature(&temperature))) {
    SetDlgItemTextW(dialog, IDC_TEMPERATURE, L"");
  } else {
    SetStatus(m_LangId, dialog, IDC_TEMPERATURE, L"Current Temperature", temperature / 10.0);
  }
  int32_t maximum = 0, power = 0;
  m_pCamera->get_Option(OPTION_TEC_POWER_MAX, &maximum);
  // Also keeps the division below away from zero. Without a usable maximum the power label keeps
  // its last text.
  if (maximum < 1) return;
  m_pCamera->get_Option(OPTION_TEC_POWER, &power);
  if (power < 0) return;
  // A power of 40 with a maximum of 160 is shown as 25.0.
  SetStatus(m_LangId, dialog, IDC_POWER, L"Cooling Power", power * 100.0 / maximum);
}

HRESULT CCoolingPropertyPage::ApplyTarget() {
  if (!m_pCamera) return S_OK;
  // Starts as TRUE so that a failed read does not pass for a cooler that is off, which would end
  // the method without a word.
  BOOL on = TRUE;
  m_pCamera->get_TEC(&on);
  if (!on) return S_OK;
  if (m_pCamera->get_TECTarget(nullptr) == E_NOTIMPL) return S_OK;
  HWND dialog = Dialog();
  wchar_t text[256] = {};
  GetDlgItemTextW(dialog, IDC_TARGET, text, 256);
  int32_t tenths = 0;
  switch (ParseTargetEntry(text, tenths)) {
    case TargetEntry::Empty:
      return S_OK;
    case TargetEntry::Ok:
      m_pCamera->put_TECTarget(tenths);
      return S_OK;
    case TargetEntry::Invalid:
      // The focus moves before the message box opens, so it returns to the edit when the box
      // closes. Unlike SetFocus, WM_NEXTDLGCTL also selects the edit's text and keeps the dialog's
      // default button in order.
      SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_TARGET)),
                   TRUE);
      MuiMessageBox(m_LangId, dialog, L"The input value is invalid.", L"Error", MB_ICONEXCLAMATION);
      // Handed on by OnApplyChanges as the result of Apply; the Enter case ignores it, as the user
      // has seen the message by then.
      return E_UNEXPECTED;
    case TargetEntry::OutOfRange:
    default:
      SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_TARGET)),
                   TRUE);
      MuiMessageBox(m_LangId, dialog, L"The input value is out of range [%.1f, %.1f].", L"Error",
                    MB_ICONEXCLAMATION, kTargetMin / 10.0, kTargetMax / 10.0);
      return E_UNEXPECTED;
  }
}

void CCoolingPropertyPage::OnCommand(int id, int code) {
  HWND dialog = Dialog();
  if (id == IDC_TARGET && code == EN_CHANGE) {
    SetPageDirty();
    return;
  }
  if (code != BN_CLICKED || !HasCooler()) return;
  if (id == IDC_ON) {
    m_pCamera->put_TEC(TRUE);
    EnableWindow(GetDlgItem(dialog, IDC_TARGET), TRUE);
    // The fan bar is loaded again after the switch, so it shows the level the camera reports with
    // the cooler on.
    int16_t level = 0;
    if (SUCCEEDED(m_pCamera->get_Fan(&level))) {
      SendDlgItemMessageW(dialog, IDC_FAN, TBM_SETPOS, TRUE, static_cast<uint16_t>(level));
    }
  } else if (id == IDC_OFF) {
    m_pCamera->put_TEC(FALSE);
    EnableWindow(GetDlgItem(dialog, IDC_TARGET), FALSE);
  }
}

void CCoolingPropertyPage::OnFanScroll() {
  HWND dialog = Dialog();
  const auto level =
      static_cast<uint16_t>(SendDlgItemMessageW(dialog, IDC_FAN, TBM_GETPOS, 0, 0) & 0xFFFF);
  m_pCamera->put_Fan(level);
  // The cooler state is read back after the fan level is sent, so the buttons and the target edit
  // follow whatever the camera now reports.
  BOOL on = TRUE;
  if (m_pCamera->get_TEC(&on) == E_NOTIMPL) return;
  CheckDlgButton(dialog, IDC_ON, on ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_OFF, on ? BST_UNCHECKED : BST_CHECKED);
  EnableWindow(GetDlgItem(dialog, IDC_TARGET), on);
}

INT_PTR CCoolingPropertyPage::OnReceiveMessage(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      m_hookTarget.Attach(window, GetDlgItem(window, IDC_TARGET));
      break;
    case WM_COMMAND:
      if (m_bReady && m_pCamera) OnCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_HSCROLL:
      // A zero lParam means the window's own scroll bar and not a trackbar.
      if (!m_pCamera || !lParam) break;
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(window, IDC_FAN)) {
        OnFanScroll();
      } else if (reinterpret_cast<HWND>(lParam) == GetDlgItem(window, IDC_HEAT)) {
        m_pCamera->put_Option(OPTION_HEAT, static_cast<int32_t>(SendMessageW(
                                               reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0)));
      }
      break;
    case WM_TIMER:
      if (wParam == kStatusTimer) UpdateStatus();
      break;
    case WM_ENTER_TARGET:
      ApplyTarget();
      break;
    case WM_PAGE_REFRESH:
      RefreshFromCamera();
      break;
    default:
      break;
  }
  return CMuiPropertyPage::OnReceiveMessage(window, message, wParam, lParam);
}
