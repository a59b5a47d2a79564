#include "dsp/PeakBallistics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/AllocationCounter.h"

namespace
{
constexpr double kRate = 48000.0;
} // namespace

TEST(PeakBallistics, LevelModeHoldsThePeakAndFallsTwentyDbPerTimeConstant)
{
  // t1 = 0.3 s: after a 1.0 and 14400 zeros follower 1 has fallen to 0.1; follower 2 with
  // t2 = 1 s has fallen by 10^(-0.3).
  PeakBallistics b;
  b.Init(0.3, 1.0, kBallisticsLevel, kRate);
  b.Process(1.0);
  for (int n = 0; n < 14400; ++n)
    b.Process(0.0);
  EXPECT_NEAR(b.mFollower1, 0.1, 1e-12);
  EXPECT_NEAR(b.mFollower2, std::pow(10.0, -0.3), 1e-12);
  EXPECT_EQ(b.mHold, 1.0);
  EXPECT_EQ(b.mHold2, 1.0);
  b.Process(0.05);  // below follower 1 (0.1): both keep falling
  EXPECT_LT(b.mFollower1, 0.1);
  b.Process(0.5);   // above: both followers jump
  EXPECT_EQ(b.mFollower1, 0.5);
  EXPECT_EQ(b.mFollower2, 0.5);
}

TEST(PeakBallistics, GainModeHoldsTheSmallestFactorAndRisesWithoutLimit)
{
  PeakBallistics b;
  b.Init(0.3, 0.3, kBallisticsGain, kRate);
  EXPECT_EQ(b.mHold, 1.0);
  EXPECT_EQ(b.mFollower1, 1.0);
  b.Process(0.5);
  for (int n = 0; n < 14400; ++n)
    b.Process(1000.0);  // never below the followers, so they keep rising
  EXPECT_EQ(b.mHold, 0.5);
  EXPECT_NEAR(b.mFollower1, 5.0, 1e-10);  // 0.5 risen by a factor of 10, above 1
  EXPECT_NEAR(b.mFollower2, 5.0, 1e-10);
}

TEST(PeakBallistics, ResetRestoresTheStartValuesOfEachMode)
{
  struct Case { int mode; double start; };
  const Case kCases[] = {{kBallisticsLevel, 0.0}, {kBallisticsGain, 1.0}, {7, 0.25}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    PeakBallistics b;
    b.mHold = b.mHold2 = b.mFollower1 = b.mFollower2 = 0.25;  // an unknown mode keeps these
    b.Init(0.5, 1.0, c.mode, kRate);
    b.Process(0.7);
    b.Process(0.1);
    if (c.mode == 7)
    {
      EXPECT_EQ(b.mHold, 0.25) << "an unknown mode does nothing";
    }
    b.Reset();
    EXPECT_EQ(b.mHold, c.start);
    EXPECT_EQ(b.mHold2, c.start);
    EXPECT_EQ(b.mFollower1, c.start);
    EXPECT_EQ(b.mFollower2, c.start);
  }
}

TEST(HoldEnvelope, ZeroAttackJumpsHoldsThenReleasesAndSnapsToZero)
{
  HoldEnvelope e;
  e.Setup(0.0, 0.3, 1.0, 0, kRate);
  EXPECT_EQ(e.mAttack, 0.0);  // 10^(-1/0)
  EXPECT_EQ(e.mHoldSamples, 48000);
  EXPECT_EQ(e.Process(0.5), 0.5);
  for (int n = 1; n <= 48000; ++n)
    ASSERT_EQ(e.Process(0.0), 0.5) << "held, sample " << n;
  EXPECT_EQ(e.mState, kEnvelopeHold);
  // From sample 48001 on the envelope falls by a factor of 10 every 0.3 s (14400 samples).
  double env = 0.0;
  for (int n = 0; n < 14400; ++n)
    env = e.Process(0.0);
  EXPECT_EQ(e.mState, kEnvelopeRelease);
  EXPECT_NEAR(env, 0.05, 1e-12);
  int samplesToZero = 0;
  while (env > 0.0 && samplesToZero < 10 * 48000)
  {
    env = e.Process(0.0);
    ASSERT_TRUE(env == 0.0 || env >= 1e-8) << "snaps to 0 below 1e-8";
    ++samplesToZero;
  }
  // 0.05 to 1e-8 is 6.7 decades of 0.3 s each.
  EXPECT_NEAR(samplesToZero, std::log10(0.05 / 1e-8) * 14400, 2.0);
  EXPECT_EQ(e.mMax, 0.5);
}

TEST(HoldEnvelope, InvertedModeFollowsTheDistanceFromFullScale)
{
  struct Case { double x, out; };
  const Case kCases[] = {{0.2, 0.2}, {-0.4, 0.2}, {1.5, 0.2}, {0.0, 0.0}};
  // Mode 1 follows v = 1 - min(abs(x), 1) and returns 1 - envelope: the envelope holds the
  // largest v for the whole hold time, and jumps when v rises (x = 0 gives v = 1).
  HoldEnvelope e;
  e.Setup(0.0, 0.3, 1.0, 1, kRate);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "x " << c.x);
    EXPECT_NEAR(e.Process(c.x), c.out, 1e-15);
  }
  EXPECT_EQ(e.mMax, 1.0);
}

TEST(HoldEnvelope, ResetKeepsSetupAndProcessNeverAllocates)
{
  HoldEnvelope e;
  e.Setup(0.0, 0.3, 1.0, 0, kRate);
  PeakBallistics b;
  b.Init(0.5, 1.0, kBallisticsLevel, kRate);
  vantrel::test::ScopedAllocationCount allocations;
  for (int n = 0; n < 1000; ++n)
  {
    e.Process(std::sin(0.01 * n));
    b.Process(std::fabs(std::sin(0.01 * n)));
  }
  e.Reset();
  b.Reset();
  EXPECT_EQ(allocations.Count(), 0);
  EXPECT_EQ(e.mEnvelope, 0.0);
  EXPECT_EQ(e.mState, kEnvelopeIdle);
  EXPECT_EQ(e.mHoldSamples, 48000);
}
