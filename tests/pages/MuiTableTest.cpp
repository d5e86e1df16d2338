// The translation tables: the language rows, the loader and lookup rules
// over small documents, every table the module carries, the page messages'
// callbacks and the Enter-key hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pages/EnterKeyHook.h"
#include "pages/MuiTable.h"
#include "pages/PageMessages.h"
#include "tests/pages/PageHost.h"
#include "tests/support/TestSupport.h"

namespace {

// Keeps COM initialised on the test's thread for the tests that load tables; those on plain
// strings and windows do without it.
class Com : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
};

// Wraps the rows in a complete UTF-8 document and returns what the loader says. The flag picks the
// pass: true creates entries with their English text, false adds local text to entries that
// already exist.
bool Load(MuiTable &table, const std::string &body, bool english) {
  const std::string doc =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mui>" + body + "</mui>";
  return table.LoadXml(doc.data(), doc.size(), english);
}

std::wstring Translated(const MuiTable &table, const std::wstring &text) {
  std::wstring out;
  // A miss gives back the text as passed in, so an expected value equal to its input means that no
  // translation was found.
  return table.TranslateWindowText(text, out) ? out : text;
}

}  // namespace

// The low ten bits of a LANGID are the primary language. 0x0807 & 0x3FF is 0x07, as for 0x0407, so
// both give DE. 0x0804 and 0x0404 share primary 0x04 but need different tables, so the full value
// has to be tried first; 0x7C04 matches no full row, and its primary language alone gives none.
TEST(MuiLanguage, RowsByFullLangidThenPrimaryLanguage) {
  const struct {
    LANGID language;
    const wchar_t *resource;  // null: no row
  } cases[] = {
      {0x0409, nullptr}, {0x0809, nullptr}, {0x0408, L"EL"},   {0x0407, L"DE"},   {0x0807, L"DE"},
      {0x0804, L"HANS"}, {0x1004, L"HANS"}, {0x0404, L"HANT"}, {0x7C04, nullptr}, {0x0814, L"NN"},
      {0x0414, L"NO"},   {0x0416, L"PT"},   {0x0422, L"UK"},   {0x0463, L"PS"},   {0x0000, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.language);
    const wchar_t *found = MuiLanguageResource(c.language);
    if (!c.resource) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_STREQ(found, c.resource);
    }
  }
}

// The literals double each backslash for the compiler: the first input is the four characters a,
// backslash, n, b, and comes out as three with a real line feed.
TEST(MuiUnescape, ControlPairsBecomeCharacters) {
  EXPECT_EQ(MuiUnescape(L"a\\nb"), L"a\nb");
  EXPECT_EQ(MuiUnescape(L"\\r\\n\\t\\t"), L"\r\n\t\t");
  EXPECT_EQ(MuiUnescape(L"a\\\\b\\x"),
            L"a\\\\b\\x");  // no escape for the backslash
}

