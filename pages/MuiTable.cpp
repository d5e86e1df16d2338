/*
 * Translates page texts by looking up the English wording and returning the local one. The first
 * MuiInit runs FillMuiTable, which loads the English resource to create the entries and then the
 * user's language to fill in their local texts, both through LoadXml and LoadNode. After that
 * MuiTranslate serves plain strings, MuiTranslateFormat printf formats and MuiTranslateDialog live
 * windows. g_muiActive is set only when a local table was loaded, and without it callers get their
 * own text back. Because the table does not change after the fill, pointers into it stay valid.
 */
#include "pages/MuiTable.h"

#include <msxml2.h>
#include <shlwapi.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <mutex>

#include "platform/strmbase/DllEntryPoint.h"

namespace {

// The version-independent DOM document and its second interface; the
// system's import libraries carry neither.
constexpr CLSID kDomDocument = {
    0xf6d90f11, 0x9c73, 0x11d3, {0xb3, 0x2e, 0x00, 0xc0, 0x4f, 0x99, 0x0b, 0xb4}};
constexpr IID kXmlDomDocument2 = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// Releases a COM pointer at the end of a scope.
template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() {
    if (p_) p_->Release();
  }
  Ref(const Ref &) = delete;
  Ref &operator=(const Ref &) = delete;
  // Hands out the raw slot for an out parameter without releasing what it holds, so it may be used
  // only while p_ is null.
  T **operator&() { return &p_; }
  T *operator->() const { return p_; }
  T *get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T *p_ = nullptr;
};

class Bstr {
 public:
  explicit Bstr(const wchar_t *text = nullptr) : b_(text ? SysAllocString(text) : nullptr) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr &) = delete;
  Bstr &operator=(const Bstr &) = delete;
  BSTR *operator&() { return &b_; }
  BSTR get() const { return b_; }
  std::wstring str() const { return b_ ? std::wstring(b_, SysStringLen(b_)) : std::wstring(); }

 private:
  BSTR b_;
};

bool MuiGetAttribute(IXMLDOMNamedNodeMap *attributes, const wchar_t *name, std::wstring &text) {
  Bstr key(name);
  Ref<IXMLDOMNode> item;
  // A missing attribute is reported as S_FALSE, which FAILED lets through, with a null item; both
  // tests are needed.
  if (FAILED(attributes->getNamedItem(key.get(), &item)) || !item) return false;
  Bstr value;
  if (FAILED(item->get_text(&value))) return false;
  text = value.str();
  return true;
}

struct LangRow {
  LANGID language;
  const wchar_t *resource;
};

// Rows with a full identifier, such as 0x0804, serve languages whose resource depends on the
// region. The others hold a primary language alone, which MuiLanguageResource tries second.
const LangRow kMuiLangTable[] = {
    {0x0804, L"HANS"}, {0x1004, L"HANS"}, {0x0C04, L"HANT"}, {0x1404, L"HANT"}, {0x0404, L"HANT"},
    {0x0001, L"AR"},   {0x0002, L"BG"},   {0x0003, L"CA"},   {0x0005, L"CS"},   {0x0006, L"DA"},
    {0x0007, L"DE"},   {0x0008, L"EL"},   {0x000A, L"ES"},   {0x000B, L"FI"},   {0x000C, L"FR"},
    {0x000D, L"HE"},   {0x000E, L"HU"},   {0x000F, L"IS"},   {0x0010, L"IT"},   {0x0011, L"JA"},
    {0x0012, L"KO"},   {0x0013, L"NL"},   {0x0814, L"NN"},   {0x0014, L"NO"},   {0x0015, L"PL"},
    {0x0016, L"PT"},   {0x0018, L"RO"},   {0x0019, L"RU"},   {0x001A, L"HR"},   {0x001B, L"SK"},
    {0x001C, L"SQ"},   {0x001D, L"SV"},   {0x001E, L"TH"},   {0x001F, L"TR"},   {0x0021, L"ID"},
    {0x0022, L"UK"},   {0x0023, L"BE"},   {0x0024, L"SL"},   {0x0025, L"ET"},   {0x0026, L"LV"},
    {0x0027, L"LT"},   {0x0029, L"FA"},   {0x002A, L"VI"},   {0x002B, L"HY"},   {0x002C, L"AZ"},
    {0x002F, L"MK"},   {0x0036, L"AF"},   {0x0037, L"KA"},   {0x0039, L"HI"},   {0x003E, L"MS"},
    {0x003F, L"KK"},   {0x0043, L"UZ"},   {0x0044, L"TT"},   {0x0045, L"BN"},   {0x0047, L"GU"},
    {0x004E, L"MR"},   {0x0050, L"MN"},   {0x005B, L"SI"},   {0x0061, L"NE"},   {0x0063, L"PS"},
};

std::once_flag g_muiOnce;
bool g_muiLoaded = false;
bool g_muiActive = false;

