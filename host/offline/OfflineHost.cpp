#include "host/offline/OfflineHost.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/stat.h>

#include "host/harness/Harness.h"
#include "host/offline/AudioFile.h"
#include "host/offline/CommandLine.h"
#include "host/offline/FileMeter.h"
#include "host/offline/GainMatch.h"
#include "host/offline/FileRoles.h"
#include "host/offline/OutputFormat.h"
#include "host/offline/PluginAccess.h"
#include "host/offline/Render.h"
#include "host/offline/Report.h"
#include "host/offline/ShownText.h"
#include "dsp/Levels.h"
#include "platform/os/FileSystem.h"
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

// While the host runs, the plug-in it creates neither makes folders in the user's data folder nor
// applies the user's default preset on its own: a command line gives the same result everywhere.
// Runs may overlap (on threads of one process): the policy is the stand-in's from the first run's
// start to the last run's end.
class StandInPolicy
{
public:
  StandInPolicy()
  {
    const std::lock_guard<std::mutex> lock(sMutex);
    if (sRuns++ == 0)
      sSaved = os::SetUserDataPolicy({false, false});
  }
  ~StandInPolicy()
  {
    const std::lock_guard<std::mutex> lock(sMutex);
    if (--sRuns == 0)
      os::SetUserDataPolicy(sSaved);
  }
  StandInPolicy(const StandInPolicy&) = delete;
  StandInPolicy& operator=(const StandInPolicy&) = delete;

private:
  static inline std::mutex sMutex;
  static inline int sRuns = 0;
  static inline os::UserDataPolicy sSaved;
};

// --user-default: the user's default preset, applied as the plug-in's constructor does in a DAW,
// and said so; a missing or refused one leaves the factory defaults with a warning.
void ApplyUserDefault(PluginAccess& access, const HostIO& io)
{
  const std::string path = access.UserDefaultPresetPath();
  if (path.empty())
  {
    Warn(io, "--user-default: no user data folder is known (HOME and XDG_DATA_HOME are unset); using the "
             "factory defaults");
    return;
  }
  struct stat st{};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && access.ApplyUserDefaultPreset())
  {
    if (io.mErr)
      *io.mErr << kProgramName << ": applying the user's default preset " << QuotedPath(path) << "\n";
    WarnUnreadableValues(io, path, access.UnreadableValueNames());
    return;
  }
  Warn(io, exists ? "--user-default: " + QuotedPath(path) +
                      " is not a Vantrel3 preset file (or is cut short or damaged); using the factory defaults"
                  : "--user-default: there is no user's default preset " + QuotedPath(path) +
                      "; using the factory defaults");
}

// The plug-in in its harness, its adapter, and what the command line asks of it.
struct Session
{
  explicit Session(host::Format format) : mHarness(format) {}
  iplug::IPlugCore& Plugin() { return mHarness.Plugin(); }

  host::Harness mHarness;
  std::unique_ptr<PluginAccess> mAccess;
  std::vector<std::pair<int, double>> mSets;  // the --set assignments: parameter, plain value
  int mOutputContainer = 0;
};

// Everything about the command line that can be checked before any file is opened. Every --set
// is resolved before anything changes, so a bad one changes nothing.
std::optional<Failure> CheckCommandLine(const Options& o, Session& s)
{
  s.mAccess = MakePluginAccess(o.mFormat, s.Plugin());
  if (!s.mAccess)
    return Failure{kExitFailure, "the plug-in of this format profile is not Vantrel3"};
  for (const std::string& assignment : o.mSets)
  {
    int idx = -1;
    double value = 0.0;
    if (auto f = ResolveSet(s.Plugin(), assignment, idx, value))
      return f;
    s.mSets.emplace_back(idx, value);
  }
  if (auto f = CheckGainMatchSets(o.mGainMatch, s.mSets))
    return f;
  if (o.mPreset)
  {
    const std::vector<std::string> names = s.mAccess->FactoryPresetNames();
    if (std::find(names.begin(), names.end(), *o.mPreset) == names.end())
    {
      std::string known;
      for (size_t i = 0; i < names.size(); ++i)
        known += std::string(i ? ", " : "") + "\"" + names[i] + "\"";
      const std::string what = o.mPreset->empty() ? "--preset needs a factory preset's name, not an empty one"
                                                  : "unknown factory preset '" + EscapeControls(*o.mPreset) + "'";
      return Failure{kExitUsage, what + " (presets: " + known + ")"};
    }
  }
  if (!o.mOutput.empty())
    return OutputContainer(o.mOutput, o.mType, s.mOutputContainer);
  return std::nullopt;
}

