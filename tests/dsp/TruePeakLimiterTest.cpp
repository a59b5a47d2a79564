#include "dsp/TruePeakLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/Levels.h"
#include "tests/support/AllocationCounter.h"

namespace
{
constexpr int kLatency = 127;             // 121 + 5 + 1 samples at 44.1, 48 and 192 kHz
constexpr double kSettleSeconds = 0.4;    // the delays reach their targets within about 150 ms
constexpr double kClampAtMinus1Db = 0.8922776; // 10^(-0.99 / 20)
constexpr double kPrintedPrecision = 5e-8;
constexpr double kLinked = 1.0;
constexpr int kDetectorSettle = 12; // calls until any detector has seen an impulse's peak
const double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0, 192000.0};

// Above 48 kHz up to 96 kHz the 2x detector's longer lag makes the detector delay 12: 121 + 12 + 1.
int LatencyAt(double rate)
{
  return rate > 48000.0 && rate <= 96000.0 ? 134 : kLatency;
}

// The limiter as the plug-in drives it: drive 0 dB, output level = ceiling, no releases.
void SetCeiling(TruePeakLimiter& limiter, double ceilingDb)
{
  limiter.SetParams(0.0, ceilingDb, ceilingDb, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
}

void Start(TruePeakLimiter& limiter, double sampleRate, double ceilingDb)
{
  limiter.Init(sampleRate);
  SetCeiling(limiter, ceilingDb);
}

void Feed(TruePeakLimiter& limiter, double value, int samples)
{
  for (int n = 0; n < samples; ++n)
    limiter.Process(value, value, 0.0, 0, kLinked);
}

double ReadOut(const TruePeakLimiter& limiter)
{
  return std::max(limiter.mMeters[kLimiterMeterOutL].mHold,
                  limiter.mMeters[kLimiterMeterOutR].mHold);
}

// Index of the first output sample whose magnitude exceeds half the impulse, or -1.
int ImpulseArrival(TruePeakLimiter& limiter, double height, int maxCalls)
{
  for (int n = 0; n < maxCalls; ++n)
  {
    const double x = n == 0 ? height : 0.0;
    limiter.Process(x, x, 0.0, 0, kLinked);
    if (std::abs(limiter.mOutL) > height / 2)
      return n;
  }
  return -1;
}
} // namespace

// The reported latency is 127, and 134 where the 2x detector runs; the audio passes with
// exactly that delay from the first call after Init on, and still does once the delays'
// smoothing has settled.
TEST(TruePeakLimiter, LatencyFollowsTheDetectorOfTheRate)
{
  for (double rate : kRates)
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    TruePeakLimiter limiter;
    Start(limiter, rate, -1.0);
    const int latency = LatencyAt(rate);
    EXPECT_EQ(limiter.GetLatency(), latency);
    EXPECT_EQ(ImpulseArrival(limiter, 0.1, 200), latency);
    Feed(limiter, 0.0, static_cast<int>(kSettleSeconds * rate));
    EXPECT_EQ(ImpulseArrival(limiter, 0.1, 200), latency);
    EXPECT_EQ(limiter.GetLatency(), latency);
  }
}

// A fresh limiter (Init and SetParams, nothing else) passes a click train and noise below the
// ceiling as the input delayed by exactly the latency from the first sample on: no click is
// split, no sample comes early.
TEST(TruePeakLimiter, AFreshLimiterIsAlignedFromTheFirstSample)
{
  enum Kind { kClicks, kNoise };
  constexpr int kFrames = 12000; // beyond the old start-up glide at every rate
  for (double rate : {44100.0, 48000.0, 96000.0})
    for (Kind kind : {kClicks, kNoise})
    {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << (kind == kClicks ? "clicks" : "noise"));
      TruePeakLimiter limiter;
      Start(limiter, rate, -1.0);
      const int latency = limiter.GetLatency();
      std::mt19937 rng(11);
      std::uniform_real_distribution<double> noise(-0.3, 0.3); // true peaks well below -1 dB
      std::vector<double> left, right;
      for (int n = 0; n < kFrames; ++n)
      {
        // Clicks of 0.8 (under the ceiling of 0.89) at samples 480, 2400 and every 960 after.
        const bool click = n == 480 || (n >= 2400 && (n - 2400) % 960 == 0);
        left.push_back(kind == kClicks ? (click ? 0.8 : 0.0) : noise(rng));
        right.push_back(kind == kClicks ? (click ? -0.8 : 0.0) : noise(rng));
        limiter.Process(left.back(), right.back(), 0.0, 0, kLinked);
        ASSERT_EQ(limiter.mGains[0], 1.0) << "sample " << n;
        const double expectL = n >= latency ? left[n - latency] : 0.0;
        const double expectR = n >= latency ? right[n - latency] : 0.0;
        ASSERT_NEAR(limiter.mOutL, expectL, 1e-15) << "sample " << n;
        ASSERT_NEAR(limiter.mOutR, expectR, 1e-15) << "sample " << n;
      }
    }
}

