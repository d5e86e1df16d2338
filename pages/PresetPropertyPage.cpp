/*
 * Lists the camera's stored presets and lets the user save, load, overwrite, reorder, rename,
 * remove, export and import them. m_Presets is the page's copy of the camera's table. Row 0 of the
 * list is the factory settings, so row r stands for m_Presets[r - 1]. Save, Load and Overwrite
 * call the camera directly, while Rename, Remove, Move and ImportFile change the copy and hand it
 * over whole through CommitTable. RefreshList reloads the copy and rebuilds the rows. Commands are
 * ignored until OnActivate has raised m_bReady.
 */
#include "pages/PresetPropertyPage.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "pages/MuiTable.h"
#include "pages/PageDpi.h"
#include "pages/PageMessages.h"
#include "platform/strmbase/DllEntryPoint.h"

namespace {

constexpr int kDialog = 1085;
constexpr int kTitle = 118;
constexpr int kNameDialog = 144;

constexpr int IDC_LIST = 1005;
constexpr int IDC_SAVE = 1112;
constexpr int IDC_LOAD = 1113;
constexpr int IDC_OVERWRITE = 1114;
constexpr int IDC_IMPORT = 1116;
constexpr int IDC_EXPORT = 1117;
constexpr int IDC_UP = 1118;
constexpr int IDC_DOWN = 1119;
constexpr int IDC_RENAME = 1120;
constexpr int IDC_REMOVE = 1121;
constexpr int IDC_NAME = 1044;

constexpr int32_t kGenericError = -1;
constexpr int32_t kFileError = -4;
constexpr int32_t kFormatError = -5;

// The texts are in English because they are also the keys by which MuiMessageBox finds the
// translation. Codes come from the preset interface as well as from the file functions below, and
// an unlisted one, such as -1, gives the generic text.
const wchar_t *ErrorText(int32_t code) {
  switch (code) {
    case -2:
      return L"Name cannot be empty.";
    case -3:
      return L"Same name exist.";
    case -4:
      return L"Failed to open file.";
    case -5:
      return L"Bad file format.";
    case -6:
      return L"Camera model mismatch.";
    case -7:
      return L"USB version mismatch.";
    case -8:
      return L"Mode mismatch.";
    default:
      return L"Generic error.";
  }
}

struct FileCloser {
  void operator()(FILE *f) const {
    if (f) fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct FreeImage {
  void operator()(uint8_t *p) const { std::free(p); }
};

}  // namespace

// lParam points to a PresetNameRequest that must outlive the dialog and whose buffer must hold
// PRESET_NAME_UNITS units. The buffer counts only when the dialog ends with IDOK, because a
// refused empty name has already been written into it.
INT_PTR CALLBACK PresetNameDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    const auto *request = reinterpret_cast<const PresetNameRequest *>(lParam);
    if (!request) return TRUE;
    MuiTranslateDialog(request->language, dialog, true);
    if (request->buffer[0]) SetDlgItemTextW(dialog, IDC_NAME, request->buffer);
    return TRUE;
  }
  // Messages that arrive before WM_INITDIALOG find this slot still zero and are left to the
  // default handling.
  auto *request = reinterpret_cast<PresetNameRequest *>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (message != WM_COMMAND || !request) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      if (GetDlgItemTextW(dialog, IDC_NAME, request->buffer, PRESET_NAME_UNITS) > 0) {
        EndDialog(dialog, IDOK);
      }
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

CUnknown *CPresetPropertyPage::CreateInstance(IUnknown *outer, HRESULT *hr) {
  auto *page = new (std::nothrow) CPresetPropertyPage(outer);
  if (!page && hr) *hr = E_OUTOFMEMORY;
  return page;
}

CPresetPropertyPage::CPresetPropertyPage(IUnknown *outer)
    : CMuiPropertyPage(L"NebryxPreset", outer, kDialog, kTitle) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
}

CPresetPropertyPage::~CPresetPropertyPage() {
  if (m_pPreset) m_pPreset->Release();
}

HRESULT CPresetPropertyPage::OnConnect(IUnknown *object) {
  HRESULT hr = CMuiPropertyPage::OnConnect(object);
  if (FAILED(hr)) return hr;
  if (m_pPreset) {
    m_pPreset->Release();
    m_pPreset = nullptr;
  }
  if (FAILED(object->QueryInterface(IID_IQuillonPreset, reinterpret_cast<void **>(&m_pPreset)))) {
    m_pPreset = nullptr;
    return E_NOINTERFACE;
  }
  if (!m_pPreset) return E_FAIL;
  wchar_t identity[PRESET_IDENTITY_UNITS] = {};
  // The identity goes to SerializePresets on export and to ParsePresets on import. Its last unit
  // is zeroed below, so the stored copy is terminated whatever this call wrote.
  m_pPreset->get_PresetIdentity(identity);
  std::memcpy(m_Identity, identity, sizeof m_Identity);
  m_Identity[PRESET_IDENTITY_UNITS - 1] = L'\0';
  RefreshList(-1);
  m_bReady = false;
  return S_OK;
}

