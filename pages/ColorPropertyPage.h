// The colour pages: white balance (as temperature and tint, or as three
// gains), hue, saturation, brightness, contrast and gamma, and a one-push
// white balance. Every control acts on the camera at once; the two forms
// differ only in their dialog.
//
// Threads: the property frame's thread; the one-push callbacks only post
// WM_PAGE_TEMPTINT or WM_PAGE_DATA.
#pragma once
#include "pages/MuiPropertyPage.h"

class CColorBasePropertyPage : public CMuiPropertyPage {
 public:
  CColorBasePropertyPage(const wchar_t *name, IUnknown *outer, int dialogId);

  HRESULT OnActivate() override;
  INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  // Every value from the camera into the controls.
  void RefreshFromCamera();

 private:
  void ShowGains();
  void OnCommand(int id);
  void OnHScroll(HWND bar);
  void PutOneGain(int channel, int32_t value);

  const bool tempTint_;  // dialog 124; else 1096, the three gains
};

class CColorTemptintPropertyPage final : public CColorBasePropertyPage {
 public:
  static CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr);
  explicit CColorTemptintPropertyPage(IUnknown *outer);
};

class CColorRgbPropertyPage final : public CColorBasePropertyPage {
 public:
  static CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr);
  explicit CColorRgbPropertyPage(IUnknown *outer);
};
