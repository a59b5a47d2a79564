#include "host/offline/OfflineHost.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "host/harness/Harness.h"
#include "host/offline/AudioFile.h"
#include "host/offline/ChunkRing.h"
#include "host/offline/OutputFile.h"
#include "host/offline/PluginAccess.h"
#include "host/offline/ReadoutText.h"
#include "host/offline/ShownText.h"
#include "dsp/Levels.h"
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
constexpr std::chrono::milliseconds kProgressInterval{250};
constexpr int64_t kIOFrames = 65536;  // frames per read from the input and per write to the output
constexpr int kRingChunks = 4;  // chunks read ahead of, and waiting to be written behind, the render loop
constexpr int64_t kPieceFrames = 4096;  // frames converted at a time, into buffers that stay in the cache
constexpr double kProgressMinSeconds = 10.0;  // shorter files render too fast to need a bar
constexpr int kPercent = 100;
constexpr int kJsonDigits = 10;
constexpr double kStepTolerance = 1e-9;  // how far from a whole step a stepped value may be

constexpr const char* kUsage =
  "usage: vantrel3-host [options] [--] INPUT [-o OUTPUT]\n"
  "Renders INPUT through the Vantrel3 plug-in as a DAW's export does and prints its read-outs.\n"
  "INPUT may be - (the standard input) or a pipe; --gain-match needs a file it can read twice.\n"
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
  "  -o, --output FILE          write the rendered audio (same rate, channels and sample format); the\n"
  "                             extension (.wav, .flac, .aiff, ...) names the file type, none keeps the input's\n"
  "  --                         ends the options: the next argument is the input even if it starts with -\n"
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

