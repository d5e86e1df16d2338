#include <gtest/gtest.h>

#include "core/CpuFeatures.h"

TEST(CpuFeatures, DecodesOnlyLeavesThatExist) {
  struct Row {
    int32_t highest;
    uint32_t ecx, ebx;
    bool ssse3, sse41, avx2;
  };
  const Row rows[] = {
      {-1, ~0u, ~0u, false, false, false},
      {0, ~0u, ~0u, false, false, false},
      {1, 1u << 9, ~0u, true, false, false},
      {6, 1u << 19, ~0u, false, true, false},
      {7, 0, 1u << 5, false, false, true},
      {13, (1u << 9) | (1u << 19), ~(1u << 5), true, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.highest);
    const CpuFeatureBits b = DecodeCpuFeatures(r.highest, r.ecx, r.ebx);
    EXPECT_EQ(b.ssse3, r.ssse3);
    EXPECT_EQ(b.sse41, r.sse41);
    EXPECT_EQ(b.avx2, r.avx2);
  }
}
