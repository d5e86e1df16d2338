// The pages in frames of chosen locales. The translation table is filled
// once per process, so each locale runs in a child process of this
// program; the child prints every page's texts and saves its picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pages/CgPropertyPage.h"
#include "pages/ColorPropertyPage.h"
#include "pages/CoolingPropertyPage.h"
#include "pages/ExposurePropertyPage.h"
#include "pages/HistogramPropertyPage.h"
#include "pages/MiscPropertyPage.h"
#include "pages/PresetPropertyPage.h"
#include "pages/RoiPropertyPage.h"
#include "pages/SizePropertyPage.h"
#include "tests/pages/PageCamera.h"
#include "tests/pages/PageHost.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs one test program in two roles, linked by these three environment variables. The parent
// tests call RunAt, which sets the variables, starts this executable again with a filter for the
// child test, and gets back what it printed. The child reads the locale, walks kPages with one
// site and one camera, and prints key=value lines that the parent looks up with Has. The variables
// must be set before the child starts, and the printed keys must match the strings in the parent
// tests.
constexpr wchar_t kLcidVariable[] = L"NEBRYX_PAGE_LCID";
constexpr wchar_t kShotVariable[] = L"NEBRYX_PAGE_SHOT";  // directory of the pictures
constexpr wchar_t kTagVariable[] = L"NEBRYX_PAGE_TAG";    // language of their names

// An unset variable and an empty one both give an empty string, which the child test takes as "not
// asked for".
std::wstring Env(const wchar_t *name) {
  wchar_t value[MAX_PATH] = {};
  return GetEnvironmentVariableW(name, value, MAX_PATH) ? value : L"";
}

void PrintLine(const std::wstring &key, const std::wstring &text) {
  // The length -1 makes the count include the terminating null, so "Größe" needs 8 bytes: 7 of
  // UTF-8 and the null. The printf below stops at that null.
  std::string utf8(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0,
                                                           nullptr, nullptr)),
                   '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), static_cast<int>(utf8.size()),
                      nullptr, nullptr);
  std::printf("%s=%s\n", testsupport::Narrow(key).c_str(), utf8.c_str());
}

// EnumChildWindows passes the page's key through the LPARAM, so it has to point to a
// null-terminated wide string that lives through the enumeration. Text beyond 511 characters is
// cut. Returning TRUE keeps the enumeration going.
BOOL CALLBACK PrintChild(HWND child, LPARAM key) {
  wchar_t text[512] = {};
  GetWindowTextW(child, text, 512);
  PrintLine(reinterpret_cast<const wchar_t *>(key) + std::wstring(L".text") +
                std::to_wstring(GetDlgCtrlID(child)),
            text);
  return TRUE;
}

using Factory = CUnknown *(*)(IUnknown *, HRESULT *);

// The key is both the prefix of a page's lines and the start of its picture's name. The German
// test walks this table too, so a page added here must also deliver a picture there.
const struct {
  const wchar_t *key;
  Factory create;
} kPages[] = {
    {L"exposure", &CExposurePropertyPage::CreateInstance},
    {L"size22", &CSize22PropertyPage::CreateInstance},
    {L"histogram", &CHistogramPropertyPage::CreateInstance},
    {L"colortemptint", &CColorTemptintPropertyPage::CreateInstance},
    {L"colorrgb", &CColorRgbPropertyPage::CreateInstance},
    {L"misc2", &CMisc2PropertyPage::CreateInstance},
    {L"misc5bitdepth", &CMisc5BitDepthPropertyPage::CreateInstance},
    {L"cooling", &CCoolingPropertyPage::CreateInstance},
    {L"cg", &CCgPropertyPage::CreateInstance},
    {L"roi", &CRoiPropertyPage::CreateInstance},
    {L"preset", &CPresetPropertyPage::CreateInstance},
};

// Hands the caller one reference and a page that already knows its site, and so its locale. The
// caller gives both back with SetPageSite(nullptr) and NonDelegatingRelease. PageSite does not
// delete itself at zero references, so the site has to outlive the page.
CBasePropertyPage *NewPage(pagetest::PageSite &site, Factory create) {
  HRESULT hr = S_OK;
  auto *page = static_cast<CBasePropertyPage *>(create(nullptr, &hr));
  page->NonDelegatingAddRef();
  page->SetPageSite(&site);
  return page;
}