// Every destination (-o, --save-state, --save-preset) checked as its rename will need it,
// before anything is rendered: one that cannot be replaced would otherwise fail after another
// had moved into place.
std::optional<Failure> CheckDestinations(const Options& o)
{
  struct Destination
  {
    const std::string& mPath;
    const char* mWhat;
  };
  const Destination destinations[] = {{o.mOutput, ""}, {o.mSaveState, ""}, {o.mSavePreset, "preset file "}};
  for (const Destination& d : destinations)
  {
    std::string error;
    if (!d.mPath.empty() && !CheckReplaceable(d.mPath, error))
      return Failure{kExitFailure, "cannot write " + std::string(d.mWhat) + QuotedPath(d.mPath) + ": " + error};
  }
  return std::nullopt;
}

std::optional<Failure> OpenInput(const Options& o, AudioReader& reader)
{
  std::string error;
  if (!reader.Open(o.mInput, error))
    return Failure{kExitFailure, error};
  const int nCh = reader.NumChannels();
  if (nCh < 1 || nCh > kMaxChannels)
    return Failure{kExitFailure, QuotedPath(o.mInput) + " has " + std::to_string(nCh) +
                                   " channels; only mono and stereo files are supported"};
  if (!iplug::IPlugProcessor::IsSupportedSampleRate(static_cast<double>(reader.SampleRate())))
    return Failure{kExitFailure, UnsupportedRateMessage(o.mInput, reader.SampleRate())};
  if (o.mGainMatch && !reader.Seekable())
    return Failure{kExitFailure, "--gain-match reads the input twice and needs a file it can read again; " +
                                   QuotedPath(o.mInput) + " is a pipe or stream"};
  return std::nullopt;
}

// Sets the plug-in up for the input's rate, then applies the saved state, the factory preset,
// the preset file and every --set, in that order, as host automation before the first block.
std::optional<Failure> SetUpPlugin(const Options& o, const HostIO& io, Session& s, const AudioReader& reader)
{
  std::string error;
  if (o.mUserDefault)
    ApplyUserDefault(*s.mAccess, io);
  s.mHarness.Connect(o.mHostName.c_str());
  if (!s.mHarness.Setup(static_cast<double>(reader.SampleRate()), o.mBlockSize))
    return Failure{kExitFailure, UnsupportedRateMessage(o.mInput, reader.SampleRate())};
  if (!o.mLoadState.empty())
  {
    std::vector<uint8_t> bytes;
    if (!ReadBinaryFile(o.mLoadState, bytes, error))
      return Failure{kExitFailure, error};
    std::string reason;
    if (!s.mAccess->RestoreState(s.mHarness, bytes, reason))
      return Failure{kExitFailure, "cannot load the state " + QuotedPath(o.mLoadState) + ": " + reason};
    WarnUnreadableValues(io, o.mLoadState, s.mAccess->UnreadableValueNames());
  }
  if (o.mPreset)
    s.mAccess->ApplyFactoryPreset(*o.mPreset);
  if (!o.mLoadPreset.empty())
  {
    std::vector<uint8_t> bytes;
    if (!ReadBinaryFile(o.mLoadPreset, bytes, error))
      return Failure{kExitFailure, error};
    if (!s.mAccess->LoadPresetBytes(bytes))
      return Failure{kExitFailure, QuotedPath(o.mLoadPreset) +
                                     " is not a Vantrel3 preset file (or is cut short or damaged); nothing "
                                     "was applied"};
    WarnUnreadableValues(io, o.mLoadPreset, s.mAccess->UnreadableValueNames());
  }
  for (const auto& [idx, value] : s.mSets)
    s.mHarness.Automate(idx, s.Plugin().GetParam(idx)->ToNormalized(value));
  s.mHarness.TickIdle();  // the idle handler hands a changed latency to the host
  s.mHarness.SetTransport(kExportTempoBpm, true);
  return std::nullopt;
}

int MeasureMode(Session& s) { return s.Plugin().GetParam(kMeasureMode)->Int(); }

