// The process-wide trace writer. Call sites test a level first, then
// write: `if (LogInfoOn()) LogMessage(...)`. The level checks come with
// this header (core/LogFlags.h); the writer itself writes unconditionally.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/LogFlags.h"

// The open log file, or null: lines then go to the debugger output.
extern FILE* LogFile;

// Buffer sizes of one line; longer texts are cut, never overrun.
constexpr size_t LOG_MESSAGE_SIZE = 1024;
constexpr size_t LOG_LINE_SIZE = 2048;
constexpr size_t API_TRACE_ARGS_SIZE = 2048;

void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "true" or "false", as switches are written in the log.
inline const char* TrueFalse(bool on) { return on ? "true" : "false"; }

// The entry and exit lines of a traced call: "<name>: <--" and "<name>: -->".
inline void LogEnter(const char* name) {
  if (LogInfoOn()) LogMessage("%s: <--", name);
}
inline void LogLeave(const char* name) {
  if (LogInfoOn()) LogMessage("%s: -->", name);
}

// One line for a call of the API surface: "Quillon<suffix>: arg = (<args>)",
// where the suffix is the call name from its first '_' on.
void ApiTrace(const char* callName, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "[h:mm:ss.mmm][tid]message\n" for a line of the log file; returns the
// length written (always terminated, cut to the buffer).
size_t FormatLogFileLine(char* out, size_t outSize, uint32_t tick, uint32_t threadId,
                         const char* message);

// Chooses the log file from the marker files beside the module and opens
// it; returns the LogFlags bit of the chosen marker, 0 when none.
uint32_t OpenTraceLog(const wchar_t* modulePath);
