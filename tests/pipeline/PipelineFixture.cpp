/*
 * Feeds the pipeline from memory and logs what comes back: settings live in a map, while callbacks
 * and stage events are appended to vectors in arrival order. CreateBlock ties this together by
 * filling the create info with pointers to its own members and with a callback table whose context
 * is its own recorder, so a block must stay at one address while the pipeline uses them. Stage
 * tracing is attached to an existing context instead, and its log is locked because several
 * threads may report.
 */
#include "PipelineFixture.h"

#include <algorithm>

// A missing key returns def as given, without clamping; only stored values are forced into lo..hi.
// Through GetLong a stored -5 reads as 0.
int64_t FakeSettingsStore::Get(const char* key, int64_t def, int64_t lo, int64_t hi) const {
  auto it = values.find(key);
  if (it == values.end()) return def;
  return std::clamp(it->second, lo, hi);
}

void FakeSettingsStore::Put(const char* key, int64_t value) {
  values[key] = value;
  // The map keeps just the last value of a key, so the log is what shows repeated writes and their
  // order.
  writes.push_back(std::string(key) + "=" + std::to_string(value));
}

namespace {

CallbackRecorder& Rec(void* c) { return *static_cast<CallbackRecorder*>(c); }

void Record(void* c, const char* name) {
  CallbackRecorder& r = Rec(c);
  r.calls.push_back(name);
  if (!r.probe) return;
  for (std::mutex* m : {r.probe->aeMutex.get(), r.probe->histogramMutex.get(),
                        r.probe->ffcMutex.get(), r.probe->dfcMutex.get()}) {
    // A mutex that could not be taken is flagged and skipped, since unlocking is allowed only
    // after a successful try_lock. The flag stays set for later callbacks.
    if (!m->try_lock()) {
      r.mutexHeldInCallback = true;
      continue;
    }
    m->unlock();
  }
}

}  // namespace

PlCallbacks CallbackRecorder::Table() {
  PlCallbacks t{};
  t.OnEvent = [](uint32_t, void* c) { Record(c, "OnEvent"); };
  t.OnExpo = [](uint16_t, void* c) { Record(c, "OnExpo"); };
  t.OnTempTint = [](int32_t, int32_t, void* c) { Record(c, "OnTempTint"); };
  t.OnWhiteBalance = [](const int32_t*, void* c) { Record(c, "OnWhiteBalance"); };
  t.OnBlackBalance = [](const uint16_t* o, void* c) {
    Record(c, "OnBlackBalance");
    Rec(c).blackOffsets.assign(o, o + 3);
  };
  t.OnFfcDone = [](void* c) { Record(c, "OnFfcDone"); };
  t.OnDfcDone = [](void* c) { Record(c, "OnDfcDone"); };
  t.OnIspMatrix = [](const void* m, void* c) {
    Record(c, "OnIspMatrix");
    const auto* values = static_cast<const double*>(m);
    Rec(c).ispMatrix.assign(values, values + 9);
  };
  t.OnIspWhiteBalance = [](const int32_t* g, void* c) {
    Record(c, "OnIspWhiteBalance");
    Rec(c).ispWhiteBalance.assign(g, g + 3);
  };
  t.OnIspBlackBalance = [](const uint16_t*, void* c) { Record(c, "OnIspBlackBalance"); };
  t.OnIspLut = [](const void* lut, void* c) {
    Record(c, "OnIspLut");
    CallbackRecorder& r = Rec(c);
    r.ispLut = lut;
    const auto* entries = static_cast<const uint16_t*>(lut);
    // With ispLutEntries at 0 the copy is empty and the table is not read, which suits a LUT that
    // does not hold 16-bit entries.
    r.ispLutCopy.assign(entries, entries + r.ispLutEntries);
  };
  t.context = this;
  return t;
}

void StageRecorder::Attach(PlContextBase& ctx) {
  ctx.stageTraceUser = this;
  ctx.stageTrace = [](const PlStageEvent& e, void* user) {
    auto& self = *static_cast<StageRecorder*>(user);
    // Runs before the lock is taken, so a hook may call FrameThreadStages or StripeEvents without
    // deadlock; the current event is not in the log yet.
    if (self.onEvent) self.onEvent(e);
    std::lock_guard guard(self.lock);
    self.events.push_back(e);
  };
}

std::vector<std::string> StageRecorder::FrameThreadStages() {
  std::lock_guard guard(lock);
  std::vector<std::string> names;
  for (const auto& e : events)
    if (e.slot == PL_TRACE_WHOLE_FRAME || e.slot == int32_t(PL_FRAME_THREAD_SLOT))
      names.push_back(e.stage);
  return names;
}

std::vector<PlStageEvent> StageRecorder::StripeEvents(const char* stage) {
  std::lock_guard guard(lock);
  std::vector<PlStageEvent> out;
  for (const auto& e : events)
    if (std::string(e.stage) == stage) out.push_back(e);
  return out;
}

CreateBlock::CreateBlock(int32_t width, int32_t height) {
  formats[PixelFormatRaw8] = 1;
  info.callbacks = callbacks.Table();
  info.pixelFormat = PixelFormatRaw8;
  info.outputFormat = OutputFormatRgb24;
  info.allowWorkers = 1;
  info.outWidth = info.width = info.maxWidth = width;
  info.outHeight = info.height = info.maxHeight = height;
  info.colour = 1;
  info.hasToneMapping = 1;
  info.colorBgr = 1;
  info.aePolicyDefault = 1;
  info.bayerIndex = BayerRggb;
  for (auto& g : info.baseGain) g = 256;
  info.acesParam[0] = 0.5;
  info.acesParam[1] = info.acesParam[2] = 1.0;
  // Indices 0, 4 and 8 are the diagonal, giving the identity matrix.
  for (int i = 0; i < 9; ++i) info.colorMatrix[i] = (i % 4 == 0) ? 1.0 : 0.0;
  info.gainRange = &gains;
  info.expoTimeRange = &times;
  info.formatTable = formats;
  info.settings = &settings;
}

void SetIdleHistogramAndHook(PlContextBase& c) {
  c.onHistogram = [](const float*, const float*, const float*, const float*,
                     void*) __attribute__((stdcall)) {};
  c.onFrameHook = [](const uint32_t*, uint32_t, void*) __attribute__((stdcall)) {
    return int32_t{0};
  };
}
