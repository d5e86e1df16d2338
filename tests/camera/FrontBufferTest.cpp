// The front-buffer pool, its frame counters and the frame-rate limiter,
// driven by a tick the test sets.
#include <gtest/gtest.h>

#include <vector>

#include "core/FrontBufferImpl.h"
#include "tests/camera/RecordingHelper.h"
#include "tests/camera/TestCamera.h"

namespace {

struct FakeClock {
  uint32_t now = 0;
  static uint32_t Read(void* self) { return static_cast<FakeClock*>(self)->now; }
  TickSource Source() { return {&FakeClock::Read, this}; }
};

class Pool : public FrontBufferImpl {
 public:
  explicit Pool(int32_t nodes, FakeClock* clock = nullptr) {
    frontEnd = nodes;
    if (clock) tick = clock->Source();
    AllocateFrontBuffers(64);
  }
  std::vector<FrontBufferNode*> TakeAllFree() {
    std::vector<FrontBufferNode*> taken;
    while (FrontBufferNode* n = TakeFree()) taken.push_back(n);
    return taken;
  }
};

bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// The ticks at which frames arriving every interval ms from start pass.
std::vector<uint32_t> PassedTicks(uint32_t frameRate, uint32_t interval, uint32_t duration,
                                  bool bypass = false, uint32_t start = 100000) {
  FakeClock clock;
  Pool pool(2, &clock);
  pool.SetFrameRate(frameRate);
  pool.SetFrameRateBypass(bypass);
  std::vector<uint32_t> passed;
  for (uint32_t t = 0; t < duration; t += interval) {
    clock.now = start + t;
    if (pool.LimiterTest(false)) passed.push_back(t);
  }
  return passed;
}

TEST(FrameRateLimiter, PassesFramesAtItsDocumentedRates) {
  const struct {
    uint32_t frameRate, interval, spacing;
    bool bypass;
  } rows[] = {
      {10, 10, 90, false},   // each frame one slot early
      {10, 95, 95, false},   // slower than the limit: every frame
      {10, 33, 99, false},   // every third frame
      {1, 10, 640, false},   // periods past 64 slots act as 64 slots
      {2, 10, 490, false},
      {30, 10, 20, false},   // 50 frames per second
      {0, 10, 10, false},    // no limit
      {10, 10, 10, true},    // bypassed
      {63, 10, 10, false},   // a period of one slot
      {50, 10, 20, false},   // the early window is bit 0 alone
      {51, 5, 10, false},    // no early window at all: a second frame in a slot waits
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "FRAMERATE " << r.frameRate << " every " << r.interval);
    const std::vector<uint32_t> passed = PassedTicks(r.frameRate, r.interval, 3000, r.bypass);
    ASSERT_GE(passed.size(), 4u);
    EXPECT_EQ(passed[0], 0u);
    for (size_t i = 1; i < passed.size(); ++i) ASSERT_EQ(passed[i] - passed[i - 1], r.spacing) << i;
  }
}

TEST(FrameRateLimiter, ForceAndCountingForms) {
  FakeClock clock;
  clock.now = 5000;
  Pool pool(2, &clock);
  pool.SetFrameRate(10);
  EXPECT_TRUE(pool.LimiterTestAndCount(false));
  EXPECT_FALSE(pool.LimiterTestAndCount(false));  // same slot
  EXPECT_TRUE(pool.LimiterTestAndCount(true));
  EXPECT_TRUE(pool.LimiterTest(true));
  EXPECT_FALSE(pool.LimiterTest(false));
  uint32_t delivered = 0, totalDelivered = 0;
  pool.ReadFrameRateStats(nullptr, nullptr, nullptr, &delivered, &totalDelivered);
  EXPECT_EQ(totalDelivered, 2u);  // the uncounting form counts nothing

  // A new rate starts a fresh history.
  pool.SetFrameRate(10);
  EXPECT_TRUE(pool.LimiterTest(false));
}

