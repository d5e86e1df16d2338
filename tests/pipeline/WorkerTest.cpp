// Worker threads: how many start, the stripes they get, the merged
// histogram, identical output and a clean stop.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first
#include <tlhelp32.h>

#include <algorithm>
#include <numeric>

#include "PipelineFixture.h"
#include "core/ProcessFlags.h"
#include "pipeline/PlWorkers.h"

namespace {

// Threads of this process now.
int ThreadCount() {
  // The snapshot holds the threads of the whole system, whatever process id is passed, so the loop
  // has to filter by owner.
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 e{};
  // Thread32First fails unless dwSize is set beforehand.
  e.dwSize = sizeof e;
  int n = 0;
  for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e))
    if (e.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  CloseHandle(snap);
  return n;
}

TEST(PipelineWorkers, CountByProcessorsAndCamera) {
  struct Case {
    const char* name;
    uint32_t processors;
    uint8_t colour, hasIsp, allowWorkers;
    uint32_t workers;
  } cases[] = {
      {"3 processors", 3, 1, 0, 1, 0},   {"4 processors", 4, 1, 0, 1, 1},
      {"7 processors", 7, 1, 0, 1, 1},   {"8 processors", 8, 1, 0, 1, 3},
      {"16 processors", 16, 1, 0, 1, 3}, {"monochrome", 8, 0, 0, 1, 0},
      {"on-camera ISP", 8, 1, 1, 1, 0},  {"workers not allowed", 8, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The processor count has to be replaced before PL_Start, which decides the number of workers
    // from it.
    ScopedValue<uint32_t> cpus(ProcessorCount, c.processors);
    CreateBlock cb;
    cb.info.colour = c.colour;
    cb.info.hasIsp = c.hasIsp;
    cb.info.allowWorkers = c.allowWorkers;
    ContextPtr ctx(PL_New(cb.info));
    ASSERT_TRUE(ctx);
    PL_Start(ctx.get());
    // The calling thread works too, so 1 worker means two stripes and 3 mean four. At 8
    // processors, a monochrome camera, an on-camera ISP or a cleared allowWorkers each brings the
    // count to 0.
    EXPECT_EQ(ctx->workers.workerCount, c.workers);
    EXPECT_EQ(ctx->workers.running != 0, c.workers != 0);
    for (uint32_t i = 0; i < c.workers; ++i) {
      EXPECT_NE(ctx->workers.workerThread[i], nullptr);
      // The index is the worker's own slot, by which its stripe is told apart from the others.
      EXPECT_EQ(ctx->workers.workerArg[i].index, int32_t(i));
    }
    PL_Stop(ctx.get());
    EXPECT_EQ(ctx->workers.workerCount, 0u);
    EXPECT_EQ(ctx->workers.workerThread[0], nullptr);
  }
}

// A slot that fails is taken again by the next attempt, so the workers
// PL_Stop joins (slots below workerCount) are all that run.
TEST(PipelineWorkers, AFailedSlotLeavesNoGap) {
  struct Case {
    const char* name;
    std::vector<bool> starts;  // outcome of each attempt
    std::vector<uint32_t> slots;
  } cases[] = {
      {"first fails", {false, true, true}, {0, 0, 1}},
      {"middle fails", {true, false, true}, {0, 1, 1}},
      {"last fails", {true, true, false}, {0, 1, 2}},
      {"all fail", {false, false, false}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlWorkerBlock w{};
    w.Clear();
    std::vector<uint32_t> slots;
    // The callback stands in for starting a thread. The attempt number is the count of calls so
    // far, while the slot moves on only after a success: true, false, true asks for slots 0, 1, 1
    // and ends with workerCount 2.
    FillWorkerSlots(w, uint32_t(c.starts.size()), [&](uint32_t slot) {
      slots.push_back(slot);
      return bool(c.starts[slots.size() - 1]);
    });
    EXPECT_EQ(slots, c.slots);
    EXPECT_EQ(w.workerCount, uint32_t(std::count(c.starts.begin(), c.starts.end(), true)));
  }
}

TEST(PipelineWorkers, StopJoinsEveryWorkerAndRepeatsHarmlessly) {
  ScopedValue<uint32_t> cpus(ProcessorCount, 8);
  // Counted before the context exists, so the later differences also show that PL_New leaves no
  // thread of its own behind.
  const int before = ThreadCount();
  CreateBlock cb;
  ContextPtr ctx(PL_New(cb.info));
  ASSERT_TRUE(ctx);
  PL_Start(ctx.get());
  PL_Start(ctx.get());  // running: nothing more
  EXPECT_EQ(ctx->workers.workerCount, 3u);
  EXPECT_EQ(ThreadCount(), before + 3);
  PL_Stop(ctx.get());
  // Equality straight after the call holds only if PL_Stop waits for the threads to end and does
  // not merely signal them.
  EXPECT_EQ(ThreadCount(), before);
  PL_Stop(ctx.get());
  PL_Start(ctx.get());  // again after a stop
  EXPECT_EQ(ThreadCount(), before + 3);
  ctx.reset();  // PL_Delete stops them
  EXPECT_EQ(ThreadCount(), before);
  PL_Stop(nullptr);
}

// Runs one colour frame of the given height; the stripe stages of the
// trace stand in for the real ones: AdjustColor writes each row's index
// into its bytes and CalcHistogram counts the stripe's pixels.
struct StripeRun {
  std::vector<uint8_t> out;
  std::vector<PlStageEvent> stripes;
  float histogramSum[4]{};
  int histograms = 0;
};

// Returns an empty result when no context can be made; the callers notice it by the number of
// stripes. Otherwise it processes one frame and returns the output bytes, the AdjustColor stripes
// and the histogram sums.
StripeRun RunStripes(uint32_t processors, int32_t height) {
  ScopedValue<uint32_t> cpus(ProcessorCount, processors);
  constexpr int32_t w = 10;  // 30 bytes padded to 32
  CreateBlock cb(w, height);
  cb.info.hasToneMapping = 0;
  ContextPtr ctx(PL_New(cb.info));
  StripeRun r;
  if (!ctx) return r;
  PL_Start(ctx.get());
  ctx->params.processFlags = 0;
  ctx->histogramMode = 1;
  ctx->onHistogramContext = &r;
  ctx->onHistogram = [](const float* l, const float* red, const float* g, const float* b,
                        void* user) __attribute__((stdcall)) {
    auto& run = *static_cast<StripeRun*>(user);
    const float* h[4] = {l, red, g, b};
    // Each channel arrives as 256 normalised bins, so its sum should be 1 however many stripes
    // counted it.
    for (int c = 0; c < 4; ++c) run.histogramSum[c] = std::accumulate(h[c], h[c] + 256, 0.0f);
    ++run.histograms;
  };
  StageRecorder rec;
  rec.Attach(*ctx);
  PlContext* c = ctx.get();
  r.out.assign(size_t(32) * height, 0);
  // The handler below works out row numbers from this address, so r.out must not be resized from
  // here on.
  uint8_t* base = r.out.data();
  // Each call touches only the rows and the histogram slot of its own stripe, so stripes on
  // different threads do not overwrite one another.
  rec.onEvent = [c, base](const PlStageEvent& e) {
    if (!e.rows) return;
    const auto* rows = static_cast<const uint8_t*>(e.rows);
    const int32_t first = int32_t((rows - base) / 32);
    if (std::string(e.stage) == "AdjustColor") {
      // The value depends on the row within the frame, not within the stripe, so the split must
      // not show in the output. The two padding bytes of each row stay 0.
      for (int32_t y = 0; y < e.rowCount; ++y)
        std::fill_n(const_cast<uint8_t*>(rows) + 32 * y, 30, uint8_t((first + y) * 7 + 1));
    } else if (std::string(e.stage) == "CalcHistogram") {
      const uint32_t slot = e.slot < 0 ? PL_FRAME_THREAD_SLOT : uint32_t(e.slot);
      // The stripe's pixels all go into one bin chosen by its first row. With 1003 rows in four
      // stripes, bins 0, 250, 244 and 238 receive 2500, 2500, 2500 and 2530, together the 10030
      // pixels of the frame.
      for (int ch = 0; ch < 4; ++ch) c->histogramCounts[slot][ch][first & 255] += e.rowCount * 10;
      if (e.slot < 0) {  // alone: the stage itself normalises
        for (int ch = 0; ch < 4; ++ch)
          for (int bin = 0; bin < 256; ++bin)
            c->histogram[ch][bin] = c->histogramCounts[slot][ch][bin] / float(c->width * c->height);
      }
    }
  };
  std::vector<uint8_t> frame(size_t(w) * height);
  PL_ProcessVideo(c, frame.data(), r.out.data(), nullptr, 1, 0);
  r.stripes = rec.StripeEvents("AdjustColor");
  return r;
}

TEST(PipelineWorkers, StripesSplitTheRowsAndTheCallerTakesTheRest) {
  struct Case {
    uint32_t processors;
    int32_t height;
    std::vector<int32_t> rows;  // by worker slot, the calling thread last
  } cases[] = {
      {8, 1000, {250, 250, 250, 250}},
      {8, 1003, {250, 250, 250, 253}},
      {4, 7, {3, 4}},
      {2, 9, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    const StripeRun r = RunStripes(c.processors, c.height);
    ASSERT_EQ(r.stripes.size(), c.rows.size());
    // Stripes may finish in any order, so the row counts are sorted by slot before they are
    // compared. The calling thread may be reported as negative or as PL_FRAME_THREAD_SLOT; both
    // map to the last place.
    std::vector<int32_t> rows(c.rows.size());
    for (const PlStageEvent& e : r.stripes) {
      const size_t slot = e.slot < 0 || e.slot == int32_t(PL_FRAME_THREAD_SLOT) ? c.rows.size() - 1
                                                                                : size_t(e.slot);
      ASSERT_LT(slot, rows.size());
      rows[slot] = e.rowCount;
    }
    EXPECT_EQ(rows, c.rows);
    // One callback per frame, not one per stripe.
    EXPECT_EQ(r.histograms, 1);
    for (float sum : r.histogramSum) EXPECT_NEAR(sum, 1.0f, 1e-5f);
  }
}

TEST(PipelineWorkers, OutputWithWorkersIsIdenticalToOutputWithout) {
  // 301 rows do not divide evenly: one worker gives 150 + 151 rows, three give 75 + 75 + 75 + 76.
  const StripeRun alone = RunStripes(2, 301);
  const StripeRun two = RunStripes(4, 301);
  const StripeRun four = RunStripes(8, 301);
  ASSERT_EQ(alone.stripes.size(), 1u);
  ASSERT_EQ(four.stripes.size(), 4u);
  EXPECT_TRUE(alone.out == two.out);
  EXPECT_TRUE(alone.out == four.out);
  // Equal outputs could also be equally empty, so the last row is checked by value: 300 * 7 + 1 =
  // 2101, which is 53 in a byte.
  EXPECT_EQ(alone.out[32 * 300], uint8_t(300 * 7 + 1));
}

}  // namespace
