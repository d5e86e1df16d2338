// The fill thread: takes each filled front node, lets the frame-rate
// limiter decide, renders the frame (Deliver) and hands the image over, to
// the data callbacks at once (callback mode) or as a back buffer on a
// ready queue with its event (pull mode). It serves the snap requests:
// frames at the current resolution are marked as stills, a still at
// another resolution is taken by still_grab on this thread.
//
// Fill state: 3 running; 1 park requested (interrupt_fill, pull mode);
// 2 parked; 0 end (stopThread). Changes that a waiting fill thread must
// see are made under the back mutex and signal backCondition, and the
// wait for a free back record has that predicate, so no wake-up is lost.
//
// Waits: the frame-filled and stop events (at most a second per round),
// and in pull mode backCondition. Callbacks run on this thread with no
// lock held. The thread ends on fill state 0 or a negative error word; on
// an error it tells the data callbacks and raises the error event, and it
// is the last raiser the callback thread waits for.
#include "core/BaseImpl.h"
#include "core/CameraEvent.h"
#include "core/ImageBuffer.h"
#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "pipeline/control/Implcfg.h"

namespace {

constexpr DWORD kFillWaitMs = 1000;
constexpr DWORD kParkPollMs = 2;
constexpr DWORD kParkedMs = 10;
constexpr DWORD kParkTimeoutMs = 5000;

}  // namespace

bool BaseImpl::PullMode() const {
  return !dataCallback1 && !dataCallback2 && !dataCallback3 && !dataCallback4 && eventWrapper;
}

bool BaseImpl::NeedsFillThread() const {
  return dataCallback1 || dataCallback2 || dataCallback3 || dataCallback4 || eventWrapper;
}

DWORD WINAPI BaseImpl::thread_fill(void* param) {
  BaseImpl& camera = *static_cast<BaseImpl*>(param);
  ApplyThreadPriority(GetCurrentThread(), camera.threadPriority);
  if (LogInfoOn()) LogMessage("%s: <--", "thread_fill");
  camera.FillLoop();
  camera.ReportStreamEnd();
  // The callback thread ends once it has delivered this thread's last code.
  camera.callbackThreadRun = 0;
  if (camera.callbackWakeEvent) SetEvent(camera.callbackWakeEvent.get());
  if (LogInfoOn()) LogMessage("%s: -->", "thread_fill");
  return 0;
}

void BaseImpl::FillLoop() {
  const bool pull = PullMode();
  FillSnap snap = {};
  HANDLE waits[2] = {FrameFilledEvent(), stopEvent.get()};
  while (fillState.load() != 0) {
    if (errorWord.load() < 0) break;
    if (pull && ParkedRound()) continue;
    TakeSnap(snap);
    if (pauseState.load() == 1 || snap.other) {
      RecycleFilled();
      if (snap.other) {
        snap.other = false;
        still_grab(snap.request.index, snap.request.count, snap.request.callerValue);
      }
    } else if (FrontBufferNode* node = TakeNextFilled()) {
      if (pull) {
        FillPull(node, snap);
        continue;
      }
      if (!FillCallback(node, snap)) break;
      continue;
    }
    PutBackSnap(snap);
    WaitForMultipleObjects(2, waits, FALSE, kFillWaitMs);
  }
}

// The park handshake of pull mode: a request (1) is taken as 2, and the
// thread idles while parked.
bool BaseImpl::ParkedRound() {
  int32_t requested = 1;
  if (fillState.compare_exchange_strong(requested, 2)) {
    Sleep(kParkPollMs);
    return true;
  }
  if (fillState.load() != 2) return false;
  Sleep(kParkedMs);
  return true;
}

// Real time (or the settings store's god flag) outside a trigger mode
// drops one waiting frame so the newest are delivered.
FrontBufferNode* BaseImpl::TakeNextFilled() {
  const bool dropOlder = (realTime != 0 || (settings && settings->god)) && !TriggerMode();
  return dropOlder ? TakeFilledDroppingOldest() : TakeFilled();
}

void BaseImpl::TakeSnap(FillSnap& snap) {
  if (snap.left > 0) return;
  snap.other = false;
  if (!snapPending.load()) return;
  SnapRequest request;
  {
    std::lock_guard<std::mutex> lock(snapMutex);
    if (snapQueue.empty()) {
      snapPending = 0;
      return;
    }
    request = snapQueue.front();
    snapQueue.pop_front();
    snapPending = snapQueue.empty() ? 0 : 1;
  }
  if (request.count == 0) return;
  snap.request = request;
  if (request.index == previewIndex)
    snap.left = request.count;
  else
    snap.other = true;
}

