// Bilinear demosaic of a 4000 x 3000 frame on one thread, ours beside
// OpenCV's on the same frame, in megapixels per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "kernels/DemosaicBilinear.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr int kBayerIndex = 1;                                                   // R G / G B
const uint8_t kChannels[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};  // B,G,R
constexpr int kOpenCvCode = cv::COLOR_BayerBG2BGR;                               // the same layout

// A colour image of smooth fields, a few edges and seeded noise, as the
// Bayer plane of an R G / G B sensor at a depth.
template <typename T>
const std::vector<T>& Frame(int depth) {
  static std::map<int, std::vector<T>> frames;
  auto& f = frames[depth];
  if (!f.empty()) return f;
  f.resize(size_t(kWidth) * kHeight);
  std::mt19937 rng(3);
  const double max = double((1 << depth) - 1);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Red, green or blue of an R G / G B cell, each its own smooth field.
      const int site = (y % 2) + (x % 2);  // 0 red, 1 green, 2 blue
      const double scale[3] = {0.9, 0.6, 0.3};
      double v = 0.5 + 0.4 * scale[site] * std::sin(x * 0.01 + site) * std::cos(y * 0.013);
      if ((x / 400 + y / 300) % 2) v *= 0.6;
      v += (double(rng() % 1000) - 500) * 0.00005;
      f[size_t(y) * kWidth + x] = T(std::clamp(v, 0.0, 1.0) * max);
    }
  return f;
}

void SetRate(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * state.iterations(),
                                              benchmark::Counter::kIsRate);
}

void Ours8(benchmark::State& state) {
  const auto& src = Frame<uint8_t>(8);
  std::vector<uint8_t> dst(size_t(kWidth) * kHeight * 3);
  for (auto _ : state) {
    DemosaicBilinearByteBgr(kBayerIndex, kChannels, kWidth, kHeight, src.data(), dst.data(), 8, 3,
                            1);
    benchmark::DoNotOptimize(dst.data());
  }
  SetRate(state);
}

void Ours12(benchmark::State& state) {
  const auto& src = Frame<uint16_t>(12);
  std::vector<uint16_t> dst(size_t(kWidth) * kHeight * 3);
  for (auto _ : state) {
    DemosaicBilinearUshortBgr(kBayerIndex, kChannels, kWidth, kHeight, src.data(), dst.data(), 12,
                              3, 1);
    benchmark::DoNotOptimize(dst.data());
  }
  SetRate(state);
}

template <typename T>
void OpenCv(benchmark::State& state, int depth) {
  auto& src = const_cast<std::vector<T>&>(Frame<T>(depth));
  const cv::Mat in(kHeight, kWidth, sizeof(T) == 1 ? CV_8UC1 : CV_16UC1, src.data());
  cv::Mat out(kHeight, kWidth, sizeof(T) == 1 ? CV_8UC3 : CV_16UC3);
  for (auto _ : state) {
    cv::demosaicing(in, out, kOpenCvCode);
    benchmark::DoNotOptimize(out.data);
  }
  SetRate(state);
}

void OpenCv8(benchmark::State& state) { OpenCv<uint8_t>(state, 8); }
void OpenCv12(benchmark::State& state) { OpenCv<uint16_t>(state, 12); }

BENCHMARK(Ours8)->Name("bilinear_8bit/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCv8)->Name("bilinear_8bit/opencv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Ours12)->Name("bilinear_12bit/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCv12)->Name("bilinear_12bit/opencv")->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the MP/s of each run to print the ratios after the table.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto it = run.counters.find("MP/s");
      if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
        rates[run.benchmark_name()] = it->second.value;
    }
  }
};

// Agreement of the two results inside a 2-pixel border, in dB: a wrong
// colour layout would lose more than 10 dB.
template <typename T>
double PsnrAgainstOpenCv(int depth) {
  auto& src = const_cast<std::vector<T>&>(Frame<T>(depth));
  std::vector<T> ours(size_t(kWidth) * kHeight * 3);
  if constexpr (sizeof(T) == 1)
    DemosaicBilinearByteBgr(kBayerIndex, kChannels, kWidth, kHeight, src.data(), ours.data(), 8, 3,
                            1);
  else
    DemosaicBilinearUshortBgr(kBayerIndex, kChannels, kWidth, kHeight, src.data(), ours.data(),
                              uint8_t(depth), 3, 1);
  const cv::Mat in(kHeight, kWidth, sizeof(T) == 1 ? CV_8UC1 : CV_16UC1, src.data());
  cv::Mat out;
  cv::demosaicing(in, out, kOpenCvCode);
  double sum = 0;
  size_t n = 0;
  for (int y = 2; y < kHeight - 2; ++y) {
    const T* a = &ours[size_t(y) * kWidth * 3];
    const T* b = out.ptr<T>(y);
    for (int i = 6; i < (kWidth - 2) * 3; ++i, ++n) sum += std::pow(double(a[i]) - b[i], 2);
  }
  const double max = double((1 << depth) - 1);
  return 10 * std::log10(max * max / std::max(sum / double(n), 1e-12));
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\n%-16s %12s %12s %8s %16s\n", "frame 4000x3000", "ours MP/s", "OpenCV MP/s",
              "ratio", "PSNR vs OpenCV");
  for (const char* depth : {"8bit", "12bit"}) {
    const std::string base = std::string("bilinear_") + depth;
    const auto ours = reporter.rates.find(base + "/ours/real_time");
    const auto cv = reporter.rates.find(base + "/opencv/real_time");
    if (ours == reporter.rates.end() || cv == reporter.rates.end()) continue;
    const double psnr =
        depth[0] == '8' ? PsnrAgainstOpenCv<uint8_t>(8) : PsnrAgainstOpenCv<uint16_t>(12);
    std::printf("%-16s %12.1f %12.1f %8.2f %13.1f dB\n", base.c_str(), ours->second, cv->second,
                ours->second / cv->second, psnr);
  }
  return 0;
}