// A whole-file meter for the input's rate and channels that measures as the plug-in's settings
// ask ("Mono": the left channel; Dialog mode: the dialogue too).
std::unique_ptr<FileMeter> MakeFileMeter(Session& s, const AudioReader& reader)
{
  return std::make_unique<FileMeter>(static_cast<double>(reader.SampleRate()), reader.NumChannels(),
                                     s.Plugin().GetParam(kMono)->Bool(), MeasureMode(s) == kMeasureDialog);
}

// --gain-match's first pass: the whole input measured, and "Match Gain" set by the plug-in's
// rule from the figure of its measurement mode. A failure, before anything is written, when
// that figure cannot be found (silence, no speech, a file too short for the measure).
std::optional<Failure> MatchGain(const Options& o, const HostIO& io, Session& s, AudioReader& reader,
                                 Progress& progress, Results& results)
{
  iplug::IPlugCore& plugin = s.Plugin();
  if (plugin.GetParam(kBypass)->Bool())
    return Failure{kExitFailure, "--gain-match: \"Bypass off/on\" is on after the state and presets were applied, so "
                                 "nothing would be matched; nothing was written"};
  const double target = plugin.GetParam(kTargetLevel)->Value();
  if (GatedMode(MeasureMode(s)) && target < kAbsoluteGateLufs)
  {
    char text[320] = {};
    std::snprintf(text, sizeof text,
                  "--gain-match: a target below the %.0f LUFS absolute gate (%.1f LUFS) cannot be measured in mode "
                  "%s: blocks under the gate do not count, so the file's %s reads above the target or not at all, "
                  "and the match cannot be checked",
                  kAbsoluteGateLufs, target, plugin.GetParam(kMeasureMode)->GetDisplay().c_str(),
                  FigureOfMode(MeasureMode(s), results.mInput).mName);
    Warn(io, text);
  }
  const std::unique_ptr<FileMeter> meter = MakeFileMeter(s, reader);
  if (auto f = MeasureInput(reader, false, *meter, progress))
    return f;
  results.mInput = meter->Finish();
  const ModeFigure figure = FigureOfMode(MeasureMode(s), results.mInput);
  if (!figure.mFigure->mValue)
    return Failure{kExitFailure, "--gain-match: " + QuotedPath(o.mInput) + " has no " + figure.mName + " to match (" +
                                   figure.mFigure->mWhyNot + "); nothing was written"};
  results.mPriorMatchGain = plugin.GetParam(kMatchGain)->Value();
  const double wanted = WantedMatchGain(plugin, *figure.mFigure->mValue);
  const iplug::IParam& matchGain = *plugin.GetParam(kMatchGain);
  s.mHarness.Automate(kMatchGain, matchGain.ToNormalized(std::clamp(wanted, matchGain.GetMin(), matchGain.GetMax())));
  s.mHarness.TickIdle();
  if (wanted > matchGain.GetMax() || wanted < matchGain.GetMin())
  {
    results.mMatchGainClamped = true;
    results.mWantedMatchGain = wanted;
  }
  results.mAfterGain = FigureAfterGain(MeasureMode(s), results.mInput, *meter, matchGain.Value());
  results.mGainMatched = true;
  return std::nullopt;
}

// Every output figure without a value, for the reason given.
void NotMeasured(FileLoudness& figures, const std::string& why)
{
  for (FileFigure* f : {&figures.mIntegrated, &figures.mLoudnessRange, &figures.mShortTermMax, &figures.mTruePeak,
                        &figures.mSamplePeak, &figures.mRMSIntegrated, &figures.mRMSShortTermMax, &figures.mDialog})
    *f = FileFigure{std::nullopt, why};
}

// The output as rendered: the format it is written in, and the figures of the samples handed to
// it (before an encoding that changes them).
struct RenderedOutput
{
  int mFormat = 0;
  FileLoudness mFigures;
};