HRESULT CPresetPropertyPage::OnDisconnect() {
  if (m_pPreset) m_pPreset->Release();
  m_pPreset = nullptr;
  return CMuiPropertyPage::OnDisconnect();
}

HRESULT CPresetPropertyPage::OnActivate() {
  HWND dialog = Dialog();
  TranslateControls();
  m_bReady = true;
  HWND list = GetDlgItem(dialog, IDC_LIST);
  RECT client = {};
  GetClientRect(list, &client);
  LVCOLUMNW column = {};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  column.fmt = LVCFMT_LEFT;
  column.cx = ScaleByDpi(50);
  column.pszText = const_cast<wchar_t *>(MuiTranslate(m_LangId, L"Index"));
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  // At 96 dpi a list 300 pixels wide gets columns of 50 and 240, which leaves 10 free. At 144 dpi
  // the fixed sizes grow to 75 and 90, so a 450-pixel list gets 75 and 360.
  column.cx = client.right - ScaleByDpi(60);
  column.pszText = const_cast<wchar_t *>(MuiTranslate(m_LangId, L"Name"));
  SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT,
               LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  // Must follow the column inserts, since the names are written to subitem 1.
  RefreshList(-1);
  return S_OK;
}

void CPresetPropertyPage::ReloadTable() {
  m_Presets.clear();
  if (!m_pPreset) return;
  // A failure code is no count.
  const int32_t count = m_pPreset->get_PresetCount();
  for (int32_t i = 0; i < count; ++i) {
    // One record is pushed for every index, so positions in m_Presets match the indexes that
    // LoadPreset and OverwritePreset take.
    PresetRecord record = {};
    m_pPreset->get_Preset(static_cast<uint32_t>(i), &record);
    record.name[PRESET_NAME_UNITS - 1] = L'\0';
    m_Presets.push_back(record);
  }
}

// The number shown is row + 1, so the factory settings are 1 and m_Presets[0] is 2. The row has to
// be inserted before its second column can take the name.
void CPresetPropertyPage::InsertRow(HWND list, int row, const wchar_t *name) {
  wchar_t index[16];
  MuiFormat(index, 16, L"%d", row + 1);
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = index;
  SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  item.iSubItem = 1;
  item.pszText = const_cast<wchar_t *>(name);
  SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

void CPresetPropertyPage::RefreshList(int select) {
  // The copy must be current before the rows change, because list notifications can reach
  // EnableButtons, which reads its size.
  ReloadTable();
  HWND dialog = Dialog();
  HWND list = dialog ? GetDlgItem(dialog, IDC_LIST) : nullptr;
  if (!list) return;
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  InsertRow(list, 0, MuiTranslate(m_LangId, L"Factory Settings"));
  for (size_t i = 0; i < m_Presets.size(); ++i) {
    InsertRow(list, static_cast<int>(i + 1), m_Presets[i].name);
  }
  // select is a list row, not an index into m_Presets, and -1 selects nothing. The earlier
  // selection went with the deleted rows, so a caller that wants it kept has to pass it in.
  if (select >= 0) {
    LVITEMW item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, select, reinterpret_cast<LPARAM>(&item));
  }
  EnableButtons();
  EnableWindow(GetDlgItem(dialog, IDC_EXPORT), !m_Presets.empty());
  EnableWindow(GetDlgItem(dialog, IDC_SAVE), TRUE);
  EnableWindow(GetDlgItem(dialog, IDC_IMPORT), TRUE);
}

int CPresetPropertyPage::SelectedRow() const {
  HWND list = GetDlgItem(Dialog(), IDC_LIST);
  // No selection and a multiple selection both give -1, so callers act on exactly one row or not
  // at all.
  if (SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) != 1) return -1;
  return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED));
}

void CPresetPropertyPage::EnableButtons() {
  HWND dialog = Dialog();
  const int row = SelectedRow();
  const bool one = row >= 0;
  // index is -1 for the factory row and -2 without a single selection. The factory settings can
  // thus be loaded, but not overwritten, renamed, removed or moved.
  const int index = row - 1;
  EnableWindow(GetDlgItem(dialog, IDC_LOAD), one);
  for (int id : {IDC_OVERWRITE, IDC_RENAME, IDC_REMOVE}) {
    EnableWindow(GetDlgItem(dialog, id), one && index >= 0);
  }
  // With two or more presets both buttons stay enabled even on the first and last one; Move
  // ignores a step past either end.
  for (int id : {IDC_UP, IDC_DOWN}) {
    EnableWindow(GetDlgItem(dialog, id), one && index >= 0 && m_Presets.size() > 1);
  }
}

