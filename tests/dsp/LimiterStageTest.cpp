#include "dsp/LimiterStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

#include "dsp/Levels.h"
#include "tests/support/AllocationCounter.h"

namespace
{
constexpr double kRate = 48000.0;

// A stage as the limiter sets it: drive 0 dB, output level equal to the ceiling.
LimiterStage MakeStage(double ceilingDb, double releaseMs = 0.0)
{
  LimiterStage stage;
  stage.Init(kRate);
  stage.SetParams(0.0, ceilingDb, ceilingDb, releaseMs, 0.0);
  return stage;
}
} // namespace

// A lone 2.0 over a ceiling of 1.0 needs a reduction of 0.5 for the 123 calls it stays in the
// span; the 122-sample moving average ramps the gain down by 0.5/122 per call to exactly 0.5
// on calls 122 and 123, then back up to 1 over the next 122 calls.
TEST(LimiterStage, LonePeakRampsTheGainDownAndBack)
{
  LimiterStage stage = MakeStage(0.0);
  std::vector<double> gains; // gains[k - 1] is the gain of call k
  for (int call = 1; call <= 400; ++call)
    gains.push_back(stage.Process(call == 1 ? 2.0 : 0.0));

  for (int call = 1; call <= 121; ++call)
  {
    SCOPED_TRACE(testing::Message() << "call " << call);
    EXPECT_NEAR(gains[call - 1], 1.0 - 0.5 * call / 122.0, 1e-12);
  }
  EXPECT_EQ(gains[121], 0.5);
  EXPECT_EQ(gains[122], 0.5);
  for (int call = 124; call <= 245; ++call)
  {
    SCOPED_TRACE(testing::Message() << "call " << call);
    EXPECT_NEAR(gains[call - 1], 0.5 + 0.5 * (call - 123) / 122.0, 1e-6);
  }
  // The zero-release tail of the reduction (about 3e-7, then 1e-13, ...) leaves the box a few
  // calls later.
  for (int call = 250; call <= 400; ++call)
    ASSERT_EQ(gains[call - 1], 1.0) << "call " << call;
}

// A constant magnitude a above the ceiling c ends at gain c / a once the box has filled;
// below (or exactly at) the ceiling the gain never leaves exactly 1.
TEST(LimiterStage, ConstantInputSettlesAtCeilingOverLevel)
{
  struct Case { double ceilingDb, input, settledGain; bool exact; };
  const Case kCases[] = {
    {0.0, 2.0, 0.5, true},                              // every step exactly representable
    {0.0, 4.0, 0.25, false},
    {-6.0, 1.0, std::pow(10.0, -6.0 / 20.0), false},    // a ceiling below 0 dB
    {0.0, 1.0, 1.0, true},                              // at the ceiling: no reduction
    {0.0, 0.3, 1.0, true},                              // below the ceiling
    {-1.0, DbToGain(-1.0), 1.0, true},                  // at a ceiling below 0 dB
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "ceiling " << c.ceilingDb << " dB, input " << c.input);
    LimiterStage stage = MakeStage(c.ceilingDb);
    double gain = 0.0;
    for (int n = 0; n < 1000; ++n)
      gain = stage.Process(n % 2 ? c.input : -c.input);
    if (c.exact)
      EXPECT_EQ(gain, c.settledGain);
    else
      EXPECT_NEAR(gain, c.settledGain, 1e-12);
  }
}

TEST(LimiterStage, InputBelowTheCeilingKeepsTheGainAtExactlyOne)
{
  LimiterStage stage = MakeStage(-1.0);
  const double ceiling = std::pow(10.0, -1.0 / 20.0);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dist(-ceiling * 0.999, ceiling * 0.999);
  for (int n = 0; n < 48000; ++n)
  {
    ASSERT_EQ(stage.Process(dist(rng)), 1.0) << "sample " << n;
    ASSERT_EQ(stage.mReduction, 0.0);
  }
}

