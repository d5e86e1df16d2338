/*
 * Reads CPUID and XCR0, hands the raw values to a decoder that touches no hardware, and publishes
 * its answer in the process-wide CpuHas flags.
 */
#include "core/CpuFeatures.h"

#include <cpuid.h>

#include "core/ProcessFlags.h"

namespace {

constexpr uint32_t kOsxsave = 1u << 27;
constexpr uint32_t kAvx = 1u << 28;
// Both bits are needed: an XCR0 of 0x2 has only the SSE state, fails the comparison and turns AVX2
// off.
constexpr uint64_t kSseAndAvxState = 0x6;

uint64_t ReadXcr0() {
  uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return uint64_t(high) << 32 | low;
}

}  // namespace

CpuFeatureBits DecodeCpuFeatures(int32_t highestLeaf, uint32_t leaf1Ecx, uint32_t leaf7Ebx,
                                 uint64_t xcr0) {
  CpuFeatureBits bits;
  if (highestLeaf >= 1) {
    bits.ssse3 = (leaf1Ecx >> 9) & 1;
    bits.sse41 = (leaf1Ecx >> 19) & 1;
  }
  const bool systemSavesAvx = highestLeaf >= 1 &&
                              (leaf1Ecx & (kOsxsave | kAvx)) == (kOsxsave | kAvx) &&
                              (xcr0 & kSseAndAvxState) == kSseAndAvxState;
  if (highestLeaf >= 7) bits.avx2 = ((leaf7Ebx >> 5) & 1) && systemSavesAvx;
  return bits;
}

void DetectCpuFeatures() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(0, a, b, c, d);
  const int32_t highest = static_cast<int32_t>(a);
  // A negative highest leaf leaves the flags as they were.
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
  // XGETBV raises an invalid-opcode fault while OSXSAVE is clear, so the bit is tested first.
  const uint64_t xcr0 = (leaf1Ecx & kOsxsave) ? ReadXcr0() : 0;
  const CpuFeatureBits bits = DecodeCpuFeatures(highest, leaf1Ecx, leaf7Ebx, xcr0);
  CpuHasSsse3 = bits.ssse3;
  CpuHasSse41 = bits.sse41;
  CpuHasAvx2 = bits.avx2;
}
