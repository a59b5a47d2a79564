#include "host/offline/GainMatch.h"

#include "plugin/Params.h"

namespace vantrel::offline
{
ModeFigure FigureOfMode(int measureMode, const FileLoudness& loudness)
{
  switch (measureMode)
  {
    case kMeasureEBUSLMax: return {&loudness.mShortTermMax, "short-term maximum", "LUFS"};
    case kMeasureRMSIL: return {&loudness.mRMSIntegrated, "RMS integrated level", "dB"};
    case kMeasureRMSSLMax: return {&loudness.mRMSShortTermMax, "RMS short-term maximum", "dB"};
    case kMeasureDialog: return {&loudness.mDialog, "dialogue loudness", "LUFS"};
    case kMeasureEBUIL:
    default: return {&loudness.mIntegrated, "integrated loudness", "LUFS"};
  }
}

double WantedMatchGain(const iplug::IPlugCore& plugin, double inputFigure)
{
  const double current = plugin.GetParam(kMatchGain)->Value();
  const double measured = inputFigure + current;  // what the meter after the gain would read
  const bool relative = plugin.GetParam(kMatchMode)->Int() == 0;
  return plugin.GetParam(kTargetLevel)->Value() - (measured - (relative ? current : 0.0));
}

std::optional<Failure> CheckGainMatchSets(bool gainMatch, const std::vector<std::pair<int, double>>& sets)
{
  bool bypass = false;
  for (const auto& [idx, value] : sets)
  {
    if (idx == kGainMatch && value >= 0.5)
      return Failure{kExitUsage, "--set \"Gain Match=1\" presses the button before anything was measured, so it "
                                 "matches nothing; use --gain-match"};
    if (idx == kBypass)
      bypass = value >= 0.5;
  }
  if (gainMatch && bypass)
    return Failure{kExitUsage, "--gain-match with \"Bypass off/on\" on: the bypassed plug-in passes the input "
                               "unchanged, so nothing would be matched"};
  return std::nullopt;
}
} // namespace vantrel::offline
