#pragma once
// --gain-match: the file's figure that the plug-in's measurement mode matches on, and the
// "Match Gain" that the plug-in's rule asks for from it; and the written file's true peak against
// the limiter's ceiling, judged with or without a match.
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

// The input's figure of the measurement mode as it reads after a gain alone, before anything
// else touches the audio: the figure plus the gain, except for the integrated loudness, whose
// -70 LUFS absolute gate lets blocks that cross it join or leave the gated set (meter: the
// input's meter, after its last Add). None when the figure has no value then.
std::optional<double> FigureAfterGain(int measureMode, const FileLoudness& input, const FileMeter& meter,
                                      double gain);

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
  std::optional<double> mWantedMatchGain;  // the gain asked for, when the parameter's range clamped it
  std::optional<double> mAfterGain;  // the input's figure after the Match Gain alone (FigureAfterGain)
  const FileLoudness* mInput = nullptr;
  const FileLoudness* mRendered = nullptr;  // the samples handed to the file
  const FileLoudness* mWritten = nullptr;   // the file as written (the same when its encoding stores them as given)
  std::string mEncoding;        // the encoding that changes the samples ("Vorbis", "A-Law", ...); empty if none
};

// The verdict: how far the written file's figure is from the target and why. Each note is a
// sentence for the user, in the mode's unit (LU, or dB in the RMS modes). Every cause that
// moved the file's figure by 0.05 or more is named with its share, in the order the audio
// meets them: the parameter's range clamping the gain, absolute match mode replacing a "Match
// Gain" already set, blocks crossing the absolute gate after the gain, the limiter, the
// encoding. Then the whole miss, with the part none of them explains; or why the file's figure
// cannot be measured (the figure before a lossy encoding is then given as that, never as the
// file's); and a true peak over the ceiling.
struct MatchVerdict
{
  std::optional<double> mMissedBy;      // written figure - target
  std::optional<double> mGateMoved;     // how far the absolute gate moved the figure after the gain, when >= 0.05
  std::optional<double> mLimiterTook;   // figure after the gain alone - rendered figure, when >= 0.05
  std::optional<double> mEncodingTook;  // rendered - written figure, when its size is >= 0.05
  std::optional<double> mUnexplained;   // the part of the miss no named cause explains, when >= 0.05
  std::optional<double> mOverCeiling;   // dB of the written true peak over the ceiling (limiter on)
  std::vector<std::string> mNotes;
};
MatchVerdict JudgeMatch(const MatchFacts& facts);

// The file as written against the limiter's ceiling, with or without --gain-match: when the
// limiter was in the path ("Limiter off/on" on, the plug-in not bypassed) and the file's true peak
// passes the ceiling by more than 0.05 dB, how far, and a sentence saying so (naming an encoding
// that raised the peak). None when the file's true peak is not known.
struct CeilingFacts
{
  double mCeiling = 0.0;  // "Ceiling", dBTP
  bool mLimiter = false;  // the limiter was in the path
  const FileLoudness* mRendered = nullptr;  // the samples handed to the file
  const FileLoudness* mWritten = nullptr;   // the file as written
  std::string mEncoding;  // the encoding that changes the samples; empty if none
};
struct CeilingVerdict
{
  std::optional<double> mOverCeiling;  // dB of the written true peak over the ceiling
  std::optional<std::string> mNote;
};
CeilingVerdict JudgeCeiling(const CeilingFacts& facts);

// True for the measurement modes whose figure is gated at -70 LUFS (EBU IL, EBU SL Max, Dialog):
// a target below the gate gives a file whose figure cannot be measured.
bool GatedMode(int measureMode);

// Command lines under which --gain-match cannot match anything, refused before any file is
// opened: "Bypass off/on" left on, or the "Gain Match" button pressed by --set. sets are the
// resolved --set assignments (parameter, plain value) in order.
std::optional<Failure> CheckGainMatchSets(bool gainMatch, const std::vector<std::pair<int, double>>& sets);
} // namespace vantrel::offline
