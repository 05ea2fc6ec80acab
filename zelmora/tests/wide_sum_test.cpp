#include <gtest/gtest.h>

#include "zelmora/patch/class_edges.h"
#include "zelmora/support/wide_sum.h"

namespace zelmora {
namespace {

// Side counts of a large class or landscape pass 2^24, where a 32-bit sum
// stops growing; below that the sum must stay the 32-bit one, bit for bit.
TEST(WideSum, MatchesTheNarrowSumBelowTwoToTheTwentyFourAndKeepsCountingAbove) {
  WideSum sum;
  float narrow = 0.0f;
  for (int i = 0; i < 1000; ++i) {
    sum += 0.3f;
    narrow += 0.3f;
  }
  EXPECT_EQ(static_cast<float>(sum), narrow);

  WideSum sides;
  for (int i = 0; i < (1 << 24) + 10; ++i) sides += 1.0f;
  EXPECT_EQ(sides.value(), 16777226.0f);
}

TEST(WideSum, ClassEdgeSumsResetWithTheRecord) {
  ClassEdges e;
  e.edge_len += 2.0f;
  e.faces_all = 5.0f;
  EXPECT_EQ(e.edge_len * 3.0f, 6.0f);
  EXPECT_EQ(static_cast<float>(e.faces_all), 5.0f);
  e = ClassEdges{};
  EXPECT_EQ(static_cast<float>(e.edge_len), 0.0f);
}

}  // namespace
}  // namespace zelmora
