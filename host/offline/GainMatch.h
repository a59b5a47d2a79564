#pragma once
// --gain-match: the file's figure that the plug-in's measurement mode matches on, and the
// "Match Gain" that the plug-in's rule asks for from it.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/harness/Harness.h"
#include "host/offline/Failure.h"
#include "host/offline/FileMeter.h"

namespace vantrel::offline
{
// The figure of the whole file that the measurement mode stands for (integrated loudness for
// "EBU IL", the short-term maximum for "EBU SL Max", and so on), its name and its unit.
struct ModeFigure
{
  const FileFigure* mFigure = nullptr;
  const char* mName = "";
  const char* mUnit = "";
};
ModeFigure FigureOfMode(int measureMode, const FileLoudness& loudness);

// What the "Gain Match" press asks for when the meter of the mode reads the input's figure
// after the current "Match Gain": relative mode adds the correction to the current gain,
// absolute mode replaces it. The parameter then clamps it to its range.
double WantedMatchGain(const iplug::IPlugCore& plugin, double inputFigure);

// Command lines under which --gain-match cannot match anything, refused before any file is
// opened: "Bypass off/on" left on, or the "Gain Match" button pressed by --set. sets are the
// resolved --set assignments (parameter, plain value) in order.
std::optional<Failure> CheckGainMatchSets(bool gainMatch, const std::vector<std::pair<int, double>>& sets);
} // namespace vantrel::offline
