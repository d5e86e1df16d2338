// The preset page in a frame of its own over a test camera: the list and
// its buttons, the name dialog, every command read back through the
// camera's table, export and import through files, and the refresh that a
// load sends to the other pages of the frame.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pages/CgPropertyPage.h"
#include "pages/PresetPropertyPage.h"
#include "tests/pages/PageCamera.h"
#include "tests/pages/PageHost.h"
#include "tests/support/TestSupport.h"

using pagetest::ModalBox;
using pagetest::ModalHandler;
using pagetest::PostCommand;
using pagetest::PumpMessages;

namespace {

constexpr int IDC_LIST = 1005;
constexpr int kButtons[] = {1113, 1114, 1120, 1121, 1118, 1119, 1117};  // load .. export

class PresetPage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override {
    frame_.Close();
    CoUninitialize();
  }
  void Open() {
    page_ = frame_.Create<CPresetPropertyPage>();
    ASSERT_EQ(frame_.Open(holder_.unknown()), S_OK);
    list_ = frame_.Item(IDC_LIST);
  }
  int Rows() const { return static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }
  std::wstring Cell(int row, int column) const {
    wchar_t text[256] = {};
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 256;
    SendMessageW(list_, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
  }
  void Select(int row) {
    LVITEMW item = {};
    item.stateMask = LVIS_SELECTED;
    SendMessageW(list_, LVM_SETITEMSTATE, -1, reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_SELECTED;
    SendMessageW(list_, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    PumpMessages();
  }
  int Selected() const {
    return static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, -1, LVNI_SELECTED));
  }
  // Which of load, overwrite, rename, remove, up, down, export are enabled.
  std::vector<bool> Enabled() const {
    std::vector<bool> on;
    for (int id : kButtons) on.push_back(frame_.Enabled(id));
    return on;
  }
  // The name dialog answered with a text (OK), or cancelled (null); error
  // boxes are answered with OK and kept.
  ModalHandler::Answer NameAnswer(const wchar_t *name) {
    return [this, name](const ModalBox &box) {
      if (box.caption != L"Name") {
        errors_.push_back(box.text);
        PostCommand(box.window, IDOK);
        return;
      }
      initialNames_.push_back(pagetest::ItemText(box.window, 1044));
      if (!name) {
        PostCommand(box.window, IDCANCEL);
        return;
      }
      SetDlgItemTextW(box.window, 1044, name);
      PostCommand(box.window, IDOK);
      if (!name[0]) PostCommand(box.window, IDCANCEL);  // OK with no name stays open
    };
  }
  std::wstring TempPath(const wchar_t *name) const {
    wchar_t dir[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + name;
  }

  pagetest::PageFrame frame_;
  pagetest::PageCameraHolder holder_;
  pagetest::PageCamera &cam_ = *holder_.camera;
  CPresetPropertyPage *page_ = nullptr;
  HWND list_ = nullptr;
  std::vector<std::wstring> errors_;
  std::vector<std::wstring> initialNames_;
};

}  // namespace

TEST_F(PresetPage, ListAndButtonsFollowTheTableAndTheSelection) {
  Open();
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, 0), L"1");
  EXPECT_EQ(Cell(0, 1), L"Factory Settings");
  EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false, false, false, false, false}));
  Select(0);  // the factory row: load only
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, false, false, false, false, false}));
  frame_.Close();

  for (const wchar_t *name : {L"Moon", L"Sun", L"Mars"}) cam_.AddPreset(name);
  Open();
  ASSERT_EQ(Rows(), 4);
  EXPECT_EQ(Cell(2, 0), L"3");
  EXPECT_EQ(Cell(2, 1), L"Sun");
  Select(1);
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true, true, true, true}));
  frame_.Close();

  cam_.preset.table.resize(1);
  Open();
  Select(1);  // one preset: no moves
  EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true, false, false, true}));
}

