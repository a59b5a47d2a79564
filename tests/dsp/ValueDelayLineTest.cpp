/*
 * Tests a delay line for doubles and a tag variant for 64-bit values. Allocate sets the buffer
 * capacity, and SetLength limits the delay to the range 0 to capacity. Each Process call writes
 * one value and returns the value written that many calls earlier, or zero until that many calls
 * have been made.
 */
#include "dsp/ValueDelayLine.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/AllocationCounter.h"

TEST(ValueDelayLine, ReturnsZerosThenTheValuesInOrder)
{
  struct Case { int capacity, length, effective; };
  // With capacity 128 and length 127, call 127 returns 1.0, the first input. Running 3 x capacity
  // + 5 calls makes the position wrap at least three times.
  const Case kCases[] = {
    {127, 127, 127}, {128, 127, 127}, {128, 1, 1},
    {16, 40, 16},   // longer than the buffer: the capacity
    {16, -3, 0},    // negative: pass-through
    {0, 5, 0},      // no buffer: pass-through
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", length " << c.length);
    ValueDelayLine d;
    d.Allocate(c.capacity);
    d.SetLength(c.length);
    EXPECT_EQ(d.mLength, c.effective);
    // A zero effective length must return each input unchanged on the same call, because n >= 0
    // always selects the input branch.
    for (int n = 0; n < 3 * c.capacity + 5; ++n)
      ASSERT_EQ(d.Process(n + 1.0), n >= c.effective ? n - c.effective + 1.0 : 0.0) << "call " << n;
  }
}

TEST(ValueDelayLine, ShrinkingKeepsTheBufferAndWrapsAFarPosition)
{
  ValueDelayLine d;
  d.Allocate(8);
  for (int n = 0; n < 6; ++n)
    d.Process(n + 1.0);  // positions 0..5 hold 1..6; the position is now 6
  // Shrinking does not move the position back inside the new length, so the wrap happens on the
  // next Process.
  d.SetLength(4);
  EXPECT_EQ(d.mPos, 6);
  EXPECT_EQ(d.Process(7.0), 0.0);  // slot 6 was never written; the position wraps to 0
  EXPECT_EQ(d.mPos, 0);
  // The seventh value lands in slot 6 before the wrap, which leaves slots 0..3 holding 1..4. The
  // next four calls return those four and overwrite them with 8..11, and those come back four
  // calls later.
  const double kExpected[] = {1.0, 2.0, 3.0, 4.0, 8.0, 9.0, 10.0, 11.0};
  for (int n = 0; n < 8; ++n)
    EXPECT_EQ(d.Process(8.0 + n), kExpected[n]) << "call " << n;
}

TEST(ValueDelayLine, TagLineCarriesEveryBitAndNeverAllocates)
{
  TagDelayLine d;
  d.Allocate(128);
  d.SetLength(127);
  // Every tag must come out after exactly 127 calls, identical in all 64 bits.
  const uint64_t kTags[] = {0xFFFFFFFFFFFFFFFFull, 0x8000000000000001ull, 0x7FF8000000000001ull, 1};
  // The count starts after Allocate, so only Process is checked for allocation.
  vantrel::test::ScopedAllocationCount allocations;
  for (int n = 0; n < 127 + 4; ++n)
  {
    const uint64_t out = d.Process(n < 4 ? kTags[n] : 0);
    if (n >= 127)
      EXPECT_EQ(out, kTags[n - 127]);
    else
      EXPECT_EQ(out, 0u);
  }
  EXPECT_EQ(allocations.Count(), 0);
}
