// Demosaic of a 4000 x 3000 frame at 8 and 12 bits, one thread, in
// megapixels per second: our bilinear, VNG, edge-aware and AHD kernels
// beside OpenCV's bilinear, VNG and edge-aware Bayer conversions of the same
// frame (OpenCV has no AHD, and no VNG above 8 bits). Prints every figure
// and, per method and depth, ours against OpenCV's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "BenchFrame.h"
#include "kernels/DemosaicAhd.h"
#include "kernels/DemosaicBilinear.h"
#include "kernels/DemosaicEdgeAware.h"
#include "kernels/DemosaicVng.h"
#include "kernels/InstructionSet.h"
#include "kernels/KernelTypes.h"

namespace {

using bench::Frame;
using bench::kHeight;
using bench::kMegapixels;
using bench::kTable;
using bench::kWidth;

// Registers one benchmark per method, depth and library at run time, runs them, and prints a table
// that sets the two libraries side by side. Own and OpenCv time their kernels on identical frames,
// and RatioReporter stores each rate while the console output proceeds. Name ties the stages
// together: it makes the string used at registration and again when main looks up the result, so
// both must use the same arguments.
enum Method { Bilinear, Vng, EdgeAware, Ahd };
// Indexed by Method, so the order must follow the enum. The strings also go into the benchmark
// names.
const char* const kMethodNames[] = {"bilinear", "VNG", "edge-aware", "AHD"};

// Shared by both sides so their figures have the same basis: one 12 MP frame per iteration, so 10
// ms means 1200 MP/s.
void Rate(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

template <class T>
void Own(benchmark::State& state, Method method, int depth) {
  const auto frame = Frame<T>(depth);
  // Bytes per row become samples per row before the multiplication by the height: at 12 bits,
  // 24000 bytes are 12000 samples, the same count as at 8 bits.
  std::vector<T> out(kernels::DibRowBytes(kWidth, 3, 8 * sizeof(T)) / sizeof(T) * kHeight);
  // Declared outside the loop because the context keeps its address and every iteration uses the
  // same work area.
  kernels::AhdWork work;
  const kernels::AhdContext ahd{&work, uint8_t(depth), kWidth, kHeight};
  const uint8_t d = uint8_t(depth);
  for (auto _ : state) {
    switch (method) {
      case Bilinear:
        kernels::DemosaicBilinear<T>(1, kTable, kWidth, kHeight, frame.data(), out.data(), d, 3, 1);
        break;
      case Vng:
        kernels::DemosaicVng<T>(1, kTable, kWidth, kHeight, frame.data(), out.data(), d, 3, 1);
        break;
      case EdgeAware:
        kernels::DemosaicEdgeAware<T>(1, kTable, kWidth, kHeight, frame.data(), out.data(), d, 3,
                                      1);
        break;
      case Ahd:
        // A false return marks the run as failed, and RatioReporter then leaves its rate out of
        // the table.
        if (!kernels::DemosaicAhd<T>(ahd, kernels::OrderBgr, 1, kTable, kWidth, kHeight,
                                     frame.data(), out.data(), 3, 1))
          state.SkipWithError("no memory for the AHD work area");
        break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  Rate(state);
}

template <class T>
void OpenCv(benchmark::State& state, Method method, int depth) {
  cv::setNumThreads(1);
  auto frame = Frame<T>(depth);
  const int type = sizeof(T) == 1 ? CV_8UC1 : CV_16UC1;
  const cv::Mat src(kHeight, kWidth, type, frame.data());
  // OpenCV names a Bayer layout after the second and third pixels of the second row, so a frame
  // starting R G / G B is its BayerBG.
  const int code = method == Vng         ? cv::COLOR_BayerBG2BGR_VNG
                   : method == EdgeAware ? cv::COLOR_BayerBG2BGR_EA
                                         : cv::COLOR_BayerBG2BGR;
  // Kept across iterations: OpenCV allocates it on the first pass and reuses the memory while size
  // and type stay the same.
  cv::Mat dst;
  for (auto _ : state) {
    cv::demosaicing(src, dst, code);
    benchmark::DoNotOptimize(dst.data);
  }
  Rate(state);
}

// Builds keys such as Own/edge-aware/12bit.
std::string Name(const char* who, Method method, int depth) {
  return std::string(who) + "/" + kMethodNames[method] + "/" + std::to_string(depth) + "bit";
}

// Keeps the MP/s of every run for the ratio lines, the median of repeated
// runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}
  std::map<std::string, double> rates;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Single runs are stored too; the library reports aggregates after them, so with repetitions
      // the median overwrites their rates under the same key.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      auto it = r.counters.find("MP/s");
      // function_name is the bare registered name, without suffixes such as /real_time, so it
      // equals what Name returns.
      if (it != r.counters.end() && !r.error_occurred) rates[r.run_name.function_name] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// The console's options as the library's own reporter takes them: colour
// when --benchmark_color says so, or by default when the output is a
// terminal that shows colour; a pipe or a file gets plain text.
benchmark::ConsoleReporter::OutputOptions ConsoleOptions(int argc, char** argv) {
  const char* color = "auto";
  constexpr char kFlag[] = "--benchmark_color";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kFlag) == 0) color = "true";
    // sizeof counts the terminating zero, so the flag's 17 characters end before index 17, where
    // the equals sign must be, and the value starts at index 18. If the flag occurs more than
    // once, the last one wins.
    if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0 && argv[i][sizeof kFlag - 1] == '=')
      color = argv[i] + sizeof kFlag;
  }
  bool on;
  if (std::strcmp(color, "auto") == 0) {
    const char* term = std::getenv("TERM");
    on = isatty(fileno(stdout)) && term && std::strcmp(term, "dumb") != 0;
  } else {
    // Any other word, such as false or no, turns colour off.
    on = std::strcmp(color, "true") == 0 || std::strcmp(color, "yes") == 0 ||
         std::strcmp(color, "1") == 0;
  }
  return on ? benchmark::ConsoleReporter::OO_Defaults : benchmark::ConsoleReporter::OO_Tabular;
}

}  // namespace