// The render pass into the output (opened here, after any measuring pass, so a failed match
// leaves no file), with the whole-file meters on the input (unless measured already) and on
// the output. The output is finished but not yet moved into place. Fills the results with the
// plug-in's read-outs and the figures of the input and of the rendered output.
std::optional<Failure> Render(const Options& o, const HostIO& io, Session& s, AudioReader& reader, AudioWriter& writer,
                              Progress& progress, RenderedOutput& rendered, Results& results)
{
  std::string error;
  int outputFormat = reader.Format();
  if (!o.mOutput.empty())
  {
    if (!writer.OpenDestination(o.mOutput, error))
      return Failure{kExitFailure, error};
    std::string changed;
    if (auto f = OutputFormat(o.mOutput, s.mOutputContainer, reader, writer.Sink(), outputFormat, changed))
      return f;
    if (!changed.empty())
      Warn(io, QuotedPath(o.mOutput) + ": " + changed);
    if (!writer.Start(outputFormat, reader.SampleRate(), reader.NumChannels(), error))
      return Failure{kExitFailure, error};
  }
  AudioWriter* out = o.mOutput.empty() ? nullptr : &writer;
  const bool countClipping = out && ClipsAtFullScale(outputFormat);
  const double largestSample = out ? LargestStoredSample(outputFormat) : std::numeric_limits<double>::max();

  // The input was measured already by --gain-match's first pass.
  const std::unique_ptr<FileMeter> inputMeter = results.mGainMatched ? nullptr : MakeFileMeter(s, reader);
  const std::unique_ptr<FileMeter> outputMeter = MakeFileMeter(s, reader);

  int latency = 0;
  OutputStats stats;
  const PassMeters meters{inputMeter.get(), outputMeter.get()};
  if (auto f = RenderPass(s.mHarness, reader, results.mGainMatched, out, countClipping, largestSample, o.mBlockSize,
                          meters, progress, latency, stats))
    return f;
  if (out && !writer.Finish(error))
    return Failure{kExitFailure, error};

  CollectReadouts(s.Plugin(), *s.mAccess, latency, results);
  if (inputMeter)
    results.mInput = inputMeter->Finish();
  results.mOutput = outputMeter->Finish();
  results.mDialogMeasured = MeasureMode(s) == kMeasureDialog;
  results.mGainMatch = o.mGainMatch;
  if (out)
  {
    results.mClippedSamples = stats.mClippedSamples;
    results.mRenderedPeak = stats.mPeak;
  }
  rendered.mFormat = outputFormat;
  rendered.mFigures = results.mOutput;
  return std::nullopt;
}

// The finished output, for an encoding that changes the samples, read back from its temporary
// file as an input is read: the output's figures are then those of what a reader of the file
// gets. The standard output and the null device cannot be read back: such an output's figures
// are not given.
std::optional<Failure> ReadBack(const Options& o, const HostIO& io, Session& s, const AudioReader& input,
                                const AudioWriter& writer, const RenderedOutput& rendered, Results& results)
{
  if (o.mOutput.empty() || writer.StoresAsGiven())
    return std::nullopt;
  const std::string& path = writer.TemporaryPath();
  if (path.empty())
  {
    const char* where = o.mOutput == kStandardOutputName ? " into the standard output" : " into the null device";
    NotMeasured(results.mOutput, "not measured: " + EncodingName(rendered.mFormat) + where);
    return std::nullopt;
  }
  if (io.mBeforeReadBack)
    io.mBeforeReadBack(path);
  AudioReader back;
  std::string error;
  if (!back.OpenWritten(path, rendered.mFormat, input.SampleRate(), input.NumChannels(), error))
    return Failure{kExitFailure, "cannot measure " + QuotedPath(o.mOutput) + ": " + error};
  const std::unique_ptr<FileMeter> meter = MakeFileMeter(s, back);
  Progress none(nullptr, false, 0);
  // A lossless encoding must decode to the very words written: anything else is the encoder's
  // fault, and the file is not kept.
  const SampleDigest* wanted = writer.WrittenWords();
  SampleDigest decoded;
  if (wanted)
    decoded.LimitTo(*wanted);
  const std::string damaged = "cannot write " + QuotedPath(o.mOutput) + ": the " + EncodingName(rendered.mFormat) +
                              " encoder damaged the file: it does not decode to the samples written";
  if (auto f = MeasureInput(back, false, *meter, none, wanted ? &decoded : nullptr))
    return wanted ? Failure{kExitFailure, damaged + " (reading it back: " + f->mMessage + ")"} : *f;
  if (wanted && decoded != *wanted)
    return Failure{kExitFailure, damaged};
  results.mOutput = meter->Finish();
  return std::nullopt;
}

