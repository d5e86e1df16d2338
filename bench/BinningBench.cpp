// Software binning of a 4000 x 3000 Bayer frame in place, one thread, in
// input megapixels per second, for each mode at a few factors, 8 and 16 bit.
// The frame is restored outside the timing before every run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "kernels/Binning.h"

namespace {

// Times in-place binning kernels through one shared loop. Each registered function gives Run a
// kernel and a bit depth; Run builds a random frame, copies it into a work buffer while the clock
// is stopped, and lets the kernel overwrite that copy. Without the fresh copy, later iterations
// would bin the output of earlier ones.
constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;
constexpr double kMegapixels = kWidth * double(kHeight) / 1e6;

template <class T>
std::vector<T> Frame(int depth) {
  std::vector<T> f(size_t(kWidth) * kHeight);
  std::mt19937 rng(1);
  // The mask keeps the low depth bits, so at 12 bits samples span 0 to 4095. The fixed seed makes
  // the data the same in every process.
  for (T& v : f) v = T(rng() & ((1u << depth) - 1));
  return f;
}

template <class T>
void Run(benchmark::State& state, void (*kernel)(T*, uint32_t, uint32_t, uint8_t, uint8_t),
         int depth) {
  const std::vector<T> frame = Frame<T>(depth);
  std::vector<T> work(frame.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), frame.data(), frame.size() * sizeof(T));
    state.ResumeTiming();
    kernel(work.data(), kWidth, kHeight, uint8_t(depth), 1);
    benchmark::DoNotOptimize(work.data());
  }
  // The counter is multiplied by the iterations and divided by the time: 12 MP in 6 ms gives 2000
  // MP/s.
  state.counters["MP/s"] =
      benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

void Sum2Byte(uint8_t* b, uint32_t w, uint32_t h, uint8_t d, uint8_t bayer) {
  kernels::Bin<2, kernels::BinMode::Sum>(b, w, h, d, bayer);
}

// Token pasting builds the name, so BinAvgUshort3 with 12 registers BinAvgUshort3_12bit. T must
// match the kernel's pointer type, or the call to Run won't compile.
#define NEBRYX_BINNING_BENCH(kernel, T, depth)                              \
  void kernel##_##depth##bit(benchmark::State& s) { Run<T>(s, kernel, depth); } \
  BENCHMARK(kernel##_##depth##bit)->Unit(benchmark::kMillisecond)->UseRealTime();

NEBRYX_BINNING_BENCH(BinSatSumByte2, uint8_t, 8)
NEBRYX_BINNING_BENCH(Sum2Byte, uint8_t, 8)
NEBRYX_BINNING_BENCH(BinSatSumByte3, uint8_t, 8)
NEBRYX_BINNING_BENCH(BinSumByte3, uint8_t, 8)
NEBRYX_BINNING_BENCH(BinAvgByte3, uint8_t, 8)
NEBRYX_BINNING_BENCH(BinAvgByte4, uint8_t, 8)
NEBRYX_BINNING_BENCH(BinSatSumByte8, uint8_t, 8)
NEBRYX_BINNING_BENCH(BinSatSumUshort2, uint16_t, 12)
NEBRYX_BINNING_BENCH(BinAvgUshort3, uint16_t, 12)
NEBRYX_BINNING_BENCH(BinSatSumUshort8, uint16_t, 12)

}  // namespace

BENCHMARK_MAIN();
