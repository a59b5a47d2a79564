#include "dsp/SafetyClamp.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// 10^(-0.99 / 20): the limiter's clamp level for a ceiling of -1 dB.
constexpr double kLevelAtMinus099Db = 0.8922776;
constexpr double kPrintedPrecision = 5e-8;
} // namespace

TEST(SafetyClamp, ClampsLargerMagnitudesAndPassesSmallerOnes)
{
  SafetyClamp clamp;
  clamp.mScale = SafetyClamp::kDefaultScale;
  clamp.Init(0.0, -0.99, -1.09);
  EXPECT_EQ(clamp.mInGain, 1.0);

  struct Case { double in, out; };
  const Case kCases[] = {
    {1.0, kLevelAtMinus099Db}, {-1.0, -kLevelAtMinus099Db},
    {0.9, kLevelAtMinus099Db}, {-0.9, -kLevelAtMinus099Db},
    {1e9, kLevelAtMinus099Db}, {-1e9, -kLevelAtMinus099Db},
    {0.89, 0.89}, {-0.89, -0.89}, {0.25, 0.25}, {0.0, 0.0}, {-1e-12, -1e-12},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "input " << c.in);
    const double out = clamp.Apply(c.in);
    if (std::abs(c.in) < kLevelAtMinus099Db)
      EXPECT_EQ(out, c.in);
    else
      EXPECT_NEAR(out, c.out, kPrintedPrecision);
  }
  EXPECT_EQ(clamp.Apply(1.0), -clamp.Apply(-1.0)) << "symmetric";
}

// A knee of k dB scales the input by exp(k / scale) before the clamp.
TEST(SafetyClamp, KneeScalesTheInput)
{
  SafetyClamp clamp;
  clamp.Init(SafetyClamp::kDefaultScale, 0.0, -0.1); // knee of one scale: gain e
  EXPECT_NEAR(clamp.Apply(0.1), 0.1 * std::exp(1.0), 1e-15);
  EXPECT_EQ(clamp.Apply(0.5), 1.0);
}

// A clamp used before Init passes audio within plus or minus 1 unchanged and stays finite.
TEST(SafetyClamp, UsableBeforeInit)
{
  SafetyClamp clamp;
  EXPECT_EQ(clamp.Apply(0.5), 0.5);
  EXPECT_EQ(clamp.Apply(-2.0), -1.0);
  clamp.Init(0.0, -0.99, -1.09); // the default scale is in place: no NaN gain
  EXPECT_EQ(clamp.mInGain, 1.0);
  EXPECT_NEAR(clamp.Apply(2.0), kLevelAtMinus099Db, kPrintedPrecision);
}
