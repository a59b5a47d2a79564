#include "host/offline/OfflineHost.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

#include "host/harness/Harness.h"
#include "host/offline/AudioFile.h"
#include "host/offline/CommandLine.h"
#include "host/offline/OutputFormat.h"
#include "host/offline/PluginAccess.h"
#include "host/offline/Render.h"
#include "host/offline/Report.h"
#include "host/offline/ShownText.h"
#include "dsp/Levels.h"
#include "plugin/Params.h"

namespace vantrel::offline
{
namespace
{
constexpr double kExportTempoBpm = 120.0;  // a DAW export reports its tempo and a running transport
constexpr int kMaxChannels = 2;
constexpr double kProgressMinSeconds = 10.0;  // shorter files render too fast to need a bar

int Fail(const HostIO& io, const Failure& f)
{
  if (io.mErr)
    *io.mErr << kProgramName << ": " << f.mMessage << "\n";
  return f.mCode;
}

std::string UnsupportedRateMessage(const std::string& path, int rate)
{
  char range[64] = {};
  std::snprintf(range, sizeof range, "%.0f Hz to %.0f Hz", iplug::IPlugProcessor::kMinSampleRate,
                iplug::IPlugProcessor::kMaxSampleRate);
  return QuotedPath(path) + " has a sample rate of " + std::to_string(rate) + " Hz; supported rates are " + range;
}

// A state or preset file whose value for a parameter was missing or not a number still
// applies; that parameter keeps its default, and the user is told which one it was.
void WarnUnreadableValues(const HostIO& io, const std::string& path, const std::vector<std::string>& names)
{
  if (!io.mErr)
    return;
  for (const std::string& name : names)
    *io.mErr << kProgramName << ": warning: " << QuotedPath(path) << " gives \"" << name
             << "\" no valid number; it keeps its default\n";
}

// Data written to the standard output ("-") keeps it to itself: the results then go with the
// messages.
HostIO ResultsApartFromData(const Options& o, const HostIO& io)
{
  HostIO apart = io;
  if (o.mOutput == kStandardOutputName || o.mSaveState == kStandardOutputName || o.mSavePreset == kStandardOutputName)
    apart.mOut = io.mErr;
  return apart;
}

void Warn(const HostIO& io, const std::string& message)
{
  if (io.mErr)
    *io.mErr << kProgramName << ": warning: " << message << "\n";
}

int Run(const Options& o, const HostIO& io)
{
  std::string error;
  host::Harness harness(o.mFormat);
  iplug::IPlugCore& plugin = harness.Plugin();
  std::unique_ptr<PluginAccess> access = MakePluginAccess(o.mFormat, plugin);
  if (!access)
    return Fail(io, {kExitFailure, "the plug-in of this format profile is not Vantrel3"});

  // Command-line faults come before any file is opened. Every --set is resolved before anything
  // changes, so a bad one changes nothing.
  std::vector<std::pair<int, double>> sets;
  for (const std::string& s : o.mSets)
  {
    int idx = -1;
    double value = 0.0;
    if (auto f = ResolveSet(plugin, s, idx, value))
      return Fail(io, *f);
    sets.emplace_back(idx, value);
  }
  if (!o.mPreset.empty())
  {
    const std::vector<std::string> names = access->FactoryPresetNames();
    if (std::find(names.begin(), names.end(), o.mPreset) == names.end())
    {
      std::string known;
      for (size_t i = 0; i < names.size(); ++i)
        known += std::string(i ? ", " : "") + "\"" + names[i] + "\"";
      return Fail(io, {kExitUsage, "unknown factory preset '" + EscapeControls(o.mPreset) + "' (presets: " + known + ")"});
    }
  }
  int outputContainer = 0;
  if (!o.mOutput.empty())
    if (auto f = OutputContainer(o.mOutput, outputContainer))
      return Fail(io, *f);

  AudioReader reader;
  if (!reader.Open(o.mInput, error))
    return Fail(io, {kExitFailure, error});
  const int nCh = reader.NumChannels();
  if (nCh < 1 || nCh > kMaxChannels)
    return Fail(io, {kExitFailure, QuotedPath(o.mInput) + " has " + std::to_string(nCh) +
                                     " channels; only mono and stereo files are supported"});
  if (!iplug::IPlugProcessor::IsSupportedSampleRate(static_cast<double>(reader.SampleRate())))
    return Fail(io, {kExitFailure, UnsupportedRateMessage(o.mInput, reader.SampleRate())});
  if (o.mGainMatch && !reader.Seekable())
    return Fail(io, {kExitFailure, "--gain-match renders the input twice and needs a file it can read again; " +
                                     QuotedPath(o.mInput) + " is a pipe or stream"});

  harness.Connect(o.mHostName.c_str());
  if (!harness.Setup(static_cast<double>(reader.SampleRate()), o.mBlockSize))
    return Fail(io, {kExitFailure, UnsupportedRateMessage(o.mInput, reader.SampleRate())});

  if (!o.mLoadState.empty())
  {
    std::vector<uint8_t> bytes;
    if (!ReadBinaryFile(o.mLoadState, bytes, error))
      return Fail(io, {kExitFailure, error});
    std::string reason;
    if (!access->RestoreState(harness, bytes, reason))
      return Fail(io, {kExitFailure, "cannot load the state " + QuotedPath(o.mLoadState) + ": " + reason});
    WarnUnreadableValues(io, o.mLoadState, access->UnreadableValueNames());
  }
  if (!o.mPreset.empty())
    access->ApplyFactoryPreset(o.mPreset);
  if (!o.mLoadPreset.empty())
  {
    std::vector<uint8_t> bytes;
    if (!ReadBinaryFile(o.mLoadPreset, bytes, error))
      return Fail(io, {kExitFailure, error});
    if (!access->LoadPresetBytes(bytes))
      return Fail(io, {kExitFailure, QuotedPath(o.mLoadPreset) +
                                       " is not a Vantrel3 preset file (or is cut short or damaged); nothing "
                                       "was applied"});
    WarnUnreadableValues(io, o.mLoadPreset, access->UnreadableValueNames());
  }
  for (const auto& [idx, value] : sets)
    harness.Automate(idx, plugin.GetParam(idx)->ToNormalized(value));
  harness.TickIdle();  // the idle handler hands a changed latency to the host
  harness.SetTransport(kExportTempoBpm, true);

  AudioWriter writer;
  int outputFormat = reader.Format();
  if (!o.mOutput.empty())
  {
    std::string changed;
    if (auto f = OutputFormat(o.mOutput, outputContainer, reader, outputFormat, changed))
      return Fail(io, *f);
    if (!changed.empty())
      Warn(io, QuotedPath(o.mOutput) + ": " + changed);
    if (!writer.Open(o.mOutput, outputFormat, reader.SampleRate(), nCh, error))
      return Fail(io, {kExitFailure, error});
  }

  const int passes = o.mGainMatch ? 2 : 1;
  const bool longFile = static_cast<double>(reader.NumFrames()) >= kProgressMinSeconds * reader.SampleRate();
  Progress progress(io.mErr, io.mErrIsTerminal && !o.mQuiet && longFile && reader.Seekable(),
                    reader.NumFrames() * passes);
  int latency = 0;
  OutputStats stats;
  std::optional<double> wantedMatchGain;
  if (o.mGainMatch)
  {
    if (auto f = RenderPass(harness, reader, false, nullptr, false, std::numeric_limits<double>::max(), o.mBlockSize,
                            progress, latency, stats))
      return progress.Finish(), Fail(io, *f);
    wantedMatchGain = WantedMatchGain(plugin, access->ReadMeters());
    PressGainMatch(plugin);
    harness.TickIdle();
  }
  AudioWriter* out = o.mOutput.empty() ? nullptr : &writer;
  const bool countClipping = out && ClipsAtFullScale(outputFormat);
  const double largestSample = out ? LargestStoredSample(outputFormat) : std::numeric_limits<double>::max();
  if (auto f = RenderPass(harness, reader, o.mGainMatch, out, countClipping, largestSample, o.mBlockSize, progress,
                          latency, stats))
    return progress.Finish(), Fail(io, *f);
  progress.Finish();
  if (out && !writer.Commit(error))
    return Fail(io, {kExitFailure, error});

  Results results = CollectResults(plugin, *access, latency);
  const iplug::IParam& matchGain = *plugin.GetParam(kMatchGain);
  if (wantedMatchGain && (*wantedMatchGain > matchGain.GetMax() || *wantedMatchGain < matchGain.GetMin()))
  {
    results.mMatchGainClamped = true;
    results.mWantedMatchGain = wantedMatchGain;
  }
  if (AmplitudeToDb(stats.mPeak) > kSilenceDb)
    results.mOutputSamplePeak = AmplitudeToDb(stats.mPeak);
  if (out)
    results.mClippedSamples = stats.mClippedSamples;

  if (!o.mSaveState.empty())
  {
    iplug::IByteChunk chunk;
    if (!harness.SaveState(chunk))
      return Fail(io, {kExitFailure, "the plug-in wrote no state"});
    if (!WriteBinaryFile(o.mSaveState, chunk.GetData(), static_cast<size_t>(chunk.Size()), error))
      return Fail(io, {kExitFailure, error});
  }
  if (!o.mSavePreset.empty())
  {
    const std::string text = access->PresetFileText(o.mSavePreset);
    std::string reason;
    if (!WriteWholeFile(o.mSavePreset, text.data(), text.size(), reason))
      return Fail(io, {kExitFailure, "cannot write preset file " + QuotedPath(o.mSavePreset) + ": " + reason});
  }

  if (results.mMatchGainClamped)
  {
    char text[160] = {};
    std::snprintf(text, sizeof text, "Gain Match asked for %+.1f LU; \"Match Gain\" stops at %+.0f LU, so the target is missed by %.1f LU",
                  *results.mWantedMatchGain, results.mMatchGain, std::fabs(*results.mWantedMatchGain - results.mMatchGain));
    Warn(io, text);
  }
  if (results.mClippedSamples && *results.mClippedSamples > 0)
  {
    char text[64] = {};
    std::snprintf(text, sizeof text, "%+.2f dBFS", *results.mOutputSamplePeak);
    Warn(io, std::to_string(*results.mClippedSamples) + " samples reached or passed full scale and were clipped in " +
               QuotedPath(o.mOutput) + " (output sample peak " + text + ")");
  }

  if (io.mOut)
  {
    if (o.mJson)
      PrintJson(*io.mOut, results);
    else
    {
      *io.mOut << kProgramName << ": " << EscapeControls(o.mInput);
      if (!o.mOutput.empty())
        *io.mOut << " -> " << EscapeControls(o.mOutput);
      *io.mOut << " (" << reader.SampleRate() << " Hz, " << nCh << (nCh == 1 ? " channel, " : " channels, ")
               << host::FormatName(o.mFormat) << (o.mGainMatch ? ", gain matched" : "") << ")\n";
      PrintText(*io.mOut, results);
    }
  }
  return kExitOk;
}
} // namespace

std::unique_ptr<PluginAccess> MakePluginAccess(host::Format format, iplug::IPlugCore& plugin)
{
  switch (format)
  {
    case host::Format::kVST3: return MakePluginAccessVST3(plugin);
    case host::Format::kVST2: return MakePluginAccessVST2(plugin);
    case host::Format::kAAX: return MakePluginAccessAAX(plugin);
  }
  return nullptr;
}

int RunOfflineHost(const std::vector<std::string>& args, const HostIO& io)
{
  Options options;
  if (auto f = ParseArgs(args, options))
  {
    Fail(io, *f);
    if (io.mErr)
      *io.mErr << "Try 'vantrel3-host --help'.\n";
    return f->mCode;
  }
  if (options.mHelp)
  {
    if (io.mOut)
      *io.mOut << kUsage;
    return kExitOk;
  }
  return Run(options, ResultsApartFromData(options, io));
}
} // namespace vantrel::offline
