#include "dsp/MeanSquareWindow.h"

#include <gtest/gtest.h>

#include "tests/support/AllocationCounter.h"

namespace
{
constexpr double kMomentaryMs = 400.0;
constexpr double kMomentaryOverlap = 0.75;
constexpr double kShortTermMs = 3000.0;
constexpr double kShortTermOverlap = 0.9666666666666667;
} // namespace

TEST(MeanSquareWindow, WindowAndHopLengthsTruncateAtEveryRate)
{
  // (1 - 0.9666666666666667) x 3000 lies just below 100, so the short-term hop is one sample
  // short of 100 ms.
  struct Case { double rate; int momentary, momentaryHop, shortTerm, shortTermHop; };
  const Case kCases[] = {
    {32000.0, 12800, 3200, 96000, 3199},     {44100.0, 17640, 4410, 132300, 4409},
    {48000.0, 19200, 4800, 144000, 4799},    {88200.0, 35280, 8820, 264600, 8819},
    {96000.0, 38400, 9600, 288000, 9599},    {176400.0, 70560, 17640, 529200, 17639},
    {192000.0, 76800, 19200, 576000, 19199},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz");
    MeanSquareWindow momentary, shortTerm;
    momentary.Init(kMomentaryMs, kMomentaryOverlap, c.rate);
    shortTerm.Init(kShortTermMs, kShortTermOverlap, c.rate);
    EXPECT_EQ(momentary.mLength, c.momentary);
    EXPECT_EQ(momentary.mHop, c.momentaryHop);
    EXPECT_EQ(shortTerm.mLength, c.shortTerm);
    EXPECT_EQ(shortTerm.mHop, c.shortTermHop);
    EXPECT_EQ(static_cast<int>(shortTerm.mRing.size()), c.shortTerm);
  }
}

TEST(MeanSquareWindow, LengthsBelowOneSampleBecomeOneSample)
{
  struct Case { double ms, overlap, rate; };
  const Case kCases[] = {{400.0, 0.75, 1.0}, {0.0, 0.75, 48000.0}, {400.0, 1.0, 48000.0}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.ms << " ms, overlap " << c.overlap << ", " << c.rate);
    MeanSquareWindow w;
    w.Init(c.ms, c.overlap, c.rate);
    EXPECT_GE(w.mLength, 1);
    EXPECT_EQ(w.mHop, 1);
    for (int n = 0; n < 3; ++n)
    {
      w.AddPower(2.0);
      EXPECT_EQ(w.mBlockReady, 1) << "a hop of one sample makes every sample a block";
    }
  }
}

TEST(MeanSquareWindow, EarlyBlocksAreZeroPaddedAndLaterBlocksComeEveryHop)
{
  // 400 ms at 48 kHz with unit power: blocks at 4800, 9600, 14400 samples hold 1/4, 2/4, 3/4;
  // the ring wraps on sample 19200, and from then on every block is a full mean of 1.
  MeanSquareWindow w;
  w.Init(kMomentaryMs, kMomentaryOverlap, 48000.0);
  int blocks = 0;
  for (int n = 1; n <= 5 * 19200; ++n)
  {
    w.AddPower(1.0);
    ASSERT_EQ(w.mFilled, n >= 19200 ? 1 : 0) << "sample " << n;
    ASSERT_EQ(w.mBlockReady, n % 4800 == 0 ? 1 : 0) << "sample " << n;
    ASSERT_EQ(w.mHasBlock, n >= 4800 ? 1 : 0) << "sample " << n;
    if (w.mBlockReady)
    {
      ++blocks;
      const double expected = blocks < 4 ? blocks / 4.0 : 1.0;
      ASSERT_DOUBLE_EQ(w.mBlockMean, expected) << "block " << blocks;
    }
  }
  EXPECT_EQ(blocks, 20);
  EXPECT_DOUBLE_EQ(w.mCurrent, 1.0);
  EXPECT_DOUBLE_EQ(w.mMaxCurrent, 1.0);
}

