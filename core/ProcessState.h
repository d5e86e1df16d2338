// Process-wide Win32 values set during process attach.
#pragma once
#include <windows.h>

#include <cstdint>

extern HMODULE ModuleHandle;
extern int64_t PerformanceFrequency;

// In a namespace of its own: Win32 has a function of the same name.
namespace nebryx {
// Serialises the CPU policy across cameras and the detach path: the count
// of started cameras, the saved power settings and the CPU-usage thread's
// handle (core/CpuPolicy.cpp). Created by InitDll, deleted at process
// detach. No other lock is taken while it is held.
extern CRITICAL_SECTION GlobalLock;
}  // namespace nebryx
