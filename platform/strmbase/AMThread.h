// CAMThread: a worker thread driven by commands. CallWorker hands one
// command to the thread and waits for its reply; calls from several
// threads are served one at a time.
//
// The command event is manual-reset: CallWorker sets it and only Reply
// resets it, so code on the worker that waits on RequestEvent() (to be
// woken by a pending command) leaves it set for the next CheckRequest.
#pragma once
#include <windows.h>

#include "platform/ThreadAnnotations.h"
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
  // As CallWorker, dispatching the calling thread's window messages while
  // it waits, so that windows of that thread stay served.
  DWORD CallWorkerPumping(DWORD request);
  // True on the worker thread itself.
  bool OnWorkerThread() const;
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
  // Guards the thread handle while it is made or detached; nothing else is
  // taken while it is held, and no wait runs under it.
  CCritSec workerLock_;

 private:
  static DWORD WINAPI Start(void* self);
  DWORD Call(DWORD request, bool pump);
  HANDLE volatile thread_ NEBRYX_GUARDED_BY(workerLock_) = nullptr;
  CAMEvent requestEvent_{true};
  CAMEvent replyEvent_{false};
  DWORD request_ = 0;
  DWORD reply_ = 0;
  // One CallWorker at a time: held while the worker answers, so the worker
  // never takes it, nor a lock a caller holds around CallWorker.
  CCritSec callLock_;
};