TEST_F(PresetPage, SaveThroughTheNameDialog) {
  cam_.AddPreset(L"Moon");
  Open();
  {
    ModalHandler boxes(NameAnswer(L"Night"));
    frame_.Click(1112);
  }
  EXPECT_EQ(cam_.PresetNames(), (std::vector<std::wstring>{L"Moon", L"Night"}));
  EXPECT_EQ(Cell(2, 1), L"Night");
  {
    ModalHandler boxes(NameAnswer(L"Moon"));  // a name that exists
    frame_.Click(1112);
  }
  EXPECT_EQ(errors_, std::vector<std::wstring>{L"Same name exist."});
  EXPECT_EQ(cam_.preset.table.size(), 2u);
  {
    ModalHandler boxes(NameAnswer(L""));  // OK does nothing, then Cancel
    frame_.Click(1112);
  }
  {
    ModalHandler boxes(NameAnswer(nullptr));
    frame_.Click(1112);
  }
  EXPECT_EQ(cam_.preset.table.size(), 2u);
  EXPECT_EQ(errors_.size(), 1u);
  EXPECT_EQ(initialNames_, (std::vector<std::wstring>{L"", L"", L"", L""}));

  // A name of 200 characters keeps its first 127.
  const std::wstring longName(200, L'x');
  {
    ModalHandler boxes(NameAnswer(longName.c_str()));
    frame_.Click(1112);
  }
  EXPECT_EQ(cam_.PresetNames().back(), std::wstring(127, L'x'));
}

TEST_F(PresetPage, RenameRemoveAndMovesReadBackFromTheCamera) {
  for (const wchar_t *name : {L"Moon", L"Sun", L"Mars"}) cam_.AddPreset(name);
  Open();
  Select(1);
  frame_.Click(1118);  // up from the first: nothing
  EXPECT_EQ(cam_.preset.imports, 0);
  frame_.Click(1119);  // down: exchanged, still selected
  EXPECT_EQ(cam_.PresetNames(), (std::vector<std::wstring>{L"Sun", L"Moon", L"Mars"}));
  EXPECT_EQ(Selected(), 2);
  frame_.Click(1118);
  EXPECT_EQ(cam_.PresetNames(), (std::vector<std::wstring>{L"Moon", L"Sun", L"Mars"}));
  EXPECT_EQ(Selected(), 1);

  {
    ModalHandler boxes(NameAnswer(L"Luna"));
    frame_.Click(1120);
  }
  EXPECT_EQ(initialNames_, std::vector<std::wstring>{L"Moon"});  // the current name to start
  EXPECT_EQ(cam_.PresetNames(), (std::vector<std::wstring>{L"Luna", L"Sun", L"Mars"}));
  EXPECT_EQ(Cell(1, 1), L"Luna");

  // An empty OK, then Cancel: the name is not touched, not even in the
  // page's copy that the next command hands to the camera.
  {
    ModalHandler boxes(NameAnswer(L""));
    frame_.Click(1120);
  }
  Select(3);
  frame_.Click(1121);  // remove Mars
  EXPECT_EQ(cam_.PresetNames(), (std::vector<std::wstring>{L"Luna", L"Sun"}));
  EXPECT_EQ(Rows(), 3);

  // The camera refuses: its table stays, and so does the page's.
  cam_.preset.importFails = true;
  Select(1);
  {
    ModalHandler boxes(NameAnswer(L"Phobos"));
    frame_.Click(1120);
  }
  EXPECT_EQ(errors_, std::vector<std::wstring>{L"Generic error."});
  EXPECT_EQ(std::wstring(page_->Presets()[0].name), L"Luna");
  cam_.preset.importFails = false;
  Select(2);
  frame_.Click(1121);
  EXPECT_EQ(cam_.PresetNames(), std::vector<std::wstring>{L"Luna"});
  Select(1);
  frame_.Click(1121);  // the last one: the factory row stays, no export
  EXPECT_TRUE(cam_.preset.table.empty());
  EXPECT_EQ(Rows(), 1);
  EXPECT_FALSE(frame_.Enabled(1117));
}

