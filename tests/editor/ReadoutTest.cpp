// The read-outs' text and colour rules, with values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/Readout.h"

namespace vantrel
{
namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLufsFloor = -70.0;   // EBU IL and Dialog
constexpr double kDbFloor = -144.0;    // the other modes

// Checks channel by channel, so a failure names the channel that differs.
void ExpectColor(const IColor& got, int a, int r, int g, int b)
{
  EXPECT_EQ(got.A, a);
  EXPECT_EQ(got.R, r);
  EXPECT_EQ(got.G, g);
  EXPECT_EQ(got.B, b);
}

// The linear amplitude of a level in dBTP.
double Amplitude(double db)
{
  return std::pow(10.0, db / 20.0);
}
} // namespace

// The weight toward the target is 1 minus the distance's size, so the sign does not matter; at
// 0.25 the weight is 0.75 and red is 180 + 64 × 0.75 = 228. NaN is taken as far.
TEST(EditorReadout, ColourBlendsFromFarToTargetOverOneUnit)
{
  struct Case { double distance; int r, g, b; };
  const Case kCases[] = {
    {0.0, 244, 189, 47},                          // on the target
    {-0.5, 212, 184, 113}, {0.5, 212, 184, 113},  // 180 + 32, 180 + 4.5, 180 - 66.5, truncated
    {0.25, 228, 186, 80},                         // 180 + 48, 180 + 6.75, 180 - 99.75
    {1.0, 180, 180, 180}, {-1.0, 180, 180, 180},  // one unit away
    {2.0, 180, 180, 180}, {-30.0, 180, 180, 180}, // further: clamped
    {kNaN, 180, 180, 180},                        // not a number counts as far
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "distance " << c.distance);
    ExpectColor(ReadoutColor(c.distance), 255, c.r, c.g, c.b);
  }
}

TEST(EditorReadout, ValuesPrintWithOneDecimalAndASignOnlyAboveZero)
{
  struct Case { double value; const char* text; };
  const Case kCases[] = {
    {0.0, "0.0"}, {1.5, "+1.5"}, {-23.0, "-23.0"}, {-0.04, "-0.0"}, {0.04, "+0.0"}, {12.34, "+12.3"},
    {-0.0, "0.0"},  // negative zero compares equal to zero
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    EXPECT_EQ(FormatReadoutValue(c.value), c.text);
  }
}

// A measured value at or below floorDb reads "-inf ", while -69.9 against -70 still prints. The
// no-data flag replaces only the text; the colour is still the blend from the measured value's
// distance to the target, so -141 stays grey. The relative text is measured minus target, and its
// colour uses the same distance.
TEST(EditorReadout, LoudnessTextFollowsFloorDataStateAndDisplayMode)
{
  struct Case
  {
    const char* name;
    double measured, floorDb;
    bool noData;
    double target;
    bool showAbsolute;
    const char* text;
    int r, g, b;
  };
  const Case kCases[] = {
    {"on target", -23.0, kLufsFloor, false, -23.0, true, "-23.0", 244, 189, 47},
    {"half a unit low", -23.5, kLufsFloor, false, -23.0, true, "-23.5", 212, 184, 113},
    {"two units low", -25.0, kLufsFloor, false, -23.0, true, "-25.0", 180, 180, 180},
    {"two units high", -21.0, kLufsFloor, false, -23.0, true, "-21.0", 180, 180, 180},
    {"relative above", -21.5, kLufsFloor, false, -23.0, false, "+1.5", 180, 180, 180},
    {"relative on target", -23.0, kLufsFloor, false, -23.0, false, "0.0", 244, 189, 47},
    {"relative below", -24.0, kLufsFloor, false, -23.0, false, "-1.0", 180, 180, 180},
    {"at the gate", -70.0, kLufsFloor, false, -23.0, true, "-inf ", 180, 180, 180},
    {"just above the gate", -69.9, kLufsFloor, false, -23.0, true, "-69.9", 180, 180, 180},
    {"silence in an RMS mode", -144.0, kDbFloor, false, -23.0, true, "-inf ", 180, 180, 180},
    {"RMS below the gate level", -80.0, kDbFloor, false, -23.0, true, "-80.0", 180, 180, 180},
    {"not a number", kNaN, kDbFloor, false, -23.0, true, "-inf ", 180, 180, 180},
    {"no data keeps the colour", -23.0, kLufsFloor, true, -23.0, true, "--- ", 244, 189, 47},
    {"no data below the floor", -141.0, kLufsFloor, true, -23.0, true, "--- ", 180, 180, 180},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const ReadoutView view = LoudnessReadout(c.measured, c.floorDb, c.noData, c.target, c.showAbsolute);
    EXPECT_EQ(view.mText, c.text);
    ExpectColor(view.mColor, 255, c.r, c.g, c.b);
  }
}

// The larger of the two holds is turned into dB and measured against the ceiling. For -0.04 dBTP,
// the distance is 0.96, so the weight is 0.04: red is 180 + 64 × 0.04 = 182, green stays 180, blue
// is 180 − 133 × 0.04 = 174. Full scale reads "0.0", one unit over the ceiling, so it is grey.
TEST(EditorReadout, TruePeakIsTheLargerHoldInDbAgainstTheCeiling)
{
  struct Case
  {
    const char* name;
    double left, right, ceiling;
    const char* text;
    int r, g, b;
  };
  const Case kCases[] = {
    {"on the ceiling", Amplitude(-1.0), 0.0, -1.0, "-1.0", 244, 189, 47},
    {"right channel larger", Amplitude(-6.0), Amplitude(-1.5), -1.0, "-1.5", 212, 184, 113},
    {"just under 0 dBTP", Amplitude(-0.04), 0.0, -1.0, "-0.0", 182, 180, 174},  // 0.96 units over
    {"just over 0 dBTP", Amplitude(0.04), 0.0, -1.0, "+0.0", 180, 180, 180},
    {"exactly full scale", 1.0, 1.0, -1.0, "0.0", 180, 180, 180},
    {"silence", 0.0, 0.0, -1.0, "-inf ", 180, 180, 180},
    {"below the silent amplitude", 6.0e-8, 0.0, -1.0, "-inf ", 180, 180, 180},
    {"not a number", kNaN, kNaN, -1.0, "-inf ", 180, 180, 180},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const ReadoutView view = TruePeakReadout(c.left, c.right, c.ceiling);
    EXPECT_EQ(view.mText, c.text);
    ExpectColor(view.mColor, 255, c.r, c.g, c.b);
  }
}
} // namespace vantrel
