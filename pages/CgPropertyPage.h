// The conversion-gain page: high, low or (on models that have it) HDR
// conversion gain, sent to the camera at once.
//
// Threads: the property frame's thread only.
#pragma once
#include "pages/MuiPropertyPage.h"

class CCgPropertyPage final : public CMuiPropertyPage {
 public:
  static CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr);
  explicit CCgPropertyPage(IUnknown *outer);

  HRESULT OnActivate() override;
  INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  enum class Hdr { Unknown, Absent, Present };
  void RefreshFromCamera();
  // Whether the camera's model allows HDR; Unknown when its descriptor
  // cannot be had.
  Hdr HdrTest() const;
};
