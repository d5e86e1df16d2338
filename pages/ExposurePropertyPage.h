// The exposure page: auto exposure, its target, the exposure time on a
// cube-root slider or typed in a small dialog, the gain, and the
// process-wide auto-exposure limits kept in the registry.
//
// Threads: the property frame's thread; the camera's exposure callback
// only posts WM_PAGE_CHANGED.
#pragma once
#include "pages/EnterKeyHook.h"
#include "pages/MuiPropertyPage.h"

class CExposureBasePropertyPage : public CMuiPropertyPage {
 public:
  using CMuiPropertyPage::CMuiPropertyPage;
};

class CExposurePropertyPage final : public CExposureBasePropertyPage {
 public:
  static CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr);
  explicit CExposurePropertyPage(IUnknown *outer);

  HRESULT OnConnect(IUnknown *object) override;
  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;
  INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  friend INT_PTR CALLBACK ExpoTimeDlgProc(HWND, UINT, WPARAM, LPARAM);
  friend LRESULT CALLBACK ExpoTimeLabelWndProc(HWND, UINT, WPARAM, LPARAM);

  void RefreshFromCamera();
  void EnableExposureControls(int32_t enable);
  void UpdateTimeLabel();
  void UpdateGainLabel(uint16_t gain);
  void SetTargetLabel(uint16_t target);
  HRESULT ApplyAeTimeGain();
  HRESULT ApplyAeThreshold();
  void OnCommand(int id, int code);
  void OnHScroll(HWND bar);
  void OnCameraChanged();
  void ApplyAeDefaults();
  void ApplyExposureDefaults();
  void PaintLabel(HWND label);
  uint32_t Slider(uint32_t time) const;

  uint32_t m_bLabelHover = 0;
  WNDPROC m_pfnLabelProc = nullptr;
  uint32_t m_nExpoTime = 0;
  uint32_t m_nShownTime = 0;
  uint32_t m_nTimeMin = 0, m_nTimeMax = 0, m_nTimeDef = 0;
  uint16_t m_nGainMin = 0, m_nGainMax = 0, m_nGainDef = 0;
  EnterKeyHook m_hookMaxTime{WM_USER + 10};
  EnterKeyHook m_hookMaxGain{WM_USER + 11};
  EnterKeyHook m_hookThreshold{WM_USER + 12};
};

// The typed exposure time of dialog 143's edit: the microseconds in `time`
// and true when it is a number in [min, max]; else a message (when
// showErrors) and false.
bool CheckExpoTimeEntry(LANGID language, HWND dialog, int32_t *time, bool showErrors, uint32_t min,
                        uint32_t max);
INT_PTR CALLBACK ExpoTimeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ExpoTimeLabelWndProc(HWND label, UINT message, WPARAM wParam, LPARAM lParam);