void CPresetPropertyPage::ShowPresetError(int32_t code) {
  MuiMessageBox(m_LangId, Dialog(), ErrorText(code), L"Error", MB_ICONEXCLAMATION);
}

// Hands the whole of m_Presets to the camera, so callers edit the copy first and touch the list
// only after true. On failure the edit is dropped by rereading the table, which then agrees again
// with the unchanged rows.
bool CPresetPropertyPage::CommitTable() {
  const int32_t result = m_pPreset->ImportPresets(m_Presets.empty() ? nullptr : m_Presets.data(),
                                                  static_cast<uint32_t>(m_Presets.size()));
  if (result >= 0) return true;
  // The camera kept its table: so does the page.
  ReloadTable();
  ShowPresetError(result);
  return false;
}

void CPresetPropertyPage::Save() {
  wchar_t name[256] = {};
  PresetNameRequest request = {m_LangId, name};
  if (DialogBoxParamW(g_hInst, MAKEINTRESOURCEW(kNameDialog), Dialog(), &PresetNameDlgProc,
                      reinterpret_cast<LPARAM>(&request)) != IDOK) {
    return;
  }
  // Read before RefreshList deletes the rows, so that the same row can be selected again.
  const int row = SelectedRow();
  const int32_t result = m_pPreset->SavePreset(name);
  if (result < 0) {
    ShowPresetError(result);
    return;
  }
  RefreshList(row);
}

void CPresetPropertyPage::Load() {
  const int row = SelectedRow();
  if (row < 0) return;
  // The factory settings in row 0 are passed as -1, and the first stored preset in row 1 as 0.
  const int32_t result = m_pPreset->LoadPreset(row - 1);
  if (result < 0) {
    ShowPresetError(result);
    return;
  }
  // A loaded preset can change settings shown on other pages, so all of them are told to read the
  // camera again.
  PostToPages(Dialog(), WM_PAGE_REFRESH);
}

void CPresetPropertyPage::Overwrite() {
  const int index = SelectedRow() - 1;
  if (index < 0) return;
  const int32_t result = m_pPreset->OverwritePreset(static_cast<uint32_t>(index));
  if (result < 0) {
    ShowPresetError(result);
    return;
  }
  // The copy must take in the new settings, or the next CommitTable would send the old ones back.
  // The rows show only numbers and names, so the list is not rebuilt.
  ReloadTable();
}

