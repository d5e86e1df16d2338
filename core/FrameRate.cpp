#include "core/FrameRate.h"

void CFrameRate::ResetFrameCounters() {
  std::lock_guard<std::mutex> lock(rateMutex);
  firstFrameTick = 0;
  framesReceived = 0;
  framesDelivered = 0;
  writePosition = oldestPosition = sampleCount = 0;
}

// The window starts at the oldest sample; the totals are read under the
// mutex too, so the five values belong together.
void CFrameRate::ReadFrameRateStats(uint32_t* windowReceived, uint32_t* windowMs,
                                    uint32_t* totalReceived, uint32_t* windowDelivered,
                                    uint32_t* totalDelivered) {
  const uint32_t now = tick();
  std::lock_guard<std::mutex> lock(rateMutex);
  Sample start = {firstFrameTick, 0, 0};
  if (sampleCount > 0) start = ring[oldestPosition];
  if (windowReceived) *windowReceived = framesReceived - start.received;
  if (windowMs) *windowMs = now - start.tick;
  if (totalReceived) *totalReceived = framesReceived;
  if (windowDelivered) *windowDelivered = framesDelivered - start.delivered;
  if (totalDelivered) *totalDelivered = framesDelivered;
}

void CFrameRate::CountDelivered() {
  const uint32_t now = tick();
  std::lock_guard<std::mutex> lock(rateMutex);
  CountDeliveredLocked(now);
}

void CFrameRate::CountReceivedLocked(uint32_t now) {
  ++framesReceived;
  if (firstFrameTick == 0) firstFrameTick = now;
  AddSample(now);
}

void CFrameRate::CountDeliveredLocked(uint32_t now) {
  ++framesDelivered;
  AddSample(now);
}

// At most one sample per interval: ticks only grow (modulo the wrap), so
// the newest sample is the one to compare with.
void CFrameRate::AddSample(uint32_t now) {
  if (sampleCount > 0) {
    const uint32_t newest = (writePosition + RING_SIZE - 1) % RING_SIZE;
    if (now - ring[newest].tick < SAMPLE_INTERVAL_MS) return;
  }
  ring[writePosition] = {now, framesReceived, framesDelivered};
  writePosition = (writePosition + 1) % RING_SIZE;
  if (sampleCount < RING_SIZE)
    ++sampleCount;
  else
    oldestPosition = writePosition;
}

uint32_t CFrameRate::UndeliveredFrames() {
  std::lock_guard<std::mutex> lock(rateMutex);
  return framesReceived > framesDelivered ? framesReceived - framesDelivered : 0;
}