// Below the ceiling the gain stays exactly 1 and the settled output is the input delayed by
// the latency, up to the rounding of the cross-fade gains.
TEST(TruePeakLimiter, SettledPassThroughBelowTheCeiling)
{
  for (double rate : kRates)
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    TruePeakLimiter limiter;
    Start(limiter, rate, -1.0);
    const int latency = LatencyAt(rate);
    Feed(limiter, 0.0, static_cast<int>(kSettleSeconds * rate));
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> dist(-0.3, 0.3); // true peaks well below -1 dB
    std::vector<double> left, right;
    for (int n = 0; n < 20000; ++n)
    {
      left.push_back(dist(rng));
      right.push_back(dist(rng));
      limiter.Process(left.back(), right.back(), 0.0, 0, kLinked);
      ASSERT_EQ(limiter.mGains[0], 1.0) << "sample " << n;
      const double expectL = n >= latency ? left[n - latency] : 0.0;
      const double expectR = n >= latency ? right[n - latency] : 0.0;
      ASSERT_NEAR(limiter.mOutL, expectL, 1e-15) << "sample " << n;
      ASSERT_NEAR(limiter.mOutR, expectR, 1e-15) << "sample " << n;
    }
  }
}

// A full-scale sample with a ceiling of -1 dB leaves the latency later at the clamp level
// 10^(-0.99 / 20); the reported gain reduction at the clamp includes the clamp's share, the
// clip flag is raised and cleared after half a second, and the gain recovers to 1.
TEST(TruePeakLimiter, FullScaleSampleLeavesAtTheClampLevel)
{
  for (double rate : kRates)
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    TruePeakLimiter limiter;
    Start(limiter, rate, -1.0);
    const int latency = LatencyAt(rate);
    Feed(limiter, 0.0, static_cast<int>(kSettleSeconds * rate));
    limiter.mClipCount = 0; // start a clip period with the impulse
    const int period = static_cast<int>(0.5 * rate);
    for (int n = 0; n < period + 2000; ++n)
    {
      const double x = n == 0 ? 1.0 : 0.0;
      limiter.Process(x, -x, 0.0, 0, kLinked);
      if (n == latency - 1)
      {
        EXPECT_NEAR(limiter.mGainReductionL, kClampAtMinus1Db, kPrintedPrecision);
      }
      if (n == latency)
      {
        EXPECT_NEAR(limiter.mOutL, kClampAtMinus1Db, kPrintedPrecision);
        EXPECT_NEAR(limiter.mOutR, -kClampAtMinus1Db, kPrintedPrecision);
        EXPECT_EQ(limiter.mClipL, 1);
        EXPECT_EQ(limiter.mClipR, 1);
      }
      else
      {
        ASSERT_NEAR(limiter.mOutL, 0.0, 1e-15) << "sample " << n;
      }
      if (n >= kDetectorSettle && n < latency)
      {
        ASSERT_LT(limiter.mGains[0], 1.0) << "gain is down before the peak leaves, sample " << n;
      }
      if (n == period - 2)
      {
        EXPECT_EQ(limiter.mClipL, 1);
      }
      if (n == period - 1)
      {
        EXPECT_EQ(limiter.mClipL, 0) << "cleared with the clip period";
      }
    }
    EXPECT_NEAR(limiter.mGains[0], 1.0, 1e-12);
  }
}