// A snap at the current resolution that found no frame this round waits
// at the front of the queue for the next.
void BaseImpl::PutBackSnap(FillSnap& snap) {
  if (snap.left == 0) return;
  {
    std::lock_guard<std::mutex> lock(snapMutex);
    snapQueue.push_front({snap.request.index, snap.left, snap.request.callerValue});
    snapPending = 1;
  }
  snap.left = 0;
}

void BaseImpl::FillPull(FrontBufferNode* node, FillSnap& snap) {
  const bool still = snap.left > 0;
  if (!LimiterTest(still)) {
    DeliverRawFrame(node);
    Recycle(node);
    return;
  }
  BackendBuffer record = TakeFreeBackBuffer();
  if (!record.buffer) {
    // Stopping, parking, or a record whose buffer was never made: the
    // frame waits for the next round.
    PutBackFilled(node);
    return;
  }
  CountDelivered();
  if (Deliver(node, record, record.buffer, nullptr, nullptr, still)) {
    if (still) --snap.left;
  } else {
    std::lock_guard<std::mutex> lock(backMutex);
    GiveBackRecord(record);
  }
  Recycle(node);
}

// False when the loop must end (no single data buffer could be made).
bool BaseImpl::FillCallback(FrontBufferNode* node, FillSnap& snap) {
  const bool still = snap.left > 0;
  if (!LimiterTestAndCount(still)) {
    DeliverRawFrame(node);
    Recycle(node);
    return true;
  }
  void* image = nullptr;
  void* rawCopy = nullptr;
  void* extra = nullptr;
  if (bufferCallback) {
    bufferCallback(FALSE, &image, &rawCopy, &extra, dataContext);
  } else {
    if (!singleDataBuffer) singleDataBuffer = AllocImageBuffer(BackBufferBytes());
    if (!singleDataBuffer) {
      Recycle(node);
      if (LogInfoOn()) LogMessage("%s: %d", "GrabError", -1);
      errorWord = -1;
      stopThread();
      return false;
    }
    image = singleDataBuffer;
  }
  if (image && Deliver(node, BackendBuffer{}, image, rawCopy, extra, still) && still) --snap.left;
  Recycle(node);
  return true;
}

// The data callbacks get one call without an image, the caller the event
// of the error that stopped the camera.
void BaseImpl::ReportStreamEnd() {
  const int32_t error = errorWord.load();
  if (error >= 0) return;
  if (dataCallback3)
    dataCallback3(nullptr, nullptr, FALSE, dataContext);
  else if (dataCallback2)
    dataCallback2(nullptr, nullptr, FALSE, dataContext);
  else if (dataCallback1)
    dataCallback1(nullptr, nullptr, FALSE, dataContext);
  if (dataCallback4)
    dataCallback4(nullptr, nullptr, FALSE, nullptr, nullptr, nullptr, 0, 0, 0, dataContext);
  if (error == GRAB_LINK_LOST)
    RaiseEvent(EVENT_LINK_LOST);
  else if (error == GRAB_NOFRAME_TIMEOUT)
    RaiseEvent(EVENT_NOFRAME_TIMEOUT);
  else
    RaiseEvent(EVENT_GRAB_ERROR);
}

BackendBuffer BaseImpl::TakeFreeBackBuffer() {
  std::unique_lock<std::mutex> lock(backMutex);
  backCondition.wait(lock, [this] { return fillState.load() != 3 || !freeQueue.empty(); });
  if (fillState.load() != 3) return BackendBuffer{};
  BackendBuffer record = freeQueue.back();
  freeQueue.pop_back();
  record.info = FrameInfoEx{};
  return record;
}

// On the fill thread itself (a flush from its own callback) there is
// nothing to park: no delivery runs while it flushes.
bool BaseImpl::interrupt_fill(bool park) {
  if (LogInfoOn()) LogMessage("%s: %d", "interrupt_fill", park ? 1 : 0);
  if (!park) {
    int32_t parked = 2;
    fillState.compare_exchange_strong(parked, 3);
    return true;
  }
  if (threadIds[THREAD_FILL] == GetCurrentThreadId()) return false;
  {
    std::lock_guard<std::mutex> lock(backMutex);
    int32_t running = 3;
    if (!fillState.compare_exchange_strong(running, 1)) return false;
    backCondition.notify_all();
  }
  SetEvent(FrameFilledEvent());
  for (DWORD waited = 0; fillState.load() == 1 && waited < kParkTimeoutMs; waited += kParkPollMs)
    Sleep(kParkPollMs);
  int32_t requested = 1;
  if (fillState.compare_exchange_strong(requested, 3)) {
    if (LogErrorOn()) LogMessage("%s: park timeout", "interrupt_fill");
    return false;
  }
  return fillState.load() == 2;
}
