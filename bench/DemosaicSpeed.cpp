// The demosaic kernels' speed on a 4000 x 3000 frame, one thread: MP/s, the
// median of several runs, per method, depth and instruction set. Built into
// the shipped i686 build (run it under Wine) and natively in bench/;
// scripts/bench runs both beside OpenCV.
//   demosaic_speed [runs [method]]   (method: bilinear, VNG, edge-aware or AHD)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchFrame.h"
#include "kernels/DemosaicAhd.h"
#include "kernels/DemosaicBilinear.h"
#include "kernels/DemosaicEdgeAware.h"
#include "kernels/DemosaicVng.h"
#include "kernels/InstructionSet.h"
#include "kernels/KernelTypes.h"

namespace {

using bench::kHeight;
using bench::kTable;
using bench::kWidth;
using kernels::InstructionSet;

enum Method { Bilinear, Vng, EdgeAware, Ahd };
const char* const kMethodNames[] = {"bilinear", "VNG", "edge-aware", "AHD"};

const char* SetName(InstructionSet set) {
  switch (set) {
    case InstructionSet::Avx2:
      return "AVX2";
    case InstructionSet::Sse41:
      return "SSE4.1";
    case InstructionSet::Ssse3:
      return "SSSE3";
    default:
      return "scalar";
  }
}

template <class T>
void Run(Method method, int depth, const std::vector<T>& frame, std::vector<T>& out,
         kernels::AhdWork& work) {
  const uint8_t d = uint8_t(depth);
  switch (method) {
    case Bilinear:
      kernels::DemosaicBilinear<T>(1, kTable, kWidth, kHeight, frame.data(), out.data(), d, 3, 1);
      break;
    case Vng:
      kernels::DemosaicVng<T>(1, kTable, kWidth, kHeight, frame.data(), out.data(), d, 3, 1);
      break;
    case EdgeAware:
      kernels::DemosaicEdgeAware<T>(1, kTable, kWidth, kHeight, frame.data(), out.data(), d, 3, 1);
      break;
    case Ahd: {
      const kernels::AhdContext ahd{&work, d, kWidth, kHeight};
      kernels::DemosaicAhd<T>(ahd, kernels::OrderBgr, 1, kTable, kWidth, kHeight, frame.data(),
                              out.data(), 3, 1);
      break;
    }
  }
}

template <class T>
double MedianRate(Method method, int depth, int runs) {
  const auto frame = bench::Frame<T>(depth);
  std::vector<T> out(kernels::DibRowBytes(kWidth, 3, 8 * sizeof(T)) / sizeof(T) * kHeight);
  kernels::AhdWork work;
  Run(method, depth, frame, out, work);  // warm: pages touched, work area made
  std::vector<double> rates;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    Run(method, depth, frame, out, work);
    const std::chrono::duration<double> s = std::chrono::steady_clock::now() - t0;
    rates.push_back(bench::kMegapixels / s.count());
  }
  std::sort(rates.begin(), rates.end());
  return rates[rates.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const char* only = argc > 2 ? argv[2] : nullptr;
  std::vector<InstructionSet> sets = {InstructionSet::Scalar};
  if (__builtin_cpu_supports("ssse3")) sets.push_back(InstructionSet::Ssse3);
  if (__builtin_cpu_supports("sse4.1")) sets.push_back(InstructionSet::Sse41);
  if (__builtin_cpu_supports("avx2")) sets.push_back(InstructionSet::Avx2);
  std::printf("%-11s %-5s %-7s %10s\n", "method", "depth", "set", "MP/s");
  for (int depth : {8, 12})
    for (Method m : {Bilinear, Vng, EdgeAware, Ahd}) {
      if (only && std::strcmp(only, kMethodNames[m]) != 0) continue;
      // Bilinear, VNG and edge-aware have vector bodies (16-bit VNG none
      // with SSSE3, 16-bit edge-aware AVX2 only); AHD runs its scalar loop.
      const bool vector = m == Bilinear || m == Vng || m == EdgeAware;
      for (InstructionSet set : sets) {
        if (!vector && set != InstructionSet::Scalar) continue;
        kernels::SelectInstructionSet(set);
        const int n = m == Ahd ? std::min(runs, 3) : runs;
        const double rate =
            depth == 8 ? MedianRate<uint8_t>(m, depth, n) : MedianRate<uint16_t>(m, depth, n);
        std::printf("%-11s %2dbit  %-7s %10.1f\n", kMethodNames[m], depth, SetName(set), rate);
        std::fflush(stdout);
      }
    }
  return 0;
}
