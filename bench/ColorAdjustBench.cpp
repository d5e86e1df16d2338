// The colour stage's full path (3 x 3 matrix from product tables, then the
// tone LUT) over a 4000 x 3000 B,G,R image, one thread, in megapixels per
// second, beside OpenCV's cv::transform (and cv::LUT at 8 bits) of the same
// image. Prints both figures and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

#include "pipeline/ColorKernels.h"

namespace {

// Times the same matrix, with or without a tone curve, through ColorFullPath and through OpenCV.
// Tables turns the matrix into lookup tables for the first, while the second gets it reordered as
// floats. RatioReporter gathers the rates while the benchmarks report, and main pairs them
// afterwards by name, so the names of the wrapper functions are part of the logic.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr double kMegapixels = kWidth * double(kHeight) / 1e6;

// A saturation-boosting colour-correction matrix, rows output red, green, blue.
constexpr double kMatrix[9] = {1.5, -0.3, -0.2, -0.25, 1.45, -0.2, -0.1, -0.4, 1.5};

template <class T>
std::vector<T> Image(int depth) {
  // DibStride counts bytes, so it is divided by the sample size to get samples per row before
  // multiplying by the height.
  std::vector<T> v(size_t(DibStride(kWidth, 3, 8 * sizeof(T)) / sizeof(T)) * kHeight);
  std::mt19937 rng(1);
  const uint32_t tmax = (1u << depth) - 1;
  for (auto& s : v) s = T(rng() % (tmax + 1));
  return v;
}

// Owns the vectors that the raw pointers in t refer to. It must outlive any use of t, and a copy's
// t would still point into the original's vectors.
template <class T>
struct Tables {
  std::vector<std::vector<ColorTermOf<T>>> coef;
  std::vector<double> luma[3];
  std::vector<T> tone;
  ColorTables<T> t{};

  explicit Tables(int depth) : coef(9) {
    // One entry for each value T can hold, 256 or 65536, so no sample can index past the end even
    // if it exceeds the depth's maximum.
    const uint32_t n = 1u << (8 * sizeof(T)), tmax = (1u << depth) - 1;
    for (int i = 0; i < 9; ++i) {
      coef[i].resize(n);
      // Coefficients become integers scaled by 16384, truncated toward zero: 1.5 gives 24576 and
      // -0.3 gives -4915.
      const int32_t c = int32_t(kMatrix[i] * 16384);
      // Values above tmax share its product: at 12 bits, entries 4096 to 65535 equal entry 4095.
      for (uint32_t v = 0; v < n; ++v) coef[i][v] = ColorTermOf<T>(std::min(v, tmax)) * c;
      t.coef[i] = coef[i].data();
    }
    tone.resize(n);
    // The tone curve scales by three quarters in integer arithmetic, so 255 maps to 191 and 4095
    // to 3071.
    for (uint32_t v = 0; v < n; ++v) tone[v] = T(std::min(v, tmax) * 3 / 4);
    t.tone = tone.data();
    t.tmax = tmax;
  }
};

template <class T>
void Own(benchmark::State& state, int depth, bool tone) {
  auto image = Image<T>(depth);
  const Tables<T> tables(depth);
  for (auto _ : state) {
    ColorFullPath<T, 2>(image.data(), kWidth, kHeight, 3, tables.t, true, tone);
    benchmark::DoNotOptimize(image.data());
  }
  state.counters["MP/s"] =
      benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

template <class T>
void OpenCv(benchmark::State& state, int depth, bool tone) {
  cv::setNumThreads(1);
  auto image = Image<T>(depth);
  const int type = sizeof(T) == 1 ? CV_8UC3 : CV_16UC3;
  // The Mat wraps the vector's memory without copying it, so image has to stay alive and
  // unresized; the stride tells OpenCV where each row starts.
  cv::Mat img(kHeight, kWidth, type, image.data(), DibStride(kWidth, 3, 8 * sizeof(T)));
  // B,G,R samples: the matrix with red and blue exchanged on both sides.
  const int bgr[3] = {2, 1, 0};
  cv::Matx33f m;
  // For example m(0, 2), blue out of red, takes kMatrix[6], which is -0.1.
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) m(j, k) = float(kMatrix[3 * bgr[j] + bgr[k]]);
  cv::Mat lut(1, 256, CV_8U);
  for (int v = 0; v < 256; ++v) lut.at<uint8_t>(v) = uint8_t(v * 3 / 4);
  cv::Mat out;
  for (auto _ : state) {
    cv::transform(img, out, m);
    // The 256-entry table only covers 8-bit samples; the 12-bit benchmark passes tone as false.
    if (tone) cv::LUT(out, lut, out);
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["MP/s"] =
      benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With repetitions, the median stands for the runs.
      if (!r.aggregate_name.empty() && r.aggregate_name != "median") continue;
      auto it = r.counters.find("MP/s");
      // The full benchmark name is the key, so a median is stored under its own name with a
      // suffix, beside the plain runs.
      if (it != r.counters.end()) rates[r.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

void OwnMatrixTone8bit(benchmark::State& s) { Own<uint8_t>(s, 8, true); }
void OpenCvMatrixTone8bit(benchmark::State& s) { OpenCv<uint8_t>(s, 8, true); }
void OwnMatrix12bit(benchmark::State& s) { Own<uint16_t>(s, 12, false); }
void OpenCvMatrix12bit(benchmark::State& s) { OpenCv<uint16_t>(s, 12, false); }

BENCHMARK(OwnMatrixTone8bit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCvMatrixTone8bit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OwnMatrix12bit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCvMatrix12bit)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* kind : {"MatrixTone8bit", "Matrix12bit"}) {
    double own = 0, cv = 0;
    // The map is sorted, so a name with the median suffix comes after the plain name it extends,
    // and its rate is the one that remains.
    for (const auto& [name, rate] : reporter.rates) {
      if (name.find(kind) == std::string::npos) continue;
      (name.rfind("Own", 0) == 0 ? own : cv) = rate;
    }
    // If a filter leaves out either side, its rate stays 0 and no line is printed, which also
    // avoids dividing by zero.
    if (own > 0 && cv > 0)
      std::printf("colour %-14s own %8.1f MP/s  OpenCV %8.1f MP/s  ratio %.2f\n", kind, own, cv,
                  own / cv);
  }
  benchmark::Shutdown();
  return 0;
}
