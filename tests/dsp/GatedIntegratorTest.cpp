#include "dsp/GatedIntegrator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/support/AllocationCounter.h"

namespace
{
// Mean square of a block at a given loudness (10 log10 p - 0.691 = lufs).
double PowerAt(double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); }
// Loudness of a mean square, independent of the code under test.
double LufsOf(double power) { return 10.0 * std::log10(power) - 0.691; }
constexpr double kLufsTolerance = 1e-6;  // the code's 10/ln 10 is cut after nine decimals
} // namespace

TEST(GatedIntegrator, HoldsNoDataUntilABlockPassesTheAbsoluteGate)
{
  GatedIntegrator g;
  g.Init(kHistoryBlocks);
  EXPECT_FALSE(g.HasData());
  EXPECT_EQ(g.mIntegratedLufs, kNotComputedLufs);
  for (double power : {0.0, PowerAt(-70.01), PowerAt(-100.0), std::numeric_limits<double>::quiet_NaN()})
    g.AddBlock(power);
  EXPECT_EQ(g.mPos, 0);
  EXPECT_EQ(g.mFull, 0);
  EXPECT_EQ(g.mIntegratedLufs, -141.0);
  EXPECT_EQ(g.mUngatedLufs, -141.0);
  g.AddBlock(PowerAt(-69.99));
  EXPECT_TRUE(g.HasData());
  EXPECT_NEAR(g.mIntegratedLufs, -69.99, kLufsTolerance);
}

TEST(GatedIntegrator, BothGatesAreInclusive)
{
  // A block whose loudness equals a gate exactly is kept. The gates are moved onto the block's
  // own loudness so that the comparison is exact, whatever the logarithm rounds to.
  const double power = 0.01;
  struct Case { const char* what; bool oneUlpAbove; int stored; };
  const Case kCases[] = {{"absolute gate on the block", false, 1}, {"one ulp above", true, 0}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    GatedIntegrator g;
    g.Init(8);
    const double atBlock = PowerToLufs(power);
    g.mAbsGateLufs = c.oneUlpAbove ? std::nextafter(atBlock, 0.0) : atBlock;
    g.AddBlock(power);
    EXPECT_EQ(g.mPos, c.stored);
  }
  {
    SCOPED_TRACE("relative gate of 0 LU: equal blocks sit exactly on the threshold");
    GatedIntegrator g;
    g.Init(8);
    g.mRelGateLu = 0.0;
    g.AddBlock(power);
    g.AddBlock(power);
    EXPECT_NEAR(g.mIntegratedLufs, LufsOf(power), kLufsTolerance);
  }
}

