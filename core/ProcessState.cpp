/*
 * Storage for the process-wide Win32 values; GlobalLock needs initialising before first use.
 */
#include "core/ProcessState.h"

HMODULE ModuleHandle = nullptr;
int64_t PerformanceFrequency = 0;

namespace nebryx {
CRITICAL_SECTION GlobalLock;
}  // namespace nebryx
