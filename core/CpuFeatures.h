// Processor feature detection for the SIMD kernels.
#pragma once
#include <cstdint>

struct CpuFeatureBits {
  bool ssse3 = false;
  bool sse41 = false;
  bool avx2 = false;
};

// Decodes the three bits from CPUID results: leaf 0's highest leaf, leaf 1's
// ECX and leaf 7 sub-leaf 0's EBX. Leaves above the highest are not used.
// AVX2 also needs the system to save the vector registers: leaf 1's OSXSAVE
// and AVX bits, and the SSE and AVX state in XCR0 (read only when OSXSAVE
// is set; 0 otherwise).
CpuFeatureBits DecodeCpuFeatures(int32_t highestLeaf, uint32_t leaf1Ecx, uint32_t leaf7Ebx,
                                 uint64_t xcr0);

// Runs CPUID and sets CpuHasSsse3, CpuHasSse41 and CpuHasAvx2.
void DetectCpuFeatures();
