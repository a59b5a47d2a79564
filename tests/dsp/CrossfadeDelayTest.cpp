#include "dsp/CrossfadeDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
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

// The block paths (one delay, and a pair in step) give what Process gives call by call,
// before and after the delay settles, at every delay the limiter uses and the ring's full
// length, with the target moved part-way and blocks of irregular sizes.
TEST(CrossfadeDelay, BlocksMatchProcessBitForBit)
{
  struct Case { int length, fade, target, laterTarget; };
  const Case kCases[] = {
    {122, 9600, 121, 60}, {122, 8820, 1, 1}, {6, 9600, 5, 2}, {6, 50, 6, 6}, {122, 40, 122, 3},
  };
  const int kBlockSizes[] = {1, 5, 256, 4099, 2, 255, 257, 8192, 121, 3, 1000};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "length " << c.length << ", fade " << c.fade
                                    << ", targets " << c.target << " then " << c.laterTarget);
    CrossfadeDelay single, pairA, pairB, reference, referenceB;
    for (CrossfadeDelay* d : {&single, &pairA, &pairB, &reference, &referenceB})
    {
      d->Init(c.length, c.fade);
      d->mTarget = c.target;
    }
    uint32_t state = 3u;
    int n = 0;
    size_t next = 0;
    while (n < 60000)
    {
      if (n >= 30000 && single.mTarget != c.laterTarget)
        for (CrossfadeDelay* d : {&single, &pairA, &pairB, &reference, &referenceB})
          d->mTarget = c.laterTarget;
      const int size = kBlockSizes[next++ % std::size(kBlockSizes)];
      std::vector<double> xa(static_cast<size_t>(size)), xb(xa.size());
      for (size_t i = 0; i < xa.size(); ++i)
      {
        state = state * 1664525u + 1013904223u;
        xa[i] = static_cast<double>(state) / 4294967296.0 - 0.5;
        xb[i] = 0.25 * xa[i] + 0.001 * static_cast<double>(n + static_cast<int>(i));
      }
      std::vector<double> outSingle(xa.size()), outA(xa.size()), outB(xa.size());
      single.ProcessBlock(xa.data(), outSingle.data(), size);
      CrossfadeDelay::ProcessPairBlock(pairA, pairB, xa.data(), xb.data(), outA.data(),
                                       outB.data(), size);
      for (size_t i = 0; i < xa.size(); ++i)
      {
        const double expected = reference.Process(xa[i]);
        const double expectedB = referenceB.Process(xb[i]);
        ASSERT_EQ(outSingle[i], expected) << "call " << n + static_cast<int>(i);
        ASSERT_EQ(outA[i], expected) << "call " << n + static_cast<int>(i);
        ASSERT_EQ(outB[i], expectedB) << "call " << n + static_cast<int>(i);
      }
      n += size;
      ASSERT_TRUE(single.InStepWith(reference)) << "after call " << n;
      ASSERT_TRUE(pairA.InStepWith(reference)) << "after call " << n;
      ASSERT_TRUE(pairB.InStepWith(referenceB)) << "after call " << n;
      ASSERT_EQ(single.mTapValue, reference.mTapValue) << "after call " << n;
      ASSERT_EQ(pairB.mTapValue, referenceB.mTapValue) << "after call " << n;
    }
  }
}

TEST(CrossfadeDelay, ProcessDoesNotAllocate)
{
  CrossfadeDelay d;
  d.Init(122, 9600);
  d.mTarget = 121;
  std::vector<double> x(20000, 0.5), out(x.size());
  vantrel::test::ScopedAllocationCount count;
  for (int n = 0; n < 20000; ++n)
    d.Process(n);
  d.ProcessBlock(x.data(), out.data(), static_cast<int>(x.size()));
  EXPECT_EQ(count.Count(), 0);
}
