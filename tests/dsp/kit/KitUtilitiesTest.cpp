/*
 * Checks SpeechRingFreeSpace, whose free space is capacity minus the fill (writePos - readPos,
 * wrapped by capacity, so equal positions mean an empty ring), and FindFirstEmptyString, which
 * walks a nullptr-terminated list.
 */
#include "dsp/kit/KitUtilities.h"

#include <gtest/gtest.h>

using namespace vantrel::kit;

TEST(SpeechRingFreeSpace, CapacityMinusFill)
{
  struct Case { int32_t capacity, writePos, readPos, expected; };
  const Case kCases[] = {
    {8, 2, 6, 4},  // wrapped: fill 2 - 6 + 8 = 4
    {8, 3, 3, 8},  // empty
    {8, 6, 2, 4},
    {8, 7, 0, 1},
    {8, 0, 1, 1},  // fill 0 - 1 + 8 = 7
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", write " << c.writePos << ", read " << c.readPos);
    SampleRing ring;
    ring.mCapacity = c.capacity;
    ring.mWritePos = c.writePos;
    ring.mReadPos = c.readPos;
    EXPECT_EQ(SpeechRingFreeSpace(ring), c.expected);
  }
}

TEST(FindFirstEmptyString, ReturnsTheFirstEmptyEntryOfANullTerminatedList)
{
  const char* const mixed[] = {"a", "", "b", "", nullptr};
  // EXPECT_EQ compares pointers, so the result must be the list entry itself, not some other
  // pointer to an empty string.
  EXPECT_EQ(FindFirstEmptyString(mixed), mixed[1]);
  const char* const first[] = {"", "x", nullptr};
  EXPECT_EQ(FindFirstEmptyString(first), first[0]);
  const char* const full[] = {"a", "bc", nullptr};
  EXPECT_EQ(FindFirstEmptyString(full), nullptr);
  const char* const none[] = {nullptr};
  EXPECT_EQ(FindFirstEmptyString(none), nullptr);
  EXPECT_EQ(FindFirstEmptyString(nullptr), nullptr);
}