// The held peak is the largest magnitude of the current value and the 122 before it, whatever
// the order of rises, falls and ties (a rescan after the held value left the span picks an
// equal value that is still inside it).
TEST(LimiterStage, HeldPeakIsTheLargestMagnitudeOfTheSpan)
{
  struct Case { const char* name; int quantisation; };
  const Case kCases[] = {{"continuous values", 0}, {"many ties", 4}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    LimiterStage stage = MakeStage(0.0);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> dist(-1.5, 1.5);
    std::deque<double> span;
    for (int n = 0; n < 20000; ++n)
    {
      double x = dist(rng);
      if (c.quantisation > 0)
        x = std::round(x * c.quantisation) / c.quantisation;
      if (n % 997 < 300) // long falls make the held peak expire often
        x *= std::exp(-0.01 * (n % 997));
      span.push_back(std::abs(x));
      if (span.size() > kLimiterLookAhead + 1)
        span.pop_front();
      stage.Process(x);
      ASSERT_EQ(stage.mHeldPeak, *std::max_element(span.begin(), span.end())) << "sample " << n;
    }
  }
}

// The released reduction halves every release time in samples once the peak has left the span.
TEST(LimiterStage, ReductionReleasesByHalfPerReleaseTime)
{
  struct Case { double releaseMs; };
  const Case kCases[] = {{10.0}, {50.0}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "release " << c.releaseMs << " ms");
    LimiterStage stage = MakeStage(0.0, c.releaseMs);
    const int releaseSamples = static_cast<int>(c.releaseMs * kRate / 1000.0);
    stage.Process(2.0);
    for (int call = 2; call <= kLimiterLookAhead + 1; ++call)
      stage.Process(0.0);
    EXPECT_EQ(stage.mReduction, 0.5); // still held on call 123
    for (int n = 0; n < releaseSamples; ++n)
      stage.Process(0.0);
    EXPECT_NEAR(stage.mReduction, 0.25, 1e-12);
    for (int n = 0; n < releaseSamples; ++n)
      stage.Process(0.0);
    EXPECT_NEAR(stage.mReduction, 0.125, 1e-12);
  }
}

// Repeating the same parameters keeps the running state; Reset clears it.
TEST(LimiterStage, SameParametersKeepStateAndResetClearsIt)
{
  LimiterStage stage = MakeStage(0.0);
  stage.Process(2.0);
  for (int call = 2; call <= 60; ++call)
    stage.Process(0.0);
  stage.SetParams(0.0, 0.0, 0.0, 0.0, 0.0);
  EXPECT_NEAR(stage.Process(0.0), 1.0 - 0.5 * 61 / 122.0, 1e-12);

  stage.Reset();
  EXPECT_EQ(stage.mGain, 1.0);
  for (int n = 0; n < 300; ++n)
    ASSERT_EQ(stage.Process(0.0), 1.0) << "sample " << n;
}

// Process before Init, and Process between Init and SetParams (span 1, two-box smoothing),
// stay inside the buffers whatever the order of calls.
TEST(LimiterStage, AnyCallOrderStaysInsideTheBuffers)
{
  LimiterStage fresh;
  EXPECT_EQ(fresh.Process(2.0), 1.0);
  fresh.SetParams(0.0, 0.0, 0.0, 0.0, 0.0);
  EXPECT_EQ(fresh.Process(2.0), 1.0);

  LimiterStage stage;
  stage.Init(kRate);
  for (int n = 0; n < 500; ++n)
  {
    const double gain = stage.Process(n % 3 ? 0.5 : 2.0);
    ASSERT_TRUE(std::isfinite(gain));
    ASSERT_LE(gain, 1.0);
  }
}

TEST(LimiterStage, ProcessDoesNotAllocate)
{
  LimiterStage stage = MakeStage(-1.0);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> dist(0.0, 2.0);
  vantrel::test::ScopedAllocationCount count;
  for (int n = 0; n < 10000; ++n)
    stage.Process(dist(rng));
  EXPECT_EQ(count.Count(), 0);
}
