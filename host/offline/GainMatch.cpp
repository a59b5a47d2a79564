#include "host/offline/GainMatch.h"

#include <cmath>
#include <cstdio>

#include "dsp/Levels.h"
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

namespace
{
// How far the file may miss the target, or the ceiling, before the host says so.
constexpr double kMissTolerance = 0.05;

std::string Format(const char* format, auto... values)
{
  char text[320] = {};
  std::snprintf(text, sizeof text, format, values...);
  return text;
}
} // namespace

bool GatedMode(int measureMode)
{
  return measureMode == kMeasureEBUIL || measureMode == kMeasureEBUSLMax || measureMode == kMeasureDialog;
}

MatchVerdict JudgeMatch(const MatchFacts& f)
{
  MatchVerdict v;
  const ModeFigure in = FigureOfMode(f.mMeasureMode, *f.mInput);
  const ModeFigure rendered = FigureOfMode(f.mMeasureMode, *f.mRendered);
  const ModeFigure written = FigureOfMode(f.mMeasureMode, *f.mWritten);
  const std::optional<double>& w = written.mFigure->mValue;
  const std::optional<double>& r = rendered.mFigure->mValue;
  // "the file measures -12.99 LUFS (integrated loudness; target -12.0 LUFS)"
  const auto measures = [&](double value) {
    return Format("the file measures %.2f %s (%s; target %.1f %s)", value, written.mUnit, written.mName, f.mTarget,
                  written.mUnit);
  };
  if (f.mLimiter && in.mFigure->mValue && r)
  {
    const double took = *in.mFigure->mValue + f.mMatchGain - *r;
    if (took >= kMissTolerance)
    {
      v.mLimiterTook = took;
      v.mNotes.push_back(Format("the limiter took %.1f LU; ", took) + measures(w.value_or(*r)));
    }
  }
  if (!f.mEncoding.empty() && r && w && std::fabs(*r - *w) >= kMissTolerance)
  {
    v.mEncodingTook = *r - *w;
    v.mNotes.push_back(Format(*r > *w ? "the %s encoding took %.2f LU: " : "the %s encoding added %.2f LU: ",
                              f.mEncoding.c_str(), std::fabs(*r - *w)) + measures(*w));
  }
  if (w)
  {
    v.mMissedBy = *w - f.mTarget;
    if (std::fabs(*v.mMissedBy) > kMissTolerance)
    {
      if (f.mAbsolute && std::fabs(f.mPriorMatchGain) >= kMissTolerance && !f.mClamped)
        v.mNotes.push_back(Format("absolute match mode measured the input after the \"Match Gain\" of %+.2f LU "
                                  "already set (by a loaded state or preset, or --set) and replaced that gain, so the "
                                  "target is missed by %.2f LU: ",
                                  f.mPriorMatchGain, std::fabs(*v.mMissedBy)) + measures(*w));
      else if (GatedMode(f.mMeasureMode) && f.mTarget < kAbsoluteGateLufs)
        v.mNotes.push_back(Format("the file misses the target by %.2f LU, as its blocks under the %.0f LUFS absolute "
                                  "gate do not count: ",
                                  std::fabs(*v.mMissedBy), kAbsoluteGateLufs) + measures(*w));
      else if (!v.mLimiterTook && !v.mEncodingTook && !f.mClamped)
        v.mNotes.push_back(Format("the file misses the target by %.2f LU: ", std::fabs(*v.mMissedBy)) + measures(*w));
    }
  }
  else if (GatedMode(f.mMeasureMode) && f.mTarget < kAbsoluteGateLufs)
    v.mNotes.push_back(Format("the file's %s cannot be measured (%s): the target %.1f %s is below the %.0f LUFS "
                              "absolute gate, so the match cannot be checked",
                              written.mName, written.mFigure->mWhyNot.c_str(), f.mTarget, written.mUnit,
                              kAbsoluteGateLufs));
  else
    v.mNotes.push_back(Format("the file's %s cannot be measured (%s), so the match cannot be checked against the "
                              "target %.1f %s",
                              written.mName, written.mFigure->mWhyNot.c_str(), f.mTarget, written.mUnit));
  const std::optional<double>& peak = f.mWritten->mTruePeak.mValue;
  if (f.mLimiter && peak && *peak > f.mCeiling + kMissTolerance)
  {
    v.mOverCeiling = *peak - f.mCeiling;
    std::string note = Format("the file's true peak is %.2f dBTP, over the %.1f dBTP ceiling", *peak, f.mCeiling);
    const std::optional<double>& before = f.mRendered->mTruePeak.mValue;
    if (!f.mEncoding.empty() && before && *before < *peak - kMissTolerance)
      note += Format(" (the %s encoding raised it from %.2f dBTP)", f.mEncoding.c_str(), *before);
    v.mNotes.push_back(note);
  }
  return v;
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
