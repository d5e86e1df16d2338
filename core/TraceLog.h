// The process-wide trace writer. Call sites test LogFlags (core/LogFlags.h)
// before they call; the writer itself writes unconditionally.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The open log file, or null: lines then go to the debugger output.
extern FILE* LogFile;

// Buffer sizes of one line; longer texts are cut, never overrun.
constexpr size_t LOG_MESSAGE_SIZE = 1024;
constexpr size_t LOG_LINE_SIZE = 2048;
constexpr size_t API_TRACE_ARGS_SIZE = 2048;

void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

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
