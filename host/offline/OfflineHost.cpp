#include "host/offline/OfflineHost.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>

#include "host/harness/Harness.h"
#include "host/offline/AudioFile.h"
#include "host/offline/OutputFile.h"
#include "host/offline/PluginAccess.h"
#include "host/offline/ReadoutText.h"
#include "plugin/Params.h"

namespace vantrel::offline
{
namespace
{
constexpr const char* kProgramName = "vantrel3-host";
constexpr const char* kDefaultHostName = "Vantrel3 Host";
constexpr int kDefaultBlockSize = 512;
constexpr int kMaxBlockSize = 65536;
constexpr double kExportTempoBpm = 120.0;  // a DAW export reports its tempo and a running transport
constexpr int kMaxChannels = 2;
constexpr int kProgressBarWidth = 40;
constexpr double kProgressMinSeconds = 10.0;  // shorter files render too fast to need a bar
constexpr int kPercent = 100;
constexpr int kJsonDigits = 10;

constexpr const char* kUsage =
  "usage: vantrel3-host [options] INPUT [-o OUTPUT]\n"
  "Renders INPUT through the Vantrel3 plug-in as a DAW's export does and prints its read-outs.\n"
  "  --format vst3|vst2|aax     plug-in format profile (default vst3)\n"
  "  --host-name NAME           host name the plug-in identifies (default \"Vantrel3 Host\")\n"
  "  --block N                  block size in frames (default 512)\n"
  "  --preset NAME              apply a factory preset as the preset bar does (mode, target, ceiling)\n"
  "  --load-preset FILE.qxs     load a preset file as \"Load preset ...\" does\n"
  "  --set \"PARAM NAME=VALUE\"   set a parameter to a plain value or one of its display texts;\n"
  "                             applied as host automation before the first block; repeatable\n"
  "  --gain-match               render once to measure, press \"Gain Match\", render again\n"
  "  --load-state FILE          restore a saved state chunk before rendering\n"
  "  --save-state FILE          write the plug-in's state chunk after rendering\n"
  "  --save-preset FILE.qxs     save the parameters as a preset file after rendering\n"
  "  --json                     print the results as one JSON object on stdout\n"
  "  --quiet                    no progress bar\n"
  "  -o, --output FILE          write the rendered audio (same rate, channels and sample format)\n"
  "Set-up order: --load-state, --preset, --load-preset, then every --set in the order given.\n"
  "Exit codes: 0 success, 1 a file could not be read, written or applied, 2 bad command line.\n";

struct Options
{
  std::string mInput;
  std::string mOutput;
  host::Format mFormat = host::Format::kVST3;
  std::string mHostName = kDefaultHostName;
  int mBlockSize = kDefaultBlockSize;
  std::string mPreset;
  std::string mLoadPreset;
  std::vector<std::string> mSets;
  bool mGainMatch = false;
  std::string mLoadState;
  std::string mSaveState;
  std::string mSavePreset;
  bool mJson = false;
  bool mQuiet = false;
  bool mHelp = false;
};

// Thrown nowhere: every failure is returned as (code, message).
struct Failure
{
  int mCode = kExitOk;
  std::string mMessage;
};

bool ParseWholeNumber(const std::string& text, long& out)
{
  if (text.empty())
    return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0')
    return false;
  out = v;
  return true;
}

bool ParseNumber(const std::string& text, double& out)
{
  if (text.empty())
    return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno == ERANGE || end == text.c_str() || *end != '\0' || !std::isfinite(v))
    return false;
  out = v;
  return true;
}

std::optional<Failure> ParseArgs(const std::vector<std::string>& args, Options& o)
{
  auto usage = [](const std::string& message) { return Failure{kExitUsage, message}; };
  for (size_t i = 0; i < args.size(); ++i)
  {
    const std::string& a = args[i];
    auto value = [&](std::string& out) -> bool {
      if (i + 1 >= args.size())
        return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "-h" || a == "--help")
      o.mHelp = true;
    else if (a == "--gain-match")
      o.mGainMatch = true;
    else if (a == "--json")
      o.mJson = true;
    else if (a == "--quiet")
      o.mQuiet = true;
    else if (a == "--format" || a == "--host-name" || a == "--block" || a == "--preset" || a == "--load-preset" ||
             a == "--set" || a == "--load-state" || a == "--save-state" || a == "--save-preset" || a == "-o" ||
             a == "--output")
    {
      if (!value(v))
        return usage("option " + a + " needs a value");
      if (a == "--format")
      {
        if (!host::ParseFormat(v.c_str(), o.mFormat))
          return usage("unknown format '" + v + "' (use vst3, vst2 or aax)");
      }
      else if (a == "--host-name")
        o.mHostName = v;
      else if (a == "--block")
      {
        long n = 0;
        if (!ParseWholeNumber(v, n) || n < 1 || n > kMaxBlockSize)
          return usage("--block needs a whole number from 1 to " + std::to_string(kMaxBlockSize) + ", not '" + v + "'");
        o.mBlockSize = static_cast<int>(n);
      }
      else if (a == "--preset")
        o.mPreset = v;
      else if (a == "--load-preset")
        o.mLoadPreset = v;
      else if (a == "--set")
        o.mSets.push_back(v);
      else if (a == "--load-state")
        o.mLoadState = v;
      else if (a == "--save-state")
        o.mSaveState = v;
      else if (a == "--save-preset")
        o.mSavePreset = v;
      else
        o.mOutput = v;
    }
    else if (a.size() > 1 && a[0] == '-')
      return usage("unknown option '" + a + "'");
    else if (o.mInput.empty())
      o.mInput = a;
    else
      return usage("more than one input file ('" + o.mInput + "' and '" + a + "')");
  }
  if (!o.mHelp && o.mInput.empty())
    return usage("no input file given");
  return std::nullopt;
}

// Finds a parameter by its name (exact) and turns the value text into a plain value.
std::optional<Failure> ResolveSet(const iplug::IPlugCore& plugin, const std::string& assignment, int& paramIdx,
                                  double& plainValue)
{
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos)
    return Failure{kExitUsage, "--set needs \"PARAM NAME=VALUE\", not '" + assignment + "'"};
  const std::string name = assignment.substr(0, eq);
  const std::string text = assignment.substr(eq + 1);
  paramIdx = -1;
  for (int i = 0; i < plugin.NParams(); ++i)
    if (name == plugin.GetParam(i)->GetName())
      paramIdx = i;
  if (paramIdx < 0)
  {
    std::string known;
    for (int i = 0; i < plugin.NParams(); ++i)
      known += std::string(i ? ", " : "") + "\"" + plugin.GetParam(i)->GetName() + "\"";
    return Failure{kExitUsage, "unknown parameter '" + name + "' (parameters: " + known + ")"};
  }
  const iplug::IParam& param = *plugin.GetParam(paramIdx);
  for (int t = 0; t < param.NDisplayTexts(); ++t)
  {
    double v = 0.0;
    const char* shown = param.GetDisplayTextAtIdx(t, &v);
    if (shown && text == shown)
    {
      plainValue = v;
      return std::nullopt;
    }
  }
  if (!ParseNumber(text, plainValue))
  {
    std::string texts;
    for (int t = 0; t < param.NDisplayTexts(); ++t)
      texts += std::string(t ? ", " : " or one of ") + "\"" + param.GetDisplayTextAtIdx(t) + "\"";
    return Failure{kExitUsage, "'" + text + "' is not a value of '" + name + "': give a number" + texts};
  }
  if (plainValue < param.GetMin() || plainValue > param.GetMax())
  {
    std::ostringstream range;
    range << param.GetMin() << " to " << param.GetMax();
    return Failure{kExitUsage, "value " + text + " of '" + name + "' is out of range (" + range.str() + ")"};
  }
  return std::nullopt;
}