// Sines from 20 Hz to 20 kHz and white noise driven up to 12 dB over the ceiling never give an
// output sample above the ceiling plus 0.01 dB, from the first sample after Init on.
TEST(TruePeakLimiter, NoOutputSampleAboveTheClampLevel)
{
  struct Signal { double freqHz; double overDb; }; // freqHz 0: white noise
  const Signal kSignals[] = {
    {20.0, 6.0}, {20.0, 12.0}, {100.0, 12.0}, {997.0, 6.0}, {997.0, 12.0}, {5000.0, 12.0},
    {10000.0, 12.0}, {15000.0, 6.0}, {19000.0, 12.0}, {20000.0, 12.0},
    {0.0, 0.0}, {0.0, 6.0}, {0.0, 12.0},
  };
  const double kCeilings[] = {-1.0, -3.0};
  for (double rate : {44100.0, 48000.0, 96000.0})
    for (double ceiling : kCeilings)
      for (const Signal& s : kSignals)
      {
        SCOPED_TRACE(testing::Message() << rate << " Hz, ceiling " << ceiling << " dB, "
                                        << (s.freqHz > 0 ? "sine " : "noise ") << s.freqHz
                                        << " Hz, " << s.overDb << " dB over");
        TruePeakLimiter limiter;
        Start(limiter, rate, ceiling);
        const double limit = DbToGain(ceiling + 0.01);
        const double amplitude = DbToGain(ceiling + s.overDb);
        std::mt19937 rng(9);
        std::uniform_real_distribution<double> noise(-amplitude, amplitude);
        const double step = 2.0 * std::numbers::pi * s.freqHz / rate;
        double worst = 0.0;
        for (int n = 0; n < static_cast<int>(0.5 * rate); ++n)
        {
          const double l = s.freqHz > 0 ? amplitude * std::sin(step * n + 0.3) : noise(rng);
          const double r = s.freqHz > 0 ? amplitude * std::sin(step * n + 1.4) : noise(rng);
          limiter.Process(l, r, 0.0, 0, kLinked);
          worst = std::max({worst, std::abs(limiter.mOutL), std::abs(limiter.mOutR)});
        }
        EXPECT_LE(worst, limit);
      }
}

// A new ceiling in mid-stream restarts the look-ahead but not the audio: the samples in flight
// come out (gained, and cut by the new clamp), and none is lost.
TEST(TruePeakLimiter, CeilingChangeInMidStreamHasNoGap)
{
  const double rate = 48000.0;
  TruePeakLimiter limiter;
  Start(limiter, rate, -1.0);
  const double amplitude = DbToGain(-2.0); // passes a ceiling of -1 dB untouched
  const double step = 2.0 * std::numbers::pi * 997.0 / rate;
  std::vector<double> input;
  const int change = static_cast<int>(kSettleSeconds * rate);
  const double newLimit = DbToGain(-6.0 + 0.01);
  for (int n = 0; n < change + 2000; ++n)
  {
    if (n == change)
    {
      SetCeiling(limiter, -6.0);
      limiter.Reset();
    }
    input.push_back(amplitude * std::sin(step * n + 0.2));
    limiter.Process(input.back(), input.back(), 0.0, 0, kLinked);
    if (n < change || n >= change + 1000)
      continue;
    SCOPED_TRACE(testing::Message() << "sample " << n - change << " after the change");
    const double delayed = input[static_cast<size_t>(n - kLatency)];
    if (n > change) // the one sample already past the clamp had the old clamp
    {
      ASSERT_LE(std::abs(limiter.mOutL), newLimit);
    }
    if (std::abs(delayed) > 1e-3)
    {
      const double ratio = limiter.mOutL / delayed;
      ASSERT_GT(ratio, 0.3) << "no gap";
      ASSERT_LE(ratio, 1.0 + 1e-12);
    }
  }
}

