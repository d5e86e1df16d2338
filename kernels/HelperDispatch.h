// Dispatch of the per-sample helpers: the body of the active instruction
// set, then the scalar loop for the samples the body left.
#pragma once

#include <cstddef>

#include "kernels/InstructionSet.h"

namespace kernels {

// Runs the body the active set allows: avx2() with AVX2, narrow() with a
// set of at least `least`; then finish(samples done). False when none runs.
template <class Avx2, class Narrow, class Finish>
bool RunBody(InstructionSet least, Avx2 avx2, Narrow narrow, Finish finish) {
  const InstructionSet s = ActiveInstructionSet();
  size_t done;
  if (s == InstructionSet::Avx2)
    done = avx2();
  else if (s != InstructionSet::Scalar && s >= least)
    done = narrow();
  else
    return false;
  finish(done);
  return true;
}

// The 128-bit bodies that need SSE2 only: any chosen set runs them.
constexpr InstructionSet kAnyVectorSet = InstructionSet::Ssse3;

}  // namespace kernels
