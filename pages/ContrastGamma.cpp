/*
 * Moves contrast and gamma between the camera and two trackbars with value labels, in whichever
 * dialog the caller passes. It stores nothing itself: the trackbars hold the positions, and a
 * scroll sends the new one straight to the camera. Ranges have to be set before positions, since a
 * trackbar clamps a position to the range it has at that moment.
 */
#include "pages/ContrastGamma.h"

#include <commctrl.h>

#include "pages/MuiTable.h"

using namespace contrastgamma;

void ShowGamma(HWND dialog, int32_t gamma) {
  wchar_t text[32];
  MuiFormat(text, 32, L"%.2f", gamma / 100.0);
  SetDlgItemTextW(dialog, IDC_GAMMA_TEXT, text);
}

void SetTrackRange(HWND dialog, int id, int32_t low, int32_t high) {
  // Only the second message asks for a redraw, so the bar is not painted with half of its new
  // range.
  SendDlgItemMessageW(dialog, id, TBM_SETRANGEMIN, FALSE, low);
  SendDlgItemMessageW(dialog, id, TBM_SETRANGEMAX, TRUE, high);
}

void SetTrackValue(HWND dialog, int id, int labelId, int32_t value) {
  SendDlgItemMessageW(dialog, id, TBM_SETPOS, TRUE, value);
  // The final TRUE makes the text signed, so -25 is shown as -25 despite the cast.
  SetDlgItemInt(dialog, labelId, static_cast<UINT>(value), TRUE);
}

int32_t TrackPosition(HWND dialog, int id) {
  return static_cast<int32_t>(SendDlgItemMessageW(dialog, id, TBM_GETPOS, 0, 0));
}

void SetContrastGammaRanges(HWND dialog) {
  SetTrackRange(dialog, IDC_CONTRAST, -100, 100);
  SetTrackRange(dialog, IDC_GAMMA, 20, 180);
}

void ReadContrast(HWND dialog, IQuillon *camera) {
  int32_t contrast = 0;
  if (SUCCEEDED(camera->get_Contrast(&contrast))) {
    SetTrackValue(dialog, IDC_CONTRAST, IDC_CONTRAST_TEXT, contrast);
  }
}

bool ReadGamma(HWND dialog, IQuillon *camera) {
  int32_t gamma = 100;
  if (FAILED(camera->get_Gamma(&gamma))) return false;
  SendDlgItemMessageW(dialog, IDC_GAMMA, TBM_SETPOS, TRUE, gamma);
  ShowGamma(dialog, gamma);
  return true;
}

void ContrastGammaDefaults(HWND dialog, IQuillon *camera) {
  // TBM_SETPOS sends no scroll notification, so labels and camera are brought into line by hand.
  SendDlgItemMessageW(dialog, IDC_CONTRAST, TBM_SETPOS, TRUE, 0);
  SendDlgItemMessageW(dialog, IDC_GAMMA, TBM_SETPOS, TRUE, 100);
  SetDlgItemInt(dialog, IDC_CONTRAST_TEXT, 0, TRUE);
  ShowGamma(dialog, 100);
  camera->put_Contrast(0);
  camera->put_Gamma(100);
}

bool ContrastGammaScroll(HWND dialog, IQuillon *camera, HWND bar) {
  if (bar == GetDlgItem(dialog, IDC_GAMMA)) {
    const int32_t gamma = TrackPosition(dialog, IDC_GAMMA);
    ShowGamma(dialog, gamma);
    camera->put_Gamma(gamma);
    return true;
  }
  if (bar == GetDlgItem(dialog, IDC_CONTRAST)) {
    const int32_t contrast = TrackPosition(dialog, IDC_CONTRAST);
    SetDlgItemInt(dialog, IDC_CONTRAST_TEXT, static_cast<UINT>(contrast), TRUE);
    camera->put_Contrast(contrast);
    return true;
  }
  return false;
}
