// Vector bodies of the kernels, and the instruction set they run with.
//
// Contract: a kernel is written once as a scalar template over the sample
// type. That loop is the reference, and every vector body is tested against
// it on the same input. A vector body serves one instruction set, lives in a
// file of its own named after the kernel and the set (<Kernel>Ssse3.cpp,
// <Kernel>Sse41.cpp, <Kernel>Avx2.cpp; cmake/KernelIsa.cmake gives each such
// file its set's flags and no other file gets them). It does the columns of
// a row it can, from the first, and returns how many it did; the scalar
// template finishes the row from there (RunRow below). So a body never needs
// a tail loop of its own, and a row narrower than a vector is all scalar.
//
// The instruction set is chosen once at start-up from the CPU features and
// the SIMD switch (SelectInstructionSet); a kernel picks its body from
// ActiveInstructionSet() and falls back to the scalar template for a set it
// has no body for.
#pragma once

#include <cstdint>

namespace kernels {

enum class InstructionSet : uint8_t { Scalar, Ssse3, Sse41, Avx2 };

// The widest set the processor has, or Scalar when SIMD is not allowed.
InstructionSet ChooseInstructionSet(bool simdAllowed, bool ssse3, bool sse41, bool avx2);

// Set once at start-up, before any kernel runs; Scalar until then.
void SelectInstructionSet(InstructionSet set);
InstructionSet ActiveInstructionSet();

// The columns [begin, end) of one row: vector(begin, end) runs the body of
// the active set, or none, and returns how many columns it did
// (0..end-begin); scalar(from, end) does the rest.
template <class Vector, class Scalar>
void RunRow(int32_t begin, int32_t end, Vector&& vector, Scalar&& scalar) {
  const int32_t done = vector(begin, end);
  scalar(begin + done, end);
}

}  // namespace kernels