TEST_F(Com, MuiTableMergesTheEnglishAndTheLocalPass) {
  MuiTable table;
  // The English pass has to come first because it decides which ids exist. The element's name does
  // not count: the first dup row is an x element and still supplies the text First.
  ASSERT_TRUE(Load(table,
                   "<str id=\"gain\" val=\"Gain\"/><!-- a comment -->"
                   "<str id=\"b\" val=\"Blue\"/><str id=\"blue\" val=\"Blue\"/>"
                   "<str id=\"r\" val=\"Red\"/><str id=\"red\" val=\"Red\"/>"
                   "<x id=\"dup\" val=\"First\"/><str id=\"dup\" val=\"Second\"/>"
                   "<str id=\"esc\" val=\"a\\nb\"/><str id=\"empty\" val=\"\"/><str "
                   "val=\"No id\"/>",
                   true));
  ASSERT_TRUE(Load(table,
                   "<str id=\"gain\" val=\"Verstärkung\"/><str id=\"blue\" val=\"Blau\"/>"
                   "<str id=\"r\" val=\"Rot-r\"/><str id=\"red\" val=\"Rot-red\"/>"
                   "<str id=\"dup\" val=\"Eins\"/><str id=\"dup\" val=\"Zwei\"/>"
                   "<str id=\"nope\" val=\"Unbekannt\"/><str id=\"esc\" val=\"x\\ty\"/>",
                   false));
  const auto &entries = table.entries();
  EXPECT_EQ(entries.count(L"nope"),
            0u);                                    // ids the English table lacks are ignored
  EXPECT_EQ(entries.count(L"empty"), 0u);           // an empty English text adds nothing
  EXPECT_EQ(entries.at(L"dup").english, L"First");  // English: the first wins
  EXPECT_EQ(entries.at(L"dup").local, L"Zwei");     // local: the last wins
  EXPECT_EQ(entries.at(L"esc").english, L"a\nb");
  EXPECT_EQ(entries.at(L"esc").local, L"x\ty");
  EXPECT_EQ(entries.at(L"gain").local, L"Verstärkung");

  // The key is the exact English text, not the id, so gain in lower case finds nothing. One
  // trailing colon is set aside and put back: Gain: gives Verstärkung:, but Gain:: would leave
  // Gain:, which is no entry.
  const struct {
    const wchar_t *text;
    const wchar_t *shown;
  } cases[] = {
      {L"Gain", L"Verstärkung"}, {L"Gain:", L"Verstärkung:"}, {L"Gain::", L"Gain::"},
      {L"gain", L"gain"},        {L"Red", L"Rot-r"},  // `r` comes before `red`
      {L"Blue", L"Blau"},                             // `b` has no local text: `blue` gives it
      {L"Blue:", L"Blau:"},      {L"First", L"Zwei"},         {L"Nothing", L"Nothing"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << testsupport::Narrow(c.text));
    EXPECT_EQ(Translated(table, c.text), c.shown);
    // Find lacks the colon rule of TranslateWindowText, so Blue: is translated above but is not
    // found here. It also returns null when there is no translation, not the English text.
    const std::wstring *found = table.Find(c.text);
    const bool colon = std::wstring(c.text).back() == L':';
    if (!colon && std::wstring(c.text) != c.shown) {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(*found, c.shown);
    } else {
      EXPECT_EQ(found, nullptr);
    }
  }
}

TEST_F(Com, MuiTableRefusesWhatIsNotATable) {
  MuiTable table;
  // The str element is never closed, so the closing mui tag does not match it and the document
  // cannot be parsed.
  EXPECT_FALSE(Load(table, "<str id=\"a\" val=\"A\">", true));  // not well-formed
  const std::string other = "<?xml version=\"1.0\"?><root><str id=\"a\" val=\"A\"/></root>";
  // Well-formed this time, but its root is not mui. Neither refused document may leave a row
  // behind in the table.
  EXPECT_FALSE(table.LoadXml(other.data(), other.size(), true));
  EXPECT_TRUE(table.empty());
}

TEST(MuiFormat, SpecifiersAndBoundedFormatting) {
  // Each conversion is listed with a blank after it, in order, while plain text and the doubled
  // percent sign are dropped. In %ums only %u is the conversion; the letters ms are text.
  EXPECT_EQ(MuiFormatSpecifiers(L"(%s:[%hu, %hu], %s:%ums) 100%%"), L"%s %hu %hu %s %u ");
  EXPECT_EQ(MuiFormatSpecifiers(L"[%.1f, %.1f]"), L"%.1f %.1f ");
  EXPECT_EQ(MuiFormatSpecifiers(L"no conversions"), L"");
  wchar_t small[8];
  // Eight characters hold seven and the terminator, so abcdef-12345 is cut to abcdef- and still
  // ends properly.
  MuiFormat(small, 8, L"%s-%u", L"abcdef", 12345u);
  EXPECT_STREQ(small, L"abcdef-");
  wchar_t text[64];
  MuiFormat(text, 64, L"(%s:[%u, %u], %s:%ums)", L"Range", 10u, 5000u, L"Default", 350u);
  EXPECT_STREQ(text, L"(Range:[10, 5000], Default:350ms)");
}