TEST(FrontBufferPool, RecycleOrderFollowsTheBufferCount) {
  for (int32_t count : {4, 5}) {
    SCOPED_TRACE(count);
    Pool pool(count);
    std::vector<FrontBufferNode*> held = pool.TakeAllFree();
    ASSERT_EQ(held.size(), size_t(count));
    for (FrontBufferNode* n : held) {
      EXPECT_EQ(n->next, nullptr);
      EXPECT_EQ(n->previous, nullptr);
    }
    ASSERT_TRUE(Signalled(pool.BufferFreeEvent()));  // created signalled
    pool.Recycle(held[0]);
    EXPECT_TRUE(Signalled(pool.BufferFreeEvent()));
    pool.Recycle(held[1]);
    EXPECT_TRUE(Signalled(pool.BufferFreeEvent()));
    // With more than four buffers the most recently used is read into next.
    EXPECT_EQ(pool.TakeFree(), count > 4 ? held[1] : held[0]);
    EXPECT_EQ(pool.TakeFree(), count > 4 ? held[0] : held[1]);

    // A node that got no frame goes to the head, without the event.
    ASSERT_FALSE(Signalled(pool.BufferFreeEvent()));
    pool.Recycle(held[2]);
    Signalled(pool.BufferFreeEvent());
    pool.ReturnUnused(held[3]);
    EXPECT_FALSE(Signalled(pool.BufferFreeEvent()));
    EXPECT_EQ(pool.TakeFree(), held[3]);
  }
}

TEST(FrontBufferPool, QueueingDropsOlderFramesOldestDeepest) {
  Pool pool(5);
  std::vector<FrontBufferNode*> n = pool.TakeAllFree();
  for (int i = 0; i < 3; ++i) pool.QueueFilled(n[i], false);
  EXPECT_TRUE(Signalled(pool.FrameFilledEvent()));
  EXPECT_EQ(pool.FilledCount(), 3);
  pool.QueueFilled(n[3], true);
  EXPECT_EQ(pool.FilledCount(), 1);
  EXPECT_EQ(pool.TakeFree(), n[2]);
  EXPECT_EQ(pool.TakeFree(), n[1]);
  EXPECT_EQ(pool.TakeFree(), n[0]);
  EXPECT_EQ(pool.TakeFree(), nullptr);
  EXPECT_EQ(pool.TakeFilled(), n[3]);
  EXPECT_EQ(pool.TakeFilled(), nullptr);

  // Without dropping, filled nodes leave oldest first.
  pool.QueueFilled(n[0], false);
  pool.QueueFilled(n[1], false);
  EXPECT_EQ(pool.TakeFilled(), n[0]);
  EXPECT_EQ(pool.TakeFilled(), n[1]);
}

TEST(FrameCounters, WindowBeforeTheFirstFrameAndPastTheRing) {
  FakeClock clock;
  clock.now = 7777;
  Pool pool(5, &clock);
  uint32_t frames = 1, ms = 0, total = 1, delivered = 1, totalDelivered = 1;
  pool.ReadFrameRateStats(&frames, &ms, &total, &delivered, &totalDelivered);
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(ms, 7777u);  // no first frame yet: the tick itself
  EXPECT_EQ(total, 0u);

  // 200 frames 100 ms apart: a sample every 200 ms, the last 60 kept.
  FrontBufferNode* node = pool.TakeFree();
  for (uint32_t k = 0; k < 200; ++k) {
    clock.now = 1000 + 100 * k;
    pool.QueueFilled(node, false);
    ASSERT_EQ(pool.TakeFilled(), node);
    if (k % 2 == 0) pool.CountDelivered();
  }
  pool.ReadFrameRateStats(&frames, &ms, &total, &delivered, &totalDelivered);
  // The oldest kept sample is the one of frame 80, at 9000 ms.
  EXPECT_EQ(frames, 200u - 81u);
  EXPECT_EQ(ms, 20900u - 9000u);
  EXPECT_EQ(total, 200u);
  EXPECT_EQ(delivered, 100u - 40u);  // frame 80 was not yet delivered then
  EXPECT_EQ(totalDelivered, 100u);

  pool.ResetFrameCounters();
  clock.now = 30000;
  pool.ReadFrameRateStats(&frames, &ms, &total, nullptr, nullptr);
  EXPECT_EQ(std::vector<uint32_t>({frames, ms, total}), std::vector<uint32_t>({0, 30000, 0}));
}