// A one-line progress bar on stderr, redrawn when the whole percentage changes.
class Progress
{
public:
  Progress(std::ostream* err, bool enabled, int64_t totalFrames)
    : mErr(err), mEnabled(enabled && err && totalFrames > 0), mTotal(totalFrames)
  {
  }
  void Advance(int64_t frames)
  {
    if (!mEnabled)
      return;
    mDone = std::min(mDone + frames, mTotal);
    const int percent = static_cast<int>(mDone * kPercent / mTotal);
    if (percent == mShown)
      return;
    mShown = percent;
    const int filled = percent * kProgressBarWidth / kPercent;
    *mErr << "\r[" << std::string(static_cast<size_t>(filled), '#')
          << std::string(static_cast<size_t>(kProgressBarWidth - filled), ' ') << "] " << percent << "%" << std::flush;
  }
  void Finish()
  {
    if (mEnabled && mShown >= 0)
      *mErr << "\n" << std::flush;
    mEnabled = false;
  }

private:
  std::ostream* mErr = nullptr;
  bool mEnabled = false;
  int64_t mTotal = 0;
  int64_t mDone = 0;
  int mShown = -1;
};

// One pass over the input: every frame through the plug-in, then as many zero frames as the
// latency it reported, dropping the first latency output frames, so what is written is aligned
// with the input and exactly as long. Returns the latency used.
std::optional<Failure> RenderPass(host::Harness& harness, AudioReader& reader, AudioWriter* writer, int blockSize,
                                  Progress& progress, int& latencyOut)
{
  if (!reader.Rewind())
    return Failure{kExitFailure, "cannot read the input again: it does not support seeking"};
  const int nCh = reader.NumChannels();
  const size_t block = static_cast<size_t>(blockSize);
  std::vector<double> interleavedIn(block * static_cast<size_t>(nCh));
  std::vector<double> interleavedOut(block * static_cast<size_t>(nCh));
  std::vector<std::vector<double>> in(static_cast<size_t>(nCh), std::vector<double>(block));
  std::vector<std::vector<double>> out(static_cast<size_t>(nCh), std::vector<double>(block));
  std::vector<double*> inPtrs(static_cast<size_t>(nCh));
  std::vector<double*> outPtrs(static_cast<size_t>(nCh));
  for (size_t c = 0; c < static_cast<size_t>(nCh); ++c)
  {
    inPtrs[c] = in[c].data();
    outPtrs[c] = out[c].data();
  }

  int64_t inputFrames = 0;  // frames read from the input
  int64_t produced = 0;     // frames the plug-in has produced
  int64_t written = 0;      // frames written (output frame produced - latency)
  int64_t latency = -1;     // known after the first block (Pro Tools hosts get it there)

  auto processBlock = [&](int n) -> bool {
    harness.ProcessBlock(inPtrs.data(), nCh, outPtrs.data(), nCh, n);
    if (latency < 0)
      latency = std::max(harness.Plugin().GetLatency(), 0);
    // Output frame produced + j belongs to input frame produced + j - latency.
    int first = 0;
    if (produced < latency)
      first = static_cast<int>(std::min<int64_t>(latency - produced, n));
    int count = n - first;
    count = static_cast<int>(std::min<int64_t>(count, std::max<int64_t>(inputFrames - written, 0)));
    produced += n;
    progress.Advance(n);
    if (count <= 0 || !writer)
    {
      written += std::max(count, 0);
      return true;
    }
    for (int j = 0; j < count; ++j)
      for (int c = 0; c < nCh; ++c)
        interleavedOut[static_cast<size_t>(j * nCh + c)] = out[static_cast<size_t>(c)][static_cast<size_t>(first + j)];
    written += count;
    return writer->Write(interleavedOut.data(), count);
  };

  for (;;)
  {
    const int64_t got = reader.Read(interleavedIn.data(), blockSize);
    if (got <= 0)
      break;
    const int n = static_cast<int>(got);
    for (int j = 0; j < n; ++j)
      for (int c = 0; c < nCh; ++c)
        in[static_cast<size_t>(c)][static_cast<size_t>(j)] = interleavedIn[static_cast<size_t>(j * nCh + c)];
    inputFrames += n;
    if (!processBlock(n))
      return Failure{kExitFailure, "cannot write the output: write failed"};
  }
  // The tail: zeros push the last latency frames out of the plug-in.
  for (auto& channel : in)
    std::fill(channel.begin(), channel.end(), 0.0);
  while (written < inputFrames)
  {
    const int n = static_cast<int>(std::min<int64_t>(blockSize, inputFrames - written));
    if (!processBlock(n))
      return Failure{kExitFailure, "cannot write the output: write failed"};
  }
  latencyOut = latency >= 0 ? static_cast<int>(latency) : harness.Plugin().GetLatency();
  return std::nullopt;
}

