// Stills at a resolution of their own, taken on the fill thread for a snap
// request at another resolution. Not taken yet: the request is dropped.
#include "core/BaseImpl.h"
#include "core/LogFlags.h"
#include "core/TraceLog.h"

void BaseImpl::still_grab(uint32_t index, uint32_t count, uint32_t) {
  if (LogInfoOn()) LogMessage("%s: snapsize = %u, num = %u", "still_grab", index, count);
}