// The verdict on the file as written: its true peak against the limiter's ceiling, and with
// --gain-match how far it is from the target, and why.
void JudgeResults(const Options& o, Session& s, const AudioWriter& writer, const RenderedOutput& rendered,
                  Results& results)
{
  const iplug::IPlugCore& plugin = s.Plugin();
  const std::string encoding =
    !o.mOutput.empty() && !writer.StoresAsGiven() ? EncodingName(rendered.mFormat) : std::string();
  // A bypassed plug-in passes its input: its limiter is not in the path.
  const bool limiter = plugin.GetParam(kLimiter)->Bool() && !plugin.GetParam(kBypass)->Bool();
  if (!results.mGainMatched)
  {
    CeilingVerdict ceiling =
      JudgeCeiling({plugin.GetParam(kCeiling)->Value(), limiter, &rendered.mFigures, &results.mOutput, encoding});
    results.mOverCeiling = ceiling.mOverCeiling;
    if (ceiling.mNote)
      results.mMatchNotes.push_back(std::move(*ceiling.mNote));
    return;
  }
  MatchFacts facts;
  facts.mMeasureMode = MeasureMode(s);
  facts.mTarget = plugin.GetParam(kTargetLevel)->Value();
  facts.mCeiling = plugin.GetParam(kCeiling)->Value();
  facts.mLimiter = limiter;
  facts.mAbsolute = plugin.GetParam(kMatchMode)->Int() != 0;
  facts.mPriorMatchGain = results.mPriorMatchGain;
  facts.mMatchGain = results.mMatchGain;
  if (results.mMatchGainClamped)
    facts.mWantedMatchGain = results.mWantedMatchGain;
  facts.mAfterGain = results.mAfterGain;
  facts.mInput = &results.mInput;
  facts.mRendered = &rendered.mFigures;
  facts.mWritten = &results.mOutput;
  facts.mEncoding = encoding;
  MatchVerdict verdict = JudgeMatch(facts);
  results.mLimiterTook = verdict.mLimiterTook;
  results.mEncodingTook = verdict.mEncodingTook;
  results.mTargetMissedBy = verdict.mMissedBy;
  results.mOverCeiling = verdict.mOverCeiling;
  results.mMatchNotes = std::move(verdict.mNotes);
}

// Every output complete under its temporary name, nothing moved into place yet: the audio
// flushed to the disk, and the state chunk and the preset file asked for, as the plug-in stands
// after rendering, written and flushed beside their targets (into the standard output they go
// at the commit). A target that cannot be written fails the run here.
std::optional<Failure> PrepareOutputs(const Options& o, Session& s, AudioWriter& writer, OutputFile& state,
                                      OutputFile& preset)
{
  std::string error;
  if (!o.mOutput.empty() && !writer.Complete(error))
    return Failure{kExitFailure, error};
  if (!o.mSaveState.empty())
  {
    iplug::IByteChunk chunk;
    if (!s.mHarness.SaveState(chunk))
      return Failure{kExitFailure, "the plug-in wrote no state"};
    if (!state.Open(o.mSaveState, error) ||
        !state.WriteAll(chunk.GetData(), static_cast<size_t>(chunk.Size()), error))
      return Failure{kExitFailure, "cannot write " + QuotedPath(o.mSaveState) + ": " + error};
  }
  if (!o.mSavePreset.empty())
  {
    const std::string text = s.mAccess->PresetFileText(o.mSavePreset);
    if (!preset.Open(o.mSavePreset, error) || !preset.WriteAll(text.data(), text.size(), error))
      return Failure{kExitFailure, "cannot write preset file " + QuotedPath(o.mSavePreset) + ": " + error};
  }
  return std::nullopt;
}

// Moves the finished output, state and preset into place, in that order (what goes into the
// standard output is written now). What is left to fail here is a rename the checks before
// rendering found allowed.
std::optional<Failure> CommitOutputs(const Options& o, AudioWriter& writer, OutputFile& state, OutputFile& preset)
{
  std::string error;
  if (!o.mOutput.empty() && !writer.Commit(error))
    return Failure{kExitFailure, error};
  if (!o.mSaveState.empty() && !state.Commit(error))
    return Failure{kExitFailure, "cannot write " + QuotedPath(o.mSaveState) + ": " + error};
  if (!o.mSavePreset.empty() && !preset.Commit(error))
    return Failure{kExitFailure, "cannot write preset file " + QuotedPath(o.mSavePreset) + ": " + error};
  return std::nullopt;
}

