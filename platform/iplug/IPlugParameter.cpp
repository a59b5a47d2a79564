/*
 * Holds a parameter's range, step and current value, and converts between plain values, the
 * normalised 0 to 1 form hosts use, and display text. Init sets all state; the typed Init variants
 * only choose range and step and add the stepped flag. Both writes of the value in this file go
 * through Constrain, which rounds stepped values to the step and clamps to the range. Display text
 * comes first from the value-text table, then from fixed-point formatting whose precision follows
 * the step; ParseDisplay reverses it, accepting an optional unit label.
 */
#include "platform/iplug/IPlugParameter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace iplug
{
namespace
{
constexpr int kMaxDisplayDecimals = 6;
// A scaled step counts as whole when it is this close to an integer, relative to its size
// (0.01 x 10 x 10 is not exactly 1).
constexpr double kWholeTolerance = 1e-9;
// Display texts match a value when they differ by less than this.
constexpr double kDisplayTextTolerance = 1e-9;

// Counts how often the step must be multiplied by ten to become whole: 0.25 gives 2.5 then 25, so
// 2 decimals; 1 gives 0. A zero step never becomes whole and stops at the cap, giving 6.
int DecimalsForStep(double step)
{
  int decimals = 0;
  double scaled = std::fabs(step);
  while (decimals < kMaxDisplayDecimals &&
         (std::round(scaled) == 0.0 || std::fabs(scaled - std::round(scaled)) > kWholeTolerance * scaled))
  {
    scaled *= 10.0;
    ++decimals;
  }
  return decimals;
}
} // namespace

void IParam::Init(EParamType type, const char* name, double defaultVal, double minVal, double maxVal, double step,
                  const char* label, int flags, const char* group)
{
  mType = type;
  mName = name ? name : "";
  mLabel = label ? label : "";
  mGroup = group ? group : "";
  // Swapped bounds are sorted, so a minimum of 10 and a maximum of 0 make the range 0 to 10.
  mMin = std::min(minVal, maxVal);
  mMax = std::max(minVal, maxVal);
  // A non-positive step becomes 0, which disables rounding in Constrain and makes GetNumSteps
  // return 0.
  mStep = step > 0.0 ? step : 0.0;
  mFlags = flags;
  mDisplayPrecision = type == kTypeDouble ? DecimalsForStep(mStep) : 0;
  mDisplayTexts.clear();
  mDefault = mMin;
  mValue.store(mMin, std::memory_order_relaxed);
  // A NaN or infinite default falls back to the minimum; a finite one is stepped when stepped and
  // clamped, so default 7 on range 0 to 5 becomes 5.
  mDefault = Constrain(std::isfinite(defaultVal) ? defaultVal : mMin);
  mValue.store(mDefault, std::memory_order_relaxed);
}

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                        const char* label, int flags, const char* group)
{
  Init(kTypeDouble, name, defaultVal, minVal, maxVal, step, label, flags, group);
}

void IParam::InitEnum(const char* name, int defaultVal, int nEnums, const char* label, int flags, const char* group)
{
  // An enum of n entries is the stepped range 0 to n-1 with step 1; n below 1 counts as 1, leaving
  // the single value 0.
  Init(kTypeEnum, name, defaultVal, 0.0, static_cast<double>(std::max(nEnums, 1) - 1), 1.0, label,
       flags | kFlagStepped, group);
}

void IParam::InitEnum(const char* name, int defaultVal, const std::vector<const char*>& texts, const char* label,
                      int flags, const char* group)
{
  InitEnum(name, defaultVal, static_cast<int>(texts.size()), label, flags, group);
  // Init cleared the table, so entry i of texts alone labels plain value i.
  for (size_t i = 0; i < texts.size(); ++i)
    SetDisplayText(static_cast<double>(i), texts[i]);
}

void IParam::InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label, int flags,
                     const char* group)
{
  Init(kTypeInt, name, defaultVal, minVal, maxVal, 1.0, label, flags | kFlagStepped, group);
}

void IParam::SetDisplayText(double value, const char* text)
{
  // Appends without checking for an entry at the same value; GetDisplayText returns the first
  // match, so the earlier text wins.
  mDisplayTexts.push_back(DisplayText{value, text ? text : ""});
}

double IParam::Constrain(double plainValue) const
{
  // NaN keeps the current value instead of being clamped.
  if (std::isnan(plainValue))
    return Value();
  double v = plainValue;
  // Rounds to a multiple of the step counted from zero, not from the minimum: with step 0.5, 1.3
  // becomes 1.5.
  if (GetStepped() && mStep > 0.0 && std::isfinite(v))
    v = std::round(v / mStep) * mStep;
  return std::clamp(v, mMin, mMax);
}

