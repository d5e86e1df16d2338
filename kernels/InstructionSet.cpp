/*
 * Holds the chosen instruction set in one process-wide atomic that starts as Scalar, so kernels
 * run before the selection take their scalar loops.
 */
#include "kernels/InstructionSet.h"

#include <atomic>

namespace kernels {

namespace {
std::atomic<InstructionSet> Active{InstructionSet::Scalar};
}  // namespace

InstructionSet ChooseInstructionSet(bool simdAllowed, bool ssse3, bool sse41, bool avx2) {
  if (!simdAllowed) return InstructionSet::Scalar;
  if (avx2) return InstructionSet::Avx2;
  if (sse41) return InstructionSet::Sse41;
  if (ssse3) return InstructionSet::Ssse3;
  return InstructionSet::Scalar;
}

// Relaxed order is enough because the value publishes no other data.
void SelectInstructionSet(InstructionSet set) { Active.store(set, std::memory_order_relaxed); }

InstructionSet ActiveInstructionSet() { return Active.load(std::memory_order_relaxed); }

}  // namespace kernels
