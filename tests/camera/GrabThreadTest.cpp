// The grab thread and its frame reads: results mapped to states, counters
// and events over a scripted helper, then the thread itself against a
// simulated camera, with faults injected into its bulk stream.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/CameraEvent.h"
#include "device/QuillonImpl.h"
#include "device/models/CArvo02300Rezpix.h"
#include "pipeline/control/Implcfg.h"
#include "tests/camera/RecordingHelper.h"
#include "tests/camera/TestCamera.h"
#include "tests/device/SimFixture.h"

namespace {

using cameratest::HelperDescriptor;
using cameratest::RecordingHelper;
using cameratest::TestCamera;

// Events raised through the wrapper, on any thread.
std::mutex eventsMutex;
std::vector<uint32_t> events;
// Takes the lock because the wrapper calls this on the grab thread while the test thread reads or
// clears the list.
void RecordEvent(uint32_t code, BaseImpl*) {
  std::lock_guard<std::mutex> lock(eventsMutex);
  events.push_back(code);
}
// Returns a copy made under the lock, so a test can compare or edit it while the grab thread goes
// on adding events.
std::vector<uint32_t> Events() {
  std::lock_guard<std::mutex> lock(eventsMutex);
  return events;
}

// Polls every 5 ms and adds up the nominal sleeps, not a clock, so a slow condition stretches the
// real wait beyond ms. The last call of done() catches a condition that became true during the
// final sleep.
bool WaitUntil(const std::function<bool()>& done, DWORD ms = 10000) {
  for (DWORD waited = 0; waited < ms; waited += 5) {
    if (done()) return true;
    Sleep(5);
  }
  return done();
}

// A tick the test scripts: each read takes the next value.
struct ScriptedTick {
  std::deque<uint32_t> values;
  // Handed out while the script is empty: 1000 before the first value, later the last value taken,
  // so time then stands still.
  uint32_t last = 1000;
  // Static with a void* context, since the camera's tick is a plain function pointer paired with
  // the object it works on.
  static uint32_t Read(void* self) {
    auto* t = static_cast<ScriptedTick*>(self);
    if (!t->values.empty()) {
      t->last = t->values.front();
      t->values.pop_front();
    }
    return t->last;
  }
};

// The camera object over a scripted helper and an unopened transport.
class GrabResults : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    descriptor_ = HelperDescriptor(CAP_RAW8);
    helper_ = std::make_unique<RecordingHelper>(&descriptor_, nullptr);
    usb_ = std::make_unique<TestUsb>(L"none");
    camera_ = new TestCamera();
    camera_->helper = helper_.get();
    camera_->model = usb_.get();
    camera_->eventWrapper = RecordEvent;
    camera_->tick = {&ScriptedTick::Read, &tick_};
    // The pool size has to be set before init_frontbuffer builds the nodes. One node is then taken
    // out and serves every read of the test.
    camera_->frontEnd = 2;
    camera_->init_frontbuffer();
    node_ = camera_->TakeFree();
    std::lock_guard<std::mutex> lock(eventsMutex);
    events.clear();
  }
  void TearDown() override {
    // The camera holds raw pointers to helper_ and usb_. Both are members of the fixture and so
    // still alive during this call.
    camera_->Destroy();
    SimTest::TearDown();
  }
  // Each read answers the next scripted result and fills in info.
  void Script(std::vector<int> results, std::vector<FrameInfoEx> infos = {}) {
    results_ = std::move(results);
    infos_ = std::move(infos);
    reads_ = 0;
    // Reads beyond the end of infos_ leave the node's info as it was, and reads beyond the end of
    // results_ repeat the last result, so Script({0, 1, 0}) answers a fourth read with 0. The
    // result list must not be empty, or size() - 1 would wrap.
    helper_->grab = [this](FrontBufferNode* f, int32_t, int32_t, const RECT*, HANDLE, int) {
      const size_t i = reads_++;
      if (i < infos_.size()) f->info = infos_[i];
      return results_[std::min(i, results_.size() - 1)];
    };
  }
  // Runs one frame read on the test's own thread, with no grab thread involved. The node is
  // prepared anew each time, as it is never returned to the pool between reads.
  int32_t Read() {
    camera_->PrepareNode(*node_, 1);
    return camera_->ImplPreviewFrame(node_, nullptr);
  }

  ModelDescriptor descriptor_ = {};
  std::unique_ptr<RecordingHelper> helper_;
  std::unique_ptr<TestUsb> usb_;
  TestCamera* camera_ = nullptr;
  FrontBufferNode* node_ = nullptr;
  ScriptedTick tick_;
  std::vector<int> results_;
  std::vector<FrameInfoEx> infos_;
  size_t reads_ = 0;
};

