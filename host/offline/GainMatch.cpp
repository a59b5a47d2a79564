/*
 * Matches the plug-in's measurement mode to one figure of a whole-file measurement and uses that
 * figure to set and then judge a gain match. WantedMatchGain gives the "Match Gain" the button
 * asks for, and FigureAfterGain predicts the input's figure after that gain alone. JudgeMatch
 * compares the input, rendered and written figures and splits the file's miss from the target into
 * named shares, leaving the remainder as unexplained. It ends with JudgeCeiling, which is also
 * called on its own when no match ran. CheckGainMatchSets refuses --set lines before any file is
 * opened.
 */
#include "host/offline/GainMatch.h"

#include <cmath>
#include <cstdio>

#include "dsp/Levels.h"
#include "plugin/Params.h"

namespace vantrel::offline
{
ModeFigure FigureOfMode(int measureMode, const FileLoudness& loudness)
{
  // Any mode not listed falls to integrated loudness, so the returned mFigure always points into
  // loudness.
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

// The zeroed 512-byte buffer means longer text is cut off by snprintf at 511 characters rather
// than written past the end.
std::string Format(const char* format, auto... values)
{
  char text[512] = {};
  std::snprintf(text, sizeof text, format, values...);
  return text;
}
} // namespace

bool GatedMode(int measureMode)
{
  return measureMode == kMeasureEBUIL || measureMode == kMeasureEBUSLMax || measureMode == kMeasureDialog;
}

std::optional<double> FigureAfterGain(int measureMode, const FileLoudness& input, const FileMeter& meter,
                                      double gain)
{
  // Only integrated loudness asks the meter, because the gate can change which blocks count. Every
  // other mode shifts by the gain: an RMS level of -20 dB with a gain of +3 reads -17 dB.
  if (measureMode == kMeasureEBUIL)
    return meter.IntegratedAfterGain(gain);
  const std::optional<double>& figure = FigureOfMode(measureMode, input).mFigure->mValue;
  return figure ? std::optional<double>(*figure + gain) : std::nullopt;
}

MatchVerdict JudgeMatch(const MatchFacts& f)
{
  MatchVerdict v;
  const ModeFigure in = FigureOfMode(f.mMeasureMode, *f.mInput);
  const ModeFigure rendered = FigureOfMode(f.mMeasureMode, *f.mRendered);
  const ModeFigure written = FigureOfMode(f.mMeasureMode, *f.mWritten);
  const std::optional<double>& i = in.mFigure->mValue;
  const std::optional<double>& r = rendered.mFigure->mValue;
  const std::optional<double>& w = written.mFigure->mValue;
  const char* unit = written.mUnit;  // of a figure: LUFS or dB
  // The RMS modes report differences in dB; all others report them in LU, while figures keep the
  // mode's own unit.
  const bool rms = f.mMeasureMode == kMeasureRMSIL || f.mMeasureMode == kMeasureRMSSLMax;
  const char* step = rms ? "dB" : "LU";  // of a difference
  // "-12.99 LUFS (integrated loudness; target -12.0 LUFS)"
  const auto figure = [&](double value) {
    return Format("%.2f %s (%s; target %.1f %s)", value, unit, written.mName, f.mTarget, unit);
  };
  // The named causes' shares, as they moved the figure (louder: positive).
  double named = 0.0;
  bool anyNamed = false;
  const auto name = [&](double moved, std::string note) {
    named += moved;
    anyNamed = true;
    v.mNotes.push_back(std::move(note));
  };

  // The gain itself: where it falls short of the target, and why.
  if (i)
  {
    // This is the miss the gain alone predicts. With an input at -20 LUFS, a gain of +6 and a
    // target of -12, set is -2: two LU short. That whole amount is credited as the share.
    const double set = *i + f.mMatchGain - f.mTarget;
    // The clamp note takes precedence, so at most one of these two notes is named.
    if (f.mWantedMatchGain)
      name(set, Format("Gain Match asked for %+.1f LU; \"Match Gain\" stops at %+.0f LU, so the target is missed by "
                       "%.1f %s",
                       *f.mWantedMatchGain, f.mMatchGain, std::fabs(*f.mWantedMatchGain - f.mMatchGain), step));
    else if (f.mAbsolute && std::fabs(f.mPriorMatchGain) >= kMissTolerance && std::fabs(set) >= kMissTolerance)
      name(set, Format("absolute match mode measured the input after the \"Match Gain\" of %+.2f LU already set (by a "
                       "loaded state or preset, or --set) and replaced that gain, so the target is missed by %.2f %s",
                       f.mPriorMatchGain, std::fabs(set), step));
  }
  // Blocks crossing the absolute gate after the gain change the set the figure is taken over.
  if (i && f.mAfterGain)
  {
    // This is the gate's effect beyond the plain sum. With an after-gain reading of -13.0, an
    // input of -20 and a gain of +8, gate is -1.0 (moved down). Outside integrated loudness
    // FigureAfterGain returns exactly the sum, so nothing is named.
    const double gate = *f.mAfterGain - (*i + f.mMatchGain);
    if (std::fabs(gate) >= kMissTolerance)
    {
      v.mGateMoved = gate;
      name(gate, Format("after the gain of %+.2f LU, blocks of the input %s the %.0f LUFS absolute gate, so the %s "
                        "is taken over other blocks than the input's: that moved it %.2f %s %s",
                        f.mMatchGain, f.mMatchGain < 0.0 ? "fall under" : "rise above", kAbsoluteGateLufs,
                        written.mName, std::fabs(gate), step, gate > 0.0 ? "up" : "down"));
    }
  }
  // The limiter's share is the after-gain figure minus the rendered one. Only a drop of 0.05 or
  // more is named, and it is entered as negative because it lowered the figure.
  if (f.mLimiter && f.mAfterGain && r)
  {
    const double took = *f.mAfterGain - *r;
    if (took >= kMissTolerance)
    {
      v.mLimiterTook = took;
      name(-took, Format("the limiter took %.2f %s", took, step));
    }
  }
  // mEncodingTook is rendered minus written, positive when the encoding lowered the figure. The
  // share added to named has the opposite sign, matching the louder-is-positive rule.
  if (!f.mEncoding.empty() && r && w && std::fabs(*r - *w) >= kMissTolerance)
  {
    v.mEncodingTook = *r - *w;
    name(*w - *r, Format(*r > *w ? "the %s encoding took %.2f %s" : "the %s encoding added %.2f %s",
                         f.mEncoding.c_str(), std::fabs(*r - *w), step));
  }

  if (w)
  {
    v.mMissedBy = *w - f.mTarget;
    if (std::fabs(*v.mMissedBy) > kMissTolerance)
    {
      // Rest is whatever the named shares leave. With a miss of -1.2 and named shares of -1.0,
      // rest is -0.2, which is reported as unexplained.
      const double rest = *v.mMissedBy - named;
      if (!anyNamed)
        v.mNotes.push_back(Format("the file misses the target by %.2f %s: the file measures ", std::fabs(*v.mMissedBy),
                                  step) + figure(*w));
      else if (std::fabs(rest) >= kMissTolerance)
      {
        v.mUnexplained = rest;
        v.mNotes.push_back(Format("in all the file misses the target by %.2f %s, %.2f %s of it for none of the "
                                  "reasons above: the file measures ",
                                  std::fabs(*v.mMissedBy), step, std::fabs(rest), step) + figure(*w));
      }
      else
        v.mNotes.push_back(Format("in all the file misses the target by %.2f %s: the file measures ",
                                  std::fabs(*v.mMissedBy), step) + figure(*w));
    }
  }
  else
  {
    std::string note;
    // In gated modes a target under the gate explains why no figure exists, so the note says so
    // instead of giving only the meter's reason.
    if (GatedMode(f.mMeasureMode) && f.mTarget < kAbsoluteGateLufs)
      note = Format("the file's %s cannot be measured (%s): the target %.1f %s is below the %.0f LUFS absolute gate, "
                    "so the match cannot be checked",
                    written.mName, written.mFigure->mWhyNot.c_str(), f.mTarget, unit, kAbsoluteGateLufs);
    else
      note = Format("the file's %s cannot be measured (%s), so the match cannot be checked against the target "
                    "%.1f %s",
                    written.mName, written.mFigure->mWhyNot.c_str(), f.mTarget, unit);
    // What went into the encoder is known, what came out is not.
    if (r && !f.mEncoding.empty())
      note += Format("; before the %s encoding the audio measures %.2f %s", f.mEncoding.c_str(), *r, unit);
    v.mNotes.push_back(note);
  }
  // The ceiling is judged on the same rendered and written figures, and its note comes last.
  CeilingVerdict ceiling = JudgeCeiling({f.mCeiling, f.mLimiter, f.mRendered, f.mWritten, f.mEncoding});
  v.mOverCeiling = ceiling.mOverCeiling;
  if (ceiling.mNote)
    v.mNotes.push_back(std::move(*ceiling.mNote));
  return v;
}

CeilingVerdict JudgeCeiling(const CeilingFacts& f)
{
  CeilingVerdict v;
  const std::optional<double>& peak = f.mWritten->mTruePeak.mValue;
  // An empty verdict is returned when the limiter was off, the peak is unknown, or the peak is not
  // more than 0.05 dB over the ceiling. The negated comparison also returns for a NaN peak.
  if (!f.mLimiter || !peak || !(*peak > f.mCeiling + kMissTolerance))
    return v;
  v.mOverCeiling = *peak - f.mCeiling;
  std::string note = Format("the file's true peak is %.2f dBTP, over the %.1f dBTP ceiling", *peak, f.mCeiling);
  const std::optional<double>& before = f.mRendered->mTruePeak.mValue;
  // The encoding is blamed only when the rendered peak was lower by more than 0.05 dB.
  if (!f.mEncoding.empty() && before && *before < *peak - kMissTolerance)
    note += Format(" (the %s encoding raised it from %.2f dBTP)", f.mEncoding.c_str(), *before);
  v.mNote = std::move(note);
  return v;
}

double WantedMatchGain(const iplug::IPlugCore& plugin, double inputFigure)
{
  const double current = plugin.GetParam(kMatchGain)->Value();
  const double measured = inputFigure + current;  // what the meter after the gain would read
  const bool relative = plugin.GetParam(kMatchMode)->Int() == 0;
  // With a target of -14, an input figure of -20 and a current gain of +2, measured is -18.
  // Relative mode returns +6 (the current 2 plus a correction of 4); absolute mode returns +4,
  // which replaces the gain.
  return plugin.GetParam(kTargetLevel)->Value() - (measured - (relative ? current : 0.0));
}

std::optional<Failure> CheckGainMatchSets(bool gainMatch, const std::vector<std::pair<int, double>>& sets)
{
  bool bypass = false;
  // Assignments are scanned in order, so a later Bypass value overrides an earlier one, while the
  // first pressed Gain Match returns at once.
  for (const auto& [idx, value] : sets)
  {
    // A plain value of 0.5 or more counts as pressed, and the same threshold counts Bypass as on.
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
