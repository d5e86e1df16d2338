// The base of every property page: the language of its frame, the
// IQuillon interface of the filter or pin it edits, translated texts.
//
// Threads: the property frame's thread only.
#pragma once
#include <windows.h>

#include "core/IQuillon.h"
#include "platform/strmbase/BasePropertyPage.h"

struct CMuiLangID {
  LANGID m_LangId = 0;  // 0 until a site gave one
};

class CMuiPropertyPage : public CBasePropertyPage, public CMuiLangID {
 public:
  CMuiPropertyPage(const wchar_t *name, IUnknown *outer, int dialogId, int titleId);
  ~CMuiPropertyPage() override;

  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite *site) override;
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO *info) override;

  HRESULT OnConnect(IUnknown *object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;

  // Marks the page dirty and tells the site, once per dirty period.
  void SetPageDirty();

 protected:
  // The first step of every page's activation: the dialog's controls in
  // the page's language.
  void TranslateControls();

  bool m_bReady = false;          // acting on control notifications
  IQuillon *m_pCamera = nullptr;  // referenced from OnConnect to OnDisconnect
};
