#pragma once
// What the offline host reports: the plug-in's read-outs gathered after rendering, as text or
// as one JSON object.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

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
  std::optional<double> mOutputSamplePeak;  // dBFS; none when the output is silent
  std::optional<int64_t> mClippedSamples;  // with an output file
};

// The value the "Gain Match" press asks for, from the same reading the plug-in matches on;
// nothing when the reading is not valid (the plug-in then leaves "Match Gain" alone).
std::optional<double> WantedMatchGain(const iplug::IPlugCore& plugin, const Readings& r);
Results CollectResults(const iplug::IPlugCore& plugin, const PluginAccess& access, int latency);
void PrintJson(std::ostream& out, const Results& r);
void PrintText(std::ostream& out, const Results& r);
} // namespace vantrel::offline
