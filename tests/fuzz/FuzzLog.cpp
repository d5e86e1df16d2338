// The trace log of the readers, silent in the fuzz targets.
#include "core/LogFlags.h"
#include "core/TraceLog.h"

uint32_t LogFlags = 0;

void LogMessage(const char*, ...) {}
