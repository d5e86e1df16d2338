// The cooling page: the cooler on or off with its target temperature, the
// fan and heating levels, and the sensor temperature and cooler power,
// read again every second.
//
// Threads: the property frame's thread only (the status timer's messages
// arrive there too).
#pragma once
#include "pages/EnterKeyHook.h"
#include "pages/MuiPropertyPage.h"

// A typed target temperature in degrees Celsius with one decimal.
enum class TargetEntry { Empty, Ok, Invalid, OutOfRange };
// `tenths` is written only for Ok: the value × 10 truncated toward zero,
// within -300..300.
TargetEntry ParseTargetEntry(const wchar_t *text, int32_t &tenths);

class CCoolingPropertyPage final : public CMuiPropertyPage {
 public:
  static CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr);
  explicit CCoolingPropertyPage(IUnknown *outer);

  HRESULT OnActivate() override;
  HRESULT OnApplyChanges() override;
  INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  HRESULT ApplyTarget();
  void RefreshFromCamera();
  void UpdateStatus();
  bool HasCooler() const;
  void OnCommand(int id, int code);
  void OnFanScroll();

  EnterKeyHook m_hookTarget{WM_USER + 10};
};
