// The base layer's lock and event: a critical section with its scope
// guard, and a Win32 event owned for the object's life. A CCritSec may be
// taken again by the thread that holds it; each holder says what it guards.
#pragma once
#include <windows.h>

class CCritSec {
 public:
  CCritSec() { InitializeCriticalSection(&section_); }
  ~CCritSec() { DeleteCriticalSection(&section_); }
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;
  void Lock() { EnterCriticalSection(&section_); }
  void Unlock() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
  ~CAutoLock() { lock_->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* lock_;
};

class CAMEvent {
 public:
  explicit CAMEvent(bool manualReset = false)
      : handle_(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}
  ~CAMEvent() {
    if (handle_) CloseHandle(handle_);
  }
  CAMEvent(const CAMEvent&) = delete;
  CAMEvent& operator=(const CAMEvent&) = delete;
  HANDLE Handle() const { return handle_; }
  void Set() { SetEvent(handle_); }
  void Reset() { ResetEvent(handle_); }
  bool Wait(DWORD ms = INFINITE) { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }
  bool Check() { return Wait(0); }

 private:
  HANDLE handle_;
};
