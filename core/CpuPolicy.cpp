/*
 * Counts the cameras that hold the policy and acts only on the first start and the last stop.
 * Policy 1 saves the power values that differ from the streaming ones, overwrites them, and puts
 * them back when the count returns to 0. Policy 2 creates a thread at the first start; it samples
 * the system times and spins until it sees the count at 0, and is then joined. The count must
 * therefore be raised before the thread is created and lowered before it is joined.
 */
#include "core/CpuPolicy.h"

#include <array>

#include "core/LogFlags.h"
#include "core/PowerFunctions.h"
#include "core/ProcessFlags.h"
#include "core/ProcessState.h"
#include "core/TraceLog.h"

std::atomic<int32_t> StartedCameraCount{0};
SavedPower SavedPowerSettings = {};
HANDLE CpuUsageThread = nullptr;

namespace {

constexpr GUID kProcessorSubgroup = {
    0x54533251, 0x82be, 0x4824, {0x96, 0xc1, 0x47, 0xb6, 0x0b, 0x74, 0x0d, 0x00}};

struct PowerSetting {
  GUID id;
  DWORD streaming;
};

// Idle threshold scaling, idle demote threshold, idle promote threshold.
constexpr PowerSetting kSettings[3] = {
    {{0x6c2993b0, 0x8f48, 0x481f, {0xbc, 0xc6, 0x00, 0xdd, 0x27, 0x42, 0xaa, 0x06}}, 0},
    {{0x4b92d758, 0x5a24, 0x4851, {0xa4, 0x70, 0x81, 0x5d, 0x78, 0xae, 0xe1, 0x19}}, 100},
    {{0x7b224883, 0xb3cc, 0x4d79, {0x81, 0x9f, 0x83, 0x74, 0x15, 0x2c, 0xbe, 0x7c}}, 100},
};
constexpr int kSavedCount = 6;  // AC then DC

// Upper bound of the join at detach: the thread leaves its loop within one
// round, but under the loader lock it may be unable to finish exiting.
constexpr DWORD kDetachJoinMs = 200;

class GlobalLockHeld {
 public:
  GlobalLockHeld() { EnterCriticalSection(&nebryx::GlobalLock); }
  ~GlobalLockHeld() { LeaveCriticalSection(&nebryx::GlobalLock); }
  GlobalLockHeld(const GlobalLockHeld&) = delete;
  GlobalLockHeld& operator=(const GlobalLockHeld&) = delete;
};

// The buffer PowerGetActiveScheme hands out, released with LocalFree.
class ActiveScheme {
 public:
  ActiveScheme() {
    // The pointer is nulled after a failed call, so the destructor frees only a buffer that was
    // really handed out.
    if (Power.PowerGetActiveScheme(nullptr, &guid_) != ERROR_SUCCESS) guid_ = nullptr;
  }
  ~ActiveScheme() {
    if (guid_) LocalFree(guid_);
  }
  ActiveScheme(const ActiveScheme&) = delete;
  ActiveScheme& operator=(const ActiveScheme&) = delete;
  const GUID* get() const { return guid_; }