namespace {
BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  // A resource with a numeric id carries the number in place of a string pointer, so building a
  // string from it would read an invalid address. Returning TRUE keeps the enumeration going.
  if (!IS_INTRESOURCE(name)) reinterpret_cast<std::vector<std::wstring> *>(param)->push_back(name);
  return TRUE;
}
}  // namespace

// Every table the module carries parses; its ids are English ids, and each
// text keeps the English text's conversions and accelerator.
TEST_F(Com, EveryModuleTableFitsTheEnglishOne) {
  const std::wstring path = testsupport::BinDir() + L"\\nebryx.ax";
  // Mapped as data only: the resources can be read, but the module's entry point does not run and
  // its imports are not loaded.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << GetLastError();
  std::vector<std::wstring> names;
  EnumResourceNamesW(module, L"MUI", &CollectName, reinterpret_cast<LONG_PTR>(&names));
  // Sorted so that the comparison does not depend on the order of enumeration; the expected list
  // has to be kept in the same order.
  std::sort(names.begin(), names.end());
  const std::vector<std::wstring> expected = {L"BG",   L"CA", L"DE", L"EN", L"ES", L"FR", L"HANS",
                                              L"HANT", L"HU", L"ID", L"IT", L"JA", L"KO", L"MS",
                                              L"PL",   L"PT", L"RU", L"TH", L"TR", L"UK"};
  // A language row does not imply a table: MuiLanguageResource also returns EL, NN, NO and PS,
  // which the module does not carry.
  EXPECT_EQ(names, expected);

  auto load = [&](const std::wstring &name, MuiTable &table) {
    HRSRC found = FindResourceW(module, name.c_str(), L"MUI");
    if (!found) return false;
    const void *data = LockResource(LoadResource(module, found));
    // Loads each table as English because a local pass into an empty table would ignore every id.
    // The data belongs to the module, so it needs no freeing but is valid only until FreeLibrary.
    return data && table.LoadXml(data, SizeofResource(module, found), true);
  };
  MuiTable english;
  ASSERT_TRUE(load(L"EN", english));
  // Has to be raised or lowered whenever an id is added to or removed from the English table.
  EXPECT_EQ(english.entries().size(), 154u);
  EXPECT_NE(english.entries().at(L"moveroi").english.find(L"\"Once\""), std::wstring::npos);
  EXPECT_EQ(english.entries().at(L"colorand").english, L"&Color");
  for (const std::wstring &name : names) {
    if (name == L"EN") continue;
    SCOPED_TRACE(testsupport::Narrow(name));
    MuiTable local;  // read as if English: the ids with their texts
    ASSERT_TRUE(load(name, local));
    EXPECT_FALSE(local.empty());
    for (const auto &[id, entry] : local.entries()) {
      SCOPED_TRACE(testsupport::Narrow(id));
      auto it = english.entries().find(id);
      // Fatal because the iterator is dereferenced in the next check.
      ASSERT_NE(it, english.entries().end());
      // A translated format receives the same arguments as the English one, so the conversions
      // must agree in kind and order; %s in the place of %u would treat a number as a pointer.
      EXPECT_EQ(MuiFormatSpecifiers(entry.english.c_str()),
                MuiFormatSpecifiers(it->second.english.c_str()));
      // Checked one way only: a translation may not lose the accelerator mark, but may have one
      // where the English text has none.
      if (it->second.english.find(L'&') != std::wstring::npos) {
        EXPECT_NE(entry.english.find(L'&'), std::wstring::npos);
      }
    }
  }
  FreeLibrary(module);
}

namespace {

struct Recorder {
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER + 77) ++enters;
    return DefWindowProcW(w, m, wp, lp);
  }
  // Static because a window procedure has no object to count in. Every recorder window shares it,
  // so a test resets it before counting.
  static int enters;
};
int Recorder::enters = 0;

