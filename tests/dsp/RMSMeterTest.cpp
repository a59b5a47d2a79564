/*
 * Drives RMSMeter with stereo samples through Process and checks GetShortTermMax, the largest
 * windowed block mean in dB, and GetIntegrated, the mean power since reset. Both results are
 * expected rounded to 0.1 dB, with mOffsetDb added after rounding. The cases treat power as the
 * sum of both channels' squares: a full-scale sine on both channels reads 0 dB and DC of 1.0 reads
 * +3 dB. Process returns true on each sample that completes a block mean, first on the sample that
 * fills the window and then every quarter window plus one. Window changes, Reset and
 * re-initialisation are checked for what they clear and resize.
 */
#include "dsp/RMSMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "tests/support/AllocationCounter.h"

namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Window limits of 100 and 600 ms (SetWindowMs ignores lengths outside them), a 600 ms window, no
// dB offset and channel mode 0.
void InitLikeThePlugin(RMSMeter& m, double rate)
{
  m.Init(100.0, 600.0, rate);
  m.SetWindowMs(600.0);
  m.mOffsetDb = 0.0;
  m.mChannelMode = 0;
}

using Signal = std::function<void(long n, double& left, double& right)>;

// Calls Process once per sample; both channels are zeroed first, so a signal may set only one of
// them.
void Feed(RMSMeter& m, long samples, const Signal& signal, long start = 0)
{
  for (long n = start; n < start + samples; ++n)
  {
    double l = 0.0, r = 0.0;
    signal(n, l, r);
    m.Process(l, r);
  }
}

// A 1 kHz sine whose phase comes from the sample index, so feeding with a later start continues
// the same wave; without rightToo the right channel stays 0.
Signal Sine(double rate, double amplitude, bool rightToo)
{
  return [=](long n, double& l, double& r) {
    l = amplitude * std::sin(kTwoPi * 1000.0 * n / rate);
    r = rightToo ? l : 0.0;
  };
}
} // namespace

TEST(RMSMeter, ReadsSinesDcAndSilence)
{
  struct Case { const char* name; double rate; double seconds; Signal signal; double shortTermMax; double integrated; };
  const Signal silence = [](long, double& l, double& r) { l = r = 0.0; };
  const Signal dc = [](long, double& l, double& r) { l = r = 1.0; };
  // Worked values: a unit sine has mean square 0.5, so one channel reads 10 log10(0.5) = -3 dB;
  // half amplitude on both gives 0.25 × 2 = 0.5 → -3 dB... wait, 2 × 0.125 = 0.25 → -6 dB; DC 1.0
  // on both gives power 2 → +3 dB. After 300 ms the partial energy over 600 ms is halved (-3),
  // while the integrated mean counts only samples seen (0).
  const Case kCases[] = {
    {"full-scale sine on both channels", 48000, 1.0, Sine(48000, 1.0, true), 0.0, 0.0},
    {"full-scale sine on both channels", 44100, 1.0, Sine(44100, 1.0, true), 0.0, 0.0},
    {"full-scale sine on both channels", 96000, 1.0, Sine(96000, 1.0, true), 0.0, 0.0},
    {"full-scale sine on the left only", 48000, 1.0, Sine(48000, 1.0, false), -3.0, -3.0},
    {"half-scale sine on both channels", 48000, 1.0, Sine(48000, 0.5, true), -6.0, -6.0},
    {"DC of 1.0 on both channels", 48000, 1.0, dc, 3.0, 3.0},
    {"digital silence", 48000, 1.0, silence, -144.0, -144.0},
    // Before the window fills, the partial energy counts over the full 600 ms.
    {"300 ms of the full-scale sine", 48000, 0.3, Sine(48000, 1.0, true), -3.0, 0.0},
    {"nothing yet", 48000, 0.0, silence, -144.0, -144.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.name << " at " << c.rate << " Hz for " << c.seconds << " s");
    RMSMeter m;
    InitLikeThePlugin(m, c.rate);
    Feed(m, static_cast<long>(c.seconds * c.rate), c.signal);
    EXPECT_DOUBLE_EQ(m.GetShortTermMax(), c.shortTermMax);
    EXPECT_DOUBLE_EQ(m.GetIntegrated(), c.integrated);
  }
}

TEST(RMSMeter, IntegratedIsTheMeanPowerSinceResetSilenceIncluded)
{
  RMSMeter m;
  InitLikeThePlugin(m, 48000);
  Feed(m, 48000, Sine(48000, 1.0, true));
  Feed(m, 48000, [](long, double& l, double& r) { l = r = 0.0; });
  // One second of sine then one of silence halves the mean power: -3.01 rounds to -3.0, while the
  // maximum keeps the sine's 0 dB.
  EXPECT_DOUBLE_EQ(m.GetIntegrated(), -3.0);
  EXPECT_DOUBLE_EQ(m.GetShortTermMax(), 0.0);

  m.Reset();
  EXPECT_DOUBLE_EQ(m.GetIntegrated(), -144.0);
  EXPECT_DOUBLE_EQ(m.GetShortTermMax(), -144.0);
  // The offset applies on top of the rounded floor: -144 + 1.5 = -142.5.
  m.mOffsetDb = 1.5;  // added after rounding
  EXPECT_DOUBLE_EQ(m.GetIntegrated(), -142.5);
}

