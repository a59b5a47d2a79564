#pragma once
// The text and colour of the editor's two source read-outs, computed from plain values. The
// plug-in picks the measured value of its current mode and the true-peak holds; these functions
// only turn them into what the read-outs show.
#include <string>

#include "editor/EditorHooks.h"

namespace vantrel
{
// The colour of a read-out one unit or more away from its target, and exactly on it (the
// target boxes' colour). In between the channels are blended linearly and truncated.
inline constexpr IColor kReadoutFarColor{255, 180, 180, 180};
inline constexpr IColor kReadoutTargetColor{255, 244, 189, 47};

// Texts the read-outs show besides numbers.
inline constexpr const char* kReadoutNoDataText = "--- ";   // nothing measured since the last reset
inline constexpr const char* kReadoutSilenceText = "-inf "; // at or below the mode's floor

// What one read-out shows.
struct ReadoutView
{
  std::string mText;
  IColor mColor = kReadoutFarColor;
};

// The colour for a value that lies distance units from its target: the target colour at 0,
// the far colour at one unit or more either side. A distance that is not a number counts as far.
IColor ReadoutColor(double distance);

// A value with one decimal: "0.0" for exactly 0, a plus sign above 0, the minus sign below.
std::string FormatReadoutValue(double value);

// The source loudness read-out: measured is the current mode's value (LUFS or dB), floorDb the
// level at or below which it reads "-inf ", noData whether the mode's meter has stored nothing
// since its last reset (shown as "--- ", the colour still follows the value). With showAbsolute
// the value itself is printed, otherwise its distance from the target.
ReadoutView LoudnessReadout(double measured, double floorDb, bool noData, double target, bool showAbsolute);

// The source true-peak read-out from the output peak holds of both channels (linear): the
// larger hold in dBTP, always absolute and not rounded before printing; coloured by its
// distance from the ceiling.
ReadoutView TruePeakReadout(double holdLeft, double holdRight, double ceilingDb);
} // namespace vantrel
