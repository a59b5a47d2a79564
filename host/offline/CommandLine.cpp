/*
 * Turns the command-line arguments into Options, and a --set assignment into a parameter index and
 * plain value. On bad input they return a Failure with kExitUsage and a message, and nothing on
 * success. ParseArgs walks the arguments once, so an option's value is consumed as it is met, and
 * it stops at the first error. ResolveSet matches the parameter's name exactly, then tries its
 * display texts before reading a number checked against range and step. Text from the user appears
 * in messages through EscapeControls or QuotedPath.
 */
#include "host/offline/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "host/offline/ShownText.h"

namespace vantrel::offline
{
namespace
{
// The largest value --block accepts.
constexpr int kMaxBlockSize = 65536;
constexpr double kStepTolerance = 1e-9;  // how far from a whole step a stepped value may be

// strtol skips leading white space and takes a sign, so " 12" and "+12" pass; "12k" fails on *end
// and an overflowing number on errno.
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
  // Text of only spaces and tabs gives an empty string.
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return {};
  // "  ab " gives first 2 and last 3, so the length is 2 and the result "ab".
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A plain decimal number ("-16.5", "2", "1e-3"): no hexadecimal, infinity or NaN.
bool ParseNumber(const std::string& text, double& out)
{
  // The character filter refuses before strtod what it would otherwise take: "inf", "nan", "0x10",
  // leading spaces.
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos)
    return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod sets ERANGE on overflow such as 1e999; "+-" passes the filter but fails when end did
  // not move.
  if (errno == ERANGE || end == text.c_str() || *end != '\0' || !std::isfinite(v))
    return false;
  out = v;
  return true;
}
} // namespace

// Shown for -h or --help; each option it lists is one ParseArgs accepts.
const char* const kUsage =
  "usage: vantrel3-host [options] [--] INPUT [-o OUTPUT]\n"
  "Renders INPUT through the Vantrel3 plug-in as a DAW's export does. It reports two kinds of figures:\n"
  "  whole file: the host's own measurement of the whole input and the whole output as written, from\n"
  "    the first sample to the last (BS.1770-4 / EBU R128 integrated loudness, loudness range,\n"
  "    short-term maximum, true and sample peak, the RMS figures, in Dialog mode the dialogue loudness);\n"
  "  plug-in read-outs: what the plug-in's own real-time meters show after the render, as in a DAW\n"
  "    (they measure after gain and limiter and keep the last hour).\n"
  "INPUT may be - (the standard input) or a pipe; --gain-match needs a file it can read twice.\n"
  "RF64, CAF, SDS, VOC and HTK files (and a few rarer kinds) cannot come through a pipe: save them to a file.\n"
  "  --format vst3|vst2|aax     plug-in format profile (default vst3)\n"
  "  --host-name NAME           host name the plug-in identifies (default \"Vantrel3 Host\")\n"
  "  --block N                  block size in frames (default 512)\n"
  "  --preset NAME              apply a factory preset as the preset bar does (mode, target, ceiling)\n"
  "  --load-preset FILE.qxs     load a preset file as \"Load preset ...\" does\n"
  "  --user-default             start from the user's default preset (\"Save as default\"), as the\n"
  "                             plug-in does in a DAW; without it every run starts from the factory\n"
  "                             defaults, so a command line gives the same result on every machine\n"
  "  --set \"PARAM NAME=VALUE\"   set a parameter to a plain value or one of its display texts;\n"
  "                             applied as host automation before the first block; repeatable\n"
  "  --gain-match               measure the whole input in the plug-in's measurement mode, set \"Match\n"
  "                             Gain\" by the plug-in's rule (target, relative/absolute, its range), then\n"
  "                             render; no output and exit 1 when the file has nothing to match (silence,\n"
  "                             no speech, a rate where speech is not detected); says why when the file as\n"
  "                             written misses the target by more than 0.05 LU or passes the ceiling\n"
  "  --load-state FILE          restore a saved state chunk before rendering\n"
  "  --save-state FILE          write the plug-in's state chunk after rendering\n"
  "  --save-preset FILE.qxs     save the parameters as a preset file after rendering\n"
  "  --json                     print the results as one JSON object on stdout: input_* and output_* are\n"
  "                             the whole-file figures, plugin_* the plug-in's read-outs\n"
  "  --quiet                    no progress bar\n"
  "  -o, --output FILE          write the rendered audio (same rate, channels and sample format); the\n"
  "                             extension (.wav, .flac, .aiff, .ogg, .mp3, ...) names the file type, none\n"
  "                             keeps the input's; .mp3 is MPEG Layer III, .opus Opus in Ogg (at 8, 12,\n"
  "                             16, 24 or 48 kHz), .ogg (or .oga) Vorbis, or Opus from an Opus input\n"
  "  --type NAME                the output's file type by name (wav, flac, mp3, opus, au, raw, ...)\n"
  "                             whatever its extension; -o - into a pipe takes only types written front\n"
  "                             to back (au, avr, flac, mpc, ogg, opus, paf, pvf, sf, raw)\n"
  "  --                         ends the options: the next argument is the input even if it starts with -\n"
  "Set-up order: --user-default, --load-state, --preset, --load-preset, then every --set in the order given.\n"
  "Exit codes: 0 success, 1 a file could not be read, written or applied, 2 bad command line.\n"
  "With -o - the audio goes out as it is rendered: when the run then fails (a damaged input), the frames\n"
  "before the failure have already gone down the pipe and only the exit status tells; in a shell\n"
  "pipeline use set -o pipefail.\n";

