#include "dsp/CrossfadeDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/support/AllocationCounter.h"

namespace
{
// Tolerance for "equals the delayed input": the two tap gains sum to 1 only up to rounding.
constexpr double kGainRounding = 1e-12;

// Feeds the ramp 1, 2, 3, ... and returns, for each call, the delay the output shows
// (input value minus output value), or -1 while the output is not a whole sample.
std::vector<int> ObservedDelays(CrossfadeDelay& d, int calls, int firstValue = 1)
{
  std::vector<int> delays;
  for (int n = 0; n < calls; ++n)
  {
    const double in = firstValue + n;
    const double out = d.Process(in);
    const double lag = in - out;
    const double whole = std::round(lag);
    delays.push_back(std::abs(lag - whole) <= kGainRounding * in ? static_cast<int>(whole) : -1);
  }
  return delays;
}

// The first call (1-based) from which every later call shows `delay`; 0 if none.
int SettledFrom(const std::vector<int>& delays, int delay)
{
  int from = 0;
  for (int n = static_cast<int>(delays.size()) - 1; n >= 0 && delays[n] == delay; --n)
    from = n + 1;
  return from;
}
} // namespace

// The smoothed target approaches target t as t (1 - exp(-2 pi n / fade)); the delay snaps to t
// once it is within one sample, i.e. from call ceil(fade ln(t) / (2 pi)). Within one period and
// one cross-fade after that call the output is the input delayed by exactly t.
TEST(CrossfadeDelay, DelayReachesItsTargetAtTheSmoothingTimeConstant)
{
  struct Case { int length, fade, target, snapCall; };
  const Case kCases[] = {
    {6, 9600, 5, 2460},      // the limiter's detector delay at 48 kHz
    {122, 9600, 121, 7328},  // the limiter's pre-gain delay at 48 kHz
    {6, 4800, 5, 1230},      // half the fade, half the time
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "length " << c.length << ", fade " << c.fade << ", target "
                                    << c.target);
    EXPECT_EQ(c.snapCall, static_cast<int>(std::ceil(c.fade * std::log(c.target) /
                                                     (2.0 * std::numbers::pi))));
    CrossfadeDelay d;
    d.Init(c.length, c.fade);
    d.mTarget = c.target;
    const std::vector<int> delays = ObservedDelays(d, 3 * c.snapCall);
    EXPECT_EQ(delays[0], 1) << "starts at a delay of 1";
    const int settled = SettledFrom(delays, c.target);
    EXPECT_GE(settled, c.snapCall - c.target);
    EXPECT_LE(settled, c.snapCall + 2 * c.target + 1);
    for (int n = 1; n < c.snapCall - c.target; ++n)
      ASSERT_LT(delays[n], c.target) << "call " << n + 1;
  }
}

// Targets of 0 and 1 are used as 1 from the first call.
TEST(CrossfadeDelay, TargetsOfZeroAndOneGiveOneSampleAtOnce)
{
  for (int target : {0, 1})
  {
    SCOPED_TRACE(testing::Message() << "target " << target);
    CrossfadeDelay d;
    d.Init(6, 9600);
    d.mTarget = target;
    const std::vector<int> delays = ObservedDelays(d, 50);
    EXPECT_EQ(SettledFrom(delays, 1), 1);
  }
}

// A delay started at its target gives the input delayed by exactly the target from the first
// call (silence before that); a target changed afterwards still glides there.
TEST(CrossfadeDelay, StartedAtItsTargetItIsAlignedFromTheFirstCall)
{
  struct Case { int length, fade, target, delay; };
  const Case kCases[] = {
    {6, 9600, 5, 5},        // the limiter's detector delay at 48 kHz
    {122, 9600, 121, 121},  // its pre-gain delay
    {122, 9600, 1, 1},      // its post-clamp delay
    {13, 19200, 12, 12},
    {6, 9600, 0, 1},        // 0 is used as 1
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "length " << c.length << ", target " << c.target);
    CrossfadeDelay d;
    d.Init(c.length, c.fade);
    d.mTarget = c.target;
    d.StartAtTarget();
    for (int n = 0; n < 3 * c.fade; ++n)
    {
      const double in = 1.0 + n;
      const double expected = n >= c.delay ? in - c.delay : 0.0;
      ASSERT_NEAR(d.Process(in), expected, kGainRounding * in) << "call " << n;
    }
  }

  CrossfadeDelay d;
  d.Init(122, 9600);
  d.mTarget = 121;
  d.StartAtTarget();
  ObservedDelays(d, 1000);
  d.mTarget = 20;
  const std::vector<int> delays = ObservedDelays(d, 20000, 1001);
  EXPECT_GT(SettledFrom(delays, 20), 1000) << "a later change glides";
}

// Once settled, a change of target moves the output to the new delay without ever leaving the
// range of the two samples it fades between.
TEST(CrossfadeDelay, ChangeOfTargetCrossFadesBetweenTheTwoDelays)
{
  CrossfadeDelay d;
  d.Init(122, 960);
  d.mTarget = 100;
  ObservedDelays(d, 20000);
  d.mTarget = 20;
  int n = 20000;
  for (int call = 0; call < 5000; ++call, ++n)
  {
    const double in = 1.0 + n;
    const double out = d.Process(in);
    ASSERT_GE(out, in - 100 - kGainRounding * in) << "call " << call;
    ASSERT_LE(out, in - 20 + kGainRounding * in) << "call " << call;
  }
  const std::vector<int> delays = ObservedDelays(d, 500, 1 + n);
  EXPECT_EQ(SettledFrom(delays, 20), 1);
}

// Clearing the contents silences the audio in flight but keeps the delay where it was.
TEST(CrossfadeDelay, ClearContentsSilencesTheRingAndKeepsTheDelay)
{
  CrossfadeDelay d;
  d.Init(6, 9600);
  d.mTarget = 5;
  ObservedDelays(d, 10000);
  d.ClearContents();
  for (int n = 0; n < 5; ++n)
    EXPECT_EQ(d.Process(100.0 + n), 0.0) << "call " << n;
  for (int n = 5; n < 20; ++n)
    EXPECT_NEAR(d.Process(100.0 + n), 100.0 + n - 5, kGainRounding * 100.0) << "call " << n;
}

// Targets beyond the ring or below 0, and Process before Init, never read or write outside it.
TEST(CrossfadeDelay, OutOfRangeTargetsStayInsideTheRing)
{
  CrossfadeDelay fresh;
  EXPECT_EQ(fresh.Process(3.0), 3.0);

  for (int target : {7, 1000, -3})
  {
    SCOPED_TRACE(testing::Message() << "target " << target);
    CrossfadeDelay d;
    d.Init(6, 100);
    d.mTarget = target;
    for (int n = 0; n < 2000; ++n)
      ASSERT_TRUE(std::isfinite(d.Process(n)));
  }
}

TEST(CrossfadeDelay, ProcessDoesNotAllocate)
{
  CrossfadeDelay d;
  d.Init(122, 9600);
  d.mTarget = 121;
  vantrel::test::ScopedAllocationCount count;
  for (int n = 0; n < 20000; ++n)
    d.Process(n);
  EXPECT_EQ(count.Count(), 0);
}
