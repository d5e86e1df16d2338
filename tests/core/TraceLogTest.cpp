/*
 * Checks the text that the trace log writes and the marker file it picks to write to. The
 * formatting tests compare whole lines or capture the output through CapturedLog, which has to
 * exist before the logging call. The marker tests work on the global LogFile instead: they save
 * it, set it to null, let OpenTraceLog fill it and put the old value back for later tests.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/TraceLog.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/TestSupport.h"

using testsupport::CapturedLog;
using testsupport::ReadTextFile;
using testsupport::ScratchDir;
using testsupport::WriteTextFile;

namespace {

TEST(TraceLog, LineTimeStamps) {
  struct Row {
    uint32_t tick;
    const char* expected;
  };
  // The tick is split as milliseconds: 3723004 = 1 * 3600000 + 2 * 60000 + 3 * 1000 + 4.
  // 0xFFFFFFFF is 1193 hours with 167295 ms left, so 2 minutes and 47.295 seconds.
  const Row rows[] = {
      {0, "[0:00:00.000][7]m\n"},
      {3723004, "[1:02:03.004][7]m\n"},
      {90000000, "[25:00:00.000][7]m\n"},     // hours are not reduced modulo 24
      {0xFFFFFFFFu, "[1193:02:47.295][7]m\n"},  // the last tick before the wrap
  };
  for (const Row& r : rows) {
    char line[128];
    FormatLogFileLine(line, sizeof line, r.tick, 7, "m");
    EXPECT_STREQ(line, r.expected);
  }
}

TEST(TraceLog, LongMessageIsCutNotOverrun) {
  CapturedLog log;
  const std::string big(5000, 'x');
  LogMessage("%s: %s", "Fn", big.c_str());
  const std::string text = log.Text();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const size_t start = text.find("]Fn: ");
  ASSERT_NE(start, std::string::npos);
  // Counts from behind the "]" up to the line end. One less than LOG_MESSAGE_SIZE leaves room for
  // the terminating zero.
  const size_t body = text.size() - (start + 1) - 2;  // without "\r\n"
  EXPECT_EQ(body, LOG_MESSAGE_SIZE - 1);
}

TEST(TraceLog, ApiTraceNeedsAnUnderscore) {
  CapturedLog log;
  ApiTrace("QuillonOpen", "%ls", L"id");
  EXPECT_EQ(log.Text(), "");
  ApiTrace("Quillon_Open", "%ls", L"\\\\?\\usb#vid_0547&pid_3723");
  // What stands before the first underscore is replaced by "Quillon", so "Any_put_" is logged as
  // "Quillon_put_". The text of a null %p depends on the C runtime, so the check stops at the
  // bracket.
  ApiTrace("Any_put_VignetEnable", "%p, %d", nullptr, 1);
  const std::string text = log.Text();
  EXPECT_NE(text.find("]Quillon_Open: arg = (\\\\?\\usb#vid_0547&pid_3723)\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("]Quillon_put_VignetEnable: arg = ("), std::string::npos) << text;
}

struct MarkerCase {
  std::vector<std::wstring> present;
  const wchar_t* chosen;
  uint32_t bit;
  const wchar_t* folder = nullptr;  // a marker that exists but cannot be opened
};

TEST(TraceLog, MarkerPrecedence) {
  // The order of preference is verbose.log, debug.log, error.log, log. A folder under a preferred
  // name is passed over for the next marker.
  const MarkerCase cases[] = {
      {{L"debug.log", L"verbose.log"}, L"verbose.log", 0x8000},
      {{L"debug.log", L"error.log"}, L"debug.log", 0x200},
      {{L"error.log", L"log"}, L"error.log", 0x100},
      {{L"log"}, L"log", 0x8000},
      {{}, nullptr, 0},
      {{L"debug.log"}, L"debug.log", 0x200, L"verbose.log"},
      {{}, nullptr, 0, L"log"},
  };
  for (const MarkerCase& c : cases) {
    ScratchDir dir;
    if (c.folder) {
      ASSERT_TRUE(CreateDirectoryW((dir / (L"nebryx." + std::wstring(c.folder))).c_str(), nullptr));
    }
    for (const std::wstring& m : c.present)
      ASSERT_TRUE(WriteTextFile(dir / (L"nebryx." + m), "old"));
    FILE* saved = LogFile;
    LogFile = nullptr;
    const uint32_t bit = OpenTraceLog((dir / L"nebryx.ax").c_str());
    EXPECT_EQ(bit, c.bit);
    if (LogFile) fclose(LogFile);
    LogFile = saved;
    for (const std::wstring& m : c.present) {
      const std::string content = ReadTextFile(dir / (L"nebryx." + m)).value_or("?");
      const bool chosen = c.chosen && m == c.chosen;
      // Opening empties the chosen marker and leaves the others as they were. An unreadable file
      // yields "?" and fails either way.
      EXPECT_EQ(content, chosen ? "" : "old") << testsupport::Narrow(m);
    }
  }
}

TEST(TraceLog, ModulePathWithoutDotTriesNothing) {
  FILE* saved = LogFile;
  LogFile = nullptr;
  EXPECT_EQ(OpenTraceLog(L"C:\\folder\\nodot"), 0u);
  EXPECT_EQ(LogFile, nullptr);
  LogFile = saved;
}

}  // namespace
