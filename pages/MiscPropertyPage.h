// The miscellaneous pages: frame-rate level, flips, low noise and, by the
// page's dialog, anti-flicker, colour or grey output, bin or skip
// sampling, contrast and gamma, and 8-bit or high-bit-depth output. Every
// control acts on the camera at once.
//
// Threads: the property frame's thread only.
#pragma once
#include "pages/MuiPropertyPage.h"

// The groups a miscellaneous dialog has.
struct MiscGroups {
  bool colourMode;
  bool sampling;
  bool antiFlicker;
  bool contrastGamma;
};

class CMiscPropertyPage : public CMuiPropertyPage {
 public:
  CMiscPropertyPage(IUnknown *outer, int dialogId, MiscGroups groups);

  HRESULT OnConnect(IUnknown *object) override;
  HRESULT OnActivate() override;
  INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  void RefreshFromCamera();
  // Tells every page of the frame that the real exposure time changed.
  void NotifyExpoTime();

 private:
  void OnCommand(int id);
  void OnHScroll(HWND bar);

  const bool m_bColourMode;
  const bool m_bSampling;
  const bool m_bAntiFlicker;
  const bool m_bContrastGamma;
  bool m_bBitDepth = false;  // the camera's maximum depth is above 8
};

#define NEBRYX_MISC_PAGE(Name)                                     \
  class Name final : public CMiscPropertyPage {                    \
   public:                                                         \
    static CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr); \
    explicit Name(IUnknown *outer);                                \
  };
NEBRYX_MISC_PAGE(CMisc2PropertyPage)
NEBRYX_MISC_PAGE(CMisc2BitDepthPropertyPage)
NEBRYX_MISC_PAGE(CMisc4PropertyPage)
NEBRYX_MISC_PAGE(CMisc4BitDepthPropertyPage)
NEBRYX_MISC_PAGE(CMisc5PropertyPage)
NEBRYX_MISC_PAGE(CMisc5BitDepthPropertyPage)
#undef NEBRYX_MISC_PAGE