// The module's resource of type "MUI", or false.
bool LoadMuiResource(const wchar_t *name, const void *&data, DWORD &size) {
  HRSRC found = FindResourceW(g_hInst, name, L"MUI");
  if (!found) return false;
  size = SizeofResource(g_hInst, found);
  if (size == 0) return false;
  HGLOBAL loaded = LoadResource(g_hInst, found);
  if (!loaded) return false;
  data = LockResource(loaded);
  return data != nullptr;
}

void FillMuiTable(LANGID language) {
  g_muiLoaded = true;
  if (language == 0) language = GetUserDefaultUILanguage();
  const void *data = nullptr;
  DWORD size = 0;
  MuiTable &table = TheMuiTable();
  // English has to come first, because the local pass only fills entries that already exist.
  if (LoadMuiResource(L"EN", data, size)) table.LoadXml(data, size, true);
  const wchar_t *name = MuiLanguageResource(language);
  // A language without a row, such as US English 0x0409, leaves g_muiActive false and the pages
  // keep their built-in text.
  if (!name) return;
  g_muiActive = LoadMuiResource(name, data, size) && table.LoadXml(data, size, false);
}

}  // namespace

std::wstring MuiUnescape(std::wstring text) {
  static const struct {
    const wchar_t *pair;
    wchar_t ch;
  } kEscapes[] = {{L"\\r", L'\r'}, {L"\\n", L'\n'}, {L"\\t", L'\t'}};
  // Each replacement removes one backslash, so the search ends. The four units a, backslash, n, b
  // become three, with a line feed in the middle.
  for (const auto &e : kEscapes) {
    for (size_t at = text.find(e.pair); at != std::wstring::npos; at = text.find(e.pair)) {
      text.replace(at, 2, 1, e.ch);
    }
  }
  return text;
}

bool MuiTable::LoadXml(const void *data, size_t size, bool englishPass) {
  Ref<IXMLDOMDocument2> doc;
  if (FAILED(CoCreateInstance(kDomDocument, nullptr, CLSCTX_INPROC_SERVER, kXmlDomDocument2,
                              reinterpret_cast<void **>(&doc)))) {
    return false;
  }
  doc->put_async(VARIANT_FALSE);
  doc->put_validateOnParse(VARIANT_FALSE);
  doc->put_resolveExternals(VARIANT_FALSE);
  IStream *stream = SHCreateMemStream(static_cast<const BYTE *>(data), static_cast<UINT>(size));
  if (!stream) return false;
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_UNKNOWN;
  source.punkVal = stream;  // the variant's reference
  VARIANT_BOOL ok = VARIANT_FALSE;
  const HRESULT hr = doc->load(source, &ok);
  // Releases the stream. It comes before the test below so that a failed parse does not leak it.
  VariantClear(&source);
  // A parse failure can arrive as S_FALSE with ok false, so the HRESULT alone is not enough.
  if (FAILED(hr) || ok != VARIANT_TRUE) return false;
  Bstr query(L"//mui");
  Ref<IXMLDOMNode> root;
  if (FAILED(doc->selectSingleNode(query.get(), &root)) || !root) return false;
  Ref<IXMLDOMNodeList> children;
  if (FAILED(root->get_childNodes(&children)) || !children) return false;
  long count = 0;
  if (FAILED(children->get_length(&count))) return false;
  for (long i = 0; i < count; ++i) {
    Ref<IXMLDOMNode> item;
    if (SUCCEEDED(children->get_item(i, &item)) && item) LoadNode(item.get(), englishPass);
  }
  return true;
}

// The pointer is cast without QueryInterface, so it must really be an IXMLDOMNode. Nodes that have
// no attributes, such as text and comments between the entries, are skipped.
void MuiTable::LoadNode(IUnknown *unknown, bool englishPass) {
  auto *node = static_cast<IXMLDOMNode *>(unknown);
  Ref<IXMLDOMNamedNodeMap> attributes;
  if (FAILED(node->get_attributes(&attributes)) || !attributes) return;
  std::wstring id, val;
  if (!MuiGetAttribute(attributes.get(), L"id", id)) return;
  const bool hasVal = MuiGetAttribute(attributes.get(), L"val", val) && !val.empty();
  auto it = entries_.find(id);
  if (englishPass) {
    // In the English pass the first occurrence of an id wins, whereas in the local pass a later
    // one overwrites an earlier one.
    if (it == entries_.end() && hasVal) entries_.emplace(id, MuiEntry{MuiUnescape(val), {}});
    return;
  }
  if (it != entries_.end() && hasVal) it->second.local = MuiUnescape(val);
}

const std::wstring *MuiTable::Find(const std::wstring &text) const {
  for (const auto &[id, entry] : entries_) {
    if (!entry.local.empty() && entry.english == text) return &entry.local;
  }
  return nullptr;
}

