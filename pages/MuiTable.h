// The property pages' translation tables: XML resources of type "MUI", one
// per language, merged into one table keyed by id. The process table is
// filled once, by the first MuiInit, in the language of the first page that
// asks; it never changes afterwards.
//
// Threads: MuiInit may run on any thread (a one-time initialisation under
// the system's init-once lock); afterwards the table is only read.
#pragma once
#include <unknwn.h>
#include <windows.h>

#include <cstddef>
#include <map>
#include <string>

struct MuiEntry {
  std::wstring english;
  std::wstring local;  // empty: no text in the user's language
};

class MuiTable {
 public:
  // Merges one XML document (root "mui", children with "id" and "val").
  // The English pass adds ids; the local pass sets texts of known ids.
  // False when the document cannot be parsed.
  bool LoadXml(const void *data, size_t size, bool englishPass);

  // The local text of the first id (in id order) whose English text is
  // `text` and whose local text is not empty; null when none.
  const std::wstring *Find(const std::wstring &text) const;
  // A window text: the text itself, or the text with a colon after it.
  bool TranslateWindowText(const std::wstring &text, std::wstring &out) const;

  bool empty() const { return entries_.empty(); }
  const std::map<std::wstring, MuiEntry> &entries() const { return entries_; }

 private:
  void LoadNode(IUnknown *node, bool englishPass);
  std::map<std::wstring, MuiEntry> entries_;
};

// "\r", "\n" and "\t" as the characters they stand for.
std::wstring MuiUnescape(std::wstring text);

// The resource name of a language's table: by the full LANGID, then by its
// primary language; null when the language has no row.
const wchar_t *MuiLanguageResource(LANGID language);

// The process table, created empty by the module's static initialisers.
MuiTable &TheMuiTable();
void CreateMuiTable();
// Set once the first MuiInit has run; translation is on only while
// MuiActive (a local table was loaded).
bool MuiLoaded();
bool MuiActive();

// Fills the process table once, from the module's resources.
void MuiInit(LANGID language);
// The local text of an English text, or the text itself.
const wchar_t *MuiTranslate(LANGID language, const wchar_t *text);
// A translated printf format, or the format itself when the translation's
// conversions differ from the original's.
const wchar_t *MuiTranslateFormat(LANGID language, const wchar_t *format);
// The conversions of a printf format in order ("%u", "%.1f", ...; "%%" is
// none).
std::wstring MuiFormatSpecifiers(const wchar_t *format);

// Translates one window's text in place.
void MuiTranslateWindow(HWND window);
BOOL CALLBACK MuiTranslateChildProc(HWND window, LPARAM);
// The window's own text and those of all its descendants, when translation
// is on.
void MuiTranslateDialog(LANGID language, HWND dialog, bool withCaption);

// A message box with translated format and title ("Error" when null); the
// text is cut at 4096 units.
void MuiMessageBox(LANGID language, HWND owner, const wchar_t *format, const wchar_t *title,
                   UINT type, ...);
// Bounded printf into a buffer, always terminated.
void MuiFormat(wchar_t *buffer, size_t count, const wchar_t *format, ...);
void MuiFormatV(wchar_t *buffer, size_t count, const wchar_t *format, va_list args);