// GetPageInfo hands over a title allocated with the COM task allocator, so it is copied before it
// is freed. A failure yields a text that matches no expected title.
std::wstring Title(CBasePropertyPage *page) {
  PROPPAGEINFO info = {};
  if (FAILED(page->GetPageInfo(&info))) return L"<failed>";
  std::wstring title = info.pszTitle;
  CoTaskMemFree(info.pszTitle);
  return title;
}

}  // namespace

// Runs only as the child of PageLocale tests.
TEST(PageLocaleChild, PrintsThePages) {
  const std::wstring lcidText = Env(kLcidVariable);
  // An ordinary run of the whole program has no locale set and skips here.
  if (lcidText.empty()) GTEST_SKIP() << "run by PageLocale";
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  // The text is read as hexadecimal: "0407" becomes 0x0407, the German locale.
  pagetest::PageSite site(std::wcstoul(lcidText.c_str(), nullptr, 16));
  pagetest::PageCameraHolder camera;
  HWND frame = CreateWindowExW(0, L"STATIC", L"frame", WS_POPUP | WS_VISIBLE, 0, 0, 720, 460,
                               nullptr, nullptr, nullptr, nullptr);
  for (const auto &p : kPages) {
    CBasePropertyPage *page = NewPage(site, p.create);
    PrintLine(p.key + std::wstring(L".title"), Title(page));
    IUnknown *object = camera.unknown();
    // The camera is connected before Activate, the same order as PageFrame::Open. The title above
    // is read without it.
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);
    RECT r = {0, 0, 700, 440};
    ASSERT_EQ(page->Activate(frame, &r, FALSE), S_OK);
    pagetest::PumpMessages();
    EnumChildWindows(page->Dialog(), &PrintChild, reinterpret_cast<LPARAM>(p.key));
    const std::wstring dir = Env(kShotVariable);
    if (!dir.empty()) {
      // For the exposure page in the German run the name ends in exposure-page-de.bmp.
      const std::wstring shot = dir + L"\\" + p.key + L"-page-" + Env(kTagVariable) + L".bmp";
      PrintLine(p.key + std::wstring(L".shot"),
                pagetest::SaveWindowBitmap(page->Dialog(), shot) ? L"1" : L"0");
    }
    // Closes in the order of PageFrame::Close; the reference from NewPage goes last.
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
    page->NonDelegatingRelease();
  }

  // A second frame in another language still gets the first one's.
  pagetest::PageSite greek(0x0408);
  // By now the pages of the loop are released, so the language has to outlast them. The German run
  // expects "second=Belichtung" although this site reports Greek.
  CBasePropertyPage *second = NewPage(greek, &CExposurePropertyPage::CreateInstance);
  PrintLine(L"second", Title(second));
  second->SetPageSite(nullptr);
  second->NonDelegatingRelease();

  DestroyWindow(frame);
  std::fflush(stdout);
  CoUninitialize();
}

