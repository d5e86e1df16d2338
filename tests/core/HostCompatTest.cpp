/*
 * Checks which program names switch the compatibility mode on, first by calling the name test
 * directly and then by starting a real process under a chosen name. The process tests copy
 * attachhost.exe into a fresh scratch folder, run it and search its printed output, so they need
 * that program in the build folder.
 */
#include <gtest/gtest.h>

#include "core/HostCompat.h"
#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

TEST(HostCompat, FileNames) {
  EXPECT_TRUE(IsCompatHostName(L"NIMax.exe"));
  EXPECT_TRUE(IsCompatHostName(L"nImAx.EXE"));
  EXPECT_TRUE(IsCompatHostName(L"cameravalidator.exe"));
  EXPECT_FALSE(IsCompatHostName(L"NIMax"));
  EXPECT_FALSE(IsCompatHostName(L"NIMax.exe.exe"));
  EXPECT_FALSE(IsCompatHostName(L"graphedt.exe"));
}

// The attach host run under a chosen path prints what DllMain decided.
std::string RunAttachHostAs(const ScratchDir& dir, const std::wstring& relative) {
  const std::wstring target = dir / relative;
  const size_t slash = target.find_last_of(L'\\');
  // The result is ignored because the folder already exists for a bare file name; for
  // NIMax.exe\other.exe this call makes the NIMax.exe folder.
  CreateDirectoryW(target.substr(0, slash).c_str(), nullptr);
  EXPECT_TRUE(CopyFileTo(BinDir() + L"\\attachhost.exe", target));
  auto result = RunChild(target, L"");
  if (!result) return "not started";
  return result->output;
}

TEST(HostCompat, OnlyTheFileNameCounts) {
  const struct {
    const wchar_t* path;
    const char* expected;
  } rows[] = {
      {L"nImAx.exe", "HostCompatMode=1"},
      {L"CAMERAVALIDATOR.exe", "HostCompatMode=1"},
      {L"NIMax.exe\\other.exe", "HostCompatMode=0"},
  };
  for (const auto& r : rows) {
    ScratchDir dir;
    EXPECT_NE(RunAttachHostAs(dir, r.path).find(r.expected), std::string::npos)
        << Narrow(r.path);
  }
}

TEST(HostCompat, ScreenDpiHasAValue) {
  ScratchDir dir;
  const std::string out = RunAttachHostAs(dir, L"host.exe");
  EXPECT_NE(out.find("ScreenDpiX="), std::string::npos);
  EXPECT_EQ(out.find("ScreenDpiX=0"), std::string::npos) << out;
}

}  // namespace