// The name is edited in a copy; the table changes only when the dialog
// ends with OK.
void CPresetPropertyPage::Rename() {
  const int row = SelectedRow();
  const int index = row - 1;
  if (index < 0 || index >= static_cast<int>(m_Presets.size())) return;
  wchar_t name[PRESET_NAME_UNITS] = {};
  std::memcpy(name, m_Presets[index].name, sizeof name);
  name[PRESET_NAME_UNITS - 1] = L'\0';
  PresetNameRequest request = {m_LangId, name};
  if (DialogBoxParamW(g_hInst, MAKEINTRESOURCEW(kNameDialog), Dialog(), &PresetNameDlgProc,
                      reinterpret_cast<LPARAM>(&request)) != IDOK) {
    return;
  }
  std::memcpy(m_Presets[index].name, name, sizeof name);
  if (!CommitTable()) return;
  // Updating the one cell, instead of rebuilding the list, keeps the selection.
  LVITEMW item = {};
  item.iSubItem = 1;
  item.pszText = m_Presets[index].name;
  SendDlgItemMessageW(Dialog(), IDC_LIST, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

void CPresetPropertyPage::Remove() {
  const int index = SelectedRow() - 1;
  if (index < 0 || index >= static_cast<int>(m_Presets.size())) return;
  m_Presets.erase(m_Presets.begin() + index);
  if (!CommitTable()) return;
  RefreshList(-1);
}

// by is -1 for up and 1 for down. With row 3 selected and by -1, index 2 is swapped with 1 and row
// 2 is selected afterwards, so the selection follows the preset. From row 1, other becomes -1 and
// nothing happens.
void CPresetPropertyPage::Move(int by) {
  const int row = SelectedRow();
  const int index = row - 1;
  const int other = index + by;
  if (index < 0 || other < 0 || index >= static_cast<int>(m_Presets.size()) ||
      other >= static_cast<int>(m_Presets.size())) {
    return;
  }
  std::swap(m_Presets[index], m_Presets[other]);
  if (!CommitTable()) return;
  RefreshList(row + by);
}

bool CPresetPropertyPage::AskFileName(bool save, std::wstring &path) {
  wchar_t file[MAX_PATH] = {};
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = Dialog();
  // The filter list has to end with two zeros: the last one written here and the literal's own
  // terminator.
  dialog.lpstrFilter = L"Preset Files (*.pgt)\0*.pgt\0All Files (*.*)\0*.*\0";
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file;
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrDefExt = L"pgt";
  dialog.lpstrTitle = MuiTranslate(m_LangId, save ? L"Export" : L"Import");
  dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING |
                 (save ? OFN_OVERWRITEPROMPT : OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
  if (!(save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog))) return false;
  path = file;
  return true;
}

// The image goes to a file beside the chosen one, which replaces it only
// when it was written and closed whole: a failed export keeps the old file.
int32_t CPresetPropertyPage::ExportTo(const std::wstring &path) {
  uint32_t size = 0;
  std::unique_ptr<uint8_t, FreeImage> image(SerializePresets(m_Presets, m_Identity, &size));
  if (!image) return kGenericError;
  const std::wstring temporary = path + L".tmp";
  FILE *raw = _wfopen(temporary.c_str(), L"wb");
  if (!raw) return kFileError;
  const bool written = fwrite(image.get(), 1, size, raw) == size;
  // fclose writes out the last buffered bytes, so a full disk may show only here. It runs even
  // after a short write, and the file must be closed before MoveFileExW can rename it.
  const bool closed = fclose(raw) == 0;
  if (!written || !closed ||
      !MoveFileExW(temporary.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return kFileError;
  }
  return 0;
}

int32_t CPresetPropertyPage::ImportFrom(const std::wstring &path) {
  File file(_wfopen(path.c_str(), L"rb"));
  if (!file) return kFileError;
  // From here until the parser runs, any failure is reported as kFormatError, a failed allocation
  // included; only opening the file has its own code.
  if (_fseeki64(file.get(), 0, SEEK_END) != 0) return kFormatError;
  const int64_t length = _ftelli64(file.get());
  // Refuses an empty file and the -1 of a failed tell, and limits the size before memory is
  // requested for it.
  if (length <= 0 || static_cast<uint64_t>(length) > kPresetFileMaxBytes) return kFormatError;
  if (_fseeki64(file.get(), 0, SEEK_SET) != 0) return kFormatError;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
  if (!buffer) return kFormatError;
  if (fread(buffer.get(), 1, static_cast<size_t>(length), file.get()) !=
      static_cast<size_t>(length)) {
    return kFormatError;
  }
  return ParsePresets(buffer.get(), static_cast<size_t>(length), m_Identity, m_Presets);
}

void CPresetPropertyPage::Export() {
  std::wstring path;
  if (!AskFileName(true, path)) return;
  const int32_t result = ExportTo(path);
  if (result < 0) {
    ShowPresetError(result);
    return;
  }
  if (!CommitTable()) return;
  RefreshList(-1);
}

void CPresetPropertyPage::ImportFile() {
  std::wstring path;
  if (!AskFileName(false, path)) return;
  const int32_t result = ImportFrom(path);
  if (result < 0) {
    ShowPresetError(result);
    return;
  }
  // Until this call the imported presets exist only in the page's copy.
  if (!CommitTable()) return;
  RefreshList(-1);
}

void CPresetPropertyPage::OnCommand(int id) {
  switch (id) {
    case IDC_SAVE:
      Save();
      return;
    case IDC_LOAD:
      Load();
      return;
    case IDC_OVERWRITE:
      Overwrite();
      return;
    case IDC_RENAME:
      Rename();
      return;
    case IDC_REMOVE:
      Remove();
      return;
    case IDC_UP:
      Move(-1);
      return;
    case IDC_DOWN:
      Move(1);
      return;
    case IDC_EXPORT:
      Export();
      return;
    case IDC_IMPORT:
      ImportFile();
      return;
    default:
      return;
  }
}

INT_PTR CPresetPropertyPage::OnReceiveMessage(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // The handlers behind OnCommand use m_pPreset without testing it, so the test has to be made
      // here.
      if (m_bReady && m_pPreset && HIWORD(wParam) == BN_CLICKED) OnCommand(LOWORD(wParam));
      return TRUE;
    case WM_NOTIFY: {
      const auto *header = reinterpret_cast<const NMHDR *>(lParam);
      // The selected row decides which buttons apply, so every item change, including those caused
      // by RefreshList, sets them again.
      if (header && header->idFrom == IDC_LIST && header->code == LVN_ITEMCHANGED) EnableButtons();
      break;
    }
    default:
      break;
  }
  return CMuiPropertyPage::OnReceiveMessage(window, message, wParam, lParam);
}
