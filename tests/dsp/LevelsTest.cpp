/*
 * Checks the level conversions against tables of cases, each tagged with SCOPED_TRACE so a failure
 * names its input; silence, zero, negative and NaN inputs must floor at -144, and DbToGain must
 * give exactly 0 at or below -144 dB.
 */
#include "dsp/Levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// NaN power must still floor at -144, and minus infinity dB must give a gain of exactly 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST(Levels, PowerToLufsFollowsTenLogMinusOffsetAndFloorsSilence)
{
  // A tolerance of 0 demands an exact result. Example: power 0.01 gives 10 log10(0.01) - 0.691 =
  // -20.691; 4.667e-15 is the floor itself, while a hair above it lands near -144.0006 on the
  // curve.
  struct Case { const char* what; double power; double lufs; double tolerance; };
  const Case kCases[] = {
    {"full-scale power", 1.0, -0.691, 0.0},
    {"-20 dB power", 0.01, -20.691, 1e-9},
    {"+10 dB power", 10.0, 9.309, 1e-9},
    {"the silence threshold itself", 4.667e-15, -144.0, 0.0},
    {"just above the threshold joins the curve", 4.6670001e-15, -144.0006, 1e-4},
    {"zero", 0.0, -144.0, 0.0},
    {"tiny negative drift", -1e-20, -144.0, 0.0},
    {"NaN", kNaN, -144.0, 0.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(PowerToLufs(c.power), c.lufs, c.tolerance);
  }
}

TEST(Levels, AmplitudeToDbIsTwentyLogAndFloorsSilence)
{
  struct Case { double amplitude; double db; double tolerance; };
  const Case kCases[] = {
    {1.0, 0.0, 0.0}, {0.1, -20.0, 1e-12}, {2.0, 6.020599913279624, 1e-12},
    {6.309e-8, -144.0, 0.0}, {0.0, -144.0, 0.0}, {-0.5, -144.0, 0.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "amplitude " << c.amplitude);
    EXPECT_NEAR(AmplitudeToDb(c.amplitude), c.db, c.tolerance);
  }
}

TEST(Levels, RoundToTenthRoundsHalvesUp)
{
  struct Case { double value; double rounded; };
  // Halves round toward plus infinity: -23.05 gives -23.0, -14.25 gives -14.2 and 0.05 gives 0.1.
  const Case kCases[] = {
    {-23.05, -23.0}, {-23.15, -23.1}, {-23.06, -23.1}, {-14.25, -14.2},
    {-0.04, 0.0}, {0.05, 0.1}, {-22.96, -23.0}, {-144.0, -144.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    EXPECT_DOUBLE_EQ(RoundToTenth(c.value), c.rounded);
  }
}

TEST(Levels, DbToGainIsTenToTheDbOverTwentyAndZeroAtSilence)
{
  struct Case { double db; double gain; double tolerance; };
  // -143.9 dB still gives 10^(-143.9/20), about 6.38e-8, while -144 and lower drop straight to 0.
  const Case kCases[] = {
    {0.0, 1.0, 0.0}, {-20.0, 0.1, 1e-15}, {20.0, 10.0, 1e-13}, {6.020599913279624, 2.0, 1e-14},
    {-143.9, 6.382634861905482e-08, 1e-20}, {-144.0, 0.0, 0.0}, {-200.0, 0.0, 0.0},
    {-kInf, 0.0, 0.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.db << " dB");
    EXPECT_NEAR(DbToGain(c.db), c.gain, c.tolerance);
  }
}