TEST_F(PresetPage, LoadAndOverwrite) {
  cam_.AddPreset(L"Moon");
  cam_.optionValues[25] = 0;  // conversion gain LCG
  Open();
  // A second page of the same frame, as the property frame holds it.
  HWND holder = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 700, 500, frame_.frame, nullptr,
                                nullptr, nullptr);
  HRESULT hr = S_OK;
  auto *cg = static_cast<CBasePropertyPage *>(CCgPropertyPage::CreateInstance(nullptr, &hr));
  cg->NonDelegatingAddRef();
  cg->SetPageSite(&frame_.site);
  IUnknown *object = holder_.unknown();
  ASSERT_EQ(cg->SetObjects(1, &object), S_OK);
  RECT r = {0, 0, 700, 500};
  ASSERT_EQ(cg->Activate(holder, &r, FALSE), S_OK);
  EXPECT_TRUE(IsDlgButtonChecked(cg->Dialog(), 1035));

  cam_.optionValues[25] = 1;  // what the factory settings bring
  Select(0);
  frame_.Click(1113);
  PumpMessages();
  EXPECT_EQ(cam_.preset.loads, std::vector<int32_t>{-1});
  EXPECT_TRUE(IsDlgButtonChecked(cg->Dialog(), 1034));  // the other page read again

  Select(1);
  frame_.Click(1114);
  EXPECT_EQ(cam_.preset.table[0].speed, 7);
  EXPECT_EQ(page_->Presets()[0].speed, 7);
  EXPECT_EQ(std::wstring(page_->Presets()[0].name), L"Moon");

  cg->Deactivate();
  cg->SetObjects(0, nullptr);
  cg->SetPageSite(nullptr);
  cg->NonDelegatingRelease();
  DestroyWindow(holder);
}

TEST_F(PresetPage, ExportAndImportFiles) {
  for (const wchar_t *name : {L"Moon", L"Sun"}) cam_.AddPreset(name);
  Open();
  const std::wstring path = TempPath(L"nebryx-presets.pgt");
  DeleteFileW(path.c_str());
  ASSERT_EQ(page_->ExportTo(path), 0);
  WIN32_FILE_ATTRIBUTE_DATA info = {};
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info));
  EXPECT_EQ(info.nFileSizeLow, 148u + 480u * 2);

  cam_.preset.table.resize(1);
  frame_.Close();
  Open();  // the page now holds one preset
  ASSERT_EQ(page_->ImportFrom(path), 0);
  ASSERT_EQ(page_->Presets().size(), 2u);
  EXPECT_EQ(std::wstring(page_->Presets()[1].name), L"Sun");

  const struct {
    const char *name;
    std::vector<uint8_t> bytes;  // empty with `missing`: no file at all
    bool missing;
    int32_t result;
  } files[] = {
      {"empty", {}, false, -5},
      {"text", {'h', 'e', 'l', 'l', 'o'}, false, -5},
      {"missing", {}, true, -4},
  };
  for (const auto &f : files) {
    SCOPED_TRACE(f.name);
    const std::wstring other = TempPath(L"nebryx-other.pgt");
    DeleteFileW(other.c_str());
    if (!f.missing) {
      FILE *out = _wfopen(other.c_str(), L"wb");
      ASSERT_NE(out, nullptr);
      if (!f.bytes.empty()) fwrite(f.bytes.data(), 1, f.bytes.size(), out);
      fclose(out);
    }
    EXPECT_EQ(page_->ImportFrom(other), f.result);
    EXPECT_EQ(page_->Presets().size(), 2u);  // the table as it was
  }

  // Another model's file.
  cam_.preset.identity = L"OtherCam";
  frame_.Close();
  Open();
  EXPECT_EQ(page_->ImportFrom(path), -6);

  // An export that cannot be written keeps what was there.
  const std::wstring folder = TempPath(L"nebryx-folder.pgt");
  CreateDirectoryW(folder.c_str(), nullptr);
  EXPECT_EQ(page_->ExportTo(folder), -4);
  EXPECT_EQ(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW((folder + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(page_->ExportTo(TempPath(L"no-such-folder\\x.pgt")), -4);
  RemoveDirectoryW(folder.c_str());
  DeleteFileW(path.c_str());
}
