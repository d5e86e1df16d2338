// Start, switch and discard of the flat-field and dark-field calibration.
#include <algorithm>

#include "core/TraceLog.h"
#include "pipeline/Calibration.h"
#include "pipeline/Pipeline.h"

namespace {

// Starts a capture, or restarts a running one from its first frame. The ready and on fields stay
// as they are, so an existing calibration is not dropped by the start itself.
PlResult Once(const Calibration& cal) {
  std::lock_guard lock(cal.mutex);
  if (cal.frames == 0) cal.frames = 1;
  cal.count = 0;
  // Exactly the elements the sum was allocated with.
  if (cal.sum) std::fill_n(cal.sum.get(), cal.sumCount, 0u);
  cal.capturing = 1;
  return PL_S_OK;
}

// Takes -1 to discard, 1 to switch on, 0 to switch off, and 0xFF0000NN to set the number of frames
// to capture, so 0xFF00000A means 10. Other values, a frame count of 0 among them, change nothing
// and return PL_E_INVALIDARG.
PlResult SetStatus(PlContextBase& ctx, const Calibration& cal, int32_t status) {
  const uint32_t value = static_cast<uint32_t>(status);
  bool discarded = false;
  PlResult result = PL_E_INVALIDARG;
  {
    std::lock_guard lock(cal.mutex);
    if (status == -1) {
      if (cal.ready) {
        // A capture in progress goes with the discarded calibration.
        cal.on = cal.ready = cal.frames = cal.count = cal.capturing = 0;
        discarded = true;
        result = PL_S_OK;
      } else {
        // With no finished calibration there is nothing to discard, and a capture in progress
        // carries on.
        result = PL_S_FALSE;
      }
    } else if (status == 1) {
      // Switching on needs a finished calibration; otherwise the on field keeps its value.
      result = cal.ready ? PL_S_OK : PL_E_UNEXPECTED;
      if (cal.ready) cal.on = 1;
    } else if (status == 0) {
      cal.on = 0;
      result = PL_S_OK;
    } else if ((value & 0xFFFFFF00u) == 0xFF000000u && (value & 0xFF) != 0) {
      // CaptureFrame compares against this after each added frame, so a change during a capture
      // moves its end.
      cal.frames = static_cast<uint8_t>(value & 0xFF);
      result = PL_S_OK;
    }
  }
  if (discarded) ReportCalibrationDone(ctx, cal);
  return result;
}

}  // namespace

PlResult PL_FfcOnce(PlContextBase* ctx) { return ctx ? Once(FlatField(*ctx)) : PL_E_UNEXPECTED; }

PlResult PL_DfcOnce(PlContextBase* ctx) { return ctx ? Once(DarkField(*ctx)) : PL_E_UNEXPECTED; }

PlResult PL_SetFfcStatus(PlContextBase* ctx, int32_t status) {
  if (LogInfoOn()) LogMessage("%s: %d", "PL_SetFfcStatus", status);
  return ctx ? SetStatus(*ctx, FlatField(*ctx), status) : PL_E_UNEXPECTED;
}

PlResult PL_SetDfcStatus(PlContextBase* ctx, int32_t status) {
  if (LogInfoOn()) LogMessage("%s: %d", "PL_SetDfcStatus", status);
  return ctx ? SetStatus(*ctx, DarkField(*ctx), status) : PL_E_UNEXPECTED;
}
