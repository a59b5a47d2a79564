/*
 * Feeds short-term mean-square powers to LoudnessRangeMeter through AddShortTerm and reads its
 * results after each call. The expected behaviour is that each value at or above the -70 absolute
 * gate is stored, as its 0.1 LU bin, in a ring of the given capacity. The mean covers every stored
 * value, the gate is that mean plus the relative gate, and the low and high percentiles and the
 * range come from bins above the gate. -144 marks a result with nothing behind it.
 */
#include "dsp/LoudnessRangeMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/AllocationCounter.h"

namespace
{
// Short-term mean square of a loudness (10 log10 p - 0.691 = lufs).
double PowerAt(double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); }
// Inverse of PowerAt, used to turn an expected mean power back into LUFS.
double LufsOf(double power) { return 10.0 * std::log10(power) - 0.691; }

LoudnessRangeMeter MakeMeter(double relGateLu, int capacity = 36000)
{
  LoudnessRangeMeter m;
  // Absolute gate -70, the relative gate under test, then the percentiles the cases expect (10th
  // and 95th).
  m.Init(capacity, -70.0, relGateLu, 10.0, 95.0);
  return m;
}
} // namespace

TEST(LoudnessRangeMeter, PercentilesOfTheBinnedValues)
{
  // Values are put into the 0.1 LU bin below them. Inputs sit mid-bin (x.x5) so that the
  // logarithm's rounding cannot move them across a bin edge.
  struct Case
  {
    const char* what;
    double relGateLu;
    std::vector<double> lufs;
    double low, high, range;
  };
  // In the ten-step case the 10th percentile falls on -29 and the 95th on -21, a range of 8 LU.
  const Case kCases[] = {
    {"one value -23.45 is stored as -23.5", -20.0, {-23.45}, -23.5, -23.5, 0.0},
    {"-30 and -20: indices 0 and 1", -20.0, {-29.95, -19.95}, -30.0, -20.0, 10.0},
    {"-69.99 lands in bin 0", -20.0, {-69.99, -69.95}, -70.0, -70.0, 0.0},
    {"+35 is clamped to +30", -20.0, {35.0}, 30.0, 30.0, 0.0},
    {"relative gate -20 drops -45 from the percentiles", -20.0,
     {-19.95, -19.95, -19.95, -44.95}, -20.0, -20.0, 0.0},
    {"relative gate -144 keeps every value", -144.0,
     {-19.95, -19.95, -19.95, -44.95}, -45.0, -20.0, 25.0},
    {"ten steps of 1 LU: 10th and 95th percentile", -20.0,
     {-29.95, -28.95, -27.95, -26.95, -25.95, -24.95, -23.95, -22.95, -21.95, -20.95},
     -29.0, -21.0, 8.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    LoudnessRangeMeter m = MakeMeter(c.relGateLu);
    double powerSum = 0.0;
    for (double lufs : c.lufs)
    {
      m.AddShortTerm(PowerAt(lufs));
      // The expected mean is built from bin values, not inputs. Example: -23.45 gives floor(46.55
      // × 10) / 10 - 70 = -23.5; +35 is first clamped to +30.
      const double binValue = std::floor((std::min(lufs, 30.0) + 70.0) * 10.0) / 10.0 - 70.0;
      powerSum += PowerAt(binValue);
    }
    EXPECT_NEAR(m.mLowLufs, c.low, 1e-9);
    EXPECT_NEAR(m.mHighLufs, c.high, 1e-9);
    EXPECT_NEAR(m.mRangeLu, c.range, 1e-9);
    // The mean covers every stored value, gated or not.
    EXPECT_NEAR(m.mMeanLufs, LufsOf(powerSum / c.lufs.size()), 1e-6);
    // The gate must sit exactly the relative gate below the mean.
    EXPECT_NEAR(m.mGateLufs, m.mMeanLufs + c.relGateLu, 1e-12);
  }
}

TEST(LoudnessRangeMeter, ValuesBelowTheAbsoluteGateAreNotStored)
{
  LoudnessRangeMeter m = MakeMeter(-20.0);
  m.AddShortTerm(PowerAt(-25.05));
  const double range = m.mRangeLu, mean = m.mMeanLufs;
  for (double p : {PowerAt(-70.01), 0.0, PowerAt(-120.0)})
  {
    m.AddShortTerm(p);
    // A value under the absolute gate must leave range, mean and write position as they were.
    EXPECT_EQ(m.mGateLufs, -144.0);
    EXPECT_EQ(m.mRangeLu, range);
    EXPECT_EQ(m.mMeanLufs, mean);
    EXPECT_EQ(m.mPos, 1);
  }
  LoudnessRangeMeter fresh = MakeMeter(-20.0);
  fresh.AddShortTerm(0.0);
  // With nothing stored, range and low percentile read -144.
  EXPECT_EQ(fresh.mRangeLu, -144.0);
  EXPECT_EQ(fresh.mLowLufs, -144.0);
}

TEST(LoudnessRangeMeter, FullRingReplacesTheOldestValue)
{
  // Capacity 4: four values at -30 then four at -20 leave only -20 in ring, mean and range.
  LoudnessRangeMeter m = MakeMeter(-20.0, 4);
  for (int i = 0; i < 4; ++i)
    m.AddShortTerm(PowerAt(-29.95));
  // Four adds fill a ring of four, so the write position wraps to 0.
  EXPECT_EQ(m.mFull, 1);
  EXPECT_EQ(m.mPos, 0);
  for (int i = 0; i < 4; ++i)
  {
    m.AddShortTerm(PowerAt(-19.95));
    SCOPED_TRACE(testing::Message() << "value " << i);
    // After i + 1 replacements the ring holds i + 1 values binned at -20 and 3 - i at -30.
    const double expectedMean = LufsOf(((i + 1) * PowerAt(-20.0) + (3 - i) * PowerAt(-30.0)) / 4.0);
    EXPECT_NEAR(m.mMeanLufs, expectedMean, 1e-6);
  }
  // Bin index is (LUFS + 70) × 10: -30 is bin 400, -20 is bin 500.
  EXPECT_EQ(m.mHistogram[400], 0);
  EXPECT_EQ(m.mHistogram[500], 4);
  EXPECT_NEAR(m.mRangeLu, 0.0, 1e-12);
  // A steady input keeps the same mean however long it runs.
  for (int i = 0; i < 1000; ++i)
    m.AddShortTerm(PowerAt(-19.95));
  EXPECT_NEAR(m.mMeanLufs, -20.0, 1e-6);
}

TEST(LoudnessRangeMeter, ResetStartsOverAndAddingNeverAllocates)
{
  LoudnessRangeMeter m = MakeMeter(-20.0);
  vantrel::test::ScopedAllocationCount allocations;
  // 36100 adds exceed the 36000 capacity, so the ring wraps before Reset; neither adding nor Reset
  // may allocate.
  for (int i = 0; i < 36100; ++i)
    m.AddShortTerm(PowerAt(-20.05 - (i % 50) * 0.2));
  m.Reset();
  EXPECT_EQ(allocations.Count(), 0);
  EXPECT_EQ(m.mRangeLu, -144.0);
  EXPECT_EQ(m.mMeanLufs, -144.0);
  EXPECT_EQ(m.mPowerSum, 0.0);
  EXPECT_EQ(m.mFull, 0);
  // After Reset the first value is binned and reported as on a fresh meter.
  m.AddShortTerm(PowerAt(-23.45));
  EXPECT_NEAR(m.mLowLufs, -23.5, 1e-9);
}
