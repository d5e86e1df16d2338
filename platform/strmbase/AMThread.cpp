#include "platform/strmbase/AMThread.h"

CAMThread::CAMThread() = default;

CAMThread::~CAMThread() { Close(); }

DWORD WINAPI CAMThread::Start(void* self) { return static_cast<CAMThread*>(self)->ThreadProc(); }

bool CAMThread::Create() {
  CAutoLock lock(&workerLock_);
  if (thread_) return false;
  DWORD id = 0;
  thread_ = CreateThread(nullptr, 0, &CAMThread::Start, this, 0, &id);
  return thread_ != nullptr;
}

DWORD CAMThread::CallWorker(DWORD request) {
  CAutoLock lock(&callLock_);
  if (!ThreadExists()) return static_cast<DWORD>(E_FAIL);
  request_ = request;
  requestEvent_.Set();
  // A thread that ended without replying must not hang the caller.
  HANDLE waits[2] = {replyEvent_.Handle(), thread_};
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
    requestEvent_.Reset();
    return static_cast<DWORD>(E_FAIL);
  }
  return reply_;
}

void CAMThread::Close() {
  HANDLE thread = DetachThread();
  if (!thread) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

HANDLE CAMThread::DetachThread() {
  CAutoLock lock(&workerLock_);
  return InterlockedExchangePointer(const_cast<HANDLE*>(&thread_), nullptr);
}

DWORD CAMThread::GetRequest() {
  requestEvent_.Wait();
  return request_;
}

bool CAMThread::CheckRequest(DWORD* request) {
  if (!requestEvent_.Check()) return false;
  if (request) *request = request_;
  return true;
}

void CAMThread::Reply(DWORD result) {
  reply_ = result;
  requestEvent_.Reset();
  replyEvent_.Set();
}
