// Captures the trace lines written while it lives into a file of its own,
// with the log flags of the test's choice; both are put back afterwards.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace testsupport {

class CapturedLog {
 public:
  explicit CapturedLog(uint32_t logFlags);
  CapturedLog();  // keeps the flags as they are
  ~CapturedLog();
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::string Text();
  // The lines without their time and thread prefix.
  std::vector<std::string> Bodies();

 private:
  ScratchDir dir_;
  std::wstring path_;
  FILE* savedFile_;
  uint32_t savedFlags_;
};

}  // namespace testsupport
