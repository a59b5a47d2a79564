#pragma once
// The offline host's command line: its options, their parsing and the --set assignments.
#include <optional>
#include <string>
#include <vector>

#include "host/harness/Harness.h"
#include "host/offline/Failure.h"

namespace vantrel::offline
{
inline constexpr const char* kDefaultHostName = "Vantrel3 Host";
inline constexpr int kDefaultBlockSize = 512;

// The --help text.
extern const char* const kUsage;

struct Options
{
  std::string mInput;
  std::string mOutput;
  std::string mType;  // the output's container by name; empty: the output's extension names it
  host::Format mFormat = host::Format::kVST3;
  std::string mHostName = kDefaultHostName;
  int mBlockSize = kDefaultBlockSize;
  std::optional<std::string> mPreset;  // a factory preset's name as given
  std::string mLoadPreset;
  std::vector<std::string> mSets;
  bool mGainMatch = false;
  bool mUserDefault = false;  // apply the user's default preset as a DAW's plug-in does
  std::string mLoadState;
  std::string mSaveState;
  std::string mSavePreset;
  bool mJson = false;
  bool mQuiet = false;
  bool mHelp = false;
};

// Fills o from the arguments (without the program name); a usage failure for a bad one.
std::optional<Failure> ParseArgs(const std::vector<std::string>& args, Options& o);
// Finds a parameter by its name (exact) and turns the value text into a plain value.
std::optional<Failure> ResolveSet(const iplug::IPlugCore& plugin, const std::string& assignment, int& paramIdx,
                                  double& plainValue);
} // namespace vantrel::offline
