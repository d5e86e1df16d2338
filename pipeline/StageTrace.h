// Test seam: the runs report every stage they call to the context's
// stageTrace hook (null in normal use). A run calls its whole-frame stages
// through RunStage, which reports and calls in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "pipeline/PlContext.h"

constexpr int32_t PL_TRACE_WHOLE_FRAME = -1;

struct PlStageEvent {
  const char* stage;
  int32_t slot;      // worker index, PL_FRAME_THREAD_SLOT, or PL_TRACE_WHOLE_FRAME
  const void* rows;  // first row of a stripe stage
  int32_t rowCount;
  size_t bytes;  // size of a buffer the run allocated
};

inline void TraceStage(const PlContextBase& ctx, const char* stage,
                       int32_t slot = PL_TRACE_WHOLE_FRAME, const void* rows = nullptr,
                       int32_t rowCount = 0, size_t bytes = 0) {
  if (ctx.stageTrace)
    ctx.stageTrace(PlStageEvent{stage, slot, rows, rowCount, bytes}, ctx.stageTraceUser);
}

// One whole-frame stage: reported under its name, then called with args.
template <class Fn, class... Args>
decltype(auto) RunStage(const PlContextBase& ctx, const char* stage, Fn&& fn, Args&&... args) {
  TraceStage(ctx, stage);
  return std::invoke(std::forward<Fn>(fn), std::forward<Args>(args)...);
}
