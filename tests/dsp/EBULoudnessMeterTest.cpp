#include "dsp/EBULoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "tests/support/LaneBuilds.h"

namespace
{
constexpr double kToneHz = 997.0;
constexpr double kOff = -1000.0;  // a channel level meaning "silent"

// One stretch of a stereo 997 Hz sine: the level of each channel in dBFS (peak), and seconds.
struct Segment { double leftDb, rightDb, seconds; };

// Feeds the segments one after the other with a continuous phase.
class ToneFeeder
{
public:
  explicit ToneFeeder(double rate) : mRate(rate) {}
  void Feed(EBULoudnessMeter& meter, const Segment& s)
  {
    const double gainL = s.leftDb <= kOff ? 0.0 : std::pow(10.0, s.leftDb / 20.0);
    const double gainR = s.rightDb <= kOff ? 0.0 : std::pow(10.0, s.rightDb / 20.0);
    const long samples = std::lround(s.seconds * mRate);
    for (long n = 0; n < samples; ++n, ++mSample)
    {
      const double x = std::sin(2.0 * std::numbers::pi * kToneHz * mSample / mRate);
      meter.Process(gainL * x, gainR * x);
    }
  }
  void Feed(EBULoudnessMeter& meter, const std::vector<Segment>& segments)
  {
    for (const Segment& s : segments)
      Feed(meter, s);
  }

private:
  double mRate = 0.0;
  long mSample = 0;
};

EBULoudnessMeter& InitMeter(EBULoudnessMeter& m, double rate)
{
  m.Init(rate);
  return m;
}

double IntegratedReadout(const EBULoudnessMeter& m) { return RoundToTenth(m.mIntegrator.mIntegratedLufs); }
} // namespace

