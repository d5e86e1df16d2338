/*
 * Formats trace lines in fixed stack buffers and writes them to the log file, or to the debugger
 * output while no file is open. LogMessage and ApiTrace both end in WriteLine, which chooses by
 * LogFile. OpenTraceLog sets LogFile, so lines written before it go to the debugger.
 */
#include "core/TraceLog.h"

#include <windows.h>

#include <io.h>

#include <cstdarg>
#include <cstring>
#include <cwchar>

#include "core/LogFlags.h"

FILE* LogFile = nullptr;

namespace {

// vsnprintf that never reports more than it wrote.
void FormatCut(char* out, size_t size, const char* format, va_list args) {
  const int n = vsnprintf(out, size, format, args);
  // After a failed format the buffer content is not reliable, so the text becomes empty.
  if (n < 0) out[0] = '\0';
  out[size - 1] = '\0';
}

void WriteLine(const char* message) {
  if (LogFile) {
    char line[LOG_LINE_SIZE];
    FormatLogFileLine(line, sizeof line, GetTickCount(), GetCurrentThreadId(), message);
    fputs(line, LogFile);
    // Flushed per line so that a crash loses none of the lines already written.
    fflush(LogFile);
    return;
  }
  char line[LOG_LINE_SIZE];
  snprintf(line, sizeof line, "#:[%lu] %s\n", GetCurrentThreadId(), message);
  OutputDebugStringA(line);
}

struct Marker {
  const wchar_t* suffix;
  uint32_t bit;
};

// Order is priority: the first marker that exists and opens wins.
constexpr Marker kMarkers[] = {
    {L"verbose.log", LOG_VERBOSE},
    {L"debug.log", LOG_DEBUG},
    {L"error.log", LOG_ERROR},
    {L"log", LOG_VERBOSE},
};

}  // namespace

// For example, t = 3723004 gives [1:02:03.004].
size_t FormatLogFileLine(char* out, size_t outSize, uint32_t t, uint32_t threadId,
                         const char* message) {
  const unsigned hours = t / 3600000u;
  const unsigned minutes = (t / 1000u % 3600u) / 60u;
  const unsigned seconds = t / 1000u % 60u;
  const unsigned millis = t % 1000u;
  int n = snprintf(out, outSize, "[%u:%02u:%02u.%03u][%u]%s\n", hours, minutes, seconds,
                   millis, threadId, message);
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  if (static_cast<size_t>(n) >= outSize) {
    // Cut, but keep the line ending.
    n = static_cast<int>(outSize - 1);
    if (outSize >= 2) out[n - 1] = '\n';
    out[n] = '\0';
  }
  return static_cast<size_t>(n);
}

void LogMessage(const char* format, ...) {
  char message[LOG_MESSAGE_SIZE];
  va_list args;
  va_start(args, format);
  FormatCut(message, sizeof message, format, args);
  va_end(args);
  WriteLine(message);
}

void ApiTrace(const char* callName, const char* format, ...) {
  const char* suffix = callName ? std::strchr(callName, '_') : nullptr;
  // "Abc_Open" is logged as "Quillon_Open"; a name without '_' is not logged.
  if (!suffix) return;
  char argText[API_TRACE_ARGS_SIZE];
  va_list args;
  va_start(args, format);
  FormatCut(argText, sizeof argText, format, args);
  va_end(args);
  LogMessage("%s%s: arg = (%s)", "Quillon", suffix, argText);
}

uint32_t OpenTraceLog(const wchar_t* modulePath) {
  const wchar_t* dot = std::wcsrchr(modulePath, L'.');
  if (!dot) return 0;
  // The stem keeps the dot: "cam.dll" gives "cam." and then "cam.debug.log".
  const size_t stem = static_cast<size_t>(dot - modulePath) + 1;
  for (const Marker& m : kMarkers) {
    wchar_t path[MAX_PATH + 16];
    if (stem + std::wcslen(m.suffix) + 1 > sizeof path / sizeof path[0]) return 0;
    std::wmemcpy(path, modulePath, stem);
    std::wcscpy(path + stem, m.suffix);
    if (_waccess(path, 0) != 0) continue;
    // The marker itself becomes the log, and opening it discards its old content.
    FILE* f = _wfopen(path, L"wt");
    if (!f) continue;
    LogFile = f;
    return m.bit;
  }
  return 0;
}
