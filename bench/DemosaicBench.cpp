// Bilinear demosaic of a 4000 x 3000 frame at 8 and 12 bits, one thread, in
// megapixels per second, beside OpenCV's bilinear Bayer conversion of the
// same frame. Prints both figures and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "kernels/DemosaicBilinear.h"
#include "kernels/KernelTypes.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr double kMegapixels = kWidth * double(kHeight) / 1e6;

// B,G,R channel table of the four layouts; index 1 is R G / G B.
const uint8_t kTable[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};

template <class T>
std::vector<T> Frame(int depth) {
  std::vector<T> f(size_t(kWidth) * kHeight);
  std::mt19937 rng(1);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double v = 0.5 + 0.25 * ((x % 397) / 397.0) + 0.25 * ((y % 211) / 211.0);
      f[size_t(y) * kWidth + x] = T(v * ((1 << depth) - 1) * 0.9 + (rng() & 7));
    }
  return f;
}

template <class T>
void Own(benchmark::State& state, int depth) {
  const auto frame = Frame<T>(depth);
  std::vector<T> out(kernels::DibRowBytes(kWidth, 3, 8 * sizeof(T)) / sizeof(T) * kHeight);
  for (auto _ : state) {
    kernels::DemosaicBilinear<T>(1, kTable, kWidth, kHeight, frame.data(), out.data(),
                                 uint8_t(depth), 3, 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MP/s"] =
      benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

template <class T>
void OpenCv(benchmark::State& state, int depth) {
  cv::setNumThreads(1);
  auto frame = Frame<T>(depth);
  const int type = sizeof(T) == 1 ? CV_8UC1 : CV_16UC1;
  const cv::Mat src(kHeight, kWidth, type, frame.data());
  cv::Mat dst;
  for (auto _ : state) {
    cv::demosaicing(src, dst, cv::COLOR_BayerBG2BGR);
    benchmark::DoNotOptimize(dst.data);
  }
  state.counters["MP/s"] =
      benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

// Keeps the MP/s of every run for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("MP/s");
      if (it != r.counters.end()) rates[r.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

void OwnBilinear8bit(benchmark::State& s) { Own<uint8_t>(s, 8); }
void OpenCvBilinear8bit(benchmark::State& s) { OpenCv<uint8_t>(s, 8); }
void OwnBilinear12bit(benchmark::State& s) { Own<uint16_t>(s, 12); }
void OpenCvBilinear12bit(benchmark::State& s) { OpenCv<uint16_t>(s, 12); }

BENCHMARK(OwnBilinear8bit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCvBilinear8bit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OwnBilinear12bit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCvBilinear12bit)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* depth : {"8bit", "12bit"}) {
    double own = 0, cv = 0;
    for (const auto& [name, rate] : reporter.rates) {
      if (name.find(depth) == std::string::npos) continue;
      (name.rfind("Own", 0) == 0 ? own : cv) = rate;
    }
    if (own > 0 && cv > 0)
      std::printf("bilinear %-5s own %8.1f MP/s  OpenCV %8.1f MP/s  ratio %.2f\n", depth, own, cv,
                  own / cv);
  }
  benchmark::Shutdown();
  return 0;
}
