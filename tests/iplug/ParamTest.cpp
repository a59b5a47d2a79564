/*
 * Checks how IParam stores, converts and shows its value. Set rounds stepped kinds (enum, int, or
 * a double with kFlagStepped) to the nearest step and clamps to the range. SetNormalized maps 0..1
 * linearly onto the range, and both setters ignore NaN and infinities. GetDisplay and ParseDisplay
 * go between values and text, using display texts for enums and the step's decimals for numbers.
 * Init* sets the value to the default after clamping it. Each case builds a fresh IParam, so no
 * state carries over between cases.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/iplug/IPlugParameter.h"

using iplug::IParam;

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An enum of five values 0..4, as "Measurement Mode".
void InitFiveEnum(IParam& p)
{
  // The texts map to values 0..4 in order; matching is by exact spelling, so "dialog" does not
  // parse.
  p.InitEnum("Mode", 0, {"EBU IL", "EBU SL Max", "RMS IL", "RMS SL Max", "Dialog"});
}
} // namespace

TEST(IParam, PlainSetRoundsSteppedValuesAndClamps)
{
  struct Case
  {
    const char* what;
    // Enums and ints round to whole steps; a double with a step is not stepped unless kFlagStepped
    // is passed, so -23.04 stays as it is.
    int kind;  // 0 enum 0..4, 1 int 0..8, 2 double -72..0 step 0.1 (not stepped), 3 stepped double 0..1 step 0.25
    double set;
    double expected;
  };
  // Ties round away from zero (2.5 becomes 3). With step 0.25, 0.3 lies 0.05 above 0.25 and goes
  // down, while 0.4 lies 0.1 below 0.5 and goes up.
  const Case kCases[] = {
    {"enum below half", 0, 2.4, 2.0},
    {"enum at half rounds away from zero", 0, 2.5, 3.0},
    {"enum below range", 0, -1.0, 0.0},
    {"enum above range", 0, 7.0, 4.0},
    {"int between steps", 1, 3.6, 4.0},
    {"int above range", 1, 100.0, 8.0},
    {"double keeps its value between steps", 2, -23.04, -23.04},
    {"double below range", 2, -80.0, -72.0},
    {"double above range", 2, 0.5, 0.0},
    {"stepped double to the nearest multiple", 3, 0.3, 0.25},
    {"stepped double to the nearest multiple upward", 3, 0.4, 0.5},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    IParam p;
    if (c.kind == 0)
      InitFiveEnum(p);
    else if (c.kind == 1)
      p.InitInt("Count", 0, 0, 8);
    else if (c.kind == 2)
      p.InitDouble("Target Level", -23.0, -72.0, 0.0, 0.1, "LUFS");
    else
      p.InitDouble("Quarter", 0.0, 0.0, 1.0, 0.25, "", IParam::kFlagStepped);
    p.Set(c.set);
    EXPECT_DOUBLE_EQ(p.Value(), c.expected);
  }
}

TEST(IParam, NonFiniteValuesNeverEnter)
{
  const double kBad[] = {kNaN, kInf, -kInf};
  for (double bad : kBad)
  {
    SCOPED_TRACE(bad);
    IParam p;
    p.InitDouble("Target Level", -23.0, -72.0, 0.0, 0.1);
    // A known good value is set first, so a rejected input shows up as the value staying at -12.5.
    p.Set(-12.5);
    p.Set(bad);
    EXPECT_EQ(p.Value(), -12.5);
    p.SetNormalized(bad);
    EXPECT_EQ(p.Value(), -12.5);
  }
}

TEST(IParam, NormalisationIsLinearOverTheRange)
{
  struct Case
  {
    double normalized;
    double expectedPlain;
  };
  // Enum 0..4: n x 4 rounded to the nearest value.
  const Case kEnumCases[] = {{0.0, 0.0}, {0.5, 2.0}, {0.3, 1.0}, {0.37, 1.0}, {0.38, 2.0}, {1.0, 4.0}, {1.5, 4.0}, {-0.2, 0.0}};
  // Normalised values are clamped to 0..1, times 4, and rounded: 0.37 gives 1.48, so 1; 0.38 gives
  // 1.52, so 2; 1.5 and -0.2 clamp to 4 and 0.
  for (const Case& c : kEnumCases)
  {
    SCOPED_TRACE(testing::Message() << "enum, normalised " << c.normalized);
    IParam p;
    InitFiveEnum(p);
    p.SetNormalized(c.normalized);
    EXPECT_DOUBLE_EQ(p.Value(), c.expectedPlain);
  }
  // Double -60..60: -60 + 120 n, not rounded.
  const Case kDoubleCases[] = {{0.0, -60.0}, {0.5, 0.0}, {0.25, -30.0}, {0.5004, 0.048}, {1.0, 60.0}};
  // 0.5004 gives -60 + 120 × 0.5004 = 0.048, which is kept unrounded; GetNormalized gives back the
  // clamped input.
  for (const Case& c : kDoubleCases)
  {
    SCOPED_TRACE(testing::Message() << "double, normalised " << c.normalized);
    IParam p;
    p.InitDouble("Match Gain", 0.0, -60.0, 60.0, 0.1, "LU");
    p.SetNormalized(c.normalized);
    EXPECT_NEAR(p.Value(), c.expectedPlain, 1e-12);
    EXPECT_NEAR(p.GetNormalized(), std::clamp(c.normalized, 0.0, 1.0), 1e-12);
  }
}

TEST(IParam, DisplayUsesTheStepsDecimalsOrTheDisplayText)
{
  struct Case
  {
    double step;
    double value;
    const char* expected;
  };
  // The decimals follow the step: 0.01 gives two, 0.1 one, 1.0 none, 0.5 one, 0.25 two, 0.001
  // three, and a 1e-9 step stops at six. -23.04 shows as "-23.0" even though the stored value
  // keeps its extra digits.
  const Case kCases[] = {
    {0.01, 1.5, "1.50"},     {0.1, -23.0, "-23.0"},  {0.1, -23.04, "-23.0"}, {1.0, 3.0, "3"},
    {0.5, 2.0, "2.0"},       {0.25, 0.75, "0.75"},   {0.001, 0.5, "0.500"},
    {1e-9, 0.5, "0.500000"},  // at most six decimals
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "step " << c.step << ", value " << c.value);
    IParam p;
    p.InitDouble("x", c.value, -100.0, 100.0, c.step);
    EXPECT_EQ(p.GetDisplay(), c.expected);
  }

  IParam mode;
  InitFiveEnum(mode);
  mode.Set(4.0);
  EXPECT_EQ(mode.GetDisplay(), "Dialog");
  // An explicit value goes through the same rounding and clamping: 2.4 rounds to 2, and 9.0 clamps
  // to 4.
  EXPECT_EQ(mode.GetDisplay(2.4), "RMS IL") << "a value between steps shows the step it rounds to";
  EXPECT_EQ(mode.GetDisplay(9.0), "Dialog");
  IParam count;
  count.InitInt("Count", 1, 0, 8);
  EXPECT_EQ(count.GetDisplay(), "1");
}

TEST(IParam, ParsesDisplayTextsAndNumbers)
{
  IParam mode;
  InitFiveEnum(mode);
  IParam level;
  level.InitDouble("Target Level", -23.0, -72.0, 0.0, 0.1, "LUFS");
  struct Case
  {
    const IParam* param;
    const char* text;
    bool ok;
    double value;
  };
  // A display text must match exactly; otherwise the text must be a number, which may have leading
  // spaces, a sign, and the parameter's own unit. Another unit ("dB"), a word, or an empty string
  // fails.
  const Case kCases[] = {
    {&mode, "Dialog", true, 4.0}, {&mode, "RMS IL", true, 2.0}, {&mode, "3", true, 3.0},
    {&mode, "dialog", false, 0.0}, {&level, "-23.5", true, -23.5}, {&level, " -18 LUFS", true, -18.0},
    {&level, "+1.5", true, 1.5},  {&level, "loud", false, 0.0},   {&level, "-3 dB", false, 0.0},
    {&level, "", false, 0.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.text);
    double v = 0.0;
    EXPECT_EQ(c.param->ParseDisplay(c.text, v), c.ok);
    if (c.ok)
    {
      EXPECT_DOUBLE_EQ(v, c.value);
    }
  }
}

TEST(IParam, DeclarationSetsTheValueToTheClampedDefault)
{
  IParam p;
  // A 0.01 step without kFlagStepped leaves the parameter unstepped; kFlagCannotAutomate turns off
  // GetCanAutomate.
  p.InitDouble("GUI Scale", 1.0, 0.5, 3.0, 0.01, "", IParam::kFlagCannotAutomate, "GUI");
  EXPECT_EQ(p.Value(), 1.0);
  EXPECT_FALSE(p.GetCanAutomate());
  EXPECT_FALSE(p.GetStepped());
  EXPECT_STREQ(p.GetGroup(), "GUI");
  IParam q;
  // The default 12 is above the maximum of 8, so both the stored default and the value become 8.
  q.InitInt("Count", 12, 0, 8);
  EXPECT_EQ(q.GetDefault(), 8.0);
  EXPECT_EQ(q.Value(), 8.0);
  EXPECT_TRUE(q.GetStepped());
}
