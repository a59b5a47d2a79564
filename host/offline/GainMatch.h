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

// What --gain-match's result is judged on: the figures of the input, of the rendered samples
// and of the file as written, and how the match was set.
struct MatchFacts
{
  int mMeasureMode = 0;
  double mTarget = 0.0;         // "Target Level"
  double mCeiling = 0.0;        // "Ceiling", dBTP
  bool mLimiter = false;        // "Limiter off/on"
  bool mAbsolute = false;       // "Match Mode" absolute
  double mPriorMatchGain = 0.0;  // "Match Gain" before the match (a loaded state or preset, --set)
  double mMatchGain = 0.0;      // "Match Gain" used
  bool mClamped = false;        // the parameter's range clamped the gain asked for (reported apart)
  const FileLoudness* mInput = nullptr;
  const FileLoudness* mRendered = nullptr;  // the samples handed to the file
  const FileLoudness* mWritten = nullptr;   // the file as written (the same when its encoding stores them as given)
  std::string mEncoding;        // the encoding that changes the samples ("Vorbis", "A-Law", ...); empty if none
};

// The verdict: how far the written file's figure is from the target and why. Each note is a
// sentence for the user: what the limiter took, what the encoding took, what absolute mode left
// out, that the file misses the target for another reason, that the file's figure cannot be
// measured, or that its true peak is over the ceiling.
struct MatchVerdict
{
  std::optional<double> mMissedBy;      // written figure - target (LU or dB)
  std::optional<double> mLimiterTook;   // rendered figure below input + gain, when >= 0.05
  std::optional<double> mEncodingTook;  // rendered - written figure, when its size is >= 0.05
  std::optional<double> mOverCeiling;   // dB of the written true peak over the ceiling (limiter on)
  std::vector<std::string> mNotes;
};
MatchVerdict JudgeMatch(const MatchFacts& facts);

// True for the measurement modes whose figure is gated at -70 LUFS (EBU IL, EBU SL Max, Dialog):
// a target below the gate gives a file whose figure cannot be measured.
bool GatedMode(int measureMode);

// Command lines under which --gain-match cannot match anything, refused before any file is
// opened: "Bypass off/on" left on, or the "Gain Match" button pressed by --set. sets are the
// resolved --set assignments (parameter, plain value) in order.
std::optional<Failure> CheckGainMatchSets(bool gainMatch, const std::vector<std::pair<int, double>>& sets);
} // namespace vantrel::offline
