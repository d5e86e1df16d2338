// The filter's side of streaming: the camera's start and stop by the pin
// threads, the preview samples' times, the still trigger and the pause of
// the pins around calls that change the frame format.
#include <algorithm>

#include "core/BaseImpl.h"
#include "core/TraceLog.h"
#include "dshow/Camera.h"
#include "dshow/CameraPins.h"

namespace {
// A gap longer than this between frames without time stamps counts as this.
constexpr uint32_t kMaxTickGapMs = 15000;
}  // namespace

void SampleTimes(uint64_t timestamp, uint32_t now, int64_t* streamTime, uint32_t* lastTick,
                 REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (timestamp != 0) {
    const int64_t time = static_cast<int64_t>(timestamp) * 10;
    *start = *streamTime != 0 ? *streamTime : time;
    *streamTime = time;
  } else {
    *start = *streamTime;
    // Unsigned, so a wrapped tick count still gives the true gap.
    const uint32_t gap = std::min(now - *lastTick, kMaxTickGapMs);
    *streamTime += static_cast<int64_t>(gap) * 10000;
    *lastTick = now;
  }
  *end = *streamTime;
}

bool CCamera::StartStream() {
  if (!camera_) return true;
  CAutoLock lock(&streamLock_);
  if (startedPins_++ != 0) return true;
  // Only the grab thread runs: the pins pull the frames.
  const HRESULT hr = camera_->start(nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0,
                                    nullptr, 0, FALSE);
  if (FAILED(hr)) return false;
  streamTime_ = 0;
  lastTick_ = GetTickCount();
  return true;
}

void CCamera::StopStream() {
  if (!camera_) return;
  CAutoLock lock(&streamLock_);
  if (startedPins_-- != 1) return;
  if (LogInfoOn()) ApiTrace("Quillon_Stop", "%p", static_cast<void*>(camera_));
  camera_->stop();
}

void CCamera::StampSample(uint64_t timestamp, REFERENCE_TIME* start, REFERENCE_TIME* end) {
  SampleTimes(timestamp, GetTickCount(), &streamTime_, &lastTick_, start, end);
}

HRESULT CCamera::Trigger(IPin* pin) {
  if (!camera_) return E_UNEXPECTED;
  // Without a still pin no pin can take a still.
  if (!stillPin_ || pin != static_cast<IPin*>(stillPin_)) return E_FAIL;
  SetEvent(stillTriggerEvent_);
  return S_OK;
}

void CCamera::PausePins() {
  if (previewPin_) previewPin_->HoldWorker(true);
  if (stillPin_) stillPin_->HoldWorker(true);
}

void CCamera::ResumePins() {
  if (previewPin_) previewPin_->HoldWorker(false);
  if (stillPin_) stillPin_->HoldWorker(false);
}