TEST_F(GrabResults, EachReadResultHasItsStateCountersAndEvent) {
  const struct {
    int read;
    int32_t returned;
    int32_t failure;  // from 2 before the read
    uint32_t ok, retry, err;
    std::vector<uint32_t> events;
  } rows[] = {
      {1, 1, 0, 1, 0, 0, {}},
      {2, 2, 2, 1, 0, 0, {}},  // a positive result other than 1 keeps the state
      {0, 0, 2, 0, 1, 0, {}},
      {-5, 0, 2, 0, 1, 0, {EVENT_NOPACKET_TIMEOUT}},
      {-1, -1, 2, 0, 0, 1, {}},
      {-2, -2, 3, 0, 0, 1, {}},
      {-3, -3, 2, 0, 0, 1, {}},
      {-9, -9, 2, 0, 0, 1, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.read);
    camera_->statOk = camera_->statRetry = camera_->statErr = 0;
    // Starting from 2 tells the three outcomes apart: result 1 clears the count to 0, -2 raises it
    // to 3, and the other results leave it at 2.
    camera_->grabFailure = 2;
    {
      std::lock_guard<std::mutex> lock(eventsMutex);
      events.clear();
    }
    Script({r.read});
    EXPECT_EQ(Read(), r.returned);
    EXPECT_EQ(camera_->grabFailure, r.failure);
    EXPECT_EQ(std::vector<uint32_t>({camera_->statOk, camera_->statRetry, camera_->statErr}),
              std::vector<uint32_t>({r.ok, r.retry, r.err}));
    EXPECT_EQ(Events(), r.events);
  }
  // The last row, -9, left the ok, retry and error counters at 0, 0 and 1, so among these three
  // the expected 1 in record[2] matches the error count.
  uint32_t record[6] = {};
  ASSERT_EQ(camera_->get_GrabStatistics(record), S_OK);
  EXPECT_EQ(record[2], 1u);
  EXPECT_EQ(camera_->get_GrabStatistics(nullptr), E_POINTER);
}

