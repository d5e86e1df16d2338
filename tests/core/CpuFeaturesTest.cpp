#include <gtest/gtest.h>

#include "core/CpuFeatures.h"
#include "core/ProcessFlags.h"

TEST(CpuFeatures, DecodesOnlyLeavesThatExist) {
  struct Row {
    int32_t highest;
    uint32_t ecx, ebx;
    uint64_t xcr0;
    bool ssse3, sse41, avx2;
  };
  const uint32_t os = (1u << 27) | (1u << 28);  // OSXSAVE and AVX
  const Row rows[] = {
      {-1, ~0u, ~0u, ~0ull, false, false, false},
      {0, ~0u, ~0u, ~0ull, false, false, false},
      {1, 1u << 9, ~0u, 6, true, false, false},
      {6, 1u << 19, ~0u, 6, false, true, false},
      {7, os, 1u << 5, 6, false, false, true},
      {13, (1u << 9) | (1u << 19) | os, ~(1u << 5), 6, true, true, false},
      // AVX2 in the processor but not saved by the system: not usable.
      {7, 0, 1u << 5, 6, false, false, false},
      {7, 1u << 27, 1u << 5, 6, false, false, false},
      {7, os, 1u << 5, 2, false, false, false},
      {7, os, 1u << 5, 4, false, false, false},
      {7, os, 1u << 5, 0xE7, false, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.highest);
    const CpuFeatureBits b = DecodeCpuFeatures(r.highest, r.ecx, r.ebx, r.xcr0);
    EXPECT_EQ(b.ssse3, r.ssse3);
    EXPECT_EQ(b.sse41, r.sse41);
    EXPECT_EQ(b.avx2, r.avx2);
  }
}

// On this processor and system the detection agrees with the compiler's
// own check, which also asks the system whether it saves the AVX state.
TEST(CpuFeatures, DetectionAgreesWithTheCompilersCheck) {
  const uint8_t saved[3] = {CpuHasSsse3, CpuHasSse41, CpuHasAvx2};
  DetectCpuFeatures();
  EXPECT_EQ(CpuHasSsse3 != 0, __builtin_cpu_supports("ssse3") != 0);
  EXPECT_EQ(CpuHasSse41 != 0, __builtin_cpu_supports("sse4.1") != 0);
  EXPECT_EQ(CpuHasAvx2 != 0, __builtin_cpu_supports("avx2") != 0);
  CpuHasSsse3 = saved[0];
  CpuHasSse41 = saved[1];
  CpuHasAvx2 = saved[2];
}
