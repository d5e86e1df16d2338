// Test programs end with the main thread alone. Wine kills the threads
// still running at ExitProcess while it tears the process down, and now and
// then a thread killed that way faults in its signal handler: the program
// ends on SIGSEGV after every test passed. Threads stay at exit as a rule
// (GoogleTest's watcher of the main thread, threads the system started),
// so the last handler of exit ends them one at a time, after the static
// destructors and before ExitProcess, which would kill them anyway.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdlib>

namespace {

constexpr DWORD kThreadEndMs = 5000;
constexpr DWORD kThreadLeaveMs = 100;

using LockLoaderFn = LONG(NTAPI*)(ULONG, ULONG*, ULONG_PTR*);
using UnlockLoaderFn = LONG(NTAPI*)(ULONG, ULONG_PTR);

template <class Fn>
Fn Find(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Held while the threads end, as ExitProcess holds it: no thread is ended
// inside the loader.
class LoaderLock {
 public:
  LoaderLock() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    unlock_ = Find<UnlockLoaderFn>(ntdll, "LdrUnlockLoaderLock");
    const auto lock = Find<LockLoaderFn>(ntdll, "LdrLockLoaderLock");
    locked_ = lock && unlock_ && lock(0, nullptr, &cookie_) >= 0;
  }
  ~LoaderLock() {
    if (locked_) unlock_(0, cookie_);
  }
  LoaderLock(const LoaderLock&) = delete;
  LoaderLock& operator=(const LoaderLock&) = delete;

 private:
  UnlockLoaderFn unlock_ = nullptr;
  ULONG_PTR cookie_ = 0;
  bool locked_ = false;
};

// The number of threads ended.
int EndEachOtherThread() {
  const DWORD self = GetCurrentThreadId();
  const DWORD process = GetCurrentProcessId();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  LoaderLock loader;
  int ended = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) continue;
    HANDLE thread = OpenThread(THREAD_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ThreadID);
    if (!thread) continue;
    if (TerminateThread(thread, 0) && WaitForSingleObject(thread, kThreadEndMs) == WAIT_OBJECT_0)
      ++ended;
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return ended;
}

// The handle of a killed thread is signalled before the thread has left
// its signal handler; it gets the time to do so before the process goes.
void EndOtherThreads() {
  if (EndEachOtherThread() > 0) Sleep(kThreadLeaveMs);
}

// Registered before any static object is made, so it runs after their destructors.
[[gnu::constructor(101)]] void InstallQuietExit() { atexit(EndOtherThreads); }

}  // namespace