 private:
  GUID* guid_ = nullptr;
};

bool IsAc(int i) { return i < 3; }
// Indexes 0..2 and 3..5 share the same three settings: i = 4 is the DC value of kSettings[1].
const PowerSetting& SettingOf(int i) { return kSettings[i % 3]; }

bool ReadSetting(int i, const GUID* scheme, DWORD& value) {
  const auto read = IsAc(i) ? Power.PowerReadACValue : Power.PowerReadDCValue;
  ULONG type = 0;
  DWORD v = 0;
  DWORD size = sizeof v;
  if (read(nullptr, scheme, &kProcessorSubgroup, &SettingOf(i).id, &type,
           reinterpret_cast<LPBYTE>(&v), &size) != ERROR_SUCCESS)
    return false;
  // A value of another type or size counts as unreadable, and start_cpu_powrprof then leaves that
  // setting alone.
  if (type != REG_DWORD || size != sizeof v) return false;
  value = v;
  return true;
}

void WriteSetting(int i, const GUID* scheme, DWORD value) {
  const auto write = IsAc(i) ? Power.PowerWriteACValueIndex : Power.PowerWriteDCValueIndex;
  write(nullptr, scheme, &kProcessorSubgroup, &SettingOf(i).id, value);
}

bool AnySaved() {
  for (bool changed : SavedPowerSettings.changed)
    if (changed) return true;
  return false;
}

void ClearSaved() {
  for (bool& changed : SavedPowerSettings.changed) changed = false;
}

// Writes the saved values back into the scheme they were changed in, and
// re-activates it only when it is still the active one.
void RestorePowerSettings() {
  if (!Power.Complete() || !AnySaved()) return;
  const GUID* scheme = &SavedPowerSettings.scheme;
  for (int i = 0; i < kSavedCount; ++i)
    if (SavedPowerSettings.changed[i]) WriteSetting(i, scheme, SavedPowerSettings.value[i]);
  // The marks go once the values are written, so a further call cannot overwrite what was set in
  // the meantime.
  ClearSaved();
  ActiveScheme active;
  if (active.get() && IsEqualGUID(*active.get(), *scheme))
    Power.PowerSetActiveScheme(nullptr, scheme);
}

// Under GlobalLock. True when the count became 0; a release with no holder
// leaves it at 0.
bool ReleaseOne() {
  if (StartedCameraCount.load() <= 0) return false;
  return StartedCameraCount.fetch_sub(1) == 1;
}

void PowerPolicy(bool start) {
  GlobalLockHeld lock;
  if (start) {
    if (StartedCameraCount.fetch_add(1) == 0) start_cpu_powrprof();
    return;
  }
  if (!ReleaseOne()) return;
  if (LogDeviceOn()) LogMessage("%s", "stop_cpu_powrprof");
  RestorePowerSettings();
}

void JoinCpuUsageThread(DWORD waitMs) {
  if (LogDeviceOn()) LogMessage("%s", "cleanup_cpu_usage");
  if (!CpuUsageThread) return;
  WaitForSingleObject(CpuUsageThread, waitMs);
  // The handle is closed even when the wait timed out; that gives up the reference but does not
  // end the thread.
  CloseHandle(CpuUsageThread);
  CpuUsageThread = nullptr;
}

void UsagePolicy(bool start, ModelFlags flags) {
  if (ProcessorCount <= 1 || (flags & CAP_FRAMEBUFFER)) return;
  GlobalLockHeld lock;
  if (start) {
    // The count rises first, because a thread that read 0 would end at once. If CreateThread fails
    // the handle is null, which the join accepts, and the camera still counts.
    if (StartedCameraCount.fetch_add(1) == 0)
      CpuUsageThread = CreateThread(nullptr, 0, thread_cpu_usage, nullptr, 0, nullptr);
    return;
  }
  if (ReleaseOne()) cleanup_cpu_usage();
}

uint64_t Ticks(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

struct SystemTimes {
  uint64_t idle, kernel, user;
};

// The last kSize samples; the oldest is dropped once it is full.
class SystemTimesRing {
 public:
  static constexpr size_t kSize = 50;
  void Add(const SystemTimes& s) {
    samples_[next_] = s;
    next_ = (next_ + 1) % kSize;
    if (count_ < kSize) ++count_;
  }
  bool Full() const { return count_ == kSize; }
  // Busy share from the oldest to the newest sample; only when full.
  int64_t Busy() const {
    // In a full ring next_ is the oldest sample, the one the next Add overwrites, and the newest
    // lies just before it: with next_ = 0 that is (0 + 49) % 50 = 49.
    const SystemTimes& oldest = samples_[next_];
    const SystemTimes& newest = samples_[(next_ + kSize - 1) % kSize];
    return CpuBusyPercent(newest.idle - oldest.idle, newest.kernel - oldest.kernel,
                          newest.user - oldest.user);
  }

 private:
  std::array<SystemTimes, kSize> samples_{};
  size_t next_ = 0;
  size_t count_ = 0;
};

}  // namespace

void ApplyCpuPolicy(bool start, ModelFlags flags) {
  // A camera's stop must pass the same tests as its start, here and in UsagePolicy, or the count
  // no longer matches the cameras that stream.
  if (flags & CAP_DDR) return;
  if (Switches.CpuPolicy == 1) PowerPolicy(start);
  if (Switches.CpuPolicy == 2) UsagePolicy(start, flags);
}

void start_cpu_powrprof() {
  if (LogDeviceOn()) LogMessage("%s", "start_cpu_powrprof");
  // Marks from an earlier start must not survive a start that returns early, or the last stop
  // would write old values.
  ClearSaved();
  // Without the power functions (test programs, older systems) nothing is
  // changed.
  if (!Power.Complete()) return;
  ActiveScheme active;
  const GUID* scheme = active.get();
  if (!scheme) return;
  for (int i = 0; i < kSavedCount; ++i) {
    DWORD value = 0;
    // An unmarked setting is neither written now nor restored later.
    if (!ReadSetting(i, scheme, value) || value == SettingOf(i).streaming) continue;
    SavedPowerSettings.changed[i] = true;
    SavedPowerSettings.value[i] = value;
  }
  if (!AnySaved()) return;
  for (int i = 0; i < kSavedCount; ++i)
    if (SavedPowerSettings.changed[i]) WriteSetting(i, scheme, SettingOf(i).streaming);
  // Written values take effect only when the scheme is activated, even if it is the active one
  // already.
  Power.PowerSetActiveScheme(nullptr, scheme);
  // Copied by value, since the buffer behind scheme is freed on return and the restore must find
  // this scheme even if another is active by then.
  SavedPowerSettings.scheme = *scheme;
}

int64_t CpuBusyPercent(uint64_t idleDelta, uint64_t kernelDelta, uint64_t userDelta) {
  // Idle 60, kernel 80 and user 20 give a total of 100 and a busy share of 100 * (100 - 60) / 100
  // = 40.
  const int64_t total = static_cast<int64_t>(kernelDelta + userDelta);
  if (total == 0) return 0;  // coarse counters that did not move
  return 100 * (total - static_cast<int64_t>(idleDelta)) / total;
}

void SpinOneMillisecond(bool yield) {
  LARGE_INTEGER start, now;
  QueryPerformanceCounter(&start);
  // Counter ticks per millisecond, rounded down: a frequency of 10,000,000 gives 10,000.
  const int64_t span = PerformanceFrequency / 1000;
  do {
    if (yield) Sleep(0);
    QueryPerformanceCounter(&now);
  } while (now.QuadPart - start.QuadPart < span);
}

DWORD WINAPI thread_cpu_usage(void*) {
  if (LogDeviceOn()) LogMessage("%s: <--", "thread_cpu_usage");
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
  SystemTimesRing ring;
  while (StartedCameraCount.load() != 0) {
    FILETIME idle, kernel, user;
    if (GetSystemTimes(&idle, &kernel, &user)) ring.Add({Ticks(idle), Ticks(kernel), Ticks(user)});
    // Until the ring holds 50 samples the thread spins without yielding; from a busy share of 20
    // percent on it yields in each round. Its own spinning is part of that share.
    SpinOneMillisecond(ring.Full() && ring.Busy() >= 20);
  }
  if (LogDeviceOn()) LogMessage("%s: -->", "thread_cpu_usage");
  return 0;
}

void cleanup_cpu_usage() { JoinCpuUsageThread(INFINITE); }

void ReleaseCpuPolicyAtDetach(bool processTerminating) {
  if (Switches.CpuPolicy == 1) {
    GlobalLockHeld lock;
    // The exchange clears the count and tells in the same step whether a camera still held the
    // policy.
    if (StartedCameraCount.exchange(0) > 0) RestorePowerSettings();
    return;
  }
  if (Switches.CpuPolicy != 2) return;
  GlobalLockHeld lock;
  StartedCameraCount.store(0);
  JoinCpuUsageThread(processTerminating ? 0 : kDetachJoinMs);
}