HWND RecorderWindow() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = &Recorder::Proc;
  wc.lpszClassName = L"NebryxPageTestRecorder";
  // The result is not checked: when a second test in the same process calls this, registration
  // fails because the class exists, and the window is made from the first one.
  RegisterClassW(&wc);
  return CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                         nullptr, nullptr, nullptr);
}

}  // namespace

TEST(PageCallbacks, PostOnlyToLiveWindowsAndHandTheBlockOver) {
  HWND window = RecorderWindow();
  ASSERT_NE(window, nullptr);
  float tables[4][256];
  for (int t = 0; t < 4; ++t) {
    // Each value tells its table and index: entry 5 of table 1 is 1005, and the last entry of
    // table 3 is 3255. The checks on the block thus show that the four tables lie one after
    // another, 256 floats each.
    for (int i = 0; i < 256; ++i) tables[t][i] = static_cast<float>(t * 1000 + i);
  }
  // Window handles have only 32 significant bits, even in a 64-bit process, so the narrowing loses
  // nothing.
  const auto context = static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(window));
  PageHistogramCallback(tables[0], tables[1], tables[2], tables[3], context);
  PageNotifyCallback(context);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, window, WM_PAGE_DATA, WM_PAGE_DATA, PM_REMOVE));
  const auto *block = reinterpret_cast<const float *>(msg.wParam);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], 0.0f);
  EXPECT_EQ(block[256 + 5], 1005.0f);
  EXPECT_EQ(block[3 * 256 + 255], 3255.0f);
  // Taking the message off the queue passes the block to the receiver. The drain finds only blocks
  // still queued, so this one has to be freed by hand.
  FreeHistogramBlock(msg.wParam);
  EXPECT_TRUE(PeekMessageW(&msg, window, WM_PAGE_CHANGED, WM_PAGE_CHANGED, PM_REMOVE));

  // Blocks still queued when the page goes are freed by the drain.
  PageHistogramCallback(tables[0], tables[1], tables[2], tables[3], context);
  PageHistogramCallback(tables[0], tables[1], tables[2], tables[3], context);
  // Must come before the window is destroyed: its queued messages vanish with it, and with them
  // the only pointers to the blocks. Two are queued to show that it does not stop after the first.
  DrainHistogramBlocks(window);
  EXPECT_FALSE(PeekMessageW(&msg, window, WM_PAGE_DATA, WM_PAGE_DATA, PM_REMOVE));

  DestroyWindow(window);
  pagetest::PumpMessages();
  PageHistogramCallback(tables[0], tables[1], tables[2], tables[3], context);
  PageNotifyCallback(context);
  // A null window matches any message of this thread, so a post that went astray would be noticed
  // as well.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_PAGE_DATA, WM_PAGE_CHANGED, PM_REMOVE));
}

TEST(EnterKeyHook, EnterReachesTheOwnerAndOtherKeysTheEdit) {
  HWND owner = RecorderWindow();
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_AUTOHSCROLL, 0, 0, 100, 20, owner,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  EnterKeyHook hook(WM_USER + 77);
  hook.Attach(owner, edit);
  Recorder::enters = 0;
  // The owner has been told by the time this returns, so the count can be read without pumping
  // messages.
  SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(Recorder::enters, 1);
  // Without this answer a dialog's keyboard handling would take Enter for its default button, and
  // the edit would never get the key.
  EXPECT_TRUE(SendMessageW(edit, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS);
  SendMessageW(edit, WM_CHAR, L'7', 0);
  wchar_t text[8] = {};
  GetWindowTextW(edit, text, 8);
  EXPECT_STREQ(text, L"7");
  EXPECT_EQ(Recorder::enters, 1);
  // Takes the edit down with it, as its child, while the hook is still alive; the hook is a local
  // and goes only at the end of the test.
  DestroyWindow(owner);
}
