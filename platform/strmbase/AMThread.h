// CAMThread: a worker thread driven by commands. CallWorker hands one
// command to the thread and waits for its reply; calls from several
// threads are served one at a time.
//
// The command event is manual-reset: CallWorker sets it and only Reply
// resets it, so code on the worker that waits on RequestEvent() (to be
// woken by a pending command) leaves it set for the next CheckRequest.
#pragma once
#include <windows.h>

#include "platform/strmbase/CritSec.h"

class CAMThread {
 public:
  CAMThread();
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  // Starts the thread; false when it already exists or cannot start.
  bool Create();
  // Sends a command and returns the thread's reply; E_FAIL without a thread.
  DWORD CallWorker(DWORD request);
  // Waits for the thread to end and closes its handle.
  void Close();
  bool ThreadExists() const { return thread_ != nullptr; }
  // Takes the handle out (null when none); the caller waits and closes it.
  HANDLE DetachThread();

  // On the worker: waits for the next command.
  DWORD GetRequest();
  // On the worker: true with the command when one is pending.
  bool CheckRequest(DWORD* request);
  // On the worker: answers the pending command.
  void Reply(DWORD result);
  // The command event, set while a command waits for its reply.
  HANDLE RequestEvent() const { return requestEvent_.Handle(); }

 protected:
  virtual DWORD ThreadProc() = 0;
  CCritSec workerLock_;  // guards the thread handle

 private:
  static DWORD WINAPI Start(void* self);
  HANDLE volatile thread_ = nullptr;
  CAMEvent requestEvent_{true};
  CAMEvent replyEvent_{false};
  DWORD request_ = 0;
  DWORD reply_ = 0;
  CCritSec callLock_;  // one CallWorker at a time
};