TEST(FrontBufferSizes, ShrinkOnlySizesTheModelsDerive) {
  const ResolutionEntry first = {2592, 1944, 1, 1}, other = {1280, 960, 2, 1};
  const uint32_t oneByte = 2592 * 1945 + 512, twoBytes = 2 * oneByte;
  const uint32_t small = 1280 * 961 + 512;
  const struct {
    const char* name;
    uint32_t size;
    ModelFlags flags;
    uint32_t index;
    uint8_t rawFormat;
    uint32_t expected;
  } rows[] = {
      {"two-byte model, 8-bit frames", twoBytes, CAP_DEPTH12, 1, 0, small},
      {"two-byte model, 12-bit frames", twoBytes, CAP_DEPTH12, 1, 2, 2 * small},
      {"two-byte model, format 10", twoBytes, CAP_FORMAT10, 1, 10, 2 * small},
      {"two-byte model at the first index, 8-bit frames", twoBytes, CAP_VUYY, 0, 0, oneByte},
      {"two-byte model at the first index, VUYY frames", twoBytes, CAP_VUYY, 0, 6, twoBytes},
      {"two-byte model, Y411 frames", twoBytes, CAP_Y411, 1, 5, 2 * small},
      {"two-byte model, UYVY frames", twoBytes, CAP_VUYY, 1, 11, 2 * small},
      {"one-byte model, Y444 frames", oneByte, CAP_Y444, 1, 7, 3 * small},
      {"one-byte model at the first index, RGB888 frames", oneByte, CAP_RGB888, 0, 8, 3 * oneByte},
      {"two-byte model, RGB888 frames", twoBytes, CAP_VUYY, 1, 8, 3 * small},
      {"one-byte model", oneByte, CAP_RAW8, 1, 0, small},
      {"one-byte model at the first index", oneByte, CAP_RAW8, 0, 0, oneByte},
      {"a size of the model's own", 12345678, CAP_DEPTH12, 1, 2, 12345678},
      {"one-byte size on a two-byte model", oneByte, CAP_DEPTH12, 1, 2, 2 * small},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const ResolutionEntry& preview = r.index ? other : first;
    EXPECT_EQ(FrontBufferSize(r.size, r.flags, first, preview, r.rawFormat), r.expected);
  }
}

TEST(FrontBufferPool, InitAndFiniAtEachStart) {
  auto* camera = new cameratest::TestCamera();
  camera->frontEnd = 6;
  camera->init_frontbuffer();
  EXPECT_EQ(camera->FreeCount(), 6);
  for (int32_t i = 0; i < 6; ++i) {
    const FrontBufferNode* n = camera->Node(i);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(n->buffer) % 256, 0u);
    EXPECT_EQ(n->pixelFormat, 12);
  }
  EXPECT_EQ(camera->Node(6)->buffer, nullptr);
  // The helper reads a statistics block behind an image only within them.
  const ModelDescriptor d = cameratest::HelperDescriptor(CAP_RAW8);
  cameratest::RecordingHelper helper(&d, nullptr);
  camera->helper = &helper;
  camera->init_frontbuffer();
  EXPECT_EQ(helper.rawFrameCapacity, FrontBufferSize(camera->frameBufferSize,
                                                     camera->descriptor->flags, cameratest::kTestResolutions[0],
                                                     cameratest::kTestResolutions[1], 0));
  camera->helper = nullptr;
  // A second start makes fresh buffers; a stop leaves none.
  camera->frontEnd = 3;
  camera->init_frontbuffer();
  EXPECT_EQ(camera->FreeCount(), 3);
  camera->fini_frontbuffer();
  EXPECT_EQ(camera->FreeCount(), 0);
  EXPECT_EQ(camera->Node(0)->buffer, nullptr);
  camera->Destroy();
}

}  // namespace
