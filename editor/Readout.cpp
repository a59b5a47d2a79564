/*
 * Turns measured loudness and true-peak values into the text and colour of a read-out. The colour
 * comes from the distance to a target: the two fixed colours are blended according to that
 * distance. The text is the value with one decimal, or a fixed silence or no-data mark.
 */
#include "editor/Readout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dsp/Levels.h"

namespace vantrel
{
namespace
{
constexpr double kColorSpanUnits = 1.0;   // beyond this distance from the target: far colour
constexpr int kFormatBufferBytes = 64;    // "%.1lf" of any finite double fits easily

int BlendChannel(int far, int target, double weight)
{
  return static_cast<int>(std::trunc(far + (target - far) * weight));
}
} // namespace

IColor ReadoutColor(double distance)
{
  // NaN falls back to the far end. Any other distance is held to [-1, 1], so 3.0 and -7.0 both
  // give weight 0.
  const double clamped = std::isnan(distance) ? kColorSpanUnits : std::clamp(distance, -kColorSpanUnits, kColorSpanUnits);
  // Worked example: distance -0.25 gives weight 0.75, R = trunc(180 + 64 * 0.75) = 228 and G =
  // trunc(180 + 9 * 0.75) = 186.
  const double weight = 1.0 - std::fabs(clamped);
  IColor color;
  color.A = kReadoutTargetColor.A;
  color.R = BlendChannel(kReadoutFarColor.R, kReadoutTargetColor.R, weight);
  color.G = BlendChannel(kReadoutFarColor.G, kReadoutTargetColor.G, weight);
  color.B = BlendChannel(kReadoutFarColor.B, kReadoutTargetColor.B, weight);
  return color;
}

std::string FormatReadoutValue(double value)
{
  // Only exact zero skips the sign. Small values keep theirs: 0.04 prints "+0.0" and -0.04 prints
  // "-0.0".
  if (value == 0.0)
    return "0.0";
  char text[kFormatBufferBytes] = {};
  std::snprintf(text, sizeof(text), value > 0.0 ? "+%.1lf" : "%.1lf", value);
  return text;
}

ReadoutView LoudnessReadout(double measured, double floorDb, bool noData, double target, bool showAbsolute)
{
  const double distance = measured - target;
  ReadoutView view;
  view.mColor = ReadoutColor(distance);
  if (std::isnan(measured) || measured <= floorDb)
    view.mText = kReadoutSilenceText;
  else
    view.mText = FormatReadoutValue(showAbsolute ? measured : distance);
  // No-data replaces only the text, after the colour was already set from the value.
  if (noData)
    view.mText = kReadoutNoDataText;
  return view;
}

ReadoutView TruePeakReadout(double holdLeft, double holdRight, double ceilingDb)
{
  // The larger hold is picked first, and only then made non-negative.
  const double peak = std::fabs(std::max(holdLeft, holdRight));
  const double truePeakDb = AmplitudeToDb(peak);  // a peak that is not a number reads as silence
  ReadoutView view;
  view.mColor = ReadoutColor(truePeakDb - ceilingDb);
  // This uses the fixed kSilenceDb rather than a per-mode floor, so the peak read-out ignores the
  // loudness mode.
  view.mText = truePeakDb <= kSilenceDb ? kReadoutSilenceText : FormatReadoutValue(truePeakDb);
  return view;
}
} // namespace vantrel