// o is filled in place, so what it holds stays wherever an option is absent; a repeated option
// other than --set keeps its last value.
std::optional<Failure> ParseArgs(const std::vector<std::string>& args, Options& o)
{
  // Every command-line error exits with kExitUsage.
  auto usage = [](const std::string& message) { return Failure{kExitUsage, message}; };
  bool optionsEnded = false;  // after "--" every argument is a file name
  for (size_t i = 0; i < args.size(); ++i)
  {
    const std::string& a = args[i];
    if (optionsEnded)
    {
      // After "--" even "-" or "-x" is taken as the input.
      if (a.empty())
        return usage("the input file name is empty");
      if (!o.mInput.empty())
        return usage("more than one input file (" + QuotedPath(o.mInput) + " and " + QuotedPath(a) + ")");
      o.mInput = a;
      continue;
    }
    // Advances i past the value, so the loop skips it; the value may start with "-": "--set -o"
    // makes "-o" the value.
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
    else if (a == "--user-default")
      o.mUserDefault = true;
    else if (a == "--json")
      o.mJson = true;
    else if (a == "--quiet")
      o.mQuiet = true;
    else if (a == "--format" || a == "--host-name" || a == "--block" || a == "--preset" || a == "--load-preset" ||
             a == "--set" || a == "--load-state" || a == "--save-state" || a == "--save-preset" || a == "-o" ||
             a == "--output" || a == "--type")
    {
      if (!value(v))
        return usage("option " + a + " needs a value");
      // Options naming files refuse an empty value here; --host-name and --type check their own,
      // --format and --block fail parsing, and --preset and --set may be empty.
      const bool namesFile = a != "--format" && a != "--host-name" && a != "--block" && a != "--preset" && a != "--set" &&
                            a != "--type";
      if (namesFile && v.empty())
        return usage("option " + a + " needs a file name, not an empty one");
      if (a == "--format")
      {
        if (!host::ParseFormat(v.c_str(), o.mFormat))
          return usage("unknown format '" + EscapeControls(v) + "' (use vst3, vst2 or aax)");
      }
      else if (a == "--host-name")
      {
        if (v.empty())
          return usage("option --host-name needs a host's name, not an empty one");
        o.mHostName = v;
      }
      else if (a == "--block")
      {
        long n = 0;
        // "0", "70000" and "12k" are refused.
        if (!ParseWholeNumber(v, n) || n < 1 || n > kMaxBlockSize)
          return usage("--block needs a whole number from 1 to " + std::to_string(kMaxBlockSize) + ", not '" +
                       EscapeControls(v) + "'");
        o.mBlockSize = static_cast<int>(n);
      }
      else if (a == "--preset")
        o.mPreset = v;  // an empty name is refused with the names there are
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
      else if (a == "--type")
      {
        if (v.empty())
          return usage("option --type needs a file type such as wav or flac");
        o.mType = v;
      }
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
  // With --help no input is needed.
  if (!o.mHelp && o.mInput.empty())
    return usage("no input file given");
  if (!o.mHelp && !o.mType.empty() && o.mOutput.empty())
    return usage("--type names the output's file type; give the output with -o");
  return std::nullopt;
}

std::optional<Failure> ResolveSet(const iplug::IPlugCore& plugin, const std::string& assignment, int& paramIdx,
                                  double& plainValue)
{
  // The first '=' splits, so the value may itself contain '='. The name is not trimmed and must
  // match with its spaces; only the value is.
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos)
    return Failure{kExitUsage, "--set needs \"PARAM NAME=VALUE\", not '" + EscapeControls(assignment) + "'"};
  const std::string name = assignment.substr(0, eq);
  const std::string text = Trimmed(assignment.substr(eq + 1));
  paramIdx = -1;
  // When names repeat, the last parameter with the name is chosen.
  for (int i = 0; i < plugin.NParams(); ++i)
    if (name == plugin.GetParam(i)->GetName())
      paramIdx = i;
  if (paramIdx < 0)
  {
    std::string known;
    // An unknown name is answered with every parameter's name.
    for (int i = 0; i < plugin.NParams(); ++i)
      known += std::string(i ? ", " : "") + "\"" + plugin.GetParam(i)->GetName() + "\"";
    return Failure{kExitUsage, "unknown parameter '" + EscapeControls(name) + "' (parameters: " + known + ")"};
  }
  const iplug::IParam& param = *plugin.GetParam(paramIdx);
  // A display text is tried before a number, so text matching one takes that text's value.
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
  // The step appears in messages only when it is not 1.
  if (stepped && param.GetStep() != 1.0)
    range << " in steps of " << param.GetStep();
  const std::string shownText = EscapeControls(text);
  if (!ParseNumber(text, plainValue))
    return Failure{kExitUsage, "'" + shownText + "' is not a value of '" + name + "': give " +
                                 (stepped ? "one of its values, " + range.str() + "," : std::string("a number")) + texts};
  // The range check uses the number as given, before the step check.
  if (plainValue < param.GetMin() || plainValue > param.GetMax())
    return Failure{kExitUsage, "value " + shownText + " of '" + name + "' is out of range (" + range.str() + ")"};
  if (stepped)
  {
    // With minimum 0 and step 0.5, 1.25 is 2.5 steps, half a step off, and is refused; 1.5 is 3
    // steps.
    const double steps = (plainValue - param.GetMin()) / param.GetStep();
    if (std::fabs(steps - std::round(steps)) > kStepTolerance)
      return Failure{kExitUsage, "'" + shownText + "' is not a value of '" + name + "': give one of its values, " +
                                   range.str() + "," + texts};
  }
  return std::nullopt;
}
} // namespace vantrel::offline
