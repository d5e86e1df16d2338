/*
 * Implements two colour pages over one base class: one sets white balance by temperature and tint,
 * the other by three gains, and both share hue, saturation, brightness, contrast and gamma.
 * tempTint_, fixed at construction, selects the variant wherever they differ. Activation sets the
 * slider ranges, loads the camera's values and only then sets m_bReady, which lets clicks and
 * scrolls through to the camera. Results of a one-push white balance and refresh requests come
 * back as window messages that update the controls.
 */
#include "pages/ColorPropertyPage.h"

#include <commctrl.h>

#include <new>

#include "pages/ContrastGamma.h"
#include "pages/PageMessages.h"

namespace {

constexpr int kTempTintDialog = 124;
constexpr int kRgbDialog = 1096;
constexpr int kTitle = 113;

constexpr int IDC_TEMPERATURE = 1062;
constexpr int IDC_TEMPERATURE_TEXT = 1065;
constexpr int IDC_TINT = 1066;
constexpr int IDC_TINT_TEXT = 1068;
constexpr int IDC_TEMPTINT_DEFAULTS = 1060;
constexpr int IDC_GAIN_DEFAULTS = 1004;
constexpr int IDC_ONCE = 1055;
constexpr int IDC_HUE = 1156;
constexpr int IDC_HUE_TEXT = 1160;
constexpr int IDC_SATURATION = 1076;
constexpr int IDC_SATURATION_TEXT = 1073;
constexpr int IDC_BRIGHTNESS = 1157;
constexpr int IDC_BRIGHTNESS_TEXT = 1164;
constexpr int IDC_HSB_DEFAULTS = 1010;

// Red, green, blue.
constexpr int kGainBars[3] = {1079, 1077, 1081};
// Runs parallel to kGainBars: index c means the same channel in both arrays and in the gains
// exchanged with the camera.
constexpr int kGainTexts[3] = {1080, 1078, 1082};

// These values serve as both the starting values for reads and the targets of the defaults
// buttons, so the two uses stay in step.
constexpr int32_t kDefaultTemperature = 6503;
constexpr int32_t kDefaultTint = 1000;
constexpr int32_t kDefaultSaturation = 128;

// Narrows the window handle to the 32-bit context of the white-balance callbacks. Windows keeps
// window handles within 32 significant bits, so the handle can be restored from it.
uint32_t WindowContext(HWND window) {
  return static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(window));
}

template <class Page>
CUnknown *Create(IUnknown *outer, HRESULT *hr) {
  auto *page = new (std::nothrow) Page(outer);
  if (!page && hr) *hr = E_OUTOFMEMORY;
  return page;
}

}  // namespace

// The dialog id alone decides the variant, so a derived page cannot pair one dialog with the
// other's behaviour.
CColorBasePropertyPage::CColorBasePropertyPage(const wchar_t *name, IUnknown *outer, int dialogId)
    : CMuiPropertyPage(name, outer, dialogId, kTitle), tempTint_(dialogId == kTempTintDialog) {}

CColorTemptintPropertyPage::CColorTemptintPropertyPage(IUnknown *outer)
    : CColorBasePropertyPage(L"NebryxColorTemptint", outer, kTempTintDialog) {}

CColorRgbPropertyPage::CColorRgbPropertyPage(IUnknown *outer)
    : CColorBasePropertyPage(L"NebryxColorRgb", outer, kRgbDialog) {}

CUnknown *CColorTemptintPropertyPage::CreateInstance(IUnknown *outer, HRESULT *hr) {
  return Create<CColorTemptintPropertyPage>(outer, hr);
}

CUnknown *CColorRgbPropertyPage::CreateInstance(IUnknown *outer, HRESULT *hr) {
  return Create<CColorRgbPropertyPage>(outer, hr);
}

HRESULT CColorBasePropertyPage::OnActivate() {
  HWND dialog = Dialog();
  TranslateControls();
  if (tempTint_) {
    SetTrackRange(dialog, IDC_TEMPERATURE, 2000, 15000);
    SetTrackRange(dialog, IDC_TINT, 200, 2500);
  } else {
    // Slider positions are the gains themselves, with no scaling, so this range is also the range
    // the page can send.
    for (int bar : kGainBars) SetTrackRange(dialog, bar, -127, 127);
  }
  SetTrackRange(dialog, IDC_HUE, -180, 180);
  SetTrackRange(dialog, IDC_SATURATION, 0, 255);
  SetTrackRange(dialog, IDC_BRIGHTNESS, -64, 64);
  SetContrastGammaRanges(dialog);
  // The ranges have to be set before this call, because a trackbar limits a position to its
  // current range.
  RefreshFromCamera();
  m_bReady = true;
  return S_OK;
}

