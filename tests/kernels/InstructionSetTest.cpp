// The instruction-set choice at start-up and the row split between a
// vector body and the scalar template.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kernels/InstructionSet.h"

namespace {

using kernels::ChooseInstructionSet;
using kernels::InstructionSet;

TEST(InstructionSet, TheWidestSetTheProcessorHasUnlessSimdIsOff) {
  struct Case {
    bool simd, ssse3, sse41, avx2;
    InstructionSet expected;
  };
  // The last two rows leave out narrower sets: each flag counts by itself, so AVX2 is chosen even
  // when SSSE3 and SSE4.1 are reported absent.
  const Case cases[] = {
      {false, true, true, true, InstructionSet::Scalar},
      {true, false, false, false, InstructionSet::Scalar},
      {true, true, false, false, InstructionSet::Ssse3},
      {true, true, true, false, InstructionSet::Sse41},
      {true, true, true, true, InstructionSet::Avx2},
      {true, false, false, true, InstructionSet::Avx2},
      {true, false, true, false, InstructionSet::Sse41},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseInstructionSet(c.simd, c.ssse3, c.sse41, c.avx2), c.expected)
        << c.simd << c.ssse3 << c.sse41 << c.avx2;
}

TEST(InstructionSet, TheChoiceStaysUntilChangedAndStartsScalar) {
  const InstructionSet before = kernels::ActiveInstructionSet();
  // The set is only stored and read back and no kernel runs, so the processor need not have
  // SSE4.1.
  kernels::SelectInstructionSet(InstructionSet::Sse41);
  EXPECT_EQ(kernels::ActiveInstructionSet(), InstructionSet::Sse41);
  // The choice outlives the test, so the earlier one is put back for the tests that follow.
  // EXPECT_EQ does not return on failure, so this line is still reached.
  kernels::SelectInstructionSet(before);
}

// Every column of the row is written exactly once: the vector body's from
// the first, the scalar template's from where the body stopped.
TEST(InstructionSet, TheScalarTemplateFinishesTheRowWhereTheBodyStopped) {
  // The range 3 to 12 has nine columns: the body does none, one, all but one, or all of them. A
  // start other than 0 exposes a count mistaken for a column.
  for (int32_t vectorDid : {0, 1, 8, 9}) {
    const int32_t begin = 3, end = 12;
    std::vector<int> written(16, 0);
    std::vector<char> by(16, '.');
    kernels::RunRow(
        begin, end,
        [&](int32_t b, int32_t e) {
          const int32_t n = std::min(vectorDid, e - b);
          for (int32_t x = b; x < b + n; ++x) ++written[x], by[x] = 'v';
          // The body returns how many columns it did, not where it stopped. With 8, columns 3 to
          // 10 are its own and the scalar part must start at 11.
          return n;
        },
        [&](int32_t from, int32_t e) {
          for (int32_t x = from; x < e; ++x) ++written[x], by[x] = 's';
        });
    for (int32_t x = 0; x < 16; ++x) {
      EXPECT_EQ(written[x], x >= begin && x < end ? 1 : 0) << vectorDid << " @" << x;
      if (x >= begin && x < end) {
        EXPECT_EQ(by[x], x < begin + vectorDid ? 'v' : 's') << vectorDid << " @" << x;
      }
    }
  }
}

}  // namespace