// The notices about the match and the output, then the results as text or JSON, flushed. A
// failure when the results cannot be written: the outputs are then not moved into place. (The
// audio written into the standard output has gone already; the results then go to the
// standard error.)
std::optional<Failure> Report(const Options& o, const HostIO& io, const AudioReader& reader,
                              const Results& results)
{
  for (const std::string& note : results.mMatchNotes)
    Warn(io, note);
  if (results.mClippedSamples && *results.mClippedSamples > 0)
    Warn(io, std::to_string(*results.mClippedSamples) + " samples reached or passed full scale and were clipped in " +
               QuotedPath(o.mOutput) + " (the rendered samples peak at " +
               FigureText(FileFigure{AmplitudeToDb(results.mRenderedPeak), {}}, "dBFS") + ")");
  if (!io.mOut)
    return std::nullopt;
  if (o.mJson)
    PrintJson(*io.mOut, results);
  else
  {
    const int nCh = reader.NumChannels();
    *io.mOut << kProgramName << ": " << EscapeControls(o.mInput);
    if (!o.mOutput.empty())
      *io.mOut << " -> " << EscapeControls(o.mOutput);
    *io.mOut << " (" << reader.SampleRate() << " Hz, " << nCh << (nCh == 1 ? " channel, " : " channels, ")
             << host::FormatName(o.mFormat) << (results.mGainMatched ? ", gain matched" : "") << ")\n";
    PrintText(*io.mOut, results);
  }
  io.mOut->flush();
  if (io.mOut->fail())
    return Failure{kExitFailure, "cannot write the results: " + std::string(std::strerror(errno))};
  return std::nullopt;
}

int Run(const Options& o, const HostIO& io)
{
  const StandInPolicy standIn;  // before the plug-in is made
  Session s(o.mFormat);
  if (auto f = CheckCommandLine(o, s))
    return Fail(io, *f);
  if (auto f = CheckDestinations(o))
    return Fail(io, *f);
  AudioReader reader;
  if (auto f = OpenInput(o, reader))
    return Fail(io, *f);
  if (auto f = SetUpPlugin(o, io, s, reader))
    return Fail(io, *f);

  const int passes = o.mGainMatch ? 2 : 1;
  // A length libsndfile does not know (SF_COUNT_MAX, as for an Ogg file cut short) draws none.
  const bool knownLength = reader.NumFrames() < SF_COUNT_MAX / 2;
  const bool longFile = static_cast<double>(reader.NumFrames()) >= kProgressMinSeconds * reader.SampleRate();
  Progress progress(io.mErr, io.mErrIsTerminal && !o.mQuiet && knownLength && longFile && reader.Seekable(),
                    knownLength ? reader.NumFrames() * passes : 0);
  Results results;
  if (o.mGainMatch)
    if (auto f = MatchGain(o, io, s, reader, progress, results))
      return progress.Finish(), Fail(io, *f);
  AudioWriter writer;  // removes its unfinished file on every early return
  RenderedOutput rendered;
  if (auto f = Render(o, io, s, reader, writer, progress, rendered, results))
    return progress.Finish(), Fail(io, *f);
  progress.Finish();
  if (auto f = ReadBack(o, io, s, reader, writer, rendered, results))
    return Fail(io, *f);
  JudgeResults(o, s, writer, rendered, results);
  OutputFile state;
  OutputFile preset;
  if (auto f = PrepareOutputs(o, s, writer, state, preset))
    return Fail(io, *f);
  if (auto f = Report(o, io, reader, results))
    return Fail(io, *f);
  if (auto f = CommitOutputs(o, writer, state, preset))
    return Fail(io, *f);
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
  std::optional<Failure> f = ParseArgs(args, options);
  if (!f && !options.mHelp)
    f = CheckFileRoles(options);  // before any file is read, written or created
  if (f)
  {
    Fail(io, *f);
    if (io.mErr)
      *io.mErr << "Try 'vantrel3-host --help'.\n";
    return f->mCode;
  }
  if (options.mHelp)
  {
    if (io.mOut && !(*io.mOut << kUsage << std::flush))
      return Fail(io, {kExitFailure, "cannot write the help: " + std::string(std::strerror(errno))});
    return kExitOk;
  }
  return Run(options, ResultsApartFromData(options, io));
}
} // namespace vantrel::offline
