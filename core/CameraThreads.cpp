// The camera's own threads: Win32 threads (their ids and priorities are
// needed), created suspended into their slot of threadHandles, resumed
// together, and joined with every handle closed.
#include "core/BaseImpl.h"
#include "core/LogFlags.h"
#include "core/TraceLog.h"

HRESULT BaseImpl::CreateCameraThread(CameraThread slot, LPTHREAD_START_ROUTINE procedure) {
  if (slot >= THREAD_COUNT || threadHandles[slot]) return E_UNEXPECTED;
  DWORD id = 0;
  HANDLE h = createThread(nullptr, 0, procedure, this, CREATE_SUSPENDED, &id);
  if (!h) {
    const DWORD err = GetLastError();
    if (LogErrorOn()) LogMessage("%s: %u, err = %u", "CreateThread", slot, static_cast<unsigned>(err));
    return HRESULT_FROM_WIN32(err ? err : ERROR_NOT_ENOUGH_MEMORY);
  }
  threadHandles[slot] = h;
  threadIds[slot] = id;
  return S_OK;
}

void BaseImpl::ResumeCameraThreads() {
  for (HANDLE h : threadHandles)
    if (h) ResumeThread(h);
}

// Every thread is resumed first, so one left suspended by a failed start
// cannot hold the join.
void BaseImpl::JoinCameraThreads() {
  HANDLE running[THREAD_COUNT];
  DWORD count = 0;
  for (HANDLE h : threadHandles) {
    if (!h) continue;
    ResumeThread(h);
    running[count++] = h;
  }
  if (LogFrameOn()) LogMessage("%s: begin to join thread: %u", "stop_step", static_cast<unsigned>(count));
  if (count) WaitForMultipleObjects(count, running, TRUE, INFINITE);
  if (LogFrameOn()) LogMessage("%s: finish to join thread: %u", "stop_step", static_cast<unsigned>(count));
  for (uint32_t i = 0; i < THREAD_COUNT; ++i) {
    if (threadHandles[i]) CloseHandle(threadHandles[i]);
    threadHandles[i] = nullptr;
    threadIds[i] = 0;
  }
}

bool BaseImpl::OnCameraThread() const {
  const DWORD self = GetCurrentThreadId();
  for (uint32_t id : threadIds)
    if (id && id == self) return true;
  return false;
}