// Does not check m_pCamera, so callers must. If the read fails, the sliders keep what they showed.
void CColorBasePropertyPage::ShowGains() {
  int32_t gains[3] = {0, 0, 0};
  if (FAILED(m_pCamera->get_WhiteBalanceGain(gains))) return;
  for (int c = 0; c < 3; ++c) SetTrackValue(Dialog(), kGainBars[c], kGainTexts[c], gains[c]);
}

void CColorBasePropertyPage::RefreshFromCamera() {
  if (!m_pCamera) return;
  HWND dialog = Dialog();
  if (tempTint_) {
    int32_t temperature = kDefaultTemperature, tint = kDefaultTint;
    // Each value is shown only if its own read succeeds, so one failed property leaves its control
    // alone and the rest still update.
    if (SUCCEEDED(m_pCamera->get_WhiteBalanceTempTint(&temperature, &tint))) {
      SetTrackValue(dialog, IDC_TEMPERATURE, IDC_TEMPERATURE_TEXT, temperature);
      SetTrackValue(dialog, IDC_TINT, IDC_TINT_TEXT, tint);
    }
  } else {
    ShowGains();
  }
  int32_t hue = 0;
  if (SUCCEEDED(m_pCamera->get_Hue(&hue))) SetTrackValue(dialog, IDC_HUE, IDC_HUE_TEXT, hue);
  int32_t saturation = kDefaultSaturation;
  if (SUCCEEDED(m_pCamera->get_Saturation(&saturation))) {
    SetTrackValue(dialog, IDC_SATURATION, IDC_SATURATION_TEXT, saturation);
  }
  int32_t brightness = 0;
  if (SUCCEEDED(m_pCamera->get_Brightness(&brightness))) {
    SetTrackValue(dialog, IDC_BRIGHTNESS, IDC_BRIGHTNESS_TEXT, brightness);
  }
  ReadContrast(dialog, m_pCamera);
  ReadGamma(dialog, m_pCamera);
}

void CColorBasePropertyPage::OnCommand(int id) {
  HWND dialog = Dialog();
  switch (id) {
    case IDC_GAIN_DEFAULTS: {
      // The button belongs to the gain variant; a command with this id on the other page is
      // ignored.
      if (tempTint_) return;
      for (int c = 0; c < 3; ++c) SetTrackValue(dialog, kGainBars[c], kGainTexts[c], 0);
      const int32_t neutral[3] = {0, 0, 0};
      m_pCamera->put_WhiteBalanceGain(neutral);
      return;
    }
    case IDC_TEMPTINT_DEFAULTS:
      if (!tempTint_) return;
      SetTrackValue(dialog, IDC_TEMPERATURE, IDC_TEMPERATURE_TEXT, kDefaultTemperature);
      SetTrackValue(dialog, IDC_TINT, IDC_TINT_TEXT, kDefaultTint);
      m_pCamera->put_WhiteBalanceTempTint(kDefaultTemperature, kDefaultTint);
      return;
    case IDC_ONCE:
      if (tempTint_) {
        // The dialog handle travels as the callback context. The controls are not changed here;
        // they follow when WM_PAGE_TEMPTINT or WM_PAGE_DATA reaches OnReceiveMessage.
        m_pCamera->AwbOnce(&PageTempTintCallback, WindowContext(dialog));
      } else {
        m_pCamera->AwbInit(&WhiteBalanceRgbCallback, WindowContext(dialog));
      }
      return;
    case IDC_HSB_DEFAULTS:
      SetTrackValue(dialog, IDC_HUE, IDC_HUE_TEXT, 0);
      SetTrackValue(dialog, IDC_SATURATION, IDC_SATURATION_TEXT, kDefaultSaturation);
      SetTrackValue(dialog, IDC_BRIGHTNESS, IDC_BRIGHTNESS_TEXT, 0);
      m_pCamera->put_Hue(0);
      m_pCamera->put_Saturation(kDefaultSaturation);
      m_pCamera->put_Brightness(0);
      return;
    case contrastgamma::IDC_DEFAULTS:
      ContrastGammaDefaults(dialog, m_pCamera);
      return;
    default:
      return;
  }
}

