// Frame counters and the frame-rate statistics of one camera: how many
// frames the grab thread queued and the consumers were given, with a ring
// of timed samples of both for the rates over the last seconds.
//
// Threads: the grab thread counts received frames, the fill thread and the
// pulling threads delivered ones, host threads read the statistics. The
// rate mutex guards the counters, the ring and (in FrontBufferImpl) the
// limiter; no other lock is taken while it is held.
#pragma once
#include <windows.h>

#include <cstdint>
#include <mutex>

#include "platform/ThreadAnnotations.h"

// The millisecond tick the counters and the limiter use; GetTickCount
// unless a test drives its own.
struct TickSource {
  uint32_t (*now)(void* context) = nullptr;
  void* context = nullptr;
  uint32_t operator()() const { return now ? now(context) : GetTickCount(); }
};

class CFrameCount {
 protected:
  uint32_t firstFrameTick = 0;  // 0 = no frame since the last reset
  uint32_t framesReceived = 0;
  uint32_t framesDelivered = 0;
};

class CFrameRate : public CFrameCount {
 public:
  static constexpr uint32_t RING_SIZE = 60;
  static constexpr uint32_t SAMPLE_INTERVAL_MS = 200;

  // Clears the counters and empties the ring.
  void ResetFrameCounters();
  // Each out value is skipped when null: frames received in the window,
  // milliseconds of the window, total received, delivered in the window,
  // total delivered. Without samples the window is everything since the
  // first frame.
  void ReadFrameRateStats(uint32_t* windowReceived, uint32_t* windowMs, uint32_t* totalReceived,
                          uint32_t* windowDelivered, uint32_t* totalDelivered);
  // Counts one delivered frame now.
  void CountDelivered();
  // Frames received but not delivered since the last reset; 0 when none.
  uint32_t UndeliveredFrames();

  TickSource tick;

 protected:
  struct Sample {
    uint32_t tick;
    uint32_t received;
    uint32_t delivered;
  };
  // Both with the rate mutex held.
  void CountReceivedLocked(uint32_t now) NEBRYX_REQUIRES(rateMutex);
  void CountDeliveredLocked(uint32_t now) NEBRYX_REQUIRES(rateMutex);

  // Guards the counters, the ring and the limiter state; never held with
  // the front-buffer list mutex or any other lock of the camera.
  std::mutex rateMutex;

 private:
  void AddSample(uint32_t now) NEBRYX_REQUIRES(rateMutex);

  Sample ring[RING_SIZE] NEBRYX_GUARDED_BY(rateMutex) = {};
  uint32_t writePosition NEBRYX_GUARDED_BY(rateMutex) = 0;
  uint32_t oldestPosition NEBRYX_GUARDED_BY(rateMutex) = 0;
  uint32_t sampleCount NEBRYX_GUARDED_BY(rateMutex) = 0;
};