// A meter reset in mid-programme clears the read-out, which then shows the true peak of the
// output from there on; the detectors keep their history, so the read-out does not pick up a
// start-up transient and stays at the ceiling for a sine limited down to it.
TEST(TruePeakLimiter, MeterResetInMidProgrammeKeepsTheReadOutAtTheCeiling)
{
  // The limiter's own imperfection at 96 kHz (the 2x detector's longer delay) is a few
  // ten-thousandths of a dB; a transient from restarting the detectors is over 0.03 dB.
  constexpr double kToleranceDb = 0.001;
  const double ceiling = -1.0;
  for (double rate : {44100.0, 48000.0, 96000.0})
    for (double freq : {20.0, 100.0, 997.0, 5000.0, 15000.0, 19000.0})
      for (int resetOffset : {0, 41, 113})
      {
        SCOPED_TRACE(testing::Message() << rate << " Hz, sine " << freq << " Hz, reset offset "
                                        << resetOffset);
        TruePeakLimiter limiter;
        Start(limiter, rate, ceiling);
        const double amplitude = DbToGain(ceiling + 6.0);
        const double step = 2.0 * std::numbers::pi * freq / rate;
        const int reset = static_cast<int>(kSettleSeconds * rate) + resetOffset;
        for (int n = 0; n < reset + static_cast<int>(0.2 * rate); ++n)
        {
          if (n == reset)
          {
            limiter.ResetMeters();
            EXPECT_EQ(ReadOut(limiter), 0.0);
          }
          limiter.Process(amplitude * std::sin(step * n + 0.3),
                          amplitude * std::sin(step * n + 1.1), 0.0, 0, kLinked);
        }
        EXPECT_GT(ReadOut(limiter), DbToGain(ceiling - 0.1)) << "limited to the ceiling";
        EXPECT_LE(ReadOut(limiter), DbToGain(ceiling + kToleranceDb));
      }
}

// Switching the limiter back on clears what the delays held: the first 127 samples are
// silence, then the new input follows with the same latency.
TEST(TruePeakLimiter, ClearStateSilencesTheAudioInFlight)
{
  const double rate = 48000.0;
  TruePeakLimiter limiter;
  Start(limiter, rate, -1.0);
  Feed(limiter, 0.5, static_cast<int>(kSettleSeconds * rate));
  limiter.ClearState();
  EXPECT_EQ(ReadOut(limiter), 0.0);
  for (int n = 0; n < 400; ++n)
  {
    const double x = 0.25 + 1e-4 * n;
    limiter.Process(x, x, 0.0, 0, kLinked);
    const double expected = n >= kLatency ? 0.25 + 1e-4 * (n - kLatency) : 0.0;
    ASSERT_NEAR(limiter.mOutL, expected, 1e-15) << "sample " << n;
  }
  EXPECT_EQ(limiter.GetLatency(), kLatency);
}

// The meter value and tag come out delayed by the latency.
TEST(TruePeakLimiter, MeterValueAndTagAreDelayedByTheLatency)
{
  TruePeakLimiter limiter;
  Start(limiter, 48000.0, -1.0);
  for (int n = 0; n < 400; ++n)
  {
    limiter.Process(0.0, 0.0, n + 1.0, static_cast<uint64_t>(n + 1), kLinked);
    const int expected = n >= kLatency ? n + 1 - kLatency : 0;
    ASSERT_EQ(limiter.mDelayedValue, expected) << "call " << n;
    ASSERT_EQ(limiter.mDelayedTag, static_cast<uint64_t>(expected)) << "call " << n;
  }
}

TEST(TruePeakLimiter, ProcessDoesNotAllocate)
{
  TruePeakLimiter limiter;
  Start(limiter, 48000.0, -1.0);
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> dist(-2.0, 2.0);
  std::vector<double> left(48000), right(48000);
  for (size_t n = 0; n < left.size(); ++n)
  {
    left[n] = dist(rng);
    right[n] = dist(rng);
  }
  vantrel::test::ScopedAllocationCount count;
  for (int n = 0; n < 48000; ++n)
    limiter.Process(dist(rng), dist(rng), 0.0, 0, kLinked);
  limiter.ResetMeters();
  limiter.Process(0.5, 0.5, 0.0, 0, kLinked);
  // The block path, in place, past the point where its delays run from their gain cycles.
  limiter.ProcessBlock(left.data(), right.data(), left.data(), right.data(),
                       static_cast<int>(left.size()));
  EXPECT_EQ(count.Count(), 0);
}