// Leading and trailing spaces and tabs removed.
std::string Trimmed(const std::string& text)
{
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A plain decimal number ("-16.5", "2", "1e-3"): no hexadecimal, infinity or NaN.
bool ParseNumber(const std::string& text, double& out)
{
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos)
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
  bool optionsEnded = false;  // after "--" every argument is a file name
  for (size_t i = 0; i < args.size(); ++i)
  {
    const std::string& a = args[i];
    if (optionsEnded)
    {
      if (a.empty())
        return usage("the input file name is empty");
      if (!o.mInput.empty())
        return usage("more than one input file (" + QuotedPath(o.mInput) + " and " + QuotedPath(a) + ")");
      o.mInput = a;
      continue;
    }
    auto value = [&](std::string& out) -> bool {
      if (i + 1 >= args.size())
        return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--")
      optionsEnded = true;
    else if (a == "-h" || a == "--help")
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
      const bool namesFile = a != "--format" && a != "--host-name" && a != "--block" && a != "--preset" && a != "--set";
      if (namesFile && v.empty())
        return usage("option " + a + " needs a file name, not an empty one");
      if (a == "--format")
      {
        if (!host::ParseFormat(v.c_str(), o.mFormat))
          return usage("unknown format '" + EscapeControls(v) + "' (use vst3, vst2 or aax)");
      }
      else if (a == "--host-name")
        o.mHostName = v;
      else if (a == "--block")
      {
        long n = 0;
        if (!ParseWholeNumber(v, n) || n < 1 || n > kMaxBlockSize)
          return usage("--block needs a whole number from 1 to " + std::to_string(kMaxBlockSize) + ", not '" +
                       EscapeControls(v) + "'");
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
      return usage("unknown option " + QuotedPath(a));
    else if (a.empty())
      return usage("the input file name is empty");
    else if (o.mInput.empty())
      o.mInput = a;
    else
      return usage("more than one input file (" + QuotedPath(o.mInput) + " and " + QuotedPath(a) + ")");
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
    return Failure{kExitUsage, "--set needs \"PARAM NAME=VALUE\", not '" + EscapeControls(assignment) + "'"};
  const std::string name = assignment.substr(0, eq);
  const std::string text = Trimmed(assignment.substr(eq + 1));
  paramIdx = -1;
  for (int i = 0; i < plugin.NParams(); ++i)
    if (name == plugin.GetParam(i)->GetName())
      paramIdx = i;
  if (paramIdx < 0)
  {
    std::string known;
    for (int i = 0; i < plugin.NParams(); ++i)
      known += std::string(i ? ", " : "") + "\"" + plugin.GetParam(i)->GetName() + "\"";
    return Failure{kExitUsage, "unknown parameter '" + EscapeControls(name) + "' (parameters: " + known + ")"};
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
  std::string texts;
  for (int t = 0; t < param.NDisplayTexts(); ++t)
    texts += std::string(t ? ", " : " or one of ") + "\"" + param.GetDisplayTextAtIdx(t) + "\"";
  const bool stepped = param.Type() == iplug::IParam::kTypeEnum || param.Type() == iplug::IParam::kTypeInt ||
                       param.GetStepped();
  std::ostringstream range;
  range << param.GetMin() << " to " << param.GetMax();
  if (stepped && param.GetStep() != 1.0)
    range << " in steps of " << param.GetStep();
  const std::string shownText = EscapeControls(text);
  if (!ParseNumber(text, plainValue))
    return Failure{kExitUsage, "'" + shownText + "' is not a value of '" + name + "': give " +
                                 (stepped ? "one of its values, " + range.str() + "," : std::string("a number")) + texts};
  if (plainValue < param.GetMin() || plainValue > param.GetMax())
    return Failure{kExitUsage, "value " + shownText + " of '" + name + "' is out of range (" + range.str() + ")"};
  if (stepped)
  {
    const double steps = (plainValue - param.GetMin()) / param.GetStep();
    if (std::fabs(steps - std::round(steps)) > kStepTolerance)
      return Failure{kExitUsage, "'" + shownText + "' is not a value of '" + name + "': give one of its values, " +
                                   range.str() + "," + texts};
  }
  return std::nullopt;
}

// A one-line progress bar on stderr, redrawn when the whole percentage changes, at most a few
// times a second.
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
    const auto now = std::chrono::steady_clock::now();
    if (mShown >= 0 && percent < kPercent && now - mLastDrawn < kProgressInterval)
      return;
    mLastDrawn = now;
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
  std::chrono::steady_clock::time_point mLastDrawn{};
};

// What the written output holds beyond its samples: its peak, and in an integer file how many
// samples reached or passed full scale and were clipped there.
struct OutputStats
{
  double mPeak = 0.0;          // linear, before any clipping
  int64_t mClippedSamples = 0;  // counted for integer outputs only
};

// Adds n samples to the output's peak and, when countClipping, to its count of samples at or
// beyond full scale (counted only in the rare blocks whose peak gets there). Four running maxima,
// so the loop runs on vectors; a NaN sample is skipped.
void AddToStats(const double* samples, int n, bool countClipping, OutputStats& stats)
{
  constexpr int kLanes = 4;
  double lanes[kLanes] = {0.0, 0.0, 0.0, 0.0};
  int j = 0;
  for (; j + kLanes <= n; j += kLanes)
    for (int k = 0; k < kLanes; ++k)
      lanes[k] = std::max(lanes[k], std::fabs(samples[j + k]));
  for (; j < n; ++j)
    lanes[0] = std::max(lanes[0], std::fabs(samples[j]));
  const double peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
  stats.mPeak = std::max(stats.mPeak, peak);
  if (countClipping && peak >= 1.0)
    for (j = 0; j < n; ++j)
      stats.mClippedSamples += std::fabs(samples[j]) >= 1.0 ? 1 : 0;
}

// True for sample formats that store integers: values at or beyond full scale are clipped.
bool ClipsAtFullScale(int format)
{
  switch (format & SF_FORMAT_SUBMASK)
  {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS: return false;
    default: return true;
  }
}

// Reads the input ahead of the render loop on a thread of its own, in the file's own sample type:
// every read asks for a whole chunk, as the loop would itself, and a short read is the end.
void ReadAhead(AudioReader& reader, ChunkRing& ring, int64_t chunkFrames)
{
  while (InterleavedSamples* chunk = ring.BeginFill())
  {
    const bool last = reader.Fetch(*chunk, chunkFrames) < chunkFrames;
    ring.EndFill();
    if (last)
      break;
  }
  ring.Finish();
}

// Writes the packed output behind the render loop on a thread of its own. False after a write
// error, which stops the ring so that the render loop stops too.
bool WriteBehind(AudioWriter& writer, ChunkRing& ring)
{
  while (const InterleavedSamples* chunk = ring.BeginTake())
  {
    if (!writer.WritePacked(*chunk))
    {
      ring.Stop();
      return false;
    }
    ring.EndTake();
  }
  return true;
}

// The reading thread and, when there is an output, the writing thread of one pass. Whichever way
// the pass ends, both rings are stopped and both threads joined before the pass's rings, reader
// and writer go away.
class PassThreads
{
public:
  PassThreads(ChunkRing& input, ChunkRing& output) : mInput(input), mOutput(output) {}
  ~PassThreads() { StopAndJoin(); }
  PassThreads(const PassThreads&) = delete;
  PassThreads& operator=(const PassThreads&) = delete;

  // False with the system's reason when a thread cannot be started.
  bool Start(AudioReader& reader, int64_t chunkFrames, AudioWriter* writer, std::string& error)
  {
    try
    {
      mReading = std::thread(ReadAhead, std::ref(reader), std::ref(mInput), chunkFrames);
      if (writer)
        mWriting = std::thread([this, writer] { mWriteFailed = !WriteBehind(*writer, mOutput); });
    }
    catch (const std::system_error& e)
    {
      error = e.what();
      StopAndJoin();
      return false;
    }
    return true;
  }
  // After the render loop handed its last chunk over: waits until everything is written; false
  // when a write failed.
  bool FinishWriting()
  {
    mOutput.Finish();
    Join();
    return !mWriteFailed;
  }
  void StopAndJoin()
  {
    mInput.Stop();
    mOutput.Stop();
    Join();
  }

private:
  void Join()
  {
    if (mReading.joinable())
      mReading.join();
    if (mWriting.joinable())
      mWriting.join();
  }

  ChunkRing& mInput;
  ChunkRing& mOutput;
  std::thread mReading;
  std::thread mWriting;
  bool mWriteFailed = false;  // the writing thread's; read once it is joined
};

// One pass over the input: every frame through the plug-in, then as many zero frames as the
// latency it reported, dropping the first latency output frames, so what is written is aligned
// with the input and exactly as long. A reading thread reads chunks of a whole number of blocks
// ahead and a writing thread writes the output behind, both in the file's own sample type; the
// render loop converts a few blocks at a time into buffers that stay in the cache, so the plug-in
// still sees the same sequence of blocks of blockSize frames. Returns the latency used and the
// statistics of the aligned output.
std::optional<Failure> RenderPass(host::Harness& harness, AudioReader& reader, bool rewind, AudioWriter* writer,
                                  bool countClipping, int blockSize, Progress& progress, int& latencyOut,
                                  OutputStats& stats)
{
  if (rewind && !reader.Rewind())
    return Failure{kExitFailure, "cannot read the input again: it does not support seeking"};
  const int nCh = reader.NumChannels();
  const size_t channels = static_cast<size_t>(nCh);
  // Whole numbers of blocks per read and per conversion, so block boundaries do not depend on
  // either size.
  auto wholeBlocks = [blockSize](int64_t frames) { return blockSize * ((frames + blockSize - 1) / blockSize); };
  const int64_t chunkFrames = wholeBlocks(kIOFrames);
  const int64_t pieceFrames = wholeBlocks(kPieceFrames);
  std::vector<std::vector<double>> in(channels, std::vector<double>(static_cast<size_t>(pieceFrames)));
  std::vector<std::vector<double>> out(channels, std::vector<double>(static_cast<size_t>(pieceFrames)));
  std::vector<double*> pieceIn(channels);
  std::vector<double*> inPtrs(channels);
  std::vector<double*> outPtrs(channels);
  std::vector<const double*> keptPtrs(channels);
  for (size_t c = 0; c < channels; ++c)
    pieceIn[c] = in[c].data();

  int64_t inputFrames = 0;  // frames read from the input
  int64_t produced = 0;     // frames the plug-in has produced
  int64_t written = 0;      // frames kept for the output (output frame produced - latency)
  int64_t latency = -1;     // known after the first block (Pro Tools hosts get it there)
  stats = OutputStats{};

  ChunkRing input(kRingChunks);
  ChunkRing output(kRingChunks);
  InterleavedSamples* packed = nullptr;  // the output chunk being filled
  PassThreads threads(input, output);
  std::string error;
  if (!threads.Start(reader, chunkFrames, writer, error))
    return Failure{kExitFailure, "cannot start reading and writing: " + error};
  auto writeFailure = [&] {
    threads.StopAndJoin();
    return Failure{kExitFailure, writer->WriteError()};
  };

  // The output frames [first, first + count) of the piece at out: into the statistics, and packed
  // into chunks of the size Write gathers, so the file is written in the same pieces. False when
  // the writer stopped on an error.
  auto keep = [&](int64_t first, int64_t count) -> bool {
    for (size_t c = 0; c < channels; ++c)
    {
      keptPtrs[c] = out[c].data() + first;
      AddToStats(keptPtrs[c], static_cast<int>(count), countClipping, stats);
    }
    if (!writer)
      return true;
    for (int64_t done = 0; done < count;)
    {
      if (!packed && !(packed = output.BeginFill()))
        return false;
      const int64_t n = std::min(count - done, AudioWriter::PieceFrames() - packed->mFrames);
      writer->Pack(keptPtrs.data(), n, *packed);
      for (size_t c = 0; c < channels; ++c)
        keptPtrs[c] += n;
      done += n;
      if (packed->mFrames == AudioWriter::PieceFrames())
      {
        output.EndFill();
        packed = nullptr;
      }
    }
    return true;
  };

  // Runs the frames of a piece (input at pieceIn, output to out) block by block, or in the tail
  // one block with the zeros at pieceIn as its input; false when the writer stopped on an error.
  auto renderPiece = [&](int64_t frames, bool tail) -> bool {
    int64_t keptFirst = 0;
    int64_t keptCount = 0;
    for (int64_t start = 0; start < frames; start += blockSize)
    {
      const int n = static_cast<int>(std::min<int64_t>(blockSize, frames - start));
      for (size_t c = 0; c < channels; ++c)
      {
        inPtrs[c] = pieceIn[c] + (tail ? 0 : start);
        outPtrs[c] = out[c].data() + start;
      }
      if (!tail)
        inputFrames += n;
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
      if (count <= 0)
        continue;
      // Once output is kept, every following frame is kept up to the end: one run per piece.
      if (keptCount == 0)
        keptFirst = start + first;
      assert(keptFirst + keptCount == start + first);
      keptCount += count;
      written += count;
    }
    return keptCount == 0 || keep(keptFirst, keptCount);
  };

  while (const InterleavedSamples* chunk = input.BeginTake())
  {
    for (int64_t at = 0; at < chunk->mFrames; at += pieceFrames)
    {
      const int64_t frames = std::min(pieceFrames, chunk->mFrames - at);
      reader.Unpack(*chunk, at, frames, pieceIn.data());
      if (!renderPiece(frames, false))
        return writeFailure();
    }
    input.EndTake();
  }
  // The tail: zeros push the last latency frames out of the plug-in, a block at a time, each as
  // long as what is still missing at most.
  for (size_t c = 0; c < channels; ++c)
    std::fill(in[c].begin(), in[c].begin() + blockSize, 0.0);
  while (written < inputFrames)
    if (!renderPiece(std::min<int64_t>(blockSize, inputFrames - written), true))
      return writeFailure();
  if (packed)
    output.EndFill();
  if (!threads.FinishWriting())
    return writeFailure();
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

// The value the "Gain Match" press asks for, from the same reading the plug-in matches on;
// nothing when the reading is not valid (the plug-in then leaves "Match Gain" alone).
std::optional<double> WantedMatchGain(const iplug::IPlugCore& plugin, const Readings& r)
{
  double measured = kSilenceDb;
  bool valid = false;
  switch (plugin.GetParam(kMeasureMode)->Int())
  {
    case kMeasureEBUIL:
      measured = RoundToTenth(r.mEBUIntegratedLufs);
      valid = r.mEBUHasData && measured > kAbsoluteGateLufs;
      break;
    case kMeasureEBUSLMax:
      measured = r.mEBUShortTermMaxLufs;
      valid = r.mEBUShortTermHasBlock && measured > kSilenceDb;
      break;
    case kMeasureRMSIL:
      measured = r.mRMSIntegratedDb;
      valid = measured > kSilenceDb;
      break;
    case kMeasureRMSSLMax:
      measured = r.mRMSShortTermMaxDb;
      valid = measured > kSilenceDb;
      break;
    case kMeasureDialog:
      measured = r.mDialogLufs;
      valid = r.mDialogHasData && measured > kAbsoluteGateLufs;
      break;
    default: break;
  }
  if (!valid)
    return std::nullopt;
  // Relative mode adds the correction to the current gain; absolute mode replaces it.
  const bool relative = plugin.GetParam(kMatchMode)->Int() == 0;
  const double current = relative ? plugin.GetParam(kMatchGain)->Value() : 0.0;
  return plugin.GetParam(kTargetLevel)->Value() - (measured - current);
}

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

Results CollectResults(const iplug::IPlugCore& plugin, const PluginAccess& access, int latency)
{
  const Readings r = access.ReadMeters();
  const iplug::IParam& mode = *plugin.GetParam(kMeasureMode);
  Results res;
  res.mMode = mode.GetDisplay();
  res.mSourceText = SourceReadoutText(mode.Int(), r, plugin.GetParam(kTargetLevel)->Value());
  res.mTruePeakText = TruePeakReadoutText(r);
  // The plug-in feeds only the meter of its measurement mode; the others keep their reset state.
  // A fed meter has a value once it has data above silence.
  const std::string notFed = "not measured: mode " + res.mMode;
  auto reading = [&](bool fed, bool hasData, double value) {
    if (!fed)
      return Reading{std::nullopt, notFed};
    if (!hasData || !(value > kSilenceDb))
      return Reading{std::nullopt, "no data"};
    return Reading{value, {}};
  };
  const int m = mode.Int();
  const bool ebuFed = m == kMeasureEBUIL || m == kMeasureEBUSLMax;
  const bool rmsFed = m == kMeasureRMSIL || m == kMeasureRMSSLMax;
  res.mEBUIntegrated = reading(ebuFed, r.mEBUHasData, r.mEBUIntegratedLufs);
  res.mEBUShortTermMax = reading(ebuFed, r.mEBUShortTermHasBlock, r.mEBUShortTermMaxLufs);
  res.mRMSIntegrated = reading(rmsFed, true, r.mRMSIntegratedDb);
  res.mRMSShortTermMax = reading(rmsFed, true, r.mRMSShortTermMaxDb);
  res.mDialog = reading(m == kMeasureDialog, r.mDialogHasData, r.mDialogLufs);
  // The true-peak detector is part of the limiter.
  if (plugin.GetParam(kLimiter)->Bool())
    res.mTruePeak = reading(true, true, TruePeakDbtp(r));
  else
    res.mTruePeak = Reading{std::nullopt, "not measured: limiter off"};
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
      << ", \"true_peak_text\": " << JsonString(r.mTruePeakText)
      << ", \"ebu_integrated\": " << JsonNumber(r.mEBUIntegrated.mValue)
      << ", \"ebu_short_term_max\": " << JsonNumber(r.mEBUShortTermMax.mValue)
      << ", \"rms_integrated\": " << JsonNumber(r.mRMSIntegrated.mValue)
      << ", \"rms_short_term_max\": " << JsonNumber(r.mRMSShortTermMax.mValue)
      << ", \"dialog\": " << JsonNumber(r.mDialog.mValue) << ", \"true_peak\": " << JsonNumber(r.mTruePeak.mValue)
      << ", \"match_gain\": " << JsonNumber(r.mMatchGain)
      << ", \"match_gain_clamped\": " << (r.mMatchGainClamped ? "true" : "false") << ", \"latency\": " << r.mLatency
      << ", \"output_sample_peak\": " << JsonNumber(r.mOutputSamplePeak) << ", \"clipped_samples\": "
      << (r.mClippedSamples ? std::to_string(*r.mClippedSamples) : std::string("null")) << "}\n";
}

std::string TextNumber(const Reading& v, const char* unit)
{
  if (!v.mValue || !std::isfinite(*v.mValue))
    return v.mWhyNot.empty() ? "no data" : v.mWhyNot;
  char text[64] = {};
  std::snprintf(text, sizeof text, "%.2f %s", *v.mValue, unit);
  return text;
}

std::string MatchGainText(const Results& r)
{
  char text[128] = {};
  if (r.mMatchGainClamped && r.mWantedMatchGain)
    std::snprintf(text, sizeof text, "%.2f LU (clamped: Gain Match asked for %+.1f LU)", r.mMatchGain,
                  *r.mWantedMatchGain);
  else
    std::snprintf(text, sizeof text, "%.2f LU", r.mMatchGain);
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
  line("EBU integrated", TextNumber(r.mEBUIntegrated, "LUFS"));
  line("EBU short-term max", TextNumber(r.mEBUShortTermMax, "LUFS"));
  line("RMS integrated", TextNumber(r.mRMSIntegrated, "dB"));
  line("RMS short-term max", TextNumber(r.mRMSShortTermMax, "dB"));
  line("Dialog", TextNumber(r.mDialog, "LUFS"));
  line("Output true peak max", TextNumber(r.mTruePeak, "dBTP"));
  line("Match Gain", MatchGainText(r));
  line("Latency", std::to_string(r.mLatency) + " samples");
  line("Output sample peak", TextNumber(Reading{r.mOutputSamplePeak, "silent"}, "dBFS"));
  if (r.mClippedSamples)
    line("Clipped samples", std::to_string(*r.mClippedSamples));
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

// "name.ext" -> "ext" in lower case; empty when the file name has no extension.
std::string ExtensionOf(const std::string& path)
{
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size() ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return {};
  std::string ext = path.substr(dot + 1);
  for (char& ch : ext)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return ext;
}

// libsndfile's containers: major format and usual extension.
std::vector<std::pair<int, std::string>> KnownContainers()
{
  std::vector<std::pair<int, std::string>> known;
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i)
  {
    SF_FORMAT_INFO info{};
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension)
      known.emplace_back(info.format & SF_FORMAT_TYPEMASK, info.extension);
  }
  // Common spellings libsndfile lists under another extension.
  known.emplace_back(SF_FORMAT_AIFF, "aif");
  known.emplace_back(SF_FORMAT_OGG, "ogg");
  return known;
}

// The container the output's extension names; 0 when the name has no extension (the input's
// container is kept). A usage failure for an extension libsndfile does not know.
std::optional<Failure> OutputContainer(const std::string& path, int& container)
{
  container = 0;
  const std::string ext = ExtensionOf(path);
  if (ext.empty())
    return std::nullopt;
  std::string list;
  for (const auto& [major, known] : KnownContainers())
  {
    if (ext == known)
    {
      container = major;
      return std::nullopt;
    }
    if (list.find("." + known + ",") == std::string::npos)
      list += "." + known + ", ";
  }
  list.resize(list.size() - 2);
  return Failure{kExitUsage, "cannot write " + QuotedPath(path) + ": '." + EscapeControls(ext) +
                               "' is not an audio file type libsndfile writes (known: " + list + ")"};
}

std::string FormatName(int format, int command)
{
  SF_FORMAT_INFO info{};
  info.format = format;
  if (sf_command(nullptr, command, &info, sizeof info) != 0 || !info.name)
    return "unknown";
  return info.name;
}

// The output's libsndfile format: the named container (or the input's) with the input's sample
// format, or when the container cannot hold that, the first of a few common sample formats it can
// hold (noted in `changed`); a failure when it holds none of them.
std::optional<Failure> OutputFormat(const std::string& path, int container, const AudioReader& reader, int& format,
                                    std::string& changed)
{
  const int input = reader.Format();
  if (container == 0 || container == (input & SF_FORMAT_TYPEMASK))
  {
    format = input;
    return std::nullopt;
  }
  // The same extension may name the input's own container variant (WAVEX for ".wav").
  for (const auto& [major, known] : KnownContainers())
    if (major == (input & SF_FORMAT_TYPEMASK) && known == ExtensionOf(path))
    {
      format = input;
      return std::nullopt;
    }
  SF_INFO info{};
  info.samplerate = reader.SampleRate();
  info.channels = reader.NumChannels();
  const std::string what = "the " + FormatName(container, SFC_GET_FORMAT_INFO) + " container cannot hold the input's " +
                           FormatName(input & SF_FORMAT_SUBMASK, SFC_GET_FORMAT_INFO) + " samples";
  const int kFallbacks[] = {input & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT, SF_FORMAT_PCM_16,
                            SF_FORMAT_VORBIS};
  for (int sub : kFallbacks)
  {
    info.format = container | sub;
    if (!sf_format_check(&info))
      continue;
    format = info.format;
    if (sub != (input & SF_FORMAT_SUBMASK))
      changed = what + "; writing " + FormatName(sub, SFC_GET_FORMAT_INFO) + " samples";
    return std::nullopt;
  }
  return Failure{kExitFailure, "cannot write " + QuotedPath(path) + ": " + what};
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
    std::vector<uint8_t> probe;
    if (!ReadBinaryFile(o.mLoadPreset, probe, error))
      return Fail(io, {kExitFailure, error});
    if (!access->LoadPresetFile(o.mLoadPreset))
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
    if (auto f = RenderPass(harness, reader, false, nullptr, false, o.mBlockSize, progress, latency, stats))
      return progress.Finish(), Fail(io, *f);
    wantedMatchGain = WantedMatchGain(plugin, access->ReadMeters());
    PressGainMatch(plugin);
    harness.TickIdle();
  }
  AudioWriter* out = o.mOutput.empty() ? nullptr : &writer;
  const bool countClipping = out && ClipsAtFullScale(outputFormat);
  if (auto f = RenderPass(harness, reader, o.mGainMatch, out, countClipping, o.mBlockSize, progress, latency, stats))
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