// One gain changes; the other two keep the camera's values, so nothing is
// sent when they cannot be read.
void CColorBasePropertyPage::PutOneGain(int channel, int32_t value) {
  // The cast keeps the bit pattern and TRUE makes the control read it as signed, so -5 is shown as
  // -5.
  SetDlgItemInt(Dialog(), kGainTexts[channel], static_cast<UINT>(value), TRUE);
  int32_t gains[3] = {0, 0, 0};
  if (FAILED(m_pCamera->get_WhiteBalanceGain(gains))) return;
  // With gains 10, 0, -4 read back, moving channel 1 to 7 sends 10, 7, -4.
  gains[channel] = value;
  m_pCamera->put_WhiteBalanceGain(gains);
}

void CColorBasePropertyPage::OnHScroll(HWND bar) {
  HWND dialog = Dialog();
  const int32_t position = static_cast<int32_t>(SendMessageW(bar, TBM_GETPOS, 0, 0));
  // GetDlgItem gives null for a control the dialog lacks. That cannot match here, since
  // OnReceiveMessage passes only a non-null bar.
  if (bar == GetDlgItem(dialog, IDC_TEMPERATURE) || bar == GetDlgItem(dialog, IDC_TINT)) {
    // The camera takes temperature and tint together, so both sliders are read even though one
    // moved; only the moved one's text needs rewriting.
    const int32_t temperature = TrackPosition(dialog, IDC_TEMPERATURE);
    const int32_t tint = TrackPosition(dialog, IDC_TINT);
    if (bar == GetDlgItem(dialog, IDC_TEMPERATURE)) {
      SetDlgItemInt(dialog, IDC_TEMPERATURE_TEXT, static_cast<UINT>(temperature), TRUE);
    } else {
      SetDlgItemInt(dialog, IDC_TINT_TEXT, static_cast<UINT>(tint), TRUE);
    }
    m_pCamera->put_WhiteBalanceTempTint(temperature, tint);
    return;
  }
  // A true result means the bar was one of the contrast or gamma sliders and has been dealt with.
  if (ContrastGammaScroll(dialog, m_pCamera, bar)) return;
  // Each row ties a slider to its text and its setter. The three setters share one signature, so a
  // single loop can call them through a member pointer.
  const struct {
    int bar, text;
    HRESULT (STDMETHODCALLTYPE IQuillon::*put)(int32_t);
  } values[] = {
      {IDC_SATURATION, IDC_SATURATION_TEXT, &IQuillon::put_Saturation},
      {IDC_HUE, IDC_HUE_TEXT, &IQuillon::put_Hue},
      {IDC_BRIGHTNESS, IDC_BRIGHTNESS_TEXT, &IQuillon::put_Brightness},
  };
  for (const auto &v : values) {
    if (bar != GetDlgItem(dialog, v.bar)) continue;
    SetDlgItemInt(dialog, v.text, static_cast<UINT>(position), TRUE);
    (m_pCamera->*v.put)(position);
    return;
  }
  for (int c = 0; c < 3; ++c) {
    if (!tempTint_ && bar == GetDlgItem(dialog, kGainBars[c])) {
      PutOneGain(c, position);
      return;
    }
  }
}

INT_PTR CColorBasePropertyPage::OnReceiveMessage(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // Commands that arrive while the page is being filled, or with no camera, are dropped but
      // still reported as handled.
      if (m_bReady && m_pCamera && HIWORD(wParam) == BN_CLICKED) OnCommand(LOWORD(wParam));
      return TRUE;
    case WM_HSCROLL:
      // lParam is zero when the scroll comes from a window's own scroll bar rather than a control,
      // so there is no slider to look up.
      if (m_bReady && m_pCamera && lParam) OnHScroll(reinterpret_cast<HWND>(lParam));
      break;
    case WM_PAGE_TEMPTINT:
      if (tempTint_) {
        // The message carries temperature in wParam and tint in lParam. They are only displayed,
        // not sent back to the camera.
        SetTrackValue(window, IDC_TEMPERATURE, IDC_TEMPERATURE_TEXT, static_cast<int32_t>(wParam));
        SetTrackValue(window, IDC_TINT, IDC_TINT_TEXT, static_cast<int32_t>(lParam));
      }
      break;
    case WM_PAGE_DATA:  // the gains' one-push finished
      // This message carries no gains that are used here, so they are read from the camera again.
      if (!tempTint_ && m_pCamera) ShowGains();
      break;
    case WM_PAGE_REFRESH:
      RefreshFromCamera();
      break;
    default:
      break;
  }
  return CMuiPropertyPage::OnReceiveMessage(window, message, wParam, lParam);
}
