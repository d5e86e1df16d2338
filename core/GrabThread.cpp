// The grab thread: the one reader of the device while the camera is
// started and not parked. It takes a free front node, has the pipeline
// helper read one frame into it (device read, defect correction, one
// auto-exposure step) and queues the node as filled.
//
// Its waits: the buffer-free event (no free node), the trigger event
// (software-trigger budget spent) and, inside the read, the interrupt-grab
// event. stopThread and a park request set all three, so the thread sees
// a changed state word within one read.
#include "core/BaseImpl.h"
#include "core/CameraEvent.h"
#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

constexpr DWORD PARK_POLL_MS = 2;
constexpr DWORD IDLE_MS = 10;
constexpr DWORD PARK_TIMEOUT_MS = 5000;
constexpr uint32_t MIN_NOFRAME_TIMEOUT_MS = 10000;

bool Exchange(std::atomic<int32_t>& word, int32_t from, int32_t to) {
  return word.compare_exchange_strong(from, to);
}

// Twice the longest exposure plus two seconds, at least ten seconds; the
// doubled time wraps in 32 bits as the camera firmware's does.
uint32_t NoFrameLimit(uint32_t expoMax) {
  const uint32_t limit = (2u * expoMax) / 1000u + 2000u;
  return limit < MIN_NOFRAME_TIMEOUT_MS ? MIN_NOFRAME_TIMEOUT_MS : limit;
}

}  // namespace

bool BaseImpl::TriggerMode() const { return model && model->triggerMode != 0; }

DWORD WINAPI BaseImpl::thread_grab(void* self) {
  BaseImpl& camera = *static_cast<BaseImpl*>(self);
  if (LogInfoOn()) LogMessage("%s: <--", "thread_grab");
  ApplyThreadPriority(GetCurrentThread(), camera.threadPriority);
  camera.GrabLoop();
  if (LogInfoOn()) LogMessage("%s: -->", "thread_grab");
  return 0;
}

void BaseImpl::GrabLoop() {
  const uint8_t binning = FrameBinning();
  const bool softwareTrigger = !(descriptor->flags & (CAP_TRIGGER1 | CAP_TRIGGER2));
  while (grabState.load() != 0) {
    if (Exchange(grabState, 1, 2)) {
      Sleep(PARK_POLL_MS);
      continue;
    }
    if (Exchange(pauseState, 0, 2)) {
      noFrameStartTick = 0;
      continue;
    }
    if (Exchange(noFrameReload, 0, 1)) {
      noFrameStartTick = 0;
      noFrameTimeoutActive = optNoFrameTimeout;
    }
    if (pauseState.load() == 1 || grabState.load() == 2) {
      Sleep(IDLE_MS);
      continue;
    }
    bool budgetTaken = false;
    if (softwareTrigger && TriggerMode()) {
      if (triggerBudget.fetch_sub(1) - 1 < 0) {
        WaitForSingleObject(triggerEvent.get(), INFINITE);
        continue;
      }
      budgetTaken = true;
    }
    FrontBufferNode* node = TakeFree();
    if (!node) {
      // The frame of the budget was not read: it stays to be read.
      if (budgetTaken) triggerBudget.fetch_add(1);
      WaitForSingleObject(BufferFreeEvent(), INFINITE);
      continue;
    }
    PrepareNode(*node, binning);
    const int32_t r = ImplPreviewFrame(node, interruptGrabEvent.get());
    if (r > 0) {
      const bool dropOlder = (realTime != 0 || (settings && settings->god)) && !TriggerMode();
      QueueFilled(node, dropOlder);
      continue;
    }
    ReturnUnused(node);
    if (r == 0 || r == GRAB_LINK_BACK) {
      if (budgetTaken) triggerBudget.fetch_add(1);
      if (r == GRAB_LINK_BACK && grabNotifyCallback) grabNotifyCallback(grabNotifyContext, r);
      continue;
    }
    if (LogInfoOn()) LogMessage("%s: %d", "GrabError", static_cast<int>(r));
    errorWord = r;
    stopThread();
    break;
  }
}

// A reused node starts clean: no rectangle, trailer or frame information
// of the frame it held before.
void BaseImpl::PrepareNode(FrontBufferNode& node, uint8_t binning) {
  node.data = node.buffer;
  node.binningFactor = binning & 0x0F;
  node.binningMode = binning & 0xF0;
  node.pixelFormat = 12;
  node.roiFlag = 0;
  node.trailerLength = 0;
  node.info = FrameInfoEx{};
}

