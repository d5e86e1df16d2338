// Fakes and helpers of the pipeline tests: an in-memory settings store, a
// recorder for the callbacks and the stage trace, and a create block.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pipeline/Pipeline.h"
#include "pipeline/PlSettingsStore.h"
#include "pipeline/StageTrace.h"
#include "platform/ThreadAnnotations.h"

class FakeSettingsStore final : public PlSettingsStore {
 public:
  bool tempTint = true;
  bool aeAtStart = true;
  std::map<std::string, int64_t> values;
  std::vector<std::string> writes;

  bool TempTintMode() const override { return tempTint; }
  bool AeAtStart() const override { return aeAtStart; }
  uint8_t GetU8(const char* k, uint8_t d, uint8_t lo, uint8_t hi) override {
    return static_cast<uint8_t>(Get(k, d, lo, hi));
  }
  uint16_t GetU16(const char* k, uint16_t d, uint16_t lo, uint16_t hi) override {
    return static_cast<uint16_t>(Get(k, d, lo, hi));
  }
  uint32_t GetU32(const char* k, uint32_t d, uint32_t lo, uint32_t hi) override {
    return static_cast<uint32_t>(Get(k, d, lo, hi));
  }
  int32_t GetI32(const char* k, int32_t d, int32_t lo, int32_t hi) override {
    return static_cast<int32_t>(Get(k, d, lo, hi));
  }
  uint32_t GetDword(const char* k, uint32_t d, uint32_t lo, uint32_t hi) override {
    return static_cast<uint32_t>(Get(k, d, lo, hi));
  }
  int32_t GetLong(const char* k, int32_t d) override {
    return static_cast<int32_t>(Get(k, d, 0, 10000000));
  }
  uint8_t GetU8Unclamped(const char* k) override { return static_cast<uint8_t>(Get(k, 0, 0, 255)); }
  void PutU8(const char* k, uint8_t v) override { Put(k, v); }
  void PutU16(const char* k, uint16_t v) override { Put(k, v); }
  void PutU32(const char* k, uint32_t v) override { Put(k, v); }
  void PutI32(const char* k, int32_t v) override { Put(k, v); }
  void PutDword(const char* k, uint32_t v) override { Put(k, v); }
  void PutLong(const char* k, int32_t v) override { Put(k, v); }

 private:
  int64_t Get(const char* key, int64_t def, int64_t lo, int64_t hi) const;
  void Put(const char* key, int64_t value);
};

// Everything the pipeline reports, in order.
struct CallbackRecorder {
  std::vector<std::string> calls;
  std::vector<uint16_t> blackOffsets;
  // What the ISP receivers were handed; the LUT's first ispLutEntries
  // entries (16-bit) are copied when that is set.
  std::vector<int32_t> ispWhiteBalance;
  std::vector<double> ispMatrix;
  const void* ispLut = nullptr;
  size_t ispLutEntries = 0;
  std::vector<uint16_t> ispLutCopy;
  // Set while a callback runs: it must not find a pipeline mutex held.
  PlContextBase* probe = nullptr;
  bool mutexHeldInCallback = false;

  PlCallbacks Table();
};

// The stage trace of a run; worker events are recorded from their threads.
struct StageRecorder {
  // Guards events against the workers' reports; onEvent runs outside it.
  std::mutex lock;
  std::vector<PlStageEvent> events NEBRYX_GUARDED_BY(lock);
  // Called for every event, on the thread that reports it.
  std::function<void(const PlStageEvent&)> onEvent;

  void Attach(PlContextBase& ctx);
  // Stage names of the frame thread (slot PL_TRACE_WHOLE_FRAME or its stripe).
  std::vector<std::string> FrameThreadStages();
  std::vector<PlStageEvent> StripeEvents(const char* stage);
};

// A colour 8-bit camera of width x height with processing size = output size.
struct CreateBlock {
  PlCreateInfo info{};
  PlGainRange gains{100, 5000, 100};
  PlTimeRange times{100, 2000000, 50000};
  uint8_t formats[PixelFormatCount]{};
  FakeSettingsStore settings;
  CallbackRecorder callbacks;

  explicit CreateBlock(int32_t width = 64, int32_t height = 32);
};

// Histogram and frame-hook receivers that do nothing, so both stages run.
void SetIdleHistogramAndHook(PlContextBase& c);

struct ContextDeleter {
  void operator()(PlContext* c) const { PL_Delete(c); }
  void operator()(PlContext16* c) const { PL_Delete(c); }
};
using ContextPtr = std::unique_ptr<PlContext, ContextDeleter>;
using Context16Ptr = std::unique_ptr<PlContext16, ContextDeleter>;

// Sets a process-wide value for one test and restores it.
template <class T>
class ScopedValue {
 public:
  ScopedValue(T& target, T value) : target_(target), old_(target) { target_ = value; }
  ~ScopedValue() { target_ = old_; }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& target_;
  T old_;
};