bool MuiTable::TranslateWindowText(const std::wstring &text, std::wstring &out) const {
  constexpr size_t kColonBuffer = 1024;
  for (const auto &[id, entry] : entries_) {
    if (entry.local.empty()) continue;
    if (entry.english == text) {
      out = entry.local;
      return true;
    }
    // A label may carry a colon that the table lacks: "Name:" has 5 units against 4 for "Name", so
    // it matches and gets the local text with a colon added. English texts of more than 1022 units
    // match only exactly.
    if (entry.english.size() + 2 <= kColonBuffer && text.size() == entry.english.size() + 1 &&
        text.back() == L':' && text.compare(0, entry.english.size(), entry.english) == 0) {
      out = entry.local + L":";
      return true;
    }
  }
  return false;
}

// The low ten bits of a LANGID are its primary language. 0x0814 has its own row and gives NN,
// while 0x0414 has none, is masked to 0x0014 and gives NO. The exact search must therefore run
// first.
const wchar_t *MuiLanguageResource(LANGID language) {
  for (const auto &row : kMuiLangTable) {
    if (row.language == language) return row.resource;
  }
  for (const auto &row : kMuiLangTable) {
    if (row.language == (language & 0x3FF)) return row.resource;
  }
  return nullptr;
}

MuiTable &TheMuiTable() {
  static MuiTable table;
  return table;
}

void CreateMuiTable() { TheMuiTable(); }

bool MuiLoaded() { return g_muiLoaded; }
bool MuiActive() { return g_muiActive; }

void MuiInit(LANGID language) {
  // Later calls have no effect, whatever language they pass, and a concurrent caller waits until
  // the first fill is done.
  std::call_once(g_muiOnce, [language] { FillMuiTable(language); });
}

const wchar_t *MuiTranslate(LANGID language, const wchar_t *text) {
  MuiInit(language);
  if (!g_muiActive || !text) return text;
  const std::wstring *local = TheMuiTable().Find(text);
  return local ? local->c_str() : text;
}

// Flags, width, precision and size prefixes are kept, so "%5.1f%% of %d" gives "%5.1f %d ". A
// conversion cut off by the end of the string is left out.
std::wstring MuiFormatSpecifiers(const wchar_t *format) {
  std::wstring out;
  for (const wchar_t *p = format; p && *p; ++p) {
    if (*p != L'%') continue;
    if (p[1] == L'%') {
      ++p;
      continue;
    }
    const wchar_t *start = p++;
    while (*p && std::wcschr(L"-+ #0123456789.*hlLwIjzt", *p)) ++p;
    if (!*p) break;
    out.append(start, p + 1);
    out += L' ';
  }
  return out;
}

const wchar_t *MuiTranslateFormat(LANGID language, const wchar_t *format) {
  const wchar_t *local = MuiTranslate(language, format);
  if (local == format) return format;
  // A translation holding "%s" where the caller passes a number would make printf misread its
  // arguments, so it is refused and the English format used. Conversions in a different order are
  // refused as well.
  return MuiFormatSpecifiers(local) == MuiFormatSpecifiers(format) ? local : format;
}

void MuiFormatV(wchar_t *buffer, size_t count, const wchar_t *format, va_list args) {
  if (!buffer || count == 0) return;
  buffer[0] = L'\0';
  if (!format) return;
  // When the text does not fit, _vsnwprintf writes no terminator. Holding back one unit and
  // zeroing it afterwards covers that case, so a count of 64 leaves room for 63 units.
  _vsnwprintf(buffer, count - 1, format, args);
  buffer[count - 1] = L'\0';
}

void MuiFormat(wchar_t *buffer, size_t count, const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  MuiFormatV(buffer, count, format, args);
  va_end(args);
}

void MuiTranslateWindow(HWND window) {
  constexpr int kText = 4096;
  wchar_t text[kText];
  const int n = GetWindowTextW(window, text, kText);
  if (n <= 0) return;
  const MuiTable &table = TheMuiTable();
  if (table.empty()) return;
  std::wstring local;
  if (table.TranslateWindowText(std::wstring(text, static_cast<size_t>(n)), local)) {
    SetWindowTextW(window, local.c_str());
  }
}

BOOL CALLBACK MuiTranslateChildProc(HWND window, LPARAM) {
  MuiTranslateWindow(window);
  return TRUE;
}

void MuiTranslateDialog(LANGID language, HWND dialog, bool withCaption) {
  MuiInit(language);
  if (!g_muiActive) return;
  if (withCaption) MuiTranslateWindow(dialog);
  EnumChildWindows(dialog, &MuiTranslateChildProc, 0);
}

void MuiMessageBox(LANGID language, HWND owner, const wchar_t *format, const wchar_t *title,
                   UINT type, ...) {
  wchar_t text[4096];
  va_list args;
  va_start(args, type);
  MuiFormatV(text, 4096, MuiTranslateFormat(language, format), args);
  va_end(args);
  MessageBoxW(owner, text, MuiTranslate(language, title ? title : L"Error"), type);
}