int32_t BaseImpl::ImplPreviewFrame(FrontBufferNode* node, HANDLE cancel) {
  if (LogInfoOn()) LogMessage("%s: <--", "ImplPreviewFrame");
  const uint32_t now = tick();
  int32_t r = helper->GrabVideoFrame(node, cancel);
  if (r == GRAB_FAILED || r == GRAB_LINK_LOST) {
    grabFailure = r == GRAB_FAILED ? 2 : 3;
    return CountError(r);
  }
  if (r > 0) {
    if (r == 1) {
      grabFailure = 0;
      noFrameStartTick = now;
    }
    CountSequence(node->info);
    const uint32_t ok = ++statOk;
    if (LogFrameOn()) LogMessage("%s: -->, %d, ok = %u", "ImplPreviewFrame", static_cast<int>(r), ok);
    return r;
  }
  if (r == GRAB_NO_PACKET) {
    RaiseEvent(EVENT_NOPACKET_TIMEOUT);
    r = 0;
  }
  if (r < 0) return CountError(r);
  return NoFrame(now);
}

// The size of the latest gap in the device's sequence numbers; the first
// frame after a start has no predecessor (last is all ones).
void BaseImpl::CountSequence(const FrameInfoEx& info) {
  if (!(info.flag & FRAMEINFO_FLAG_SEQ)) return;
  const uint32_t s = info.seq;
  if (s - 1u > lastSequence) statSeqGap = s - lastSequence - 1u;
  lastSequence = s;
}

int32_t BaseImpl::NoFrame(uint32_t now) {
  if (noFrameStartTick == 0) noFrameStartTick = now;
  if (noFrameTimeoutActive && !TriggerMode()) {
    const uint32_t limit = NoFrameLimit(helper->expoMax);
    if (now - noFrameStartTick > limit) {
      if (LogErrorOn()) LogMessage("%s: no frame timeout, ret = %d, timeout = %u", "ImplPreviewFrame", 0, limit);
      grabFailure = 1;
      return CountError(GRAB_NOFRAME_TIMEOUT);
    }
  }
  const uint32_t retry = ++statRetry;
  if (LogInfoOn()) LogMessage("%s: -->, %d, retry = %u", "ImplPreviewFrame", 0, retry);
  return 0;
}

int32_t BaseImpl::CountError(int32_t r) {
  const uint32_t err = ++statErr;
  if (LogErrorOn()) LogMessage("%s: -->, %d, err = %u", "ImplPreviewFrame", static_cast<int>(r), err);
  return r;
}

void BaseImpl::stopThread() {
  if (LogInfoOn()) LogMessage("%s", "stopThread");
  eventThreadRun = 0;
  // With a fill thread, the callback thread runs on until the fill thread
  // has raised its last event (the error event of a stream that failed).
  if (!threadHandles[THREAD_FILL]) callbackThreadRun = 0;
  {
    // Changed and signalled under the back mutex, so a fill thread between
    // its check and its wait cannot miss it.
    std::lock_guard<std::mutex> lock(backMutex);
    fillState = 0;
    backCondition.notify_all();
  }
  grabState = 0;
  triggerBudget = 0;
  SetEvent(BufferFreeEvent());
  SetEvent(FrameFilledEvent());
  if (triggerEvent) SetEvent(triggerEvent.get());
  if (callbackWakeEvent) SetEvent(callbackWakeEvent.get());
  SetEvent(interruptGrabEvent.get());
  SetEvent(stopEvent.get());
  SetEvent(stillCancelEvent.get());
}

// The read in progress ends on the interrupt-grab event; a grab thread
// waiting for a trigger or a free node is woken too, so it parks within
// one round. A thread that does not park in time (a read that does not
// end) leaves the camera running: the request is withdrawn.
bool BaseImpl::ParkGrabThread() {
  if (LogInfoOn()) LogMessage("%s: %d", "interrupt_grab", 1);
  if (!Exchange(grabState, 3, 1)) return false;
  SetEvent(interruptGrabEvent.get());
  if (triggerEvent) SetEvent(triggerEvent.get());
  SetEvent(BufferFreeEvent());
  for (DWORD waited = 0; grabState.load() == 1 && waited < PARK_TIMEOUT_MS; waited += PARK_POLL_MS)
    Sleep(PARK_POLL_MS);
  if (Exchange(grabState, 1, 3)) {
    ResetEvent(interruptGrabEvent.get());
    if (LogErrorOn()) LogMessage("%s: park timeout", "interrupt_grab");
    return false;
  }
  return grabState.load() == 2;
}

void BaseImpl::ResumeGrabThread() {
  if (LogInfoOn()) LogMessage("%s: %d", "interrupt_grab", 0);
  if (grabState.load() != 2) return;
  ResetEvent(interruptGrabEvent.get());
  Exchange(grabState, 2, 3);
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_GrabStatistics(uint32_t* record) {
  if (!record) return E_POINTER;
  record[0] = statOk;
  record[1] = statRetry;
  record[2] = statErr;
  record[3] = statSeqGap;
  record[4] = model ? model->retryCount : 0;
  record[5] = model ? model->badPacketCount : 0;
  return S_OK;
}

void BaseImpl::ApplyThreadPriority(HANDLE thread, int32_t level) {
  static constexpr int kPriorities[] = {THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL,
                                        THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL};
  if (!thread || level < 0 || level > 3) return;
  SetThreadPriority(thread, kPriorities[level]);
}