void PressGainMatch(iplug::IPlugCore& plugin)
{
  // The match button: 1 on press, 0 on release, each as a user edit.
  iplug::IParam* param = plugin.GetParam(kGainMatch);
  plugin.BeginInformHostOfParamChangeFromUI(kGainMatch);
  plugin.SendParameterValueFromUI(kGainMatch, param->ToNormalized(1.0));
  plugin.EndInformHostOfParamChangeFromUI(kGainMatch);
  plugin.BeginInformHostOfParamChangeFromUI(kGainMatch);
  plugin.SendParameterValueFromUI(kGainMatch, param->ToNormalized(0.0));
  plugin.EndInformHostOfParamChangeFromUI(kGainMatch);
}

struct Results
{
  int mModeIdx = kMeasureEBUIL;
  std::string mMode;
  std::string mSourceText;
  std::string mTruePeakText;
  std::optional<double> mEBUIntegrated;
  std::optional<double> mEBUShortTermMax;
  double mRMSIntegrated = 0.0;
  double mRMSShortTermMax = 0.0;
  std::optional<double> mDialog;
  double mTruePeak = 0.0;
  double mMatchGain = 0.0;
  int mLatency = 0;
};

Results CollectResults(const iplug::IPlugCore& plugin, const PluginAccess& access, int latency)
{
  const Readings r = access.ReadMeters();
  const iplug::IParam& mode = *plugin.GetParam(kMeasureMode);
  Results res;
  res.mModeIdx = mode.Int();
  res.mMode = mode.GetDisplay();
  res.mSourceText = SourceReadoutText(mode.Int(), r, plugin.GetParam(kTargetLevel)->Value());
  res.mTruePeakText = TruePeakReadoutText(r);
  if (r.mEBUHasData)
    res.mEBUIntegrated = r.mEBUIntegratedLufs;
  if (r.mEBUShortTermHasBlock)
    res.mEBUShortTermMax = r.mEBUShortTermMaxLufs;
  res.mRMSIntegrated = r.mRMSIntegratedDb;
  res.mRMSShortTermMax = r.mRMSShortTermMaxDb;
  if (r.mDialogHasData)
    res.mDialog = r.mDialogLufs;
  res.mTruePeak = TruePeakDbtp(r);
  res.mMatchGain = plugin.GetParam(kMatchGain)->Value();
  res.mLatency = latency;
  return res;
}