TEST(EBULoudnessMeter, ReferenceSineReadsMinus23AtEveryRate)
{
  // A -23 dBFS 997 Hz sine on both channels reads -23.0 integrated and short-term maximum
  // after 20 s, whatever the rate.
  for (double rate : {32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    EBULoudnessMeter m;
    ToneFeeder(rate).Feed(InitMeter(m, rate), Segment{-23.0, -23.0, 20.0});
    ASSERT_TRUE(m.mIntegrator.HasData());
    EXPECT_EQ(IntegratedReadout(m), -23.0);
    EXPECT_EQ(m.GetShortTermMax(), -23.0);
  }
}

TEST(EBULoudnessMeter, ZeroPaddedFirstBlocksPullTheIntegrationDownAtFirst)
{
  // The blocks at 100, 200 and 300 ms (a quarter, half and three quarters of the window)
  // enter the integration: after 10 s it reads -23.07, after 20 s -23.03.
  EBULoudnessMeter m;
  ToneFeeder feeder(48000.0);
  feeder.Feed(InitMeter(m, 48000.0), Segment{-23.0, -23.0, 10.0});
  EXPECT_NEAR(m.mIntegrator.mIntegratedLufs, -23.07, 0.01);
  EXPECT_EQ(IntegratedReadout(m), -23.1);
  EXPECT_EQ(m.GetShortTermMax(), -23.0);
  feeder.Feed(m, Segment{-23.0, -23.0, 10.0});
  EXPECT_EQ(IntegratedReadout(m), -23.0);
}

TEST(EBULoudnessMeter, ChannelsArePowerSummed)
{
  struct Case { const char* what; Segment tone; double shortTermMax; };
  const Case kCases[] = {
    {"-20 dBFS on the left only", {-20.0, kOff, 10.0}, -23.0},
    {"0 dBFS on the left only", {0.0, kOff, 10.0}, -3.0},
    {"0 dBFS on the right only", {kOff, 0.0, 10.0}, -3.0},
    {"-23 dBFS on both", {-23.0, -23.0, 10.0}, -23.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    EBULoudnessMeter m;
    ToneFeeder(48000.0).Feed(InitMeter(m, 48000.0), c.tone);
    EXPECT_EQ(m.GetShortTermMax(), c.shortTermMax);
  }
}

TEST(EBULoudnessMeter, MonoReadsThreeLuBelowStereo)
{
  // With the right input replaced by 0 a centred signal loses half its power: 10 log10 2 LU.
  EBULoudnessMeter stereo, mono;
  ToneFeeder(48000.0).Feed(InitMeter(stereo, 48000.0), Segment{-18.0, -18.0, 20.0});
  ToneFeeder(48000.0).Feed(InitMeter(mono, 48000.0), Segment{-18.0, kOff, 20.0});
  const double threeLu = 10.0 * std::log10(2.0);
  EXPECT_NEAR(stereo.mIntegrator.mIntegratedLufs - mono.mIntegrator.mIntegratedLufs, threeLu, 1e-6);
  EXPECT_NEAR(PowerToLufs(stereo.mShortTerm.mMaxBlock) - PowerToLufs(mono.mShortTerm.mMaxBlock),
              threeLu, 1e-6);
}

TEST(EBULoudnessMeter, IntegratedLoudnessOfTheConformanceSequences)
{
  // The stereo 997 Hz sequences of the loudness meter conformance tests, within 0.1 LU.
  struct Case { const char* what; std::vector<Segment> segments; double integrated; };
  const Case kCases[] = {
    {"-23 dBFS, 20 s", {{-23.0, -23.0, 20.0}}, -23.0},
    {"-33 dBFS, 20 s", {{-33.0, -33.0, 20.0}}, -33.0},
    {"-36 / -23 / -36", {{-36.0, -36.0, 10.0}, {-23.0, -23.0, 60.0}, {-36.0, -36.0, 10.0}}, -23.0},
    {"-72 / -36 / -23 / -36 / -72",
     {{-72.0, -72.0, 10.0}, {-36.0, -36.0, 10.0}, {-23.0, -23.0, 60.0}, {-36.0, -36.0, 10.0},
      {-72.0, -72.0, 10.0}},
     -23.0},
    {"-26 / -20 / -26", {{-26.0, -26.0, 20.0}, {-20.0, -20.0, 20.1}, {-26.0, -26.0, 20.0}}, -23.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    EBULoudnessMeter m;
    ToneFeeder(48000.0).Feed(InitMeter(m, 48000.0), c.segments);
    EXPECT_NEAR(m.mIntegrator.mIntegratedLufs, c.integrated, 0.1);
  }
}

TEST(EBULoudnessMeter, LoudnessRangeOfTheConformanceSteps)
{
  // The stereo 997 Hz steps of the loudness range conformance tests, within 1 LU.
  struct Case { const char* what; std::vector<double> levelsDb; double seconds, range; };
  const Case kCases[] = {
    {"-20 / -30", {-20.0, -30.0}, 20.0, 10.0},
    {"-20 / -15", {-20.0, -15.0}, 20.0, 5.0},
    {"-40 / -20", {-40.0, -20.0}, 20.0, 20.0},
    {"-50 / -35 / -20 / -35 / -50", {-50.0, -35.0, -20.0, -35.0, -50.0}, 20.0, 15.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    EBULoudnessMeter m;
    ToneFeeder feeder(48000.0);
    InitMeter(m, 48000.0);
    for (double db : c.levelsDb)
      feeder.Feed(m, Segment{db, db, c.seconds});
    EXPECT_NEAR(m.mRange.mRangeLu, c.range, 1.0);
  }
}

TEST(EBULoudnessMeter, PowerIsBitForBitThatOfTheScalarFilterChain)
{
  // The meter filters its slots in vector lanes; every sample's power must equal the scalar
  // chain's: shelf then high-pass per slot, slots 3 and 4 fed silence, layout 1 weights.
  for (double rate : {44100.0, 48000.0})
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    EBULoudnessMeter m;
    InitMeter(m, rate);
    Biquad shelf[4], highPass[4];
    for (int slot = 0; slot < 4; ++slot)
    {
      shelf[slot].Design(kKWeightingShelf, rate);
      highPass[slot].Design(kKWeightingHighPass, rate);
    }
    MeanSquareWindow reference;
    reference.Init(EBULoudnessMeter::kMomentaryMs, EBULoudnessMeter::kMomentaryOverlap, rate);
    uint32_t state = 99u;
    for (int n = 0; n < 2 * static_cast<int>(rate); ++n)
    {
      state = state * 1664525u + 1013904223u;
      const double left = (static_cast<double>(state) / 4294967296.0 - 0.5) * (n < rate ? 1.0 : 1e-7);
      const double right = n % 3 == 0 ? -left : 0.25 * left;
      const double in[4] = {left, right, 0.0, 0.0};
      double y[4];
      for (int slot = 0; slot < 4; ++slot)
      {
        shelf[slot].Process(in[slot]);
        highPass[slot].Process(shelf[slot].mY0);
        y[slot] = highPass[slot].mY0;
      }
      reference.AddChannels(y[0], y[1], y[2], y[3], 0.0, 0.0, 1);
      m.Process(left, right);
      ASSERT_EQ(m.mMomentary.mSum, reference.mSum) << "sample " << n;
      ASSERT_EQ(m.mMomentary.mBlockMean, reference.mBlockMean) << "sample " << n;
    }
  }
}

// The block path leaves the measurement exactly where Process leaves it, whatever the block
// sizes, across momentary and short-term block boundaries and a reset.
void CheckBlocksMatchProcessBitForBit()
{
  const int kBlockSizes[] = {1, 7, 4800, 13, 8192, 256, 3, 1000};
  for (double rate : {44100.0, 48000.0, 96000.0})
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    EBULoudnessMeter perSample, blocks;
    InitMeter(perSample, rate);
    InitMeter(blocks, rate);
    uint32_t state = 5u;
    size_t next = 0;
    for (int n = 0; n < 5 * static_cast<int>(rate);)
    {
      if (n >= 3 * static_cast<int>(rate) && n < 3 * static_cast<int>(rate) + 8192)
      {
        perSample.Reset();
        blocks.Reset();
      }
      const int size = kBlockSizes[next++ % std::size(kBlockSizes)];
      std::vector<double> left(static_cast<size_t>(size)), right(static_cast<size_t>(size));
      for (int i = 0; i < size; ++i)
      {
        state = state * 1664525u + 1013904223u;
        left[static_cast<size_t>(i)] = static_cast<double>(state) / 4294967296.0 - 0.5;
        right[static_cast<size_t>(i)] = 0.5 * std::sin(0.01 * (n + i));
        perSample.Process(left[static_cast<size_t>(i)], right[static_cast<size_t>(i)]);
      }
      blocks.ProcessBlock(left.data(), right.data(), size);
      n += size;
      ASSERT_EQ(blocks.mMomentary.mSum, perSample.mMomentary.mSum) << "after sample " << n;
      ASSERT_EQ(blocks.mShortTerm.mSum, perSample.mShortTerm.mSum) << "after sample " << n;
      ASSERT_EQ(blocks.mShortTerm.mMaxBlock, perSample.mShortTerm.mMaxBlock)
          << "after sample " << n;
      for (const auto& [b, p] : {std::pair{&blocks.mMomentary, &perSample.mMomentary},
                                 std::pair{&blocks.mShortTerm, &perSample.mShortTerm}})
      {
        ASSERT_EQ(b->mCurrent, p->mCurrent) << "after sample " << n;
        ASSERT_EQ(b->mMaxCurrent, p->mMaxCurrent) << "after sample " << n;
        ASSERT_EQ(b->mBlockMean, p->mBlockMean) << "after sample " << n;
        ASSERT_EQ(b->mRemoved, p->mRemoved) << "after sample " << n;
        ASSERT_EQ(b->mBlockReady, p->mBlockReady) << "after sample " << n;
      }
      ASSERT_EQ(blocks.mIntegrator.HasData(), perSample.mIntegrator.HasData());
      if (perSample.mIntegrator.HasData())
      {
        ASSERT_EQ(blocks.mIntegrator.mIntegratedLufs, perSample.mIntegrator.mIntegratedLufs);
      }
    }
    EXPECT_TRUE(perSample.mIntegrator.HasData());
  }
}

TEST(EBULoudnessMeter, BlocksMatchProcessBitForBit)
{
  vantrel::test::InEveryLaneBuild(CheckBlocksMatchProcessBitForBit);
}

TEST(EBULoudnessMeter, BlockTimingAfterReset)
{
  // At 48 kHz: the first short-term block after 4799 samples, the first momentary block (and
  // integrator input) after 4800, the first loudness-range input on the first short-term hop
  // after the 3 s window has filled: 31 x 4799 = 148769 samples.
  EBULoudnessMeter m;
  InitMeter(m, 48000.0);
  int firstShortTerm = 0, firstIntegrated = 0, firstRange = 0;
  for (int n = 1; n <= 150000; ++n)
  {
    const double x = n % 2 ? 0.5 : -0.5;  // a tone at half the rate passes the high-pass
    m.Process(x, x);
    if (!firstShortTerm && m.mShortTerm.mHasBlock)
      firstShortTerm = n;
    if (!firstIntegrated && m.mIntegrator.HasData())
      firstIntegrated = n;
    if (!firstRange && m.mRange.mMeanLufs != kSilenceDb)
      firstRange = n;
  }
  EXPECT_EQ(firstShortTerm, 4799);
  EXPECT_EQ(firstIntegrated, 4800);
  EXPECT_EQ(firstRange, 148769);
}

TEST(EBULoudnessMeter, SilenceGivesNoIntegratedValue)
{
  EBULoudnessMeter m;
  InitMeter(m, 48000.0);
  for (int n = 0; n < 20 * 48000; ++n)
    m.Process(0.0, 0.0);
  EXPECT_FALSE(m.mIntegrator.HasData());
  EXPECT_EQ(m.mIntegrator.mPos, 0);
  EXPECT_EQ(m.mIntegrator.mFull, 0);
  EXPECT_EQ(m.mIntegrator.mIntegratedLufs, kNotComputedLufs);
  EXPECT_EQ(m.mShortTerm.mHasBlock, 1);
  EXPECT_EQ(m.GetShortTermMax(), kSilenceDb);
  EXPECT_EQ(m.mRange.mRangeLu, kSilenceDb);
}

TEST(EBULoudnessMeter, ResetMidProgrammeStartsTheMeasurementAfresh)
{
  EBULoudnessMeter m;
  ToneFeeder feeder(48000.0);
  feeder.Feed(InitMeter(m, 48000.0), Segment{-10.0, -10.0, 5.0});
  m.Reset();
  EXPECT_FALSE(m.mIntegrator.HasData());
  EXPECT_EQ(m.mShortTerm.mHasBlock, 0);
  EXPECT_EQ(m.mRange.mRangeLu, kSilenceDb);
  for (int n = 1; n <= 4800; ++n)
  {
    m.Process(0.1, 0.1);
    ASSERT_EQ(m.mIntegrator.HasData(), n == 4800) << "sample " << n;
  }
  // The loud programme before the reset does not count: 20 s of -30 dBFS read -30.0.
  feeder.Feed(m, Segment{-30.0, -30.0, 20.0});
  EXPECT_EQ(IntegratedReadout(m), -30.0);
  EXPECT_EQ(m.GetShortTermMax(), -30.0);
}

TEST(EBULoudnessMeter, ResetLeavesExactlyTheFreshState)
{
  // Whatever ran before (here loud noise and a NaN), a reset meter computes bit for bit what a
  // freshly initialised one computes.
  EBULoudnessMeter used, fresh;
  InitMeter(used, 48000.0);
  InitMeter(fresh, 48000.0);
  uint32_t state = 5u;
  auto noise = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state) / 4294967296.0 - 0.5;
  };
  for (int n = 0; n < 200000; ++n)
    used.Process(noise(), n == 1000 ? std::nan("") : noise());
  used.Reset();
  for (int n = 0; n < 300000; ++n)
  {
    const double l = 0.3 * noise(), r = 0.1 * noise();
    used.Process(l, r);
    fresh.Process(l, r);
  }
  EXPECT_EQ(used.mMomentary.mSum, fresh.mMomentary.mSum);
  EXPECT_EQ(used.mShortTerm.mMaxBlock, fresh.mShortTerm.mMaxBlock);
  EXPECT_EQ(used.mIntegrator.mIntegratedLufs, fresh.mIntegrator.mIntegratedLufs);
  EXPECT_EQ(used.mRange.mRangeLu, fresh.mRange.mRangeLu);
  EXPECT_EQ(used.mRange.mMeanLufs, fresh.mRange.mMeanLufs);
  EXPECT_TRUE(std::isfinite(used.mIntegrator.mIntegratedLufs));
}

TEST(EBULoudnessMeter, ProcessBeforeInitIsHarmless)
{
  // The owner's constructor leaves the buffers empty; a stray call must not touch memory.
  EBULoudnessMeter m;
  for (int n = 0; n < 10000; ++n)
    m.Process(0.5, -0.5);
  m.Reset();
  EXPECT_FALSE(m.mIntegrator.HasData());
  EXPECT_EQ(m.mShortTerm.mHasBlock, 0);
}

TEST(EBULoudnessMeter, ProcessAndResetNeverAllocate)
{
  EBULoudnessMeter m;
  InitMeter(m, 48000.0);
  const std::vector<double> left(48000, 0.1), right(48000, -0.1);
  vantrel::test::ScopedAllocationCount allocations;
  ToneFeeder(48000.0).Feed(m, Segment{-23.0, -20.0, 10.0});
  m.Reset();
  ToneFeeder(48000.0).Feed(m, Segment{-23.0, -20.0, 4.0});
  m.ProcessBlock(left.data(), right.data(), static_cast<int>(left.size()));
  EXPECT_EQ(allocations.Count(), 0);
}