TEST(MeanSquareWindow, MinAndMaxFollowTheLatestPartialBlockThenCompare)
{
  // A window of 4 samples with a hop of 1 (4 ms, 0.75 overlap at 1 kHz). Before the ring wraps
  // min and max are set to each block; afterwards they are compared.
  MeanSquareWindow w;
  w.Init(4.0, 0.75, 1000.0);
  ASSERT_EQ(w.mLength, 4);
  ASSERT_EQ(w.mHop, 1);
  struct Step { double power, mean, min, max; };
  const Step kSteps[] = {
    {8.0, 2.0, 2.0, 2.0},
    {-4.0, 1.0, 1.0, 1.0},  // a smaller partial block replaces a larger one
    {4.0, 2.0, 2.0, 2.0},
    {0.0, 2.0, 2.0, 2.0},   // the ring wraps here: from now on the block is compared
    {0.0, 0.0, 0.0, 2.0},   // 8 leaves
    {16.0, 5.0, 0.0, 5.0},  // -4 leaves
  };
  for (size_t i = 0; i < std::size(kSteps); ++i)
  {
    SCOPED_TRACE(testing::Message() << "step " << i);
    w.AddPower(kSteps[i].power);
    EXPECT_DOUBLE_EQ(w.mBlockMean, kSteps[i].mean);
    EXPECT_DOUBLE_EQ(w.mMinBlock, kSteps[i].min);
    EXPECT_DOUBLE_EQ(w.mMaxBlock, kSteps[i].max);
  }
}

TEST(MeanSquareWindow, RunningSumNeverDriftsBelowZero)
{
  // 1e17 swallows the 1.0 that follows it; when both have left, the sum would be -1.
  MeanSquareWindow w;
  w.Init(2.0, 0.5, 1000.0);
  ASSERT_EQ(w.mLength, 2);
  for (double p : {1e17, 1.0, 0.0, 0.0})
    w.AddPower(p);
  EXPECT_EQ(w.mSum, 0.0);
  EXPECT_EQ(w.mCurrent, 0.0);
  EXPECT_EQ(w.mBlockMean, 0.0);
}

TEST(MeanSquareWindow, AddChannelsWeightsTheSurroundChannelsByLayout)
{
  // Amplitudes 1..6 give squares 1, 4, 9, 16, 25, 36.
  struct Case { int layout; double power; };
  const Case kCases[] = {
    {0, 91.0},       // every channel 1
    {1, 91.0},
    {2, 101.25},     // 1 + 4 + 1.41 (9 + 16) + 25 + 36
    {3, 76.25},      // 1 + 4 + 1.41 (9 + 16) + 0 + 36
    {4, 100.01},     // 1 + 4 + 9 + 0 + 1.41 (25 + 36)
    {7, 91.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout);
    MeanSquareWindow w;
    w.Init(1.0, 0.0, 1000.0);  // one sample: the block is the sample's power
    w.AddChannels(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, c.layout);
    EXPECT_NEAR(w.mBlockMean, c.power, 1e-12);
  }
}

TEST(MeanSquareWindow, ResetStartsOverWithoutReallocating)
{
  MeanSquareWindow w;
  w.Init(kMomentaryMs, kMomentaryOverlap, 48000.0);
  for (int n = 0; n < 30000; ++n)
    w.AddPower(1.0);
  const double* ring = w.mRing.data();
  w.Reset();
  EXPECT_EQ(w.mRing.data(), ring);
  EXPECT_EQ(w.mMinBlock, MeanSquareWindow::kMinBlockAfterReset);
  EXPECT_EQ(w.mHasBlock, 0);
  // Old powers must not leak: a full window of silence now reads exactly 0.
  for (int n = 1; n <= 19200; ++n)
  {
    w.AddPower(0.0);
    ASSERT_EQ(w.mBlockReady, n % 4800 == 0 ? 1 : 0) << "sample " << n;
  }
  EXPECT_EQ(w.mBlockMean, 0.0);
  EXPECT_EQ(w.mMaxBlock, 0.0);
}

TEST(MeanSquareWindow, AddingSamplesNeverAllocates)
{
  MeanSquareWindow w;
  w.Init(kShortTermMs, kShortTermOverlap, 48000.0);
  vantrel::test::ScopedAllocationCount allocations;
  for (int n = 0; n < 200000; ++n)
    w.AddChannels(0.1, 0.2, 0.0, 0.0, 0.0, 0.0, 1);
  w.Reset();
  EXPECT_EQ(allocations.Count(), 0);
}
