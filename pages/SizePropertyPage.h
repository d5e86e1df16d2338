// The size pages: the preview resolution and, on cameras with still
// resolutions, the still resolution, chosen with radio buttons and sent to
// the camera at every Apply of the frame. One class per dialog layout.
//
// Threads: the property frame's thread only.
#pragma once
#include "pages/MuiPropertyPage.h"

// A column of radio buttons: button k stands for resolution index k.
struct SizeColumn {
  const int* ids;
  int count;
};

class CSizePropertyPage : public CMuiPropertyPage {
 public:
  CSizePropertyPage(IUnknown* outer, int dialogId, SizeColumn preview, SizeColumn still);

  // Sends the current choice whether or not the page is dirty.
  HRESULT STDMETHODCALLTYPE Apply() override;
  HRESULT OnActivate() override;

  // The checked buttons into the index members.
  virtual void ReadSelection();

 protected:
  // The first checked button of a column, or -1.
  int CheckedIndex(const SizeColumn& column) const;
  void CheckColumn(const SizeColumn& column, uint32_t index);
  void LabelColumn(const SizeColumn& column);
  // Before the buttons are checked at activation.
  virtual void OnActivateRule() {}

  const SizeColumn preview_;
  const SizeColumn still_;  // count 0: a preview-only page
  uint32_t m_nPreviewIndex = 0;
  uint32_t m_nStillIndex = 0;
};

class CPreviewSizePropertyPage : public CSizePropertyPage {
 public:
  CPreviewSizePropertyPage(IUnknown* outer, int dialogId, SizeColumn preview);
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnApplyChanges() override;
};

class CStillSizePropertyPage : public CSizePropertyPage {
 public:
  CStillSizePropertyPage(IUnknown* outer, int dialogId, SizeColumn preview, SizeColumn still);
  ~CStillSizePropertyPage() override;
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnApplyChanges() override;

 protected:
  IQuillonStillImage* m_pStill = nullptr;  // referenced from OnConnect to OnDisconnect
};

class CSize10PropertyPage final : public CPreviewSizePropertyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
  explicit CSize10PropertyPage(IUnknown* outer);
  void ReadSelection() override { m_nPreviewIndex = 0; }
};

class CSize20PropertyPage final : public CPreviewSizePropertyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
  explicit CSize20PropertyPage(IUnknown* outer);
};

class CSize30PropertyPage final : public CPreviewSizePropertyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
  explicit CSize30PropertyPage(IUnknown* outer);
};

class CSize40PropertyPage final : public CPreviewSizePropertyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
  explicit CSize40PropertyPage(IUnknown* outer);
};

// Two and two: the second still resolution is offered on a camera with
// one still resolution only while the second preview resolution is
// chosen.
class CSize22PropertyPage final : public CStillSizePropertyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
  explicit CSize22PropertyPage(IUnknown* outer);
  INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnActivateRule() override;
};

class CSize33PropertyPage final : public CStillSizePropertyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
  explicit CSize33PropertyPage(IUnknown* outer);
};

class CSize88PropertyPage final : public CStillSizePropertyPage {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
  explicit CSize88PropertyPage(IUnknown* outer);
};
