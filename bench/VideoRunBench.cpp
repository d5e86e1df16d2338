// The colour video run of a 12 MP Bayer frame (4000 x 3000) with the
// settings of a freshly opened colour camera, 8-bit and 16-bit samples, with
// 0, 1 and 3 pipeline workers, and once more with flat-field and dark-field
// correction on (without workers): frames per second, and the frame thread's
// time in each stage (a striped stage's time on the frame thread includes
// the wait for the workers' stripes); first the pace of a plain copy. A
// Win32 program (run it under Wine):
//   build/bin/video_run_bench.exe [frames]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchFrame.h"
#include "PipelineFixture.h"
#include "core/InitDll.h"
#include "core/ProcessFlags.h"
#include "kernels/KernelTypes.h"
#include "pipeline/StageTrace.h"

namespace {

double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) / double(f.QuadPart);
}

// Time between the frame thread's stage reports, charged to the stage that
// was reported first.
struct StageClock {
  const char* stage = nullptr;
  double since = 0;
  std::map<std::string, double> seconds;

  void Attach(PlContextBase& ctx) {
    ctx.stageTraceUser = this;
    ctx.stageTrace = [](const PlStageEvent& e, void* user) {
      if (e.slot != PL_TRACE_WHOLE_FRAME && e.slot != int32_t(PL_FRAME_THREAD_SLOT)) return;
      auto& self = *static_cast<StageClock*>(user);
      self.Close();
      self.stage = e.stage;
    };
  }
  void Close() {
    const double now = Now();
    if (stage) seconds[stage] += now - since;
    stage = nullptr;
    since = now;
  }
};

template <class Ctx, class T>
void RunFrames(Ctx* ctx, std::vector<T>& frame, std::vector<uint8_t>& out, int frames,
               StageClock& clock) {
  for (int i = 0; i < frames; ++i) {
    clock.Close();
    if constexpr (sizeof(T) == 1)
      PL_ProcessVideo(ctx, frame.data(), out.data(), nullptr, 1, 0);
    else
      PL_ProcessVideo(ctx, frame.data(), out.data(), nullptr, nullptr, 1, 0);
    clock.Close();
  }
}

// Captures a flat field and a dark field from one frame and switches both on.
template <class Ctx, class T>
void Calibrate(Ctx* ctx, std::vector<T>& frame, std::vector<uint8_t>& out, StageClock& clock) {
  PL_FfcOnce(ctx);
  PL_DfcOnce(ctx);
  RunFrames(ctx, frame, out, 1, clock);
  PL_SetFfcStatus(ctx, 1);
  PL_SetDfcStatus(ctx, 1);
}

template <class T>
void Measure(int frames, uint32_t processors, bool calibrated = false) {
  CreateBlock cb(bench::kWidth, bench::kHeight);
  if (sizeof(T) == 2) cb.formats[PixelFormatRaw16] = 1;
  ProcessorCount = processors;
  auto frame = bench::Frame<T>(sizeof(T) == 1 ? 8 : 16);
  std::vector<uint8_t> out(kernels::DibRowBytes(bench::kWidth, 3, 8) * bench::kHeight);
  StageClock clock;
  auto run = [&](auto* ctx) {
    if (!ctx) {
      std::printf("no pipeline context\n");
      return;
    }
    PL_Start(ctx);
    RunFrames(ctx, frame, out, 1, clock);  // first frame: buffers made
    if (calibrated) Calibrate(ctx, frame, out, clock);
    clock.seconds.clear();
    clock.Attach(*ctx);
    const double t0 = Now();
    RunFrames(ctx, frame, out, frames, clock);
    const double s = Now() - t0;
    std::printf("%2d-bit  %u workers  %6.1f frames/s  %7.2f ms/frame%s\n", int(8 * sizeof(T)),
                ctx->workers.workerCount, frames / s, 1000 * s / frames,
                calibrated ? "  flat and dark field on" : "");
    for (const auto& [stage, sec] : clock.seconds)
      if (1000 * sec / frames >= 0.05)
        std::printf("    %-24s %7.2f ms\n", stage.c_str(), 1000 * sec / frames);
    PL_Stop(ctx);
  };
  if constexpr (sizeof(T) == 1) {
    ContextPtr ctx(PL_New(cb.info));
    run(ctx.get());
  } else {
    Context16Ptr ctx(PL_New16(cb.info));
    run(ctx.get());
  }
}

// The memory's pace in the same sitting: a copy of one 8-bit work image
// (read and write counted), best of the frames.
void MeasureCopy(int frames) {
  const size_t bytes = kernels::DibRowBytes(bench::kWidth, 3, 8) * bench::kHeight;
  std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
  double best = 1e9;
  for (int i = 0; i < std::max(frames, 3); ++i) {
    const double t0 = Now();
    std::memcpy(to.data(), from.data(), bytes);
    best = std::min(best, Now() - t0);
  }
  std::printf("memcpy of a work image (%.1f MB)  %7.2f ms  %5.1f GB/s read + write\n",
              bytes / 1e6, 1000 * best, 2 * bytes / best / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  InitDll();  // the module's start-up: CPU features, instruction set, switches
  const uint32_t saved = ProcessorCount;
  MeasureCopy(frames);
  for (uint32_t processors : {1u, 4u, 8u}) Measure<uint8_t>(frames, processors);
  for (uint32_t processors : {1u, 4u, 8u}) Measure<uint16_t>(frames, processors);
  Measure<uint8_t>(frames, 1, true);
  Measure<uint16_t>(frames, 1, true);
  ProcessorCount = saved;
  return 0;
}
