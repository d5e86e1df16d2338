// The flat-field and dark-field calibrations share one shape: a capture
// state under a mutex, a u32 sum per sample, a done callback. Calibration
// names the fields of one of them; CaptureFrame is the capture step both
// use for raw and RGB frames.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "pipeline/PlContext.h"
#include "pipeline/StageTrace.h"

struct Calibration {
  std::mutex& mutex;
  uint8_t& on;
  uint8_t& capturing;
  uint8_t& ready;
  uint8_t& frames;
  uint8_t& count;
  PlBuffer<uint32_t>& sum;
  size_t& sumCount;
  int32_t& sumWidth;
  int32_t& sumHeight;
  void (*done)(void*);
  const char* doneName;
};

inline Calibration FlatField(PlContextBase& c) {
  return {*c.ffcMutex,
          c.ffcOn,
          c.ffcCapturing,
          c.ffcReady,
          c.ffcFrames,
          c.ffcCount,
          c.ffcSum,
          c.ffcSumCount,
          c.ffcSumWidth,
          c.ffcSumHeight,
          c.callbacks.OnFfcDone,
          "OnFfcDone"};
}

inline Calibration DarkField(PlContextBase& c) {
  return {*c.dfcMutex,
          c.dfcOn,
          c.dfcCapturing,
          c.dfcReady,
          c.dfcFrames,
          c.dfcCount,
          c.dfcSum,
          c.dfcSumCount,
          c.dfcSumWidth,
          c.dfcSumHeight,
          c.callbacks.OnDfcDone,
          "OnDfcDone"};
}

// Hands the end of a capture step or a discard to the done callback; called
// with the mutex released, since the receiver may call into the pipeline.
inline void ReportCalibrationDone(const PlContextBase& ctx, const Calibration& cal) {
  TraceStage(ctx, cal.doneName);
  if (cal.done) cal.done(ctx.callbacks.context);
}

// One capture step over a frame of w x h pixels of `planes` sums each (the
// processing size bounds it). Under the mutex: nothing when the capture has
// ended meanwhile; the first frame, or one of another size, starts the sum
// at zero; add(sum) adds the frame; at the last frame finish(count) makes
// the calibration and the capture ends. The done callback follows every
// added frame.
template <class Add, class Finish>
void CaptureFrame(const PlContextBase& ctx, const Calibration& cal, int32_t w, int32_t h,
                  size_t planes, Add add, Finish finish) {
  {
    std::lock_guard lock(cal.mutex);
    if (!cal.capturing) return;
    const size_t full = planes * size_t(ctx.width) * size_t(ctx.height);
    if (!cal.sum || cal.sumCount < full) {
      cal.sum = AllocPlBuffer<uint32_t>(full);
      cal.sumCount = cal.sum ? full : 0;
      if (!cal.sum) return;
      cal.count = 0;
    }
    if (cal.count == 0 || cal.sumWidth != w || cal.sumHeight != h) {
      std::fill_n(cal.sum.get(), cal.sumCount, 0u);
      cal.count = 0;
      cal.sumWidth = w;
      cal.sumHeight = h;
    }
    add(cal.sum.get());
    ++cal.count;
    if (cal.count >= cal.frames) {
      finish(cal.count);
      cal.capturing = 0;
    }
  }
  ReportCalibrationDone(ctx, cal);
}
