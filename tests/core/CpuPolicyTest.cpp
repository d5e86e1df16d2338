/*
 * Replaces the Windows power functions with an in-memory store and checks what ApplyCpuPolicy and
 * ReleaseCpuPolicyAtDetach do to it, to the started-camera count and to the monitor thread. The
 * fixture points the Power table at the fakes, picks a policy and processor count, and puts the
 * globals back afterwards. Writes and activations land in one ordered call list, which a test
 * compares as a whole and empties between steps. Starts must be balanced by stops or a detach
 * before a fixture test ends, because teardown expects a count of zero and no thread. The last
 * tests check the load arithmetic and the spin without the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/CpuPolicy.h"
#include "core/LogFlags.h"
#include "core/PowerFunctions.h"
#include "core/ProcessFlags.h"
#include "core/ProcessState.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/TestModels.h"

namespace {

// The processor-settings subgroup and its three settings, as Windows names them.
const GUID kSubgroup = {
    0x54533251, 0x82be, 0x4824, {0x96, 0xc1, 0x47, 0xb6, 0x0b, 0x74, 0x0d, 0x00}};
// The position here is the setting index used throughout: 0 idle, 1 demote, 2 promote.
// kSettingNames and the six-value arrays depend on the same order.
const GUID kSettingIds[3] = {
    {0x6c2993b0, 0x8f48, 0x481f, {0xbc, 0xc6, 0x00, 0xdd, 0x27, 0x42, 0xaa, 0x06}},
    {0x4b92d758, 0x5a24, 0x4851, {0xa4, 0x70, 0x81, 0x5d, 0x78, 0xae, 0xe1, 0x19}},
    {0x7b224883, 0xb3cc, 0x4d79, {0x81, 0x9f, 0x83, 0x74, 0x15, 0x2c, 0xbe, 0x7c}},
};
const char* const kSettingNames[3] = {"idle", "demote", "promote"};

// Power schemes are told apart by Data1: 0xA and 0xB.
const GUID kSchemeA = {0xA, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
const GUID kSchemeB = {0xB, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// The defaults describe a well-formed DWORD. A test changes type or size afterwards to make a read
// succeed in a form that should not count.
struct Stored {
  ULONG type = REG_DWORD;
  DWORD size = 4;
  DWORD value = 0;
};

// A power store in memory that records every write and activation as
// "A.ac.idle=0" or "activate A".
struct FakePower {
  // Handed out by FakeGetActive and replaced by FakeSetActive. A test may also assign it directly
  // to play a switch made by the user, which leaves no entry in calls.
  GUID active = kSchemeA;
  // When false, FakeGetActive fails and leaves the caller's pointer untouched.
  bool hasActive = true;
  // Keyed by the scheme's Data1, true for AC or false for DC, and the setting index. A key that is
  // absent reads as ERROR_FILE_NOT_FOUND.
  std::map<std::tuple<unsigned long, bool, int>, Stored> values;
  std::vector<std::string> calls;

  // Stores without recording a call, so preparing a test does not show up in the expected
  // sequences. It also resets type and size to a plain DWORD, so malformed forms have to be
  // applied after it.
  void Set(const GUID& scheme, bool ac, int setting, DWORD v) {
    values[{scheme.Data1, ac, setting}] = {REG_DWORD, 4, v};
  }
  // The first three values are AC and the last three DC, each in setting order. Index 4 gives i <
  // 3 false and 4 % 3 = 1, the DC demote threshold.
  void SetAll(const GUID& scheme, const DWORD (&v)[6]) {
    for (int i = 0; i < 6; ++i) Set(scheme, i < 3, i % 3, v[i]);
  }
  // Returns the six values in the order SetAll takes them, so the two can be compared directly. An
  // absent value shows as ~0u; type and size are not looked at.
  std::vector<DWORD> All(const GUID& scheme) const {
    std::vector<DWORD> out;
    for (int i = 0; i < 6; ++i) {
      auto it = values.find({scheme.Data1, i < 3, i % 3});
      out.push_back(it == values.end() ? ~0u : it->second.value);
    }
    return out;
  }
  // Hands over the recorded calls and leaves the list empty, so the next check sees just what
  // happened since this one.
  std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }
};

// Global because the fakes are plain function pointers with no argument through which a test could
// pass its own store.
FakePower fake;

std::string SchemeName(const GUID* g) {
  return g->Data1 == 0xA ? "A" : g->Data1 == 0xB ? "B" : "?";
}

// Gives -1 for a null or foreign subgroup as well as for an unknown setting, which Read and Write
// turn into ERROR_INVALID_PARAMETER.
int SettingIndex(const GUID* subgroup, const GUID* setting) {
  if (!subgroup || !IsEqualGUID(*subgroup, kSubgroup)) return -1;
  for (int i = 0; i < 3; ++i)
    if (IsEqualGUID(*setting, kSettingIds[i])) return i;
  return -1;
}

// Activation is recorded even when the scheme is already active, so a needless one would show in
// the call list.
DWORD WINAPI FakeSetActive(HKEY, const GUID* scheme) {
  fake.calls.push_back("activate " + SchemeName(scheme));
  fake.active = *scheme;
  return ERROR_SUCCESS;
}

// As with the real PowerGetActiveScheme, the caller owns the returned GUID and frees it with
// LocalFree, hence the LocalAlloc.
DWORD WINAPI FakeGetActive(HKEY, GUID** out) {
  if (!fake.hasActive) return ERROR_FILE_NOT_FOUND;
  *out = static_cast<GUID*>(LocalAlloc(LMEM_FIXED, sizeof(GUID)));
  **out = fake.active;
  return ERROR_SUCCESS;
}

// Common part of the AC and DC writes. Writing 0 to the idle setting of scheme A on AC records
// "A.ac.idle=0" and then stores the value.
DWORD Write(bool ac, const GUID* scheme, const GUID* subgroup, const GUID* setting, DWORD v) {
  const int i = SettingIndex(subgroup, setting);
  // A refused write leaves neither a recorded call nor a stored value.
  if (i < 0) return ERROR_INVALID_PARAMETER;
  fake.calls.push_back(SchemeName(scheme) + (ac ? ".ac." : ".dc.") + kSettingNames[i] + "=" +
                       std::to_string(v));
  fake.Set(*scheme, ac, i, v);
  return ERROR_SUCCESS;
}
DWORD WINAPI FakeWriteAC(HKEY, const GUID* s, const GUID* g, const GUID* id, DWORD v) {
  return Write(true, s, g, id, v);
}
DWORD WINAPI FakeWriteDC(HKEY, const GUID* s, const GUID* g, const GUID* id, DWORD v) {
  return Write(false, s, g, id, v);
}

// Common part of the AC and DC reads. On entry size holds the room in the buffer, on success the
// number of bytes stored; on failure none of the outputs is touched.
DWORD Read(bool ac, const GUID* scheme, const GUID* subgroup, const GUID* setting, PULONG type,
           LPBYTE buffer, LPDWORD size) {
  const int i = SettingIndex(subgroup, setting);
  if (i < 0 || !scheme) return ERROR_INVALID_PARAMETER;
  auto it = fake.values.find({scheme->Data1, ac, i});
  if (it == fake.values.end()) return ERROR_FILE_NOT_FOUND;
  const Stored& s = it->second;
  if (*size < s.size) return ERROR_MORE_DATA;
  *type = s.type;
  // Copies just the stored bytes. With a size of 2 the upper half of a DWORD buffer keeps its
  // former content, and the returned size is the one sign of it.
  memcpy(buffer, &s.value, s.size);
  *size = s.size;
  return ERROR_SUCCESS;
}
DWORD WINAPI FakeReadAC(HKEY, const GUID* s, const GUID* g, const GUID* id, PULONG t, LPBYTE b,
                        LPDWORD n) {
  return Read(true, s, g, id, t, b, n);
}
DWORD WINAPI FakeReadDC(HKEY, const GUID* s, const GUID* g, const GUID* id, PULONG t, LPBYTE b,
                        LPDWORD n) {
  return Read(false, s, g, id, t, b, n);
}

// Slot 0's flags: a streaming camera without frame memory.
const ModelFlags kCamera = 0x81002041;
// A typical balanced scheme: scaling on, demote 40, promote 60.
const DWORD kBalanced[6] = {1, 40, 60, 1, 40, 60};

using Calls = std::vector<std::string>;
// The full sequence for kBalanced, where all six values differ from the streaming ones. The order
// matters: AC before DC, and idle, demote, promote within each.
const Calls kToStreaming = {"A.ac.idle=0", "A.ac.demote=100", "A.ac.promote=100",
                            "A.dc.idle=0", "A.dc.demote=100", "A.dc.promote=100"};
// Restoring writes in the same order as the change did, not in reverse.
const Calls kBackToBalanced = {"A.ac.idle=1", "A.ac.demote=40", "A.ac.promote=60",
                               "A.dc.idle=1", "A.dc.demote=40", "A.dc.promote=60"};

// Takes the list by value, so the shared constants stay as they are.
Calls Plus(Calls c, const std::string& last) {
  c.push_back(last);
  return c;
}

class CpuPolicyTest : public ::testing::Test {
 protected:
  // Runs before each test. The store is replaced first, so no value, call or active scheme carries
  // over from the test before.
  void SetUp() override {
    fake = FakePower();
    Power.PowerSetActiveScheme = FakeSetActive;
    Power.PowerGetActiveScheme = FakeGetActive;
    Power.PowerWriteACValueIndex = FakeWriteAC;
    Power.PowerWriteDCValueIndex = FakeWriteDC;
    Power.PowerReadACValue = FakeReadAC;
    Power.PowerReadDCValue = FakeReadDC;
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    // Counts per second of the performance counter. At 10,000,000 a millisecond is 10,000 counts.
    PerformanceFrequency = f.QuadPart;
    // Policy 1, the one that changes power settings, is the starting point; tests of the monitor
    // thread switch to policy 2.
    UsePolicy(1, 4);
  }
  // The two checks come before the globals are put back and do not end the function, so a test
  // that leaves a camera started is reported and the saved values still return.
  void TearDown() override {
    EXPECT_EQ(StartedCameraCount.load(), 0);
    EXPECT_EQ(CpuUsageThread, nullptr);
    Power = savedPower_;
    Switches.CpuPolicy = savedPolicy_;
    ProcessorCount = savedProcessors_;
    PerformanceFrequency = savedFrequency_;
  }
  static void UsePolicy(uint32_t policy, uint32_t processors) {
    Switches.CpuPolicy = policy;
    ProcessorCount = processors;
  }

 private:
  // These initializers run when the fixture object is built, before SetUp overwrites the globals.
  // GoogleTest builds a new object for each test.
  PowerFunctions savedPower_ = Power;
  uint32_t savedPolicy_ = Switches.CpuPolicy;
  uint32_t savedProcessors_ = ProcessorCount;
  int64_t savedFrequency_ = PerformanceFrequency;
};

// Duplicate of the monitor thread's handle, to see it end after the policy
// has closed its own.
HANDLE DuplicateMonitor() {
  // Stays null when there is no monitor thread or the duplication fails. Otherwise the caller has
  // to close the handle.
  HANDLE dup = nullptr;
  if (!CpuUsageThread) return nullptr;
  // The copy has the rights of the original, since the tests also suspend the thread and read its
  // priority through it.
  DuplicateHandle(GetCurrentProcess(), CpuUsageThread, GetCurrentProcess(), &dup, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  return dup;
}

// A timeout of 0 polls without waiting. A null handle counts as not running.
bool Running(HANDLE thread) { return thread && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT; }

// The thread lowers its own priority once it runs.
bool ReachesIdlePriority(HANDLE thread) {
  // Gives the thread up to 1000 polls with a short sleep between them, so a slow start does not
  // fail the test at once.
  for (int i = 0; i < 1000; ++i) {
    if (GetThreadPriority(thread) == THREAD_PRIORITY_IDLE) return true;
    Sleep(1);
  }
  return false;
}

}  // namespace

// Follows the count through 1, 2, 1, 0. Just the steps from 0 to 1 and from 1 to 0 may touch the
// power scheme.
TEST_F(CpuPolicyTest, OverlappingCamerasChangeOnceAndRestoreAtTheLastStop) {
  fake.SetAll(kSchemeA, kBalanced);
  ApplyCpuPolicy(true, kCamera);
  EXPECT_EQ(fake.TakeCalls(), Plus(kToStreaming, "activate A"));
  ApplyCpuPolicy(true, kCamera);
  ApplyCpuPolicy(false, kCamera);
  EXPECT_EQ(fake.TakeCalls(), Calls{});
  // One camera is still started here, so the streaming values must still be in place.
  EXPECT_EQ(fake.All(kSchemeA), (std::vector<DWORD>{0, 100, 100, 0, 100, 100}));
  ApplyCpuPolicy(false, kCamera);
  EXPECT_EQ(fake.TakeCalls(), Plus(kBackToBalanced, "activate A"));
  EXPECT_EQ(fake.All(kSchemeA), std::vector<DWORD>(std::begin(kBalanced), std::end(kBalanced)));
  // A stop with no camera holding the policy changes nothing.
  ApplyCpuPolicy(false, kCamera);
  EXPECT_EQ(fake.TakeCalls(), Calls{});
  EXPECT_EQ(StartedCameraCount.load(), 0);
}

// Each row prepares a store, starts and stops one camera, and compares both call lists. A setting
// that could not be read must not be written at the start, as there would be no value to put back.
TEST_F(CpuPolicyTest, OnlySettingsReadAsDifferingDwordsAreChanged) {
  struct Row {
    const char* what;
    DWORD values[6];
    // Stored forms that do not count as a read, by setting index.
    int missing, wrongType, shortSize;
    Calls start, stop;
  };
  // In "unreadable forms" index 0 is missing, 1 has the wrong type and 5 is two bytes long, while
  // 2, 3 and 4 already hold the streaming values. Nothing is left to change, so there is no
  // activation either.
  const Row rows[] = {
      {"already streaming", {0, 100, 100, 0, 100, 100}, -1, -1, -1, {}, {}},
      {"one DC threshold",
       {0, 100, 100, 0, 50, 100},
       -1,
       -1,
       -1,
       {"A.dc.demote=100", "activate A"},
       {"A.dc.demote=50", "activate A"}},
      {"unreadable forms", {7, 7, 100, 0, 100, 7}, 0, 1, 5, {}, {}},
      {"readable beside unreadable",
       {7, 7, 100, 1, 100, 100},
       0,
       1,
       -1,
       {"A.dc.idle=0", "activate A"},
       {"A.dc.idle=1", "activate A"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fake = FakePower();
    fake.SetAll(kSchemeA, r.values);
    // The three edits follow SetAll, which would otherwise turn the entries back into plain
    // DWORDs. Index 5 becomes DC (5 < 3 is false) and setting 5 % 3 = 2, promote.
    if (r.missing >= 0) fake.values.erase({0xA, r.missing < 3, r.missing % 3});
    if (r.wrongType >= 0) fake.values[{0xA, r.wrongType < 3, r.wrongType % 3}].type = REG_BINARY;
    if (r.shortSize >= 0) fake.values[{0xA, r.shortSize < 3, r.shortSize % 3}].size = 2;
    ApplyCpuPolicy(true, kCamera);
    EXPECT_EQ(fake.TakeCalls(), r.start);
    ApplyCpuPolicy(false, kCamera);
    EXPECT_EQ(fake.TakeCalls(), r.stop);
  }
}

// The saved values belong to scheme A, so they must go back there even when B is active by the
// time of the stop. Activating A would undo the user's choice.
TEST_F(CpuPolicyTest, SchemeSwitchedWhileStreamingIsRestoredButNotActivated) {
  fake.SetAll(kSchemeA, kBalanced);
  const DWORD other[6] = {1, 10, 20, 1, 10, 20};
  fake.SetAll(kSchemeB, other);
  ApplyCpuPolicy(true, kCamera);
  fake.TakeCalls();
  fake.active = kSchemeB;  // the user picks another scheme
  ApplyCpuPolicy(false, kCamera);
  // The expected list has no "activate A" at its end, unlike a stop under an unchanged scheme.
  EXPECT_EQ(fake.TakeCalls(), kBackToBalanced);
  EXPECT_TRUE(IsEqualGUID(fake.active, kSchemeB));
  EXPECT_EQ(fake.All(kSchemeB), std::vector<DWORD>(std::begin(other), std::end(other)));
}

TEST_F(CpuPolicyTest, NoActiveSchemeChangesNothing) {
  fake.SetAll(kSchemeA, kBalanced);
  fake.hasActive = false;
  ApplyCpuPolicy(true, kCamera);
  // The scheme is available again before the stop, so the empty call list shows that nothing was
  // saved at the start, not that a second lookup failed.
  fake.hasActive = true;
  ApplyCpuPolicy(false, kCamera);
  EXPECT_EQ(fake.TakeCalls(), Calls{});
}

// A start that does not qualify must not be counted, and the matching stop must not take the count
// below zero.
TEST_F(CpuPolicyTest, CasesThatHoldNoPolicy) {
  const ModelFlags noFrameMemory =
      testsupport::RegisterTestModel(CAP_CMOS | CAP_USB3).descriptor->flags;
  const struct {
    const char* what;
    uint32_t policy, processors;
    ModelFlags flags;
  } rows[] = {
      {"policy 0", 0, 4, noFrameMemory},
      {"frame memory, policy 1", 1, 4, CAP_CMOS | CAP_DDR | CAP_FRAMEBUFFER},
      {"frame memory, policy 2", 2, 4, CAP_CMOS | CAP_DDR | CAP_FRAMEBUFFER},
      {"frame buffer, policy 2", 2, 4, noFrameMemory | CAP_FRAMEBUFFER},
      {"one processor, policy 2", 2, 1, noFrameMemory},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // These values all differ from the streaming ones, so a policy wrongly applied would show up
    // as writes.
    fake.SetAll(kSchemeA, kBalanced);
    UsePolicy(r.policy, r.processors);
    ApplyCpuPolicy(true, r.flags);
    EXPECT_EQ(StartedCameraCount.load(), 0);
    EXPECT_EQ(CpuUsageThread, nullptr);
    ApplyCpuPolicy(false, r.flags);
    EXPECT_EQ(StartedCameraCount.load(), 0);
    EXPECT_EQ(fake.TakeCalls(), Calls{});
  }
}

TEST_F(CpuPolicyTest, MonitorThreadRunsExactlyWhileACameraIsStarted) {
  UsePolicy(2, 4);
  const ModelFlags flags = testsupport::RegisterTestModel(CAP_CMOS | CAP_USB3).descriptor->flags;
  // The test depends on this: with the frame buffer bit set no thread would start under policy 2.
  ASSERT_EQ(flags & CAP_FRAMEBUFFER, 0u);
  EXPECT_EQ(CpuUsageThread, nullptr);
  ApplyCpuPolicy(true, flags);
  // The last stop closes the policy's own handle, so the end of the thread can be observed through
  // a copy alone.
  const HANDLE thread = DuplicateMonitor();
  EXPECT_TRUE(Running(thread));
  EXPECT_TRUE(ReachesIdlePriority(thread));
  ApplyCpuPolicy(true, flags);
  ApplyCpuPolicy(false, flags);
  // One of two cameras has stopped, and the thread must outlive that.
  EXPECT_TRUE(Running(thread));
  ApplyCpuPolicy(false, flags);
  EXPECT_EQ(CpuUsageThread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // joined, not just let go
  CloseHandle(thread);
  // A new first start gets a new thread.
  ApplyCpuPolicy(true, flags);
  EXPECT_NE(CpuUsageThread, nullptr);
  ApplyCpuPolicy(false, flags);
  EXPECT_EQ(fake.TakeCalls(), Calls{});
}

// Covers a detach with and without process termination, each with a running and a suspended
// monitor thread. No stop follows the start: the detach itself must bring the count to zero and
// clear the handle.
TEST_F(CpuPolicyTest, DetachEndsTheMonitorThread) {
  UsePolicy(2, 4);
  const ModelFlags flags = testsupport::RegisterTestModel(CAP_CMOS | CAP_USB3).descriptor->flags;
  // A stalled thread stands for one that cannot finish exiting while the
  // loader lock is held: detach must still return.
  const struct {
    bool terminating, stalled;
  } rows[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "terminating " << r.terminating << ", stalled " << r.stalled);
    ApplyCpuPolicy(true, flags);
    const HANDLE thread = DuplicateMonitor();
    if (r.stalled) {
      // Stall it inside its loop: suspended while still starting, it would
      // hold the loader lock and block the test's own thread creation below.
      ASSERT_TRUE(ReachesIdlePriority(thread));
      // SuspendThread reports failure as -1; other results are the previous suspend count.
      ASSERT_NE(SuspendThread(thread), static_cast<DWORD>(-1));
    }
    // Detach runs on a thread of its own, so one that waits for the stalled
    // thread fails the row once that is let go, instead of hanging.
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    std::thread detach([&] {
      ReleaseCpuPolicyAtDetach(r.terminating);
      returned.set_value();
    });
    // The limit turns a detach that waits for the stalled thread into a failed check.
    const bool inTime = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    // Has to come before the join. A detach still waiting for the suspended thread could not
    // return, and the join would hang with it.
    if (r.stalled) ResumeThread(thread);
    detach.join();
    EXPECT_TRUE(inTime);
    EXPECT_EQ(StartedCameraCount.load(), 0);
    EXPECT_EQ(CpuUsageThread, nullptr);
    // Terminating waits for nothing; the thread still sees the count at 0.
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    CloseHandle(thread);
  }
}

// Two cameras are started and neither is stopped. One detach must take the count from 2 to 0 and
// restore the settings once, also when the process is terminating.
TEST_F(CpuPolicyTest, DetachPutsBackSettingsOfAStreamingCamera) {
  fake.SetAll(kSchemeA, kBalanced);
  ApplyCpuPolicy(true, kCamera);
  ApplyCpuPolicy(true, kCamera);
  fake.TakeCalls();
  ReleaseCpuPolicyAtDetach(true);
  EXPECT_EQ(fake.TakeCalls(), Plus(kBackToBalanced, "activate A"));
  EXPECT_EQ(StartedCameraCount.load(), 0);
}

TEST_F(CpuPolicyTest, DeviceDetailLinesMarkEachPolicyStep) {
  const ModelFlags flags = testsupport::RegisterTestModel(CAP_CMOS | CAP_USB3).descriptor->flags;
  fake.SetAll(kSchemeA, kBalanced);
  {
    testsupport::CapturedLog log(LOG_DEVICE | LOG_DEBUG);
    ApplyCpuPolicy(true, flags);
    ApplyCpuPolicy(false, flags);
    // Both cameras of the policy 1 pair are balanced by now, so the switch to policy 2 cannot
    // leave settings behind.
    UsePolicy(2, 4);
    ApplyCpuPolicy(true, flags);
    ApplyCpuPolicy(false, flags);
    // The monitor thread's lines interleave with the stop's in any order,
    // its own two in turn.
    const Calls lines = log.Bodies();
    // Two lines come from the policy 1 pair and three from the policy 2 pair. The last stop has
    // waited for the thread, so its closing line is already in the log.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(Calls(lines.begin(), lines.begin() + 2),
              (Calls{"start_cpu_powrprof", "stop_cpu_powrprof"}));
    Calls usage(lines.begin() + 2, lines.end());
    const auto enter = std::find(usage.begin(), usage.end(), "thread_cpu_usage: <--");
    const auto leave = std::find(usage.begin(), usage.end(), "thread_cpu_usage: -->");
    // Proves both lines present as well as in order: leave is not the end, and enter lies before
    // it.
    EXPECT_TRUE(enter < leave && leave != usage.end());
    EXPECT_NE(std::find(usage.begin(), usage.end(), "cleanup_cpu_usage"), usage.end());
  }
  {
    testsupport::CapturedLog log(LOG_DEVICE);  // device detail needs an information bit too
    ApplyCpuPolicy(true, flags);
    ApplyCpuPolicy(false, flags);
    EXPECT_EQ(log.Text(), "");
  }
}

// Kernel time includes idle time, as GetSystemTimes reports it, so the total is kernel plus user
// and the busy part is that less idle. For 160, 200, 50 this is 90 * 100 / 250 = 36. A total of
// zero gives 0 instead of a division by zero.
TEST(CpuUsage, BusyShareOfOneWindow) {
  const struct {
    uint64_t idle, kernel, user;
    int64_t busy;
  } rows[] = {
      {0, 0, 0, 0},        // counters that did not move
      {100, 100, 0, 0},    // all idle
      {0, 60, 40, 100},    // all busy
      {50, 100, 0, 50},    // half of the kernel time idle
      {81, 100, 0, 19},    // just below the yield threshold
      {160, 200, 50, 36},  // 90 of 250 busy, truncated
      {1ull << 40, 1ull << 41, 0, 50},
  };
  for (const auto& r : rows)
    EXPECT_EQ(CpuBusyPercent(r.idle, r.kernel, r.user), r.busy)
        << r.idle << " " << r.kernel << " " << r.user;
}

// Checks the lower bound alone, with and without yielding, because the scheduler may stretch the
// wait by any amount.
TEST(CpuUsage, SpinLastsAtLeastOneMillisecond) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  const int64_t saved = PerformanceFrequency;
  PerformanceFrequency = f.QuadPart;
  for (bool yield : {false, true}) {
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    SpinOneMillisecond(yield);
    QueryPerformanceCounter(&b);
    EXPECT_GE(b.QuadPart - a.QuadPart, f.QuadPart / 1000) << yield;
  }
  // There is no fixture here to put the global back.
  PerformanceFrequency = saved;
}
