// Log lines of the pipeline: written only when LOG_DEBUG or LOG_VERBOSE is set.
#pragma once

#include "core/LogFlags.h"
#include "core/TraceLog.h"

#define PL_LOG(...)                           \
  do {                                        \
    if (LogInfoOn()) LogMessage(__VA_ARGS__); \
  } while (0)
