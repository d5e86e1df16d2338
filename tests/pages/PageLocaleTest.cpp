// The exposure page in frames of chosen locales. The translation table is
// filled once per process, so each locale runs in a child process of this
// program; the child prints the page's texts and saves its picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pages/ExposurePropertyPage.h"
#include "tests/pages/PageCamera.h"
#include "tests/pages/PageHost.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr wchar_t kLcidVariable[] = L"NEBRYX_PAGE_LCID";
constexpr wchar_t kShotVariable[] = L"NEBRYX_PAGE_SHOT";

std::wstring Env(const wchar_t *name) {
  wchar_t value[MAX_PATH] = {};
  return GetEnvironmentVariableW(name, value, MAX_PATH) ? value : L"";
}

void PrintLine(const std::wstring &key, const std::wstring &text) {
  std::string utf8(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0,
                                                           nullptr, nullptr)),
                   '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), static_cast<int>(utf8.size()),
                      nullptr, nullptr);
  std::printf("%s=%s\n", testsupport::Narrow(key).c_str(), utf8.c_str());
}

BOOL CALLBACK PrintChild(HWND child, LPARAM) {
  wchar_t text[512] = {};
  GetWindowTextW(child, text, 512);
  PrintLine(L"text" + std::to_wstring(GetDlgCtrlID(child)), text);
  return TRUE;
}

CExposurePropertyPage *NewPage(pagetest::PageSite &site) {
  HRESULT hr = S_OK;
  auto *page =
      static_cast<CExposurePropertyPage *>(CExposurePropertyPage::CreateInstance(nullptr, &hr));
  page->NonDelegatingAddRef();
  page->SetPageSite(&site);
  return page;
}

std::wstring Title(CExposurePropertyPage *page) {
  PROPPAGEINFO info = {};
  if (FAILED(page->GetPageInfo(&info))) return L"<failed>";
  std::wstring title = info.pszTitle;
  CoTaskMemFree(info.pszTitle);
  return title;
}

}  // namespace

// Runs only as the child of PageLocale tests.
TEST(PageLocaleChild, PrintsThePage) {
  const std::wstring lcidText = Env(kLcidVariable);
  if (lcidText.empty()) GTEST_SKIP() << "run by PageLocale";
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  pagetest::PageSite site(std::wcstoul(lcidText.c_str(), nullptr, 16));
  pagetest::PageCameraHolder camera;
  CExposurePropertyPage *page = NewPage(site);
  PrintLine(L"title", Title(page));
  IUnknown *object = camera.unknown();
  ASSERT_EQ(page->SetObjects(1, &object), S_OK);
  HWND frame = CreateWindowExW(0, L"STATIC", L"frame", WS_POPUP | WS_VISIBLE, 0, 0, 720, 460,
                               nullptr, nullptr, nullptr, nullptr);
  RECT r = {0, 0, 700, 440};
  ASSERT_EQ(page->Activate(frame, &r, FALSE), S_OK);
  pagetest::PumpMessages();
  EnumChildWindows(page->Dialog(), &PrintChild, 0);
  const std::wstring shot = Env(kShotVariable);
  if (!shot.empty())
    PrintLine(L"shot", pagetest::SaveWindowBitmap(page->Dialog(), shot) ? L"1" : L"0");

  // A second frame in another language still gets the first one's.
  pagetest::PageSite greek(0x0408);
  CExposurePropertyPage *second = NewPage(greek);
  PrintLine(L"second", Title(second));
  second->SetPageSite(nullptr);
  second->NonDelegatingRelease();

  page->Deactivate();
  page->SetObjects(0, nullptr);
  page->SetPageSite(nullptr);
  page->NonDelegatingRelease();
  DestroyWindow(frame);
  std::fflush(stdout);
  CoUninitialize();
}

namespace {

std::string RunAt(const wchar_t *lcid, const std::wstring &shot) {
  SetEnvironmentVariableW(kLcidVariable, lcid);
  SetEnvironmentVariableW(kShotVariable, shot.c_str());
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  auto result = testsupport::RunChild(self, L"--gtest_filter=PageLocaleChild.*");
  SetEnvironmentVariableW(kLcidVariable, nullptr);
  SetEnvironmentVariableW(kShotVariable, nullptr);
  if (!result) return "<no child>";
  EXPECT_EQ(result->exitCode, 0u) << result->output;
  return result->output;
}

bool Has(const std::string &output, const std::string &line) {
  return output.find(line + "\n") != std::string::npos ||
         output.find(line + "\r\n") != std::string::npos;
}

std::wstring ArtefactDir() {
  const std::wstring dir = testsupport::BinDir() + L"\\..\\artefacts";
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

}  // namespace

TEST(PageLocale, GermanFrameShowsGerman) {
  const std::string out = RunAt(L"0407", ArtefactDir() + L"\\exposure-page-de.bmp");
  EXPECT_TRUE(Has(out, "title=Belichtung")) << out;
  EXPECT_TRUE(Has(out, "second=Belichtung")) << out;
  EXPECT_TRUE(Has(out, "text1048=Automatische Belichtung")) << out;
  EXPECT_TRUE(Has(out, "text1006=Standardwerte")) << out;
  EXPECT_TRUE(Has(out, "text-1=Verstärkung:")) << out;
  EXPECT_TRUE(Has(out, "text-1=Maximale Belichtungszeit:")) << out;
  EXPECT_TRUE(Has(out, "text1108=Belichtung bevorzugt")) << out;
  EXPECT_TRUE(Has(out, "text1450=(Bereich:[10, 5000], Standard:350ms)")) << out;
  EXPECT_TRUE(Has(out, "shot=1")) << out;
}

TEST(PageLocale, GreekFrameHasNoTableAndShowsEnglish) {
  const std::string out = RunAt(L"0408", ArtefactDir() + L"\\exposure-page-el.bmp");
  EXPECT_TRUE(Has(out, "title=Exposure")) << out;
  EXPECT_TRUE(Has(out, "text1048=Auto Exposure")) << out;
  EXPECT_TRUE(Has(out, "text-1=Gain:")) << out;
  EXPECT_TRUE(Has(out, "text1108=Exposure Preferred")) << out;
  EXPECT_TRUE(Has(out, "text1450=(Range:[10, 5000], Default:350ms)")) << out;
}