std::string JsonString(const std::string& s)
{
  std::string out = "\"";
  for (unsigned char ch : s)
  {
    if (ch == '"' || ch == '\\')
      out += static_cast<char>('\\'), out += static_cast<char>(ch);
    else if (ch < 0x20)
    {
      char esc[8] = {};
      std::snprintf(esc, sizeof esc, "\\u%04x", ch);
      out += esc;
    }
    else
      out += static_cast<char>(ch);
  }
  return out + "\"";
}

std::string JsonNumber(std::optional<double> v)
{
  if (!v || !std::isfinite(*v))
    return "null";
  char text[64] = {};
  std::snprintf(text, sizeof text, "%.*g", kJsonDigits, *v);
  return text;
}

void PrintJson(std::ostream& out, const Results& r)
{
  out << "{\"mode\": " << JsonString(r.mMode) << ", \"source_text\": " << JsonString(r.mSourceText)
      << ", \"true_peak_text\": " << JsonString(r.mTruePeakText) << ", \"ebu_integrated\": " << JsonNumber(r.mEBUIntegrated)
      << ", \"ebu_short_term_max\": " << JsonNumber(r.mEBUShortTermMax)
      << ", \"rms_integrated\": " << JsonNumber(r.mRMSIntegrated)
      << ", \"rms_short_term_max\": " << JsonNumber(r.mRMSShortTermMax) << ", \"dialog\": " << JsonNumber(r.mDialog)
      << ", \"true_peak\": " << JsonNumber(r.mTruePeak) << ", \"match_gain\": " << JsonNumber(r.mMatchGain)
      << ", \"latency\": " << r.mLatency << "}\n";
}

