// The worker threads on Win32 threads and auto-reset events.
#include <windows.h>

#include "core/ProcessFlags.h"
#include "core/TraceLog.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PlWorkers.h"

namespace {

// Handles one stripe per start event. The second test of running tells a frame from a stop: on a
// stop the thread skips the stripe, whose pointers may be stale, and leaves the loop.
template <class Ctx>
DWORD WINAPI threadBottom(void* param) {
  LogEnter("threadBottom");
  const auto* arg = static_cast<const PlWorkerArg*>(param);
  Ctx& ctx = *static_cast<Ctx*>(arg->context);
  const uint32_t i = static_cast<uint32_t>(arg->index);
  PlWorkerBlock& w = ctx.workers;
  while (w.running) {
    WaitForSingleObject(w.workerStart[i], INFINITE);
    if (w.running) {
      auto* rows = reinterpret_cast<typename Ctx::Sample*>(w.stripeStart[i]);
      // Correct only while the stripes before this one are as high as its own: slot 2 with 270
      // rows starts at row 540.
      const int32_t firstRow = static_cast<int32_t>(i) * w.stripeRows[i];
      RunStripeStages(ctx, rows, w.stripeRows[i], firstRow, i, false);
    }
    SetEvent(w.workerDone[i]);
  }
  LogLeave("threadBottom");
  return 0;
}

void CloseIfSet(void*& handle) {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

// Sets up slot i; on failure the slot is released.
bool StartSlot(PlWorkerBlock& w, uint32_t i, void* ctx, LPTHREAD_START_ROUTINE proc) {
  // The new thread reads its argument after this function has returned, so it lives in the worker
  // block and not on the stack.
  w.workerArg[i] = {ctx, static_cast<int32_t>(i)};
  // Auto-reset and initially clear: each wait that succeeds consumes the signal, so no code has to
  // reset the event between frames.
  w.workerStart[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  w.workerDone[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (w.workerStart[i] && w.workerDone[i])
    w.workerThread[i] = CreateThread(nullptr, 0, proc, &w.workerArg[i], 0, nullptr);
  // Relies on the thread handle being null on entry, because it is not written when an event could
  // not be created.
  if (w.workerThread[i]) return true;
  CloseIfSet(w.workerStart[i]);
  CloseIfSet(w.workerDone[i]);
  w.workerArg[i] = {};
  return false;
}

template <class Ctx>
void Start(Ctx* ctx) {
  if (LogInfoOn()) LogMessage("%s", "PL_Start");
  if (!ctx || ctx->workers.running) return;
  if (!ctx->colour || ctx->hasIsp || !ctx->allowWorkers) return;
  const uint32_t n = WorkerCountFor(ProcessorCount);
  if (n == 0) return;
  if (LogInfoOn()) LogMessage("%s: thread = %u", "PL_Start", n);
  PlWorkerBlock& w = ctx->workers;
  // Must come before the first thread starts, or a quick thread could read 0 and leave its loop at
  // once.
  w.running = 1;
  FillWorkerSlots(w, n, [&](uint32_t slot) { return StartSlot(w, slot, ctx, threadBottom<Ctx>); });
}

}  // namespace

uint32_t WorkerCountFor(uint32_t processors) {
  if (processors < 4) return 0;
  return processors < 8 ? 1 : 3;
}

void PL_Start(PlContext* ctx) { Start(ctx); }
void PL_Start(PlContext16* ctx) { Start(ctx); }

void PL_Stop(PlContextBase* ctx) {
  if (LogInfoOn()) LogMessage("%s", "PL_Stop");
  if (!ctx || !ctx->workers.running) return;
  PlWorkerBlock& w = ctx->workers;
  w.running = 0;
  for (uint32_t i = 0; i < w.workerCount; ++i) {
    if (w.workerThread[i]) {
      SetEvent(w.workerStart[i]);
      SetEvent(w.workerDone[i]);
      // The thread still uses its events and argument until it ends, so they are closed and
      // cleared only after this wait.
      WaitForSingleObject(w.workerThread[i], INFINITE);
      CloseIfSet(w.workerThread[i]);
    }
    CloseIfSet(w.workerStart[i]);
    CloseIfSet(w.workerDone[i]);
  }
  w.Clear();
}

void SignalWorkers(PlContextBase& ctx) {
  for (uint32_t i = 0; i < ctx.workers.workerCount; ++i) SetEvent(ctx.workers.workerStart[i]);
}

void WaitForWorkers(PlContextBase& ctx) {
  PlWorkerBlock& w = ctx.workers;
  // Waits for all workers and consumes their done signals. The count is tested because the Win32
  // call fails for zero handles.
  if (w.workerCount) WaitForMultipleObjects(w.workerCount, w.workerDone, TRUE, INFINITE);
}