TEST(GatedIntegrator, RelativeGateDropsBlocksMoreThanTenLuBelowTheUngatedMean)
{
  struct Case { const char* what; std::vector<double> lufs; double ungated, integrated; };
  const Case kCases[] = {
    // mean of 1 and 0.01 (relative) is 0.505: -23.0; the -40 block lies below -33.0
    {"-20 and -40", {-20.0, -40.0}, -20.0 + 10.0 * std::log10(0.505), -20.0},
    // mean 0.55 reads -22.6, threshold -32.6: both count
    {"-20 and -30", {-20.0, -30.0}, -20.0 + 10.0 * std::log10(0.55), -20.0 + 10.0 * std::log10(0.55)},
    {"-23 steady", {-23.0, -23.0, -23.0}, -23.0, -23.0},
    {"below -70 ignored", {-23.0, -80.0}, -23.0, -23.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    GatedIntegrator g;
    g.Init(kHistoryBlocks);
    for (double lufs : c.lufs)
      g.AddBlock(PowerAt(lufs));
    EXPECT_NEAR(g.mUngatedLufs, c.ungated, kLufsTolerance);
    EXPECT_NEAR(g.mIntegratedLufs, c.integrated, kLufsTolerance);
  }
}

TEST(GatedIntegrator, SmallRingKeepsOnlyTheNewestBlocks)
{
  // Capacity 3: the third stored block still integrates over mPos = 3 and then wraps; from
  // then on each block replaces the oldest and the mean covers exactly three blocks.
  GatedIntegrator g;
  g.Init(3);
  const double kLufs[] = {-20.0, -21.0, -22.0, -23.0, -24.0, -25.0};
  for (int i = 0; i < 6; ++i)
  {
    SCOPED_TRACE(testing::Message() << "block " << i);
    g.AddBlock(PowerAt(kLufs[i]));
    double sum = 0.0;
    const int first = i >= 3 ? i - 2 : 0;
    for (int k = first; k <= i; ++k)
      sum += PowerAt(kLufs[k]);
    EXPECT_NEAR(g.mIntegratedLufs, LufsOf(sum / (i - first + 1)), kLufsTolerance);
    EXPECT_EQ(g.mFull, i >= 2 ? 1 : 0);
    EXPECT_EQ(g.mPos, (i + 1) % 3);
  }
}

namespace
{
// The integrator written the plain way: every block rescans the whole ring and takes one
// logarithm per stored block.
struct PlainIntegrator
{
  explicit PlainIntegrator(int capacity) : ring(capacity, 0.0) {}
  double AddBlock(double p)
  {
    const int capacity = static_cast<int>(ring.size());
    if (PowerToLufs(p) >= -70.0)
    {
      double s = sum;
      if (full)
        s -= ring[pos];
      if (s < 0.0)
        s = 0.0;
      sum = s + p;
      ring[pos++] = p;
    }
    const int n = full ? capacity : pos;
    if (n > 0)
    {
      const double threshold = PowerToLufs(sum / n) - 10.0;
      double gated = 0.0;
      int count = 0;
      for (int i = 0; i < n; ++i)
        if (PowerToLufs(ring[i]) >= threshold)
        {
          gated += ring[i];
          ++count;
        }
      integrated = PowerToLufs(gated / count);
    }
    if (pos >= capacity)
    {
      pos = 0;
      full = true;
    }
    return integrated;
  }
  std::vector<double> ring;
  double sum = 0.0;
  int pos = 0;
  bool full = false;
  double integrated = -141.0;
};
} // namespace

TEST(GatedIntegrator, MatchesThePlainFullRescanBitForBit)
{
  // Level patterns that keep moving blocks across the relative gate, with silent blocks
  // between, over several trips round small and large rings.
  struct Case { int capacity; double spreadLu; int blocks; };
  const Case kCases[] = {{1, 30.0, 50}, {7, 30.0, 500}, {64, 12.0, 2000}, {1000, 25.0, 5000}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity);
    GatedIntegrator g;
    g.Init(c.capacity);
    PlainIntegrator plain(c.capacity);
    uint32_t state = 2024u;
    for (int i = 0; i < c.blocks; ++i)
    {
      state = state * 1664525u + 1013904223u;
      const double r = static_cast<double>(state) / 4294967296.0;
      const double swing = 10.0 * std::sin(i * 0.01);  // slow drift of the mean
      const double lufs = i % 17 == 0 ? -90.0 : -30.0 + swing + (r - 0.5) * c.spreadLu;
      g.AddBlock(PowerAt(lufs));
      ASSERT_EQ(g.mIntegratedLufs, plain.AddBlock(PowerAt(lufs))) << "block " << i;
    }
    g.Reset();
    plain = PlainIntegrator(c.capacity);
    for (int i = 0; i < 30; ++i)
    {
      g.AddBlock(PowerAt(-20.0 - i));
      ASSERT_EQ(g.mIntegratedLufs, plain.AddBlock(PowerAt(-20.0 - i))) << "after reset, block " << i;
    }
  }
}

TEST(GatedIntegrator, ResetForgetsEverything)
{
  GatedIntegrator g;
  g.Init(4);
  for (int i = 0; i < 6; ++i)
    g.AddBlock(PowerAt(-10.0));
  g.Reset();
  EXPECT_FALSE(g.HasData());
  EXPECT_EQ(g.mSum, 0.0);
  EXPECT_EQ(g.mIntegratedLufs, kNotComputedLufs);
  g.AddBlock(PowerAt(-30.0));
  EXPECT_NEAR(g.mIntegratedLufs, -30.0, kLufsTolerance);
}

TEST(GatedIntegrator, AFullHourOfHistoryNeverAllocates)
{
  GatedIntegrator g;
  g.Init(kHistoryBlocks);
  vantrel::test::ScopedAllocationCount allocations;
  for (int i = 0; i < kHistoryBlocks + 10; ++i)
    g.AddBlock(PowerAt(-23.0 - (i % 7)));
  EXPECT_EQ(allocations.Count(), 0);
  EXPECT_EQ(g.mFull, 1);
}