std::string TextNumber(std::optional<double> v, const char* unit)
{
  if (!v || !std::isfinite(*v))
    return "no data";
  char text[64] = {};
  std::snprintf(text, sizeof text, "%.2f %s", *v, unit);
  return text;
}

void PrintText(std::ostream& out, const Results& r)
{
  auto line = [&](const char* label, const std::string& value) {
    char head[32] = {};
    std::snprintf(head, sizeof head, "%-24s", label);
    out << head << value << "\n";
  };
  line("Measurement Mode", r.mMode);
  line("Source read-out", "\"" + r.mSourceText + "\"");
  line("True-peak read-out", "\"" + r.mTruePeakText + "\"");
  // The plug-in feeds only the meter of its measurement mode; the others keep their reset state.
  const bool ebuFed = r.mModeIdx == kMeasureEBUIL || r.mModeIdx == kMeasureEBUSLMax;
  const bool rmsFed = r.mModeIdx == kMeasureRMSIL || r.mModeIdx == kMeasureRMSSLMax;
  const bool dialogFed = r.mModeIdx == kMeasureDialog;
  const std::string notFed = "not measured in this mode";
  line("EBU integrated", ebuFed ? TextNumber(r.mEBUIntegrated, "LUFS") : notFed);
  line("EBU short-term max", ebuFed ? TextNumber(r.mEBUShortTermMax, "LUFS") : notFed);
  line("RMS integrated", rmsFed ? TextNumber(r.mRMSIntegrated, "dB") : notFed);
  line("RMS short-term max", rmsFed ? TextNumber(r.mRMSShortTermMax, "dB") : notFed);
  line("Dialog", dialogFed ? TextNumber(r.mDialog, "LUFS") : notFed);
  line("Output true peak max", TextNumber(r.mTruePeak, "dBTP"));
  line("Match Gain", TextNumber(r.mMatchGain, "LU"));
  line("Latency", std::to_string(r.mLatency) + " samples");
}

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
  return "'" + path + "' has a sample rate of " + std::to_string(rate) + " Hz; supported rates are " + range;
}

