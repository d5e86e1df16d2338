// The per-sample helpers over a 12 MP run, one thread, in megasamples per
// second: each instruction set's body beside the scalar loop (set Scalar),
// so the speed-up of a body is its figure over the scalar one.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kernels/DibHelpers.h"
#include "kernels/InstructionSet.h"
#include "kernels/SampleHelpers.h"
#include "kernels/UsmCombine.h"

namespace {

using kernels::InstructionSet;

// Runs each per-sample helper under several instruction sets on the same noise. Run selects the
// set named by the benchmark argument, restores the image off the clock before each call, and
// finally puts the earlier set back. Where a helper reports that it did no work, the lambda calls
// the matching scalar loop, so the timing always covers a finished image. Second operands such as
// dark images, gains and blurs are built once and only read.
constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;
constexpr double kSamples = kWidth * double(kHeight) / 1e6;

template <class T>
std::vector<T> Noise(uint32_t max, uint32_t seed) {
  std::vector<T> v(size_t(kWidth) * kHeight);
  std::mt19937 rng(seed);
  // Adding one makes max itself possible. The sum must not wrap, so max has to stay below the
  // largest uint32_t, or the modulus would be zero.
  for (T& s : v) s = T(rng() % (max + 1));
  return v;
}

// Tells whether this processor can execute a set. Scalar falls through to true, as it needs no
// special feature.
bool Runs(InstructionSet set) {
  if (set == InstructionSet::Sse41) return __builtin_cpu_supports("sse4.1");
  if (set == InstructionSet::Avx2) return __builtin_cpu_supports("avx2");
  return true;
}

// fn(image) on a fresh copy of the frame per iteration (copy untimed).
template <class T, class Fn>
void Run(benchmark::State& state, uint32_t max, Fn fn) {
  // The argument is cast straight to the enum, so the numbers in the registration macro must agree
  // with the enum's values.
  const auto set = InstructionSet(state.range(0));
  // Checked before anything is selected, since an unsupported instruction would end the whole
  // process; the early return leaves the active set untouched.
  if (!Runs(set)) {
    state.SkipWithError("instruction set not available");
    return;
  }
  // The active set is shared state outside this function, so it is saved here and restored after
  // the loop, or the next benchmark would inherit it.
  const InstructionSet before = kernels::ActiveInstructionSet();
  kernels::SelectInstructionSet(set);
  const std::vector<T> frame = Noise<T>(max, 1);
  std::vector<T> work(frame.size());
  for (auto _ : state) {
    state.PauseTiming();
    // The sizes are equal, so the assignment reuses the existing storage and each iteration works
    // at the same address.
    work = frame;
    state.ResumeTiming();
    fn(work.data());
    benchmark::DoNotOptimize(work.data());
  }
  kernels::SelectInstructionSet(before);
  state.counters["MS/s"] =
      benchmark::Counter(kSamples, benchmark::Counter::kIsIterationInvariantRate);
}

// Different seeds keep these operands unrelated to the frame, which uses seed 1. Frame samples
// start at 0 while the darks reach 40 and 600, so some differences fall below zero.
const std::vector<uint8_t> kDark8 = Noise<uint8_t>(40, 2);
const std::vector<uint16_t> kDark16 = Noise<uint16_t>(600, 3);
const std::vector<uint32_t> kGains = Noise<uint32_t>(8192, 4);

// With Scalar the bool helpers do nothing: the caller's loop runs, as in the stages.
void SubConstByte(benchmark::State& s) {
  Run<uint8_t>(s, 255, [](uint8_t* p) { kernels::SubConstByte(kWidth, kHeight, p, 12); });
}
void SubConstUshort(benchmark::State& s) {
  Run<uint16_t>(s, 4095, [](uint16_t* p) { kernels::SubConstUshort(kWidth, kHeight, p, 200); });
}
void SubImageByte(benchmark::State& s) {
  Run<uint8_t>(s, 255, [](uint8_t* p) {
    if (!kernels::SubImageByte(kWidth, kHeight, p, kDark8.data()))
      kernels::SubImageScalar(p, kDark8.data(), 0, kDark8.size());
  });
}
void SubImageUshort(benchmark::State& s) {
  Run<uint16_t>(s, 4095, [](uint16_t* p) {
    if (!kernels::SubImageUshort(kWidth, kHeight, p, kDark16.data()))
      kernels::SubImageScalar(p, kDark16.data(), 0, kDark16.size());
  });
}
void MulGainByte(benchmark::State& s) {
  Run<uint8_t>(s, 255, [](uint8_t* p) {
    if (!kernels::MulGainByte(kWidth, kHeight, p, kGains.data()))
      kernels::MulGainScalar(p, kGains.data(), 0, kGains.size(), 255u);
  });
}
void MulGainUshort(benchmark::State& s) {
  Run<uint16_t>(s, 4095, [](uint16_t* p) {
    // The helper takes the bit depth and the scalar loop the maximum itself; 12 and 4095 describe
    // the same limit and must change together.
    if (!kernels::MulGainUshort(kWidth, kHeight, p, 12, kGains.data()))
      kernels::MulGainScalar(p, kGains.data(), 0, kGains.size(), 4095u);
  });
}

// The DIB helpers over one unpadded 4000-sample-wide image.
void NegativeByte(benchmark::State& s) {
  Run<uint8_t>(s, 255, [](uint8_t* p) { kernels::NegativeByte(p, kWidth, kHeight, 1); });
}
void NegativeUshort(benchmark::State& s) {
  Run<uint16_t>(s, 4095, [](uint16_t* p) { kernels::NegativeUshort(p, kWidth, kHeight, 1, 12); });
}
void ClampUshort(benchmark::State& s) {
  // The noise spans all 16 bits, so about 15 of 16 samples lie above the 12-bit maximum of 4095
  // and there is something to clamp.
  Run<uint16_t>(s, 65535, [](uint16_t* p) { kernels::ClampUshort(p, kWidth, kHeight, 1, 12); });
}
void ShiftUshortToByte(benchmark::State& s) {
  // Static, so the lambda can use it without a capture and it is allocated once, outside the timed
  // section.
  static std::vector<uint8_t> target(size_t(kWidth) * kHeight);
  Run<uint16_t>(s, 4095, [](uint16_t* p) {
    // The scalar shift of 4 is the depth of 12 less the 8 bits kept: 4095 becomes 255.
    if (!kernels::ShiftUshortToByte(p, target.data(), kWidth, kHeight, 1, 12))
      kernels::ShiftScalar(p, target.data(), 0, target.size(), 4);
  });
}
const std::vector<uint8_t> kBlur8 = Noise<uint8_t>(255, 5);
const std::vector<uint16_t> kBlur16 = Noise<uint16_t>(4095, 6);
void UsmApplyByte(benchmark::State& s) {
  // Source and blur are read-only inputs; the restored frame p is just the target that gets
  // overwritten.
  static const std::vector<uint8_t> source = Noise<uint8_t>(255, 7);
  Run<uint8_t>(s, 255, [](uint8_t* p) {
    if (!kernels::UsmApplyByte(source.data(), kBlur8.data(), p, kWidth, kHeight, 1, 128, 4))
      kernels::UsmCombineScalar(source.data(), kBlur8.data(), p, 0, source.size(), 1, 128, 4, 255);
  });
}
void UsmApplyUshort(benchmark::State& s) {
  static const std::vector<uint16_t> source = Noise<uint16_t>(4095, 8);
  Run<uint16_t>(s, 4095, [](uint16_t* p) {
    if (!kernels::UsmApplyUshort(source.data(), kBlur16.data(), p, kWidth, kHeight, 1, 12, 128, 4))
      kernels::UsmCombineScalar(source.data(), kBlur16.data(), p, 0, source.size(), 1, 128, 4,
                                4095);
  });
}

// Argument: the instruction set (0 scalar, 2 SSE4.1, 3 AVX2).
#define NEBRYX_HELPER_BENCH(name) \
  BENCHMARK(name)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each line registers three runs, with names such as SubConstByte/2/real_time, so a filter can
// pick one helper or one set.
NEBRYX_HELPER_BENCH(SubConstByte)
NEBRYX_HELPER_BENCH(SubConstUshort)
NEBRYX_HELPER_BENCH(SubImageByte)
NEBRYX_HELPER_BENCH(SubImageUshort)
NEBRYX_HELPER_BENCH(MulGainByte)
NEBRYX_HELPER_BENCH(MulGainUshort)
NEBRYX_HELPER_BENCH(NegativeByte)
NEBRYX_HELPER_BENCH(NegativeUshort)
NEBRYX_HELPER_BENCH(ClampUshort)
NEBRYX_HELPER_BENCH(ShiftUshortToByte)
NEBRYX_HELPER_BENCH(UsmApplyByte)
NEBRYX_HELPER_BENCH(UsmApplyUshort)

}  // namespace

BENCHMARK_MAIN();
