// The preset page: the camera's presets in a list (row 0 the factory
// settings), saved, loaded, overwritten, renamed, removed, reordered, and
// exported to or imported from ".pgt" files. After a load every page of
// the frame re-reads the camera.
//
// Threads: the property frame's thread only.
#pragma once
#include <string>
#include <vector>

#include "pages/MuiPropertyPage.h"
#include "pipeline/control/PresetFile.h"

// The parameter of the name dialog (144): the language and a buffer of at
// least 128 units that holds the first name and receives the new one.
struct PresetNameRequest {
  LANGID language;
  wchar_t *buffer;
};
INT_PTR CALLBACK PresetNameDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The largest ".pgt" file read: far more presets than a camera keeps.
constexpr uint64_t kPresetFileMaxBytes = 16u << 20;

class CPresetPropertyPage final : public CMuiPropertyPage {
 public:
  static CUnknown *CreateInstance(IUnknown *outer, HRESULT *hr);
  explicit CPresetPropertyPage(IUnknown *outer);
  ~CPresetPropertyPage() override;

  HRESULT OnConnect(IUnknown *object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnActivate() override;
  INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  // The file steps behind "Export..." and "Import...": 0, or the code of
  // the error shown (-4 file, -5..-8 contents, -1 other).
  int32_t ExportTo(const std::wstring &path);
  int32_t ImportFrom(const std::wstring &path);

  const std::vector<PresetRecord> &Presets() const { return m_Presets; }

 private:
  void ReloadTable();
  void RefreshList(int select);
  void InsertRow(HWND list, int row, const wchar_t *name);
  void EnableButtons();
  void ShowPresetError(int32_t code);
  int SelectedRow() const;  // -1 unless exactly one row is selected
  // ImportPresets of the page's copy; on failure the copy is read again
  // from the camera and the error shown.
  bool CommitTable();
  void OnCommand(int id);
  void Save();
  void Load();
  void Overwrite();
  void Rename();
  void Remove();
  void Move(int by);
  void Export();
  void ImportFile();
  bool AskFileName(bool save, std::wstring &path);

  IQuillonPreset *m_pPreset = nullptr;  // referenced from OnConnect to OnDisconnect
  std::vector<PresetRecord> m_Presets;
  wchar_t m_Identity[PRESET_IDENTITY_UNITS] = {};
};