// The limits fit twice the longest exposure in milliseconds plus 2000, but at least 10000: 15 s
// gives 30000 + 2000 = 32000, and 2 s gives 6000, raised to 10000. For 3000000000 us the doubling
// wraps in 32 bits to 1705032704, which is 1705032 ms and so a limit of 1707032.
TEST_F(GrabResults, NoFrameTimeOutFollowsTheLongestExposure) {
  const struct {
    const char* name;
    uint32_t expoMax;
    uint8_t active;
    uint8_t trigger;
    uint32_t limit;  // 0: never
  } rows[] = {
      {"two seconds", 2000000, 1, 0, 10000},
      {"fifteen seconds", 15000000, 1, 0, 32000},
      {"doubled time wraps", 3000000000u, 1, 0, 1707032},
      {"option off", 2000000, 0, 0, 0},
      {"trigger mode", 2000000, 1, 1, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    helper_->expoMax = r.expoMax;
    usb_->triggerMode = r.trigger;
    camera_->noFrameTimeoutActive = r.active;
    // Zero marks the count as not started, so the first read of each row sets the starting point.
    camera_->noFrameStartTick = 0;
    camera_->grabFailure = 0;
    // Rows that must not time out borrow 10000, so that their ticks still pass a limit that would
    // matter if the check were active.
    const uint32_t start = 5000, limit = r.limit ? r.limit : 10000;
    // For a limit of 10000 the ticks are 5000, 15000, 15001 and 105000. The second read is exactly
    // at the limit and still passes; one millisecond more gives the time-out.
    tick_.values = {start, start + limit, start + limit + 1, start + 10 * limit};
    Script({0});
    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(Read(), 0);  // at the limit
    EXPECT_EQ(Read(), r.limit ? GRAB_NOFRAME_TIMEOUT : 0);
    EXPECT_EQ(camera_->grabFailure, r.limit ? 1 : 0);
    if (!r.limit) {
      EXPECT_EQ(Read(), 0);
    }
  }
  // A frame starts the count again.
  usb_->triggerMode = 0;
  camera_->noFrameTimeoutActive = 1;
  camera_->noFrameStartTick = 0;
  helper_->expoMax = 2000000;
  // 20000 is 15 s after the first read but 6 s after the frame, so the 0 there proves the restart.
  // 24000 is exactly 10 s after the frame, which is still within the limit.
  tick_.values = {5000, 14000, 20000, 24000};
  Script({0, 1, 0});
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(Read(), 1);  // at 14000
  EXPECT_EQ(Read(), 0);  // 6 s after the frame
  EXPECT_EQ(Read(), 0);
}

TEST_F(GrabResults, SequenceGapIsTheLatestGap) {
  const auto seq = [](uint32_t s, uint32_t flag = FRAMEINFO_FLAG_SEQ) {
    FrameInfoEx i = {};
    i.flag = flag;
    i.seq = s;
    return i;
  };
  // The first frame after a start never counts a gap.
  Script({1}, {seq(5), seq(6), seq(9), seq(10), seq(20, 0), seq(12)});
  // From 6 to 9 the frames 7 and 8 are missing, hence 2, and the consecutive 10 leaves that value
  // alone. The frame numbered 20 lacks the sequence flag and is ignored, so 12 is compared with 10
  // and gives 1.
  const std::vector<uint32_t> gaps = {0, 0, 2, 2, 2, 1};
  for (size_t i = 0; i < gaps.size(); ++i) {
    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(camera_->statSeqGap, gaps[i]) << i;
  }
  EXPECT_EQ(camera_->lastSequence, 12u);
}

TEST_F(GrabResults, AReusedNodeStartsWithoutTheLastFramesInformation) {
  // Leftovers of an earlier frame. A read that fills in no info would otherwise pass on the old
  // flag and number as if they belonged to the new frame.
  node_->info.flag = FRAMEINFO_FLAG_SEQ;
  node_->info.seq = 41;
  node_->trailerLength = 9;
  node_->roiFlag = 1;
  // The mode byte 0x83 is split in two: the low part 3 becomes the binning factor and the high bit
  // 0x80 the binning mode.
  camera_->PrepareNode(*node_, 0x83);
  EXPECT_EQ(node_->info.flag, 0u);
  EXPECT_EQ(node_->info.seq, 0u);
  EXPECT_EQ(node_->trailerLength, 0u);
  EXPECT_EQ(node_->roiFlag, 0);
  EXPECT_EQ(node_->pixelFormat, 12);
  EXPECT_EQ(node_->binningFactor, 3);
  EXPECT_EQ(node_->binningMode, 0x80);
  EXPECT_EQ(node_->data, node_->buffer);
}

// The grab thread of the first model over a simulated camera streaming
// 960 x 600 frames with their number in a 4-byte trailer.
class GrabThread : public SimTest {
 protected:
  // Also runs after a failed ASSERT in mid-test, so it has to end both threads itself before the
  // camera and then the simulated bus go away.
  void TearDown() override {
    StopGrab();
    if (camera_) camera_->Destroy();
    camera_ = nullptr;
    SimTest::TearDown();
  }
  BaseImpl& Open(bool kernel = false) {
    SimDeviceConfig c;
    c.pid = 0x3723;
    // Exactly one of the two driver paths is on, and the device id passed to the factory below
    // must come from the same path.
    c.kernel = kernel;
    c.winUsb = !kernel;
    dev_ = &Plug(c);
    descriptor_ = {};
    descriptor_.name = L"VARDENT_CAMERA";
    descriptor_.flags = 0x81002041;
    descriptor_.previewCount = 2;
    descriptor_.resolutions[0] = {1920, 1200};
    descriptor_.resolutions[1] = {960, 600};
    camera_ = CreateArvo02300Rezpix(kernel ? dev_->KernelId().c_str() : dev_->WinUsbId().c_str(),
                                    new Implcfg(L"VARDENT_CAMERA", L"eeprom=0"), &descriptor_);
    EXPECT_NE(camera_, nullptr);
    EXPECT_EQ(Helper().PLHlperSysInit(), S_OK);
    Helper().FirstPLHlper(1);
    // Index 1 is the 960 x 600 entry above and has to agree with format_, which the simulated
    // stream is configured with.
    camera_->previewIndex = 1;
    camera_->eventWrapper = RecordEvent;
    {
      std::lock_guard<std::mutex> lock(eventsMutex);
      events.clear();
    }
    dev_->bulk.Configure(format_);
    // The stream runs before any grab thread exists, so tests can't expect the first frame they
    // receive to have a particular number.
    dev_->bulk.SetStreaming(true);
    return *camera_;
  }
  PLHlperBase& Helper() { return *camera_->helper; }
  CUsb& Usb() { return *camera_->model; }

  void StartGrab() {
    // Builds the pool from frontEnd, so a test that wants another size sets it between Open and
    // StartGrab.
    camera_->init_frontbuffer();
    // 3 is the state of a running grab. The tests see 2 while the thread is parked and 0 after it
    // has ended by itself.
    camera_->grabState = 3;
    ASSERT_EQ(camera_->CreateCameraThread(THREAD_GRAB, &BaseImpl::thread_grab), S_OK);
    camera_->ResumeCameraThreads();
  }
  // Ends the thread; every node is then back in the pool, none lost.
  void StopGrab() {
    // The consumer goes first: it uses camera_, and a node it has taken but not yet recycled would
    // be missing from the count below.
    StopConsumer();
    // A test that has already destroyed its camera leaves camera_ null, and the call from TearDown
    // ends here.
    if (!camera_ || !camera_->threadHandles[THREAD_GRAB]) return;
    camera_->stopThread();
    camera_->JoinCameraThreads();
    // Checked after the join, because a running thread can hold a node that is in neither count,
    // and before the pool is torn down.
    EXPECT_EQ(camera_->FreeCount() + camera_->FilledCount(), camera_->frontEnd);
    camera_->fini_frontbuffer();
  }
  bool GrabEnded(DWORD ms = 10000) {
    // A thread handle becomes signalled when its thread exits, so this waits for the end without
    // asking for it.
    return WaitForSingleObject(camera_->threadHandles[THREAD_GRAB], ms) == WAIT_OBJECT_0;
  }
  // A consumer that takes every filled node, notes its frame number and
  // gives it back.
  void StartConsumer() {
    // Set before the thread starts, or its loop could see false at once and quit.
    consuming_ = true;
    consumer_ = std::thread([this] {
      while (consuming_) {
        // The 20 ms time-out bounds how long the thread takes to notice that consuming_ was
        // cleared when no frames arrive.
        WaitForSingleObject(camera_->FrameFilledEvent(), 20);
        // Drains the whole queue, since several frames may have been filled by the time one wait
        // returns.
        while (FrontBufferNode* n = camera_->TakeFilled()) {
          uint32_t number = 0;
          // The frame number sits in the trailer right behind the image. It must be copied out
          // before Recycle, after which the grab thread may overwrite the buffer.
          memcpy(&number, n->data + format_.ImageBytes(), 4);
          {
            std::lock_guard<std::mutex> lock(framesMutex_);
            frames_.push_back(number);
          }
          camera_->Recycle(n);
        }
      }
    });
  }
  void StopConsumer() {
    consuming_ = false;
    // The joinable check allows repeated calls: tests stop the consumer themselves and StopGrab
    // does so again.
    if (consumer_.joinable()) consumer_.join();
  }
  size_t Consumed() {
    std::lock_guard<std::mutex> lock(framesMutex_);
    return frames_.size();
  }
  // The counter stands still for a while.
  bool Still(const std::atomic<uint32_t>& counter, DWORD ms = 150) {
    // Shows no more than that the counter had the same value at both ends of the window; a thread
    // slower than ms would pass as still.
    const uint32_t before = counter;
    Sleep(ms);
    return counter == before;
  }

  SimFrameFormat format_ = {960, 600, 1, 4};
  ModelDescriptor descriptor_ = {};
  SimDevice* dev_ = nullptr;
  BaseImpl* camera_ = nullptr;
  std::thread consumer_;
  std::atomic<bool> consuming_{false};
  std::mutex framesMutex_;
  std::vector<uint32_t> frames_;
};

TEST_F(GrabThread, FillsFrontBuffersInOrderWhileTheyAreRecycled) {
  BaseImpl& c = Open();
  c.frontEnd = 4;
  StartGrab();
  StartConsumer();
  ASSERT_TRUE(WaitUntil([&] { return Consumed() >= 30; }));
  StopConsumer();
  {
    std::lock_guard<std::mutex> lock(framesMutex_);
    // Compares neighbours, not absolute numbers, because frames streamed before the grab began are
    // not counted on.
    for (size_t i = 1; i < frames_.size(); ++i) ASSERT_EQ(frames_[i], frames_[i - 1] + 1) << i;
  }
  EXPECT_EQ(c.errorWord, 1);
  EXPECT_EQ(c.statErr, 0u);

  // Nobody consumes: every node fills and the thread waits for one.
  ASSERT_TRUE(WaitUntil([&] { return c.FilledCount() == 4; }));
  EXPECT_TRUE(Still(c.statOk));
  // One node given back allows one more read, after which all four are filled again.
  c.Recycle(c.TakeFilled());
  ASSERT_TRUE(WaitUntil([&] { return c.FilledCount() == 4; }));
  EXPECT_EQ(c.FreeCount(), 0);
  uint32_t received = 0;
  // The two counts can be compared exactly because the thread is stuck without a free node and
  // adds no more frames.
  c.ReadFrameRateStats(nullptr, nullptr, &received, nullptr, nullptr);
  EXPECT_EQ(received, c.statOk.load());
}

TEST_F(GrabThread, ParkAndPauseReadNothingAndNeverStopTheCamera) {
  BaseImpl& c = Open();
  StartGrab();
  StartConsumer();
  ASSERT_TRUE(WaitUntil([&] { return c.statOk >= 3; }));

  ASSERT_TRUE(c.ParkGrabThread());
  EXPECT_EQ(c.grabState, 2);
  EXPECT_TRUE(Still(c.statOk));
  // The refused call takes no hold of its own, so the single ResumeGrabThread below is enough.
  EXPECT_FALSE(c.ParkGrabThread());  // one still path at a time
  c.ResumeGrabThread();
  const uint32_t afterPark = c.statOk;
  ASSERT_TRUE(WaitUntil([&] { return c.statOk >= afterPark + 3; }));
  EXPECT_EQ(c.errorWord, 1);
  EXPECT_EQ(c.grabFailure, 0);

  c.pauseState = 1;
  // Setting pauseState does not wait for the thread, unlike ParkGrabThread, so a read in progress
  // gets time to finish before the counter is watched.
  Sleep(50);
  EXPECT_TRUE(Still(c.statOk));
  c.pauseState = 0;  // resume request
  // The thread answers the request by moving the state from 0 to 2.
  ASSERT_TRUE(WaitUntil([&] { return c.pauseState == 2; }));
  const uint32_t afterPause = c.statOk;
  ASSERT_TRUE(WaitUntil([&] { return c.statOk >= afterPause + 3; }));

  // A thread waiting for a free node parks too.
  StopConsumer();
  // No free node alone is not enough, as the thread may still be reading into the last one. The
  // still counter shows it has reached the wait.
  ASSERT_TRUE(WaitUntil([&] { return c.FreeCount() == 0 && Still(c.statOk, 50); }));
  ASSERT_TRUE(c.ParkGrabThread());
  c.ResumeGrabThread();
  EXPECT_EQ(c.errorWord, 1);
}

TEST_F(GrabThread, SoftwareTriggerBudgetIsReadWholeEvenWithoutAFreeBuffer) {
  BaseImpl& c = Open();
  Usb().triggerMode = 1;
  c.frontEnd = 4;
  // The first reads meet short blocks and give no frame.
  for (int read = 1; read <= 6; ++read) dev_->bulk.AddFault({SimBulkFault::Short, read, 0, 100});
  StartGrab();
  // Emptying the pool is possible because the thread waits for a trigger and has not taken a node
  // yet.
  std::vector<FrontBufferNode*> held;
  while (FrontBufferNode* n = c.TakeFree()) held.push_back(n);
  ASSERT_EQ(held.size(), 4u);
  // The budget is stored before the event is set, so the woken thread finds it.
  c.triggerBudget = 3;
  SetEvent(c.triggerEvent.get());
  Sleep(100);
  EXPECT_EQ(c.statOk, 0u);
  EXPECT_EQ(c.triggerBudget, 3);  // taken, then given back: no node
  for (FrontBufferNode* n : held) c.Recycle(n);
  // Three good frames arrive although earlier reads failed, so a read without a frame does not use
  // up the budget.
  ASSERT_TRUE(WaitUntil([&] { return c.statOk == 3; }));
  // One of the four nodes is still free here, so it is the spent budget that holds the thread
  // back, not a lack of buffers.
  EXPECT_TRUE(Still(c.statOk, 300));
  EXPECT_EQ(c.FilledCount(), 3);
  EXPECT_GE(c.statRetry, 1u);

  // The thread waits for the next trigger; a park reaches it there.
  ASSERT_TRUE(c.ParkGrabThread());
  c.ResumeGrabThread();
  c.triggerBudget = 1;
  SetEvent(c.triggerEvent.get());
  ASSERT_TRUE(WaitUntil([&] { return c.statOk == 4; }));
}

int notifications = 0;
SimDevice* notifiedDevice = nullptr;
// The caller of a recovered link clears the fault, as a replug would.
void __stdcall ClearFaultsOnNotify(uint32_t context, int32_t code) {
  EXPECT_EQ(context, 0x1234u);
  EXPECT_EQ(code, GRAB_LINK_BACK);
  ++notifications;
  // Without this the link row would meet its error again after recovery and not reach the five
  // further frames it waits for.
  notifiedDevice->bulk.ClearFaults();
}

// Each fault of the stream against what the grab thread makes of it.
TEST_F(GrabThread, StreamFaultsMapToStateEventsAndCounters) {
  using F = SimBulkFault;
  // One fault scenario: setup adjusts the camera before the thread starts, faults are injected
  // once frames flow, and the rest is what must be seen afterwards. stops tells whether the thread
  // must end by itself or go on delivering.
  struct Row {
    const char* name;
    bool kernel;
    std::vector<SimBulkFault> faults;
    std::function<void(BaseImpl&)> setup;
    bool stops;
    int32_t errorWord;
    int32_t grabFailure;
    std::vector<uint32_t> events;
    bool retries;
    bool notified;
  };
  const Row rows[] = {
      {"read errors until the retries are spent", false,
       {{F::Error, 1, ERROR_SEM_TIMEOUT, 0, 0, -1}}, nullptr, true, -1, 2, {}, true, false},
      {"unplugged", false, {{F::Unplug, 3}}, nullptr, true, -2, 3, {}, false, false},
      {"link lost and recovered", true, {{F::Error, 1, ERROR_GEN_FAILURE, 0, 0, -1}},
       [](BaseImpl& c) { c.model->linkRecoverEnabled = 1; }, false, 1, 0, {}, true, true},
      {"silence shorter than the time-out", false, {{F::Silence, 1, 0, 0, 700}},
       [](BaseImpl& c) { c.model->nopackettimeout = 200; }, false, 1, 0,
       {EVENT_NOPACKET_TIMEOUT}, true, false},
      {"silence past the no-frame time-out", false, {{F::Silence, 1, 0, 0, 60000}},
       [](BaseImpl& c) {
         // A short packet time-out makes reads return again and again during the long silence, and
         // it is these returns that let the no-frame check run.
         c.model->nopackettimeout = 200;
         c.noFrameTimeoutActive = 1;
         // Every read of the tick is 4 s later.
         static std::atomic<uint32_t> now{1000};
         // The clock has to be static because a lambda used as a plain function pointer can't
         // capture. With a limit of 10000 ms, the third read after the starting one is 12000 ms on
         // and exceeds it, so the test needn't wait in real time.
         c.tick = {[](void*) -> uint32_t { return now += 4000; }, nullptr};
       },
       true, GRAB_NOFRAME_TIMEOUT, 1, {EVENT_NOPACKET_TIMEOUT}, true, false},
      // Six short blocks in a row: whichever block of a frame they meet
      // first, a read sees two of them and gives no frame.
      {"short blocks", false,
       {{F::Short, 1, 0, 100}, {F::Short, 2, 0, 100}, {F::Short, 3, 0, 100},
        {F::Short, 4, 0, 100}, {F::Short, 5, 0, 100}, {F::Short, 6, 0, 100}},
       nullptr, false, 1, 0, {}, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Every row plugs in a fresh device, so faults and stream position of the row before can't
    // carry over.
    Bus().Reset();
    frames_.clear();
    BaseImpl& c = Open(r.kernel);
    notifications = 0;
    notifiedDevice = dev_;
    c.grabNotifyCallback = ClearFaultsOnNotify;
    c.grabNotifyContext = 0x1234;
    if (r.setup) r.setup(c);
    StartGrab();
    StartConsumer();
    // Waits for good frames first, so the faults hit a running stream and not the start-up.
    ASSERT_TRUE(WaitUntil([&] { return c.statOk >= 2; }));
    // Clears retries and events from the start-up, so what is checked below stems from the row's
    // faults.
    c.statRetry = 0;
    {
      std::lock_guard<std::mutex> lock(eventsMutex);
      events.clear();
    }
    for (const SimBulkFault& f : r.faults) dev_->bulk.AddFault(f);
    const uint32_t before = c.statOk;
    if (r.stops) {
      ASSERT_TRUE(GrabEnded(30000));
      EXPECT_EQ(c.grabState, 0);
      // StopGrab has not been called yet, so a set stop event must come from the thread giving up
      // by itself.
      EXPECT_NE(WaitForSingleObject(c.stopEvent.get(), 0), WAIT_TIMEOUT);
    } else {
      ASSERT_TRUE(WaitUntil([&] { return c.statOk >= before + 5; }, 30000));
      EXPECT_EQ(c.grabState, 3);
    }
    EXPECT_EQ(c.errorWord, r.errorWord);
    EXPECT_EQ(c.grabFailure, r.grabFailure);
    std::vector<uint32_t> seen = Events();
    // A long silence raises the same event once per packet time-out, and how often depends on
    // timing. Collapsing equal neighbours leaves one of each run to compare.
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen, r.events);
    EXPECT_EQ(c.statRetry > 0, r.retries);
    EXPECT_EQ(notifications > 0, r.notified);
    StopGrab();
    camera_->Destroy();
    // Keeps TearDown from destroying the last row's camera a second time.
    camera_ = nullptr;
  }
}

}  // namespace
