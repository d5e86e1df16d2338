/*
 * Shows the camera's conversion-gain option as three buttons and writes the option when one is
 * clicked. Activation and WM_PAGE_REFRESH read the camera into the buttons; clicks go the other
 * way, but only once activation has set m_bReady. HdrTest looks up the model's flags, both to grey
 * the HDR button and to guard its click.
 */
#include "pages/CgPropertyPage.h"

#include <new>

#include "core/ModelDescriptor.h"
#include "pages/PageMessages.h"

namespace {

constexpr int kDialog = 1104;
constexpr int kTitle = 132;

constexpr int IDC_HCG = 1034;
constexpr int IDC_LCG = 1035;
constexpr int IDC_HDR = 1036;

constexpr uint32_t OPTION_CG = 25;

}  // namespace

CUnknown *CCgPropertyPage::CreateInstance(IUnknown *outer, HRESULT *hr) {
  // A failed allocation returns null and sets *hr if given; on success *hr is left as it was.
  auto *page = new (std::nothrow) CCgPropertyPage(outer);
  if (!page && hr) *hr = E_OUTOFMEMORY;
  return page;
}

CCgPropertyPage::CCgPropertyPage(IUnknown *outer)
    : CMuiPropertyPage(L"NebryxCg", outer, kDialog, kTitle) {}

void CCgPropertyPage::RefreshFromCamera() {
  if (!m_pCamera) return;
  int32_t value = 0;
  m_pCamera->get_Option(OPTION_CG, &value);
  HWND dialog = Dialog();
  CheckDlgButton(dialog, IDC_HCG, value == 1 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_LCG, value == 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_HDR, value == 2 ? BST_CHECKED : BST_UNCHECKED);
}

CCgPropertyPage::Hdr CCgPropertyPage::HdrTest() const {
  if (!m_pCamera) return Hdr::Unknown;
  IQuillonInternalInternal *internal = nullptr;
  if (FAILED(m_pCamera->QueryInterface(IID_IQuillonInternalInternal,
                                       reinterpret_cast<void **>(&internal))) ||
      !internal) {
    return Hdr::Unknown;
  }
  const ModelDescriptor *descriptor = nullptr;
  internal->get_ModelDescriptor(&descriptor);
  // The descriptor is still read after this release, so its lifetime must not depend on this
  // reference.
  internal->Release();
  if (!descriptor) return Hdr::Unknown;
  return (descriptor->flags & CAP_CG2) ? Hdr::Present : Hdr::Absent;
}

HRESULT CCgPropertyPage::OnActivate() {
  TranslateControls();
  RefreshFromCamera();
  // Only a known absence greys the button. With Unknown it stays enabled, yet a click sends
  // nothing because the handler requires Present.
  if (HdrTest() == Hdr::Absent) EnableWindow(GetDlgItem(Dialog(), IDC_HDR), FALSE);
  m_bReady = true;
  return S_OK;
}

INT_PTR CCgPropertyPage::OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    if (!m_bReady || !m_pCamera || HIWORD(wParam) != BN_CLICKED) return TRUE;
    switch (LOWORD(wParam)) {
      case IDC_HCG:
        m_pCamera->put_Option(OPTION_CG, 1);
        break;
      case IDC_LCG:
        m_pCamera->put_Option(OPTION_CG, 0);
        break;
      case IDC_HDR:
        if (HdrTest() == Hdr::Present) m_pCamera->put_Option(OPTION_CG, 2);
        break;
      default:
        break;
    }
    // Command messages end here and do not reach the base class; a refresh, by contrast, is passed
    // on after being handled.
    return TRUE;
  }
  if (message == WM_PAGE_REFRESH) RefreshFromCamera();
  return CMuiPropertyPage::OnReceiveMessage(window, message, wParam, lParam);
}
