#include "core/CpuFeatures.h"

#include <cpuid.h>

#include "core/ProcessFlags.h"

CpuFeatureBits DecodeCpuFeatures(int32_t highestLeaf, uint32_t leaf1Ecx, uint32_t leaf7Ebx) {
  CpuFeatureBits bits;
  if (highestLeaf >= 1) {
    bits.ssse3 = (leaf1Ecx >> 9) & 1;
    bits.sse41 = (leaf1Ecx >> 19) & 1;
  }
  if (highestLeaf >= 7) bits.avx2 = (leaf7Ebx >> 5) & 1;
  return bits;
}

void DetectCpuFeatures() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(0, a, b, c, d);
  const int32_t highest = static_cast<int32_t>(a);
  if (highest < 0) return;
  uint32_t leaf1Ecx = 0, leaf7Ebx = 0;
  if (highest >= 1) {
    __cpuid(1, a, b, c, d);
    leaf1Ecx = c;
  }
  if (highest >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    leaf7Ebx = b;
  }
  const CpuFeatureBits bits = DecodeCpuFeatures(highest, leaf1Ecx, leaf7Ebx);
  CpuHasSsse3 = bits.ssse3;
  CpuHasSse41 = bits.sse41;
  CpuHasAvx2 = bits.avx2;
}
