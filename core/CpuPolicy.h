// Keeping the processors responsive while cameras without frame memory
// stream: policy 1 changes three processor power settings of the active
// scheme, policy 2 runs an idle-priority thread that keeps a processor busy.
//
// Threads: ApplyCpuPolicy runs on the threads that start and stop cameras,
// and the detach path on the loader's thread; nebryx::GlobalLock serialises
// them, and the power functions are called only inside it. The monitor
// thread reads StartedCameraCount without the lock and ends once it is 0.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "core/ModelDescriptor.h"

// Cameras currently holding the policy.
extern std::atomic<int32_t> StartedCameraCount;

// What policy 1 changed: the three settings on AC (0..2), then on DC
// (3..5), whether each was changed, its value before, and the scheme.
struct SavedPower {
  bool changed[6];
  uint32_t value[6];
  GUID scheme;
};
extern SavedPower SavedPowerSettings;

// The monitor thread of policy 2, or null.
extern HANDLE CpuUsageThread;

// Called with true by a camera's start and false by its stop; every true is
// matched by one false. A stop with no camera holding the policy does nothing.
void ApplyCpuPolicy(bool start, ModelFlags flags);

// Policy 1, first camera: writes the streaming values where they differ.
void start_cpu_powrprof();

// The monitor thread's body.
DWORD WINAPI thread_cpu_usage(void* unused);

// Joins and closes the monitor thread; the count is 0 already.
void cleanup_cpu_usage();

// Busy-waits one millisecond, giving up the time slice in every round when
// `yield`.
void SpinOneMillisecond(bool yield);

// Busy share in percent of one window of system times (the kernel time
// includes the idle time); 0 when no time passed.
int64_t CpuBusyPercent(uint64_t idleDelta, uint64_t kernelDelta, uint64_t userDelta);

// Process detach. Policy 2 ends the monitor thread: when the process is
// terminating the system has ended it already and the loader lock is held,
// so nothing is waited for; otherwise the wait is bounded. Policy 1 puts
// back power settings still changed by a streaming camera.
void ReleaseCpuPolicyAtDetach(bool processTerminating);
