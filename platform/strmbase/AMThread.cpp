/*
 * Runs a worker thread that takes one command at a time and answers each with a result. A caller
 * stores the command, sets the request event and waits for either the reply or the end of the
 * thread; the worker fetches the command with GetRequest or CheckRequest and must finish it with
 * Reply. The call lock keeps a second caller from overwriting a command still being answered.
 */
#include "platform/strmbase/AMThread.h"

CAMThread::CAMThread() = default;

CAMThread::~CAMThread() { Close(); }

DWORD WINAPI CAMThread::Start(void* self) { return static_cast<CAMThread*>(self)->ThreadProc(); }

bool CAMThread::Create() {
  CAutoLock lock(&workerLock_);
  // The handle stays after the thread has ended, so a new thread can start only after Close or
  // DetachThread.
  if (thread_) return false;
  DWORD id = 0;
  thread_ = CreateThread(nullptr, 0, &CAMThread::Start, this, 0, &id);
  return thread_ != nullptr;
}

namespace {

// Waits for the first of two handles; with pump set it dispatches the
// thread's messages meanwhile (a quit message is posted again after).
DWORD WaitForEither(HANDLE* waits, bool pump) {
  if (!pump) return WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  bool quit = false;
  WPARAM quitCode = 0;
  DWORD result;
  for (;;) {
    result = MsgWaitForMultipleObjects(2, waits, FALSE, INFINITE, QS_ALLINPUT);
    // This result means message input rather than one of the two handles.
    if (result != WAIT_OBJECT_0 + 2) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Posting the quit message again at once would make this loop fetch it forever, so it is
        // held back until the wait is over.
        quit = true;
        quitCode = msg.wParam;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  return result;
}

}  // namespace

DWORD CAMThread::CallWorker(DWORD request) { return Call(request, false); }

DWORD CAMThread::CallWorkerPumping(DWORD request) { return Call(request, true); }

bool CAMThread::OnWorkerThread() const {
  HANDLE thread = thread_;
  return thread && GetThreadId(thread) == GetCurrentThreadId();
}

DWORD CAMThread::Call(DWORD request, bool pump) {
  CAutoLock lock(&callLock_);
  if (!ThreadExists()) return static_cast<DWORD>(E_FAIL);
  request_ = request;
  requestEvent_.Set();
  // A thread that ended without replying must not hang the caller.
  HANDLE waits[2] = {replyEvent_.Handle(), thread_};
  // If both handles are signalled the lower index wins, so a reply given just before the thread
  // ended still counts.
  if (WaitForEither(waits, pump) != WAIT_OBJECT_0) {
    // Withdraws the unanswered command so that a thread created later does not pick it up.
    requestEvent_.Reset();
    return static_cast<DWORD>(E_FAIL);
  }
  return reply_;
}

// Sends no command, so the worker must already have been told to end, or this waits forever.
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
  // The reset must precede the reply: once released, a caller may send the next command, and a
  // later reset would erase it.
  requestEvent_.Reset();
  replyEvent_.Set();
}