int main(int argc, char** argv) {
  // Ours with the widest instruction set the processor has, as the module chooses it.
  kernels::SelectInstructionSet(kernels::ChooseInstructionSet(true, __builtin_cpu_supports("ssse3"),
                                                              __builtin_cpu_supports("sse4.1"),
                                                              __builtin_cpu_supports("avx2")));
  for (int depth : {8, 12})
    for (Method m : {Bilinear, Vng, EdgeAware, Ahd}) {
      // The two lambdas have different types, so one is wrapped in std::function to give the
      // conditional a common type. They capture by value because they run after the loop variables
      // are gone.
      const auto own = depth == 8 ? std::function<void(benchmark::State&)>(
                                        [=](benchmark::State& s) { Own<uint8_t>(s, m, depth); })
                                  : [=](benchmark::State& s) { Own<uint16_t>(s, m, depth); };
      benchmark::RegisterBenchmark(Name("Own", m, depth).c_str(), own)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      if (m == Ahd || (m == Vng && depth > 8)) continue;
      const auto cv = depth == 8 ? std::function<void(benchmark::State&)>(
                                       [=](benchmark::State& s) { OpenCv<uint8_t>(s, m, depth); })
                                 : [=](benchmark::State& s) { OpenCv<uint16_t>(s, m, depth); };
      benchmark::RegisterBenchmark(Name("OpenCV", m, depth).c_str(), cv)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  // Must come before Initialize, which removes the flags it recognises from argv.
  const auto options = ConsoleOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(options);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-11s %-5s %12s %12s %7s\n", "method", "depth", "own MP/s", "OpenCV MP/s",
              "ratio");
  for (int depth : {8, 12})
    for (Method m : {Bilinear, Vng, EdgeAware, Ahd}) {
      const auto own = reporter.rates.find(Name("Own", m, depth));
      const auto cv = reporter.rates.find(Name("OpenCV", m, depth));
      // A benchmark that was filtered out or failed has no rate, so its row is dropped; a missing
      // OpenCV rate only puts dashes in the row.
      if (own == reporter.rates.end()) continue;
      if (cv == reporter.rates.end())
        std::printf("%-11s %2dbit %12.1f %12s %7s\n", kMethodNames[m], depth, own->second, "-",
                    "-");
      else
        std::printf("%-11s %2dbit %12.1f %12.1f %7.2f\n", kMethodNames[m], depth, own->second,
                    cv->second, own->second / cv->second);
    }
  benchmark::Shutdown();
  return 0;
}