// A state or preset file whose value for a parameter was missing or not a number still
// applies; that parameter keeps its default, and the user is told which one it was.
void WarnUnreadableValues(const HostIO& io, const std::string& path, const std::vector<std::string>& names)
{
  if (!io.mErr)
    return;
  for (const std::string& name : names)
    *io.mErr << kProgramName << ": warning: '" << path << "' gives \"" << name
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

int Run(const Options& o, const HostIO& io)
{
  std::string error;
  AudioReader reader;
  if (!reader.Open(o.mInput, error))
    return Fail(io, {kExitFailure, error});
  const int nCh = reader.NumChannels();
  if (nCh < 1 || nCh > kMaxChannels)
    return Fail(io, {kExitFailure, "'" + o.mInput + "' has " + std::to_string(nCh) +
                                     " channels; only mono and stereo files are supported"});
  if (!iplug::IPlugProcessor::IsSupportedSampleRate(static_cast<double>(reader.SampleRate())))
    return Fail(io, {kExitFailure, UnsupportedRateMessage(o.mInput, reader.SampleRate())});

  host::Harness harness(o.mFormat);
  iplug::IPlugCore& plugin = harness.Plugin();
  std::unique_ptr<PluginAccess> access = MakePluginAccess(o.mFormat, plugin);
  if (!access)
    return Fail(io, {kExitFailure, "the plug-in of this format profile is not Vantrel3"});
  harness.Connect(o.mHostName.c_str());
  if (!harness.Setup(static_cast<double>(reader.SampleRate()), o.mBlockSize))
    return Fail(io, {kExitFailure, UnsupportedRateMessage(o.mInput, reader.SampleRate())});

  // Resolve every --set before changing anything, so a bad one changes nothing.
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
      return Fail(io, {kExitUsage, "unknown factory preset '" + o.mPreset + "' (presets: " + known + ")"});
    }
  }

  if (!o.mLoadState.empty())
  {
    std::vector<uint8_t> bytes;
    if (!ReadBinaryFile(o.mLoadState, bytes, error))
      return Fail(io, {kExitFailure, error});
    std::string reason;
    if (!access->RestoreState(harness, bytes, reason))
      return Fail(io, {kExitFailure, "cannot load the state '" + o.mLoadState + "': " + reason});
    WarnUnreadableValues(io, o.mLoadState, access->UnreadableValueNames());
  }
  if (!o.mPreset.empty())
    access->ApplyFactoryPreset(o.mPreset);
  if (!o.mLoadPreset.empty())
  {
    std::vector<uint8_t> probe;
    if (!ReadBinaryFile(o.mLoadPreset, probe, error))
      return Fail(io, {kExitFailure, error});
    if (!access->LoadPresetFile(o.mLoadPreset))
      return Fail(io, {kExitFailure, "'" + o.mLoadPreset +
                                       "' is not a Vantrel3 preset file (or is cut short or damaged); nothing "
                                       "was applied"});
    WarnUnreadableValues(io, o.mLoadPreset, access->UnreadableValueNames());
  }
  for (const auto& [idx, value] : sets)
    harness.Automate(idx, plugin.GetParam(idx)->ToNormalized(value));
  harness.TickIdle();  // the idle handler hands a changed latency to the host
  harness.SetTransport(kExportTempoBpm, true);

  AudioWriter writer;
  if (!o.mOutput.empty() && !writer.Open(o.mOutput, reader.Format(), reader.SampleRate(), nCh, error))
    return Fail(io, {kExitFailure, error});

  const int passes = o.mGainMatch ? 2 : 1;
  const bool longFile = static_cast<double>(reader.NumFrames()) >= kProgressMinSeconds * reader.SampleRate();
  Progress progress(io.mErr, io.mErrIsTerminal && !o.mQuiet && longFile, reader.NumFrames() * passes);
  int latency = 0;
  if (o.mGainMatch)
  {
    if (auto f = RenderPass(harness, reader, nullptr, o.mBlockSize, progress, latency))
      return progress.Finish(), Fail(io, *f);
    PressGainMatch(plugin);
    harness.TickIdle();
  }
  if (auto f = RenderPass(harness, reader, o.mOutput.empty() ? nullptr : &writer, o.mBlockSize, progress, latency))
    return progress.Finish(), Fail(io, *f);
  progress.Finish();
  if (!o.mOutput.empty() && !writer.Commit(error))
    return Fail(io, {kExitFailure, error});

  const Results results = CollectResults(plugin, *access, latency);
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
      return Fail(io, {kExitFailure, "cannot write preset file '" + o.mSavePreset + "': " + reason});
  }

  if (io.mOut)
  {
    if (o.mJson)
      PrintJson(*io.mOut, results);
    else
    {
      *io.mOut << kProgramName << ": " << o.mInput;
      if (!o.mOutput.empty())
        *io.mOut << " -> " << o.mOutput;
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
