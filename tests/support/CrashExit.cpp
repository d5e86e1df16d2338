// Test programs and the hosts they start end with a failure status when an
// exception goes unhandled in any thread. Left to itself, Wine starts its
// debugger, which lets the crashed process end with status 0, so a crash
// would read as a pass.
//
// The report names the faulting thread and walks its stack, each frame as
// an address and as module+offset, so `addr2line -e <module> <offset +
// image base>` finds the line of a crash seen once under load.
#include <windows.h>
#include <dbghelp.h>

#include <cstdio>

namespace {

constexpr UINT kCrashExitCode = 3;
constexpr int kMaxFrames = 48;
constexpr DWORD kReportLimitMs = 10000;

using SymInitializeFn = BOOL(WINAPI*)(HANDLE, PCSTR, BOOL);
using StackWalk64Fn = BOOL(WINAPI*)(DWORD, HANDLE, HANDLE, LPSTACKFRAME64, PVOID,
                                    PREAD_PROCESS_MEMORY_ROUTINE64,
                                    PFUNCTION_TABLE_ACCESS_ROUTINE64,
                                    PGET_MODULE_BASE_ROUTINE64, PTRANSLATE_ADDRESS_ROUTINE64);

// Loaded with the program, so the report takes no loader lock.
struct StackWalker {
  SymInitializeFn initialize = nullptr;
  StackWalk64Fn walk = nullptr;
  PFUNCTION_TABLE_ACCESS_ROUTINE64 tableAccess = nullptr;
  PGET_MODULE_BASE_ROUTINE64 moduleBase = nullptr;
  StackWalker() {
    HMODULE dbghelp = LoadLibraryW(L"dbghelp.dll");
    if (!dbghelp) return;
    Find(dbghelp, "SymInitialize", initialize);
    Find(dbghelp, "StackWalk64", walk);
    Find(dbghelp, "SymFunctionTableAccess64", tableAccess);
    Find(dbghelp, "SymGetModuleBase64", moduleBase);
  }
  template <class Fn>
  static void Find(HMODULE module, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
  bool Usable() const { return initialize && walk && tableAccess && moduleBase; }
};
StackWalker walker;

void Write(const char* text, int n) {
  DWORD written = 0;
  if (n > 0) WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(n), &written, nullptr);
}

void WriteFrame(int index, DWORD address) {
  char text[MAX_PATH + 64];
  char module[MAX_PATH] = "?";
  HMODULE base = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(address)), &base)) {
    char path[MAX_PATH] = {};
    if (GetModuleFileNameA(base, path, MAX_PATH)) {
      const char* name = path;
      for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
      snprintf(module, sizeof module, "%s", name);
    }
  }
  const DWORD offset = base ? address - static_cast<DWORD>(reinterpret_cast<uintptr_t>(base)) : 0;
  Write(text, snprintf(text, sizeof text, "  #%-2d %08lx %s+0x%lx\n", index, address, module, offset));
}

void WriteStack(const EXCEPTION_POINTERS* info) {
  if (!walker.Usable()) return;
  HANDLE process = GetCurrentProcess();
  HANDLE thread = GetCurrentThread();
  walker.initialize(process, nullptr, TRUE);
  CONTEXT context = *info->ContextRecord;
  STACKFRAME64 frame = {};
  frame.AddrPC = {context.Eip, 0, AddrModeFlat};
  frame.AddrFrame = {context.Ebp, 0, AddrModeFlat};
  frame.AddrStack = {context.Esp, 0, AddrModeFlat};
  for (int i = 0; i < kMaxFrames; ++i) {
    if (!walker.walk(IMAGE_FILE_MACHINE_I386, process, thread, &frame, &context, nullptr,
                     walker.tableAccess, walker.moduleBase, nullptr))
      break;
    if (frame.AddrPC.Offset == 0) break;
    WriteFrame(i, static_cast<DWORD>(frame.AddrPC.Offset));
  }
}

// A report that hangs (a lock the crashed thread held) still ends the process.
DWORD WINAPI EndAfterLimit(void*) {
  Sleep(kReportLimitMs);
  TerminateProcess(GetCurrentProcess(), kCrashExitCode);
  return 0;
}

LONG WINAPI ExitOnUnhandledException(EXCEPTION_POINTERS* info) {
  static LONG entered = 0;
  if (InterlockedExchange(&entered, 1)) {
    // A second fault, in the report or another thread: the first report ends the process.
    Sleep(INFINITE);
  }
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  char text[160];
  fflush(stdout);
  Write(text, snprintf(text, sizeof text, "unhandled exception 0x%08lx at %p in thread %lu\n",
                       r->ExceptionCode, r->ExceptionAddress, GetCurrentThreadId()));
  if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2)
    Write(text, snprintf(text, sizeof text, "  %s of address %08lx\n",
                         r->ExceptionInformation[0] == 1   ? "write"
                         : r->ExceptionInformation[0] == 8 ? "execution"
                                                           : "read",
                         static_cast<unsigned long>(r->ExceptionInformation[1])));
  if (HANDLE limit = CreateThread(nullptr, 0, EndAfterLimit, nullptr, 0, nullptr)) CloseHandle(limit);
  WriteStack(info);
  TerminateProcess(GetCurrentProcess(), kCrashExitCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

const bool kInstalled = (SetUnhandledExceptionFilter(ExitOnUnhandledException), true);

}  // namespace
