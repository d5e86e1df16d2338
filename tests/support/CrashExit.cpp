// Test programs and the hosts they start end with a failure status when an
// exception goes unhandled in any thread. Left to itself, Wine starts its
// debugger, which lets the crashed process end with status 0, so a crash
// would read as a pass.
#include <windows.h>

#include <cstdio>

namespace {

constexpr UINT kCrashExitCode = 3;

LONG WINAPI ExitOnUnhandledException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  char text[96];
  const int n = snprintf(text, sizeof text, "unhandled exception 0x%08lx at %p\n",
                         r->ExceptionCode, r->ExceptionAddress);
  fflush(stdout);
  DWORD written = 0;
  if (n > 0) WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(n), &written, nullptr);
  TerminateProcess(GetCurrentProcess(), kCrashExitCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

const bool kInstalled = (SetUnhandledExceptionFilter(ExitOnUnhandledException), true);

}  // namespace
