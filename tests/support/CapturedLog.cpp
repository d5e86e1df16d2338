/*
 * Swaps the global LogFile and LogFlags for a text file in a scratch directory and the chosen
 * flags, and restores the saved pair on destruction, so nested captures must end in reverse order.
 */
#include "tests/support/CapturedLog.h"

#include <sstream>

#include "core/LogFlags.h"
#include "core/TraceLog.h"

namespace testsupport {

CapturedLog::CapturedLog() : CapturedLog(LogFlags) {}

CapturedLog::CapturedLog(uint32_t logFlags)
    : path_(dir_ / L"log.txt"), savedFile_(LogFile), savedFlags_(LogFlags) {
  LogFile = _wfopen(path_.c_str(), L"wt");
  LogFlags = logFlags;
}

CapturedLog::~CapturedLog() {
  if (LogFile) fclose(LogFile);
  LogFile = savedFile_;
  LogFlags = savedFlags_;
}

std::string CapturedLog::Text() {
  if (LogFile) fflush(LogFile);
  return ReadTextFile(path_).value_or("");
}

std::vector<std::string> CapturedLog::Bodies() {
  std::vector<std::string> out;
  std::istringstream in(Text());
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "[12:00][7]open" gives "open"; a line without such a prefix is kept whole.
    const size_t end = line.find("][");
    const size_t body = end == std::string::npos ? std::string::npos : line.find(']', end + 2);
    out.push_back(body == std::string::npos ? line : line.substr(body + 1));
  }
  return out;
}

}  // namespace testsupport
