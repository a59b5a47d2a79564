#pragma once
// What the offline host reports, as text or as one JSON object: the whole input's and the whole
// output's figures (its own file meter), the plug-in's read-outs gathered after rendering (its
// real-time meters: what the editor would show), and what --gain-match did.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/offline/FileMeter.h"
#include "host/offline/PluginAccess.h"

namespace vantrel::offline
{
// A read-out the host reports: a value, or why there is none.
struct Reading
{
  std::optional<double> mValue;
  std::string mWhyNot;  // when there is no value
};

struct Results
{
  std::string mMode;
  std::string mSourceText;
  std::string mTruePeakText;
  Reading mEBUIntegrated;
  Reading mEBUShortTermMax;
  Reading mRMSIntegrated;
  Reading mRMSShortTermMax;
  Reading mDialog;
  Reading mTruePeak;
  double mMatchGain = 0.0;
  bool mMatchGainClamped = false;
  std::optional<double> mWantedMatchGain;  // with mMatchGainClamped
  int mLatency = 0;
  std::optional<int64_t> mClippedSamples;  // with an output file
  double mRenderedPeak = 0.0;  // with an output file: the largest rendered sample, before any clipping

  FileLoudness mInput;   // the whole input file
  FileLoudness mOutput;  // the whole rendered output (what is written, or would be)
  bool mDialogMeasured = false;  // the file meters measured dialogue (Dialog mode)
  bool mGainMatch = false;       // --gain-match was asked for
  bool mGainMatched = false;     // and "Match Gain" was set from the input's figure
  double mPriorMatchGain = 0.0;  // with a matched gain: "Match Gain" before the match set it
  std::optional<double> mAfterGain;  // with a matched gain: the input's figure after that gain alone
  // With a matched gain and the limiter on: how far the limiter pulled the matched figure down.
  std::optional<double> mLimiterTook;
  // With a matched gain: the written file's figure minus the target; how far the output's
  // encoding pulled the figure down (when it changed it). With or without: dB of the file's true
  // peak over the ceiling (limiter on); and what the host said about the match and the ceiling,
  // one sentence each (the notes are given as they are, in order, in the text and the JSON alike).
  std::optional<double> mTargetMissedBy;
  std::optional<double> mEncodingTook;
  std::optional<double> mOverCeiling;
  std::vector<std::string> mMatchNotes;
};

// A file figure as text: the value with its unit, or why there is none.
std::string FigureText(const FileFigure& f, const char* unit);
// The plug-in's read-outs after rendering, its "Match Gain" and its latency, into results.
void CollectReadouts(const iplug::IPlugCore& plugin, const PluginAccess& access, int latency, Results& results);
void PrintJson(std::ostream& out, const Results& r);
void PrintText(std::ostream& out, const Results& r);
} // namespace vantrel::offline