void IParam::Set(double plainValue)
{
  // Non-finite input is ignored, so an infinity never reaches the clamp here.
  if (!std::isfinite(plainValue))
    return;
  mValue.store(Constrain(plainValue), std::memory_order_relaxed);
}

double IParam::ToNormalized(double plainValue) const
{
  const double range = mMax - mMin;
  // An empty range maps every value to 0, as does NaN; otherwise plain 15 on range 0 to 10 gives
  // 1.
  if (!(range > 0.0) || std::isnan(plainValue))
    return 0.0;
  return std::clamp((plainValue - mMin) / range, 0.0, 1.0);
}

double IParam::FromNormalized(double normalizedValue) const
{
  // NaN counts as 0 and input is clamped, so 1.5 on range 0 to 10 gives 10; stepping is left to
  // Set.
  const double n = std::isnan(normalizedValue) ? 0.0 : std::clamp(normalizedValue, 0.0, 1.0);
  return mMin + n * (mMax - mMin);
}

void IParam::SetNormalized(double normalizedValue)
{
  if (!std::isfinite(normalizedValue))
    return;
  Set(FromNormalized(normalizedValue));
}

int IParam::GetNumSteps() const
{
  if (!GetStepped() || !(mStep > 0.0))
    return 0;
  // Counts intervals, not positions: range 0 to 10 with step 1 gives 10, an enum of 3 entries
  // gives 2.
  return static_cast<int>(std::round((mMax - mMin) / mStep));
}

const char* IParam::GetDisplayText(double value) const
{
  for (const DisplayText& t : mDisplayTexts)
    if (std::fabs(t.mValue - value) < kDisplayTextTolerance)
      return t.mText.c_str();
  return nullptr;
}

const char* IParam::GetDisplayTextAtIdx(int idx, double* valueOut) const
{
  if (idx < 0 || idx >= NDisplayTexts())
    return nullptr;
  if (valueOut)
    *valueOut = mDisplayTexts[static_cast<size_t>(idx)].mValue;
  return mDisplayTexts[static_cast<size_t>(idx)].mText.c_str();
}

std::string IParam::GetDisplay(double plainValue) const
{
  // A stepped parameter shows the value it would hold (hosts ask about arbitrary values).
  if (GetStepped() && std::isfinite(plainValue))
    plainValue = Constrain(plainValue);
  if (const char* text = GetDisplayText(plainValue))
    return text;
  // Int and enum values show no decimals; an unstepped double with step 0.01 shows 0.126 as 0.13.
  const int decimals = mType == kTypeDouble ? mDisplayPrecision : 0;
  // to_chars ignores the C locale, so the decimal separator is always a point.
  char buf[400] = {};
  // One byte stays free so the zeroed buffer keeps its terminator; a failed conversion gives an
  // empty string.
  const auto result = std::to_chars(buf, buf + sizeof(buf) - 1, plainValue, std::chars_format::fixed, decimals);
  if (result.ec != std::errc())
    return std::string();
  return std::string(buf, result.ptr);
}

bool IParam::ParseDisplay(const char* text, double& plainValueOut) const
{
  if (!text)
    return false;
  for (const DisplayText& t : mDisplayTexts)
  {
    // Display texts are compared exactly and first, so an enum's text gives back its index.
    if (t.mText == text)
    {
      plainValueOut = t.mValue;
      return true;
    }
  }
  // from_chars ignores the C locale: a point is the decimal separator in every host.
  const char* begin = text;
  // Leading spaces and one plus sign are skipped by hand, since from_chars accepts neither.
  while (*begin == ' ')
    ++begin;
  if (*begin == '+')
    ++begin;
  const char* textEnd = begin + std::strlen(begin);
  double v = 0.0;
  const auto result = std::from_chars(begin, textEnd, v);
  if (result.ec != std::errc() || !std::isfinite(v))
    return false;
  const char* end = result.ptr;
  while (*end == ' ')
    ++end;
  // A unit label may follow the number ("-23.0 LUFS"); anything else is not a number.
  if (*end != '\0' && !mLabel.empty() && std::strcmp(end, mLabel.c_str()) != 0)
    return false;
  // Without a label nothing may follow the number, so 3 dB fails on an unlabelled parameter.
  if (*end != '\0' && mLabel.empty())
    return false;
  // The parsed value is neither stepped nor clamped here.
  plainValueOut = v;
  return true;
}
} // namespace iplug
