// Loads the built module in a host process, with switches in
// HKEY_LOCAL_MACHINE\SYSTEM and marker files beside a copy of it.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/support/TestSupport.h"

using namespace testsupport;

namespace {

class ModuleLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CopyFileTo(BinDir() + L"\\nebryx.ax", dir_ / L"nebryx.ax"));
  }
  bool Load() {
    auto r = RunChild(BinDir() + L"\\loadhost.exe", L"\"" + (dir_ / L"nebryx.ax") + L"\"");
    return r && r->exitCode == 0;
  }
  std::vector<std::string> Lines(const std::wstring& name) {
    std::vector<std::string> out;
    std::istringstream in(ReadTextFile(dir_ / name).value_or(""));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  ScratchDir dir_;
  RegValueGuard disableIpp_{HKEY_LOCAL_MACHINE, L"SYSTEM", L"DisableIPP"};
  RegValueGuard logLevel_{HKEY_LOCAL_MACHINE, L"SYSTEM", L"LogLevel"};
};

TEST_F(ModuleLoad, StartUpLinesWithDebugMarker) {
  ASSERT_TRUE(disableIpp_.SetDword(0x5E17A3));
  ASSERT_TRUE(logLevel_.SetDword(2));
  ASSERT_TRUE(WriteTextFile(dir_ / L"nebryx.debug.log", ""));
  ASSERT_TRUE(Load());
  const std::vector<std::string> lines = Lines(L"nebryx.debug.log");
  ASSERT_GE(lines.size(), 4u);
  const std::regex prefix(R"(^\[\d+:\d\d:\d\d\.\d\d\d\]\[\d+\](.*)\r$)");
  std::vector<std::string> bodies;
  for (const std::string& l : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, prefix)) << l;
    bodies.push_back(m[1]);
  }
  EXPECT_EQ(bodies[0].rfind("InitDll: ver = ", 0), 0u) << bodies[0];
  EXPECT_EQ(bodies[1], "InitDll: win x86");
  EXPECT_TRUE(std::regex_match(bodies[2], std::regex(R"(InitDll: winver = \d+\.\d+\.\d+)")))
      << bodies[2];
  // Start-up ends with the cpu line; detach may add the monitor thread's
  // clean-up line when the CPU policy runs as policy 2.
  size_t last = bodies.size() - 1;
  if (bodies[last] == "cleanup_cpu_usage") --last;
  EXPECT_TRUE(std::regex_match(bodies[last],
                               std::regex(R"(InitDll: cpu = \d+, simd = true, ipp = false)")))
      << bodies[last];
}

TEST_F(ModuleLoad, NoMarkerNoFile) {
  ASSERT_TRUE(logLevel_.SetDword(3));
  ASSERT_TRUE(Load());
  for (const wchar_t* name : {L"nebryx.verbose.log", L"nebryx.debug.log", L"nebryx.error.log",
                              L"nebryx.log"})
    EXPECT_FALSE(FileExists(dir_ / name));
}

TEST_F(ModuleLoad, ErrorMarkerWritesNoInformationLines) {
  ASSERT_TRUE(logLevel_.Delete() || true);
  ASSERT_TRUE(WriteTextFile(dir_ / L"nebryx.error.log", "old"));
  ASSERT_TRUE(Load());
  EXPECT_EQ(ReadTextFile(dir_ / L"nebryx.error.log").value_or("?"), "");
}

// Over the system's own device calls, with no camera attached.
TEST_F(ModuleLoad, EnumerationExportCountsNoCamera) {
  auto r = RunChild(BinDir() + L"\\loadhost.exe",
                    L"\"" + (dir_ / L"nebryx.ax") + L"\" DshowEnumCamera");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 0u) << r->output;
  EXPECT_NE(r->output.find("DshowEnumCamera = 0"), std::string::npos) << r->output;
}

// The guide-port state export is found by name and, with nothing connected,
// answers no pulse.
TEST_F(ModuleLoad, GuideStateExportAnswersNoPulse) {
  auto r = RunChild(BinDir() + L"\\loadhost.exe",
                    L"\"" + (dir_ / L"nebryx.ax") + L"\" AscomST4PlusGuideState");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 0u) << r->output;
  EXPECT_NE(r->output.find("AscomST4PlusGuideState = 0"), std::string::npos) << r->output;
}

}  // namespace