namespace {

std::wstring ArtefactDir() {
  const std::wstring dir = testsupport::BinDir() + L"\\..\\artefacts";
  // The result is ignored because the directory may exist from an earlier run.
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

// Returns the child's output even when its exit code is wrong, since that check does not stop the
// test. Without a child the result is a text that holds none of the expected lines, so the
// caller's checks fail.
std::string RunAt(const wchar_t *lcid, const wchar_t *tag) {
  SetEnvironmentVariableW(kLcidVariable, lcid);
  SetEnvironmentVariableW(kShotVariable, ArtefactDir().c_str());
  SetEnvironmentVariableW(kTagVariable, tag);
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  auto result = testsupport::RunChild(self, L"--gtest_filter=PageLocaleChild.*");
  // A null value deletes the variable, so the child test still skips if it runs later in this
  // process.
  SetEnvironmentVariableW(kLcidVariable, nullptr);
  SetEnvironmentVariableW(kShotVariable, nullptr);
  SetEnvironmentVariableW(kTagVariable, nullptr);
  if (!result) return "<no child>";
  EXPECT_EQ(result->exitCode, 0u) << result->output;
  return result->output;
}

// The line end is part of the search, so "12 Bit" does not match a printed "12 Bits". Both endings
// are tried because text-mode output on Windows turns \n into \r\n. The start of the line is not
// checked.
bool Has(const std::string &output, const std::string &line) {
  return output.find(line + "\n") != std::string::npos ||
         output.find(line + "\r\n") != std::string::npos;
}

}  // namespace

TEST(PageLocale, GermanFrameShowsGerman) {
  const std::string out = RunAt(L"0407", L"de");
  EXPECT_TRUE(Has(out, "exposure.title=Belichtung")) << out;
  EXPECT_TRUE(Has(out, "second=Belichtung")) << out;
  EXPECT_TRUE(Has(out, "exposure.text1048=Automatische Belichtung")) << out;
  EXPECT_TRUE(Has(out, "exposure.text1006=Standardwerte")) << out;
  // Labels with the control id -1 share one key, so a page prints several such lines; Has accepts
  // a match in any of them, whatever their order.
  EXPECT_TRUE(Has(out, "exposure.text-1=Verstärkung:")) << out;
  EXPECT_TRUE(Has(out, "exposure.text-1=Maximale Belichtungszeit:")) << out;
  EXPECT_TRUE(Has(out, "exposure.text1108=Belichtung bevorzugt")) << out;
  EXPECT_TRUE(Has(out, "exposure.text1450=(Bereich:[10, 5000], Standard:350ms)")) << out;
  EXPECT_TRUE(Has(out, "size22.title=Größe")) << out;
  EXPECT_TRUE(Has(out, "size22.text1034=2592 * 1944")) << out;
  EXPECT_TRUE(Has(out, "histogram.title=Histogramm")) << out;
  EXPECT_TRUE(Has(out, "histogram.text1018=Aktualisieren")) << out;
  EXPECT_TRUE(Has(out, "histogram.text-1=Links:")) << out;
  EXPECT_TRUE(Has(out, "histogram.text-1=Rechts:")) << out;
  EXPECT_TRUE(Has(out, "colortemptint.title=Farbe")) << out;
  EXPECT_TRUE(Has(out, "colortemptint.text1309=Weißabgleich")) << out;
  EXPECT_TRUE(Has(out, "colortemptint.text1012=Farbton/Sättigung/Helligkeit")) << out;
  EXPECT_TRUE(Has(out, "colorrgb.text1071=1.00")) << out;
  EXPECT_TRUE(Has(out, "misc5bitdepth.title=Sonstiges")) << out;
  EXPECT_TRUE(Has(out, "misc5bitdepth.text-1=Spiegeln")) << out;
  EXPECT_TRUE(Has(out, "misc5bitdepth.text1002=12 Bit")) << out;  // the translated format
  EXPECT_TRUE(Has(out, "cooling.title=Kühlung")) << out;
  EXPECT_TRUE(Has(out, "cooling.text-1=Lüfter")) << out;
  // The number keeps its decimal point in the German text; only the words around it change.
  EXPECT_TRUE(Has(out, "cooling.text1450=Aktuelle Temperatur: -9.8")) << out;
  EXPECT_TRUE(Has(out, "cg.title=Konversionsverstärkung")) << out;
  EXPECT_TRUE(Has(out, "preset.title=Voreinstellung")) << out;
  EXPECT_TRUE(Has(out, "preset.text1117=Exportieren...")) << out;
  // Only this run checks the pictures; the Greek child also saves its own, under the tag el.
  for (const auto &p : kPages) {
    EXPECT_TRUE(Has(out, testsupport::Narrow(p.key) + ".shot=1")) << out;
  }
}

TEST(PageLocale, GreekFrameHasNoTableAndShowsEnglish) {
  const std::string out = RunAt(L"0408", L"el");
  EXPECT_TRUE(Has(out, "exposure.title=Exposure")) << out;
  EXPECT_TRUE(Has(out, "exposure.text1048=Auto Exposure")) << out;
  EXPECT_TRUE(Has(out, "exposure.text-1=Gain:")) << out;
  EXPECT_TRUE(Has(out, "exposure.text1108=Exposure Preferred")) << out;
  EXPECT_TRUE(Has(out, "exposure.text1450=(Range:[10, 5000], Default:350ms)")) << out;
  EXPECT_TRUE(Has(out, "histogram.text1018=Refresh")) << out;
  EXPECT_TRUE(Has(out, "colortemptint.text1309=White Balance")) << out;
  EXPECT_TRUE(Has(out, "colorrgb.text-1=Green:")) << out;
  EXPECT_TRUE(Has(out, "misc5bitdepth.text1002=12 Bits")) << out;
  EXPECT_TRUE(Has(out, "cooling.text1450=Current Temperature: -9.8")) << out;
}
