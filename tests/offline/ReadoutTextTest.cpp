/*
 * Table-driven checks of the two meter read-out formatters. SourceReadoutText picks a reading by
 * mode number and prints it with one decimal and a sign, "-inf " at or below the floor, "--- "
 * when that reading has no data, and "" for an unknown mode. TruePeakReadoutText prints the larger
 * of the two true-peak holds in dBTP. Each case builds a Readings value, calls the formatter and
 * compares the exact string, including the trailing space of "-inf " and "--- ".
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "host/offline/ReadoutText.h"

namespace
{
using vantrel::offline::Readings;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets all three has-data flags, so a case reads "--- " only when it clears one itself.
Readings WithData()
{
  Readings r;
  r.mEBUHasData = true;
  r.mEBUShortTermHasBlock = true;
  r.mDialogHasData = true;
  return r;
}

TEST(ReadoutText, SourceReadoutFollowsTheEditorsRules)
{
  struct Case
  {
    const char* what;
    int mode;
    Readings readings;
    double target;
    const char* text;
  };
  // The data flag is a parameter so that the no-block cases can keep a value that would otherwise
  // print as -inf.
  auto ebu = [](double v, bool data = true) {
    Readings r = WithData();
    r.mEBUIntegratedLufs = v;
    r.mEBUHasData = data;
    return r;
  };
  // Both RMS fields get the same value, so mode 2 and mode 3 see it alike.
  auto rms = [](double v) {
    Readings r = WithData();
    r.mRMSIntegratedDb = v;
    r.mRMSShortTermMaxDb = v;
    return r;
  };
  // With mShowAbsolute false the reading is printed against the target: -22.5 against -23 gives
  // +0.5.
  Readings relative = ebu(-22.5);
  relative.mShowAbsolute = false;
  Readings dialogNone = WithData();
  dialogNone.mDialogLufs = -24.0;
  dialogNone.mDialogHasData = false;
  Readings shortTermNone = WithData();
  shortTermNone.mEBUShortTermMaxLufs = -30.0;
  shortTermNone.mEBUShortTermHasBlock = false;
  // Rounding is half up: -23.04 gives -23.0, and -22.95 goes up to -22.9. A value at or below -70
  // (-70.04) prints "-inf ", while -69.94 still prints -69.9. A cleared data flag wins over every
  // value.
  const Case kCases[] = {
    {"integrated, rounded half up", 0, ebu(-23.04), -23, "-23.0"},
    {"integrated -22.95 rounds to -22.9", 0, ebu(-22.95), -23, "-22.9"},
    {"exactly zero has no sign", 0, ebu(0.0), -23, "0.0"},
    {"positive values get a plus", 2, rms(1.5), -20, "+1.5"},
    {"integrated at the -70 floor", 0, ebu(-70.04), -23, "-inf "},
    {"integrated just above the floor", 0, ebu(-69.94), -23, "-69.9"},
    {"no integrator block yet", 0, ebu(-141.0, false), -23, "--- "},
    {"no block wins over -inf", 0, ebu(-144.0, false), -23, "--- "},
    {"NaN reads -inf", 0, ebu(kNaN), -23, "-inf "},
    {"short-term max without a block", 1, shortTermNone, -23, "--- "},
    {"RMS at silence", 2, rms(-144.0), -20, "-inf "},
    {"RMS never shows no data", 3, rms(-60.0), -20, "-60.0"},
    {"dialogue without speech", 4, dialogNone, -24, "--- "},
    {"relative read-out", 0, relative, -23, "+0.5"},
    {"unknown mode", 5, WithData(), -23, ""},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vantrel::offline::SourceReadoutText(c.mode, c.readings, c.target), c.text);
  }
}

TEST(ReadoutText, TruePeakReadoutIsAbsoluteAndNotRoundedFirst)
{
  struct Case
  {
    const char* what;
    double holdL;
    double holdR;
    const char* text;
  };
  // Holds are linear amplitudes: 10^(-0.04/20) is about 0.9954, which is -0.04 dBTP. It keeps its
  // minus as "-0.0", so the sign is taken before rounding to one decimal.
  const Case kCases[] = {
    {"-0.04 dBTP prints -0.0", std::pow(10.0, -0.04 / 20.0), 0.0, "-0.0"},
    {"+0.04 dBTP prints +0.0", 0.0, std::pow(10.0, 0.04 / 20.0), "+0.0"},
    {"the larger hold counts", std::pow(10.0, -6.0 / 20.0), std::pow(10.0, -1.0 / 20.0), "-1.0"},
    {"silence", 0.0, 0.0, "-inf "},
    {"below the smallest amplitude", 6e-8, 6e-8, "-inf "},
    {"NaN counts as silence", kNaN, kNaN, "-inf "},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    Readings r;
    r.mTruePeakHoldL = c.holdL;
    r.mTruePeakHoldR = c.holdR;
    EXPECT_EQ(vantrel::offline::TruePeakReadoutText(r), c.text);
  }
}
} // namespace