TEST(RMSMeter, BlockMeansFallOnTheFillingSampleAndThenEveryQuarterWindowPlusOne)
{
  struct Case { double rate; long window; long hop; };
  // At 48 kHz the window is 28800 samples and the hop 28800 / 4 + 1 = 7201; at 44100 Hz, 26460 and
  // 6616.
  const Case kCases[] = {{48000, 28800, 7201}, {44100, 26460, 6616}, {96000, 57600, 14401}, {32000, 19200, 4801}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz");
    RMSMeter m;
    InitLikeThePlugin(m, c.rate);
    std::vector<long> blocks;
    for (long n = 1; n <= c.window + 3 * c.hop; ++n)
      if (m.Process(0.1, 0.1))
        blocks.push_back(n);
    const std::vector<long> expected = {c.window, c.window + c.hop, c.window + 2 * c.hop, c.window + 3 * c.hop};
    EXPECT_EQ(blocks, expected);
  }
}

TEST(RMSMeter, ABurstCountsInTheMaximumOnlyThroughBlockMeansThatContainIt)
{
  RMSMeter m;
  InitLikeThePlugin(m, 48000);
  const Signal silence = [](long, double& l, double& r) { l = r = 0.0; };
  // Silence to sample 28900, then the burst on samples 28901 to 29900; the block mean at 28800
  // predates it, so the maximum stays -144 until the block at 36001.
  Feed(m, 28800 + 100, silence);  // first block mean at 28800, next at 36001
  Feed(m, 1000, [](long, double& l, double& r) { l = r = 1.0; });
  EXPECT_DOUBLE_EQ(m.GetShortTermMax(), -144.0);
  EXPECT_GT(m.GetIntegrated(), -144.0);
  // Brings the total to exactly 36001 samples, the sample that produces the next block mean.
  Feed(m, 36001 - 29900, silence);
  // 1000 samples of power 2 in a window of 28800: 10 log10(2000 / 28800) = -11.58 dB.
  EXPECT_DOUBLE_EQ(m.GetShortTermMax(), -11.6);
}

TEST(RMSMeter, SetWindowMsIgnoresRepeatsAndLengthsOutsideItsLimits)
{
  struct Case { double ms; bool resets; int32_t windowSamples; };
  const Case kCases[] = {
    {600.0, false, 28800},  // repeat of the current length
    {700.0, false, 28800},  // above the maximum
    {50.0, false, 28800},   // below the minimum
    {300.0, true, 14400},
    {100.0, true, 4800},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.ms << " ms");
    RMSMeter m;
    InitLikeThePlugin(m, 48000);
    Feed(m, 1000, [](long, double& l, double& r) { l = r = 0.5; });
    const double before = m.GetIntegrated();
    m.SetWindowMs(c.ms);
    EXPECT_EQ(m.mWindowSamples, c.windowSamples);
    // A length that is taken clears the integrated mean to -144; a length that is ignored keeps
    // it.
    EXPECT_DOUBLE_EQ(m.GetIntegrated(), c.resets ? -144.0 : before);
  }
}

TEST(RMSMeter, IntegratedStaysRightPastTwoToTheThirtyOneSamples)
{
  // About 12.4 hours at 48 kHz of power 1.0 (0 dB), then more of the same.
  RMSMeter m;
  InitLikeThePlugin(m, 48000);
  // Starts just below 2^31 samples with a total of one per sample; each new sample of sqrt(0.5) on
  // both channels also has power 1, so the count must pass 2^31 without wrapping and the result
  // stay at 0 dB.
  m.mCount = (int64_t{1} << 31) - 10;
  m.mTotal = static_cast<double>(m.mCount);
  Feed(m, 100, [](long, double& l, double& r) { l = r = std::sqrt(0.5); });
  EXPECT_GT(m.mCount, int64_t{1} << 31);
  EXPECT_DOUBLE_EQ(m.GetIntegrated(), 0.0);
}

TEST(RMSMeter, ProcessAndResetDoNotAllocate)
{
  RMSMeter m;
  InitLikeThePlugin(m, 48000);
  // Counts heap allocations made from here to the end of the test.
  vantrel::test::ScopedAllocationCount count;
  for (int n = 0; n < 40000; ++n)
    m.Process(0.3, -0.2);
  m.Reset();
  m.GetIntegrated();
  EXPECT_EQ(count.Count(), 0);
}

TEST(RMSMeter, ReInitialisingAtAnotherRateResizesEverything)
{
  RMSMeter m;
  // Going from 192 kHz down to 8 kHz must shrink the ring to 600 ms at 8 kHz, 4800 samples, and
  // the meter must still read a full-scale sine as 0 dB.
  InitLikeThePlugin(m, 192000);
  InitLikeThePlugin(m, 8000);
  EXPECT_EQ(m.mRingCapacity, 4800);
  EXPECT_EQ(m.mRing.size(), 4800u);
  EXPECT_EQ(m.mWindowSamples, 4800);
  Feed(m, 8000, Sine(8000, 1.0, true));
  EXPECT_DOUBLE_EQ(m.GetShortTermMax(), 0.0);
}

TEST(RMSMeter, AResetOrANewWindowLeavesOnlyZerosInTheRing)
{
  // The reset zeroes only what was written since the last one: partly filled, filled, and
  // filled under a longer window before a shorter one was set.
  struct Case
  {
    const char* what;
    long fed;
    bool shorterWindow;
  };
  // Covers a partly filled ring, a ring written past its whole length, and a ring filled under 600
  // ms before a 100 ms window is set.
  for (const Case& c : {Case{"part of the window", 1000, false}, Case{"the whole window, twice", 20000, false},
                        Case{"filled, then a shorter window", 20000, true}})
  {
    SCOPED_TRACE(c.what);
    RMSMeter m;
    InitLikeThePlugin(m, 8000);
    Feed(m, c.fed, Sine(8000, 1.0, true));
    if (c.shorterWindow)
      m.SetWindowMs(100.0);
    else
      m.Reset();
    // No sample written before the reset or the window change may stay behind in the ring.
    for (double v : m.mRing)
      ASSERT_EQ(v, 0.0);
  }
}
