// Test seam: the runs report every stage they call to the context's
// stageTrace hook (null in normal use).
#pragma once

#include <cstddef>
#include <cstdint>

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
