// Defect-pixel correction of raw frames. The correction itself is not
// built yet: each call only reports its list to the stage trace.
#include "pipeline/Pipeline.h"
#include "pipeline/StageTrace.h"

namespace {

template <class Ctx, class Sample>
void CorrectDefect(Ctx* ctx, uint32_t count, const DefectRecord* list, Sample*) {
  if (!ctx || !list || count == 0) return;
  // The trace carries the list and its length in its row fields.
  TraceStage(*ctx, "PL_CorrectDefect", PL_TRACE_WHOLE_FRAME, list, static_cast<int32_t>(count));
}

}  // namespace

void PL_CorrectDefect(PlContext* ctx, uint32_t count, const DefectRecord* list, int32_t,
                      int32_t, uint8_t* frame, const PlRect*) {
  CorrectDefect(ctx, count, list, frame);
}

void PL_CorrectDefect(PlContext16* ctx, uint32_t count, const DefectRecord* list, int32_t,
                      int32_t, uint16_t* frame, const PlRect*) {
  CorrectDefect(ctx, count, list, frame);
}
