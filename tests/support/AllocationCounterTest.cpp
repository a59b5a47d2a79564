/*
 * Checks that a scope counts only allocations made after it began, and that an outer scope also
 * sees the inner scope's allocations.
 */
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(AllocationCounter, CountsAllocationsWhileArmedAndNests)
{
  vantrel::test::ScopedAllocationCount outer;
  EXPECT_EQ(outer.Count(), 0);
  auto p = std::make_unique<int>(3);
  {
    vantrel::test::ScopedAllocationCount inner;
    std::vector<double> v(16);
    EXPECT_EQ(inner.Count(), 1);
  }
  // Two allocations: the make_unique and the vector's 16 doubles, counted by inner too.
  EXPECT_EQ(outer.Count(), 2);
}
