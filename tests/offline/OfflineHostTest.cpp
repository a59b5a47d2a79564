/*
 * Runs the offline host end to end. Each test writes audio into its own folder, runs the host
 * through RunHost (or RunOfflineHost in the progress-bar test) and checks the exit code, the
 * standard error text and the printed JSON. ParseFlatJson turns that JSON into a map from key to
 * the value's raw text. Loudness figures are checked against libebur128 through
 * ReferenceIntegrated. Written files are read back with the host's reader or with libsndfile to
 * compare samples, formats and lengths. The fixture's Write and Json helpers fail the test through
 * EXPECT but still return, so the checks after them report too.
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <ebur128.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include "host/offline/AudioFile.h"
#include "host/offline/OfflineHost.h"
#include "tests/offline/RunHost.h"
#include "host/offline/Programme.h"
#include "tests/support/TestFolder.h"

namespace
{
namespace fs = std::filesystem;
using vantrel::offline::Channels;

constexpr double kAgreementLu = 0.1;      // the plug-in's integrated reading against libebur128
constexpr double kFileAgreementLu = 0.05;  // the host's whole-file figure against libebur128
constexpr int kLatencyWithLimiter = 127;  // look-ahead 122 + true-peak detection 5
constexpr double kFloatFileTolerance = 1e-6;
// After initialisation the limiter's delay lines glide onto the look-ahead (about 150 ms); from
// then on a signal under the ceiling comes out as an exactly delayed copy.
constexpr double kLimiterSettleSeconds = 0.5;


// A flat JSON object of strings, numbers, nulls and arrays of strings, as the host prints it.
// Values keep their JSON text; a string is its text after a '"', an array "[" followed by each
// of its strings and a line end. False on anything else.
bool ParseFlatJson(const std::string& text, std::map<std::string, std::string>& out)
{
  // i is the one read position shared by the lambdas and the loop below. Every step advances it
  // and checks it against text.size() before indexing.
  size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
      ++i;
  };
  // Reads a quoted string starting at i into s and leaves i just past the closing quote. It
  // returns false when no quote opens at i or the text ends before the closing one.
  auto readString = [&](std::string& s) {
    if (i >= text.size() || text[i] != '"')
      return false;
    for (++i; i < text.size() && text[i] != '"'; ++i)
    {
      // A backslash is dropped and the character after it is kept as it stands, so an escaped
      // quote does not end the string.
      if (text[i] == '\\' && i + 1 < text.size())
        ++i;
      s += text[i];
    }
    if (i >= text.size())
      return false;
    ++i;
    return true;
  };
  // The whole text must be one object: optional white space, then '{'.
  skip();
  if (i >= text.size() || text[i++] != '{')
    return false;
  // One key-value pair per turn. The loop ends only by returning, either at the closing brace or
  // on a malformed piece. An empty object "{}" fails, because a key is always required first.
  for (;;)
  {
    skip();
    std::string key;
    if (!readString(key))
      return false;
    skip();
    if (i >= text.size() || text[i++] != ':')
      return false;
    skip();
    std::string value;
    // Kinds are told apart by their stored text. A JSON string such as "EBU IL" is stored with one
    // leading quote character, so it never equals a bare number, true, false or null.
    if (i < text.size() && text[i] == '"')
    {
      if (!readString(value))
        return false;
      value = "\"" + value;  // marks a string
    }
    else if (i < text.size() && text[i] == '[')
    {
      // An array of strings becomes '[' followed by each element and a line end. ["a","b"] is
      // stored as "[a", line end, "b", line end, and an empty array as just "[", which the tests
      // compare against to ask whether any note was given.
      value = "[";
      // A comma after an element is consumed when present, so a trailing comma before ']' is
      // accepted. A non-string element makes readString fail.
      for (++i, skip(); i < text.size() && text[i] != ']'; skip())
      {
        std::string element;
        if (!readString(element))
          return false;
        value += element + "\n";
        skip();
        if (i < text.size() && text[i] == ',')
          ++i;
      }
      // Text that ends before ']' is malformed.
      if (i >= text.size())
        return false;
      ++i;
    }
    else
    {
      // A bare value runs up to the next comma, closing brace or white space. It is kept as
      // written, so 0 stays "0" and -23.00 stays "-23.00".
      while (i < text.size() && text[i] != ',' && text[i] != '}' && !std::isspace(static_cast<unsigned char>(text[i])))
        value += text[i++];
      // Apart from null, true and false, only text that strtod reads to its very end is accepted;
      // an empty value is refused.
      if (value != "null" && value != "true" && value != "false")
      {
        char* end = nullptr;
        std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0')
          return false;
      }
    }
    // A repeated key keeps the last value given for it.
    out[key] = value;
    skip();
    if (i < text.size() && text[i] == ',')
    {
      ++i;
      continue;
    }
    if (i < text.size() && text[i] == '}')
    {
      ++i;
      skip();
      // Only white space may follow the closing brace, so trailing text or a second object makes
      // the parse fail.
      return i == text.size();
    }
    return false;
  }
}

// Integrated loudness by libebur128, used as an independent reference. The planar channels are
// interleaved into frames, fed in one call, and the gated global loudness is read out. signal
// needs at least one channel, and each channel must be at least as long as the first.
double ReferenceIntegrated(const Channels& signal, int rate)
{
  const size_t nCh = signal.size();
  const size_t frames = signal[0].size();
  ebur128_state* st = ebur128_init(static_cast<unsigned>(nCh), static_cast<unsigned long>(rate), EBUR128_MODE_I);
  // libebur128 takes interleaved frames: sample i of channel c goes to index i*nCh+c, so stereo
  // frame 10 fills indices 20 and 21.
  std::vector<double> interleaved(frames * nCh);
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < nCh; ++c)
      interleaved[i * nCh + c] = signal[c][i];
  ebur128_add_frames_double(st, interleaved.data(), frames);
  double lufs = 0.0;
  // EBUR128_MODE_I, given at init, is what makes the global integrated loudness available to read
  // here.
  ebur128_loudness_global(st, &lufs);
  ebur128_destroy(&st);
  return lufs;
}

// Fixture giving each test its own folder, mDir, which TearDown removes with everything in it.
// Helpers write inputs there and run the host in JSON mode.
class OfflineHost : public ::testing::Test
{
protected:
  void SetUp() override
  {
    mDir = FreshTestFolder("vantrel3-host");
  }
  void TearDown() override { fs::remove_all(mDir); }

  // Full path of a name inside the test folder. The name may hold a sub-folder or control
  // characters, as the error cases use.
  std::string Path(const std::string& name) const { return (mDir / name).string(); }

  // Writes signal with the host's own writer, as float WAV unless a libsndfile format is given. A
  // failed write fails the test, but the path is still returned so the caller's own checks still
  // run.
  std::string Write(const std::string& name, const Channels& signal, int rate,
                    int format = vantrel::offline::kFloatWavFormat) const
  {
    std::string error;
    const std::string path = Path(name);
    EXPECT_TRUE(vantrel::offline::WriteAudioFile(path, signal, rate, format, error)) << error;
    return path;
  }

  // Runs the host with --json put first, expects exit 0 and a parsable object on the standard
  // output, and returns the parsed map. On failure the map may be partial, and a later at()
  // throws, which fails the test.
  std::map<std::string, std::string> Json(const std::vector<std::string>& args) const
  {
    std::vector<std::string> all = args;
    all.insert(all.begin(), "--json");
    const RunResult r = RunHost(all);
    EXPECT_EQ(r.mCode, 0) << r.mErr;
    std::map<std::string, std::string> json;
    EXPECT_TRUE(ParseFlatJson(r.mOut, json)) << r.mOut;
    return json;
  }

  fs::path mDir;
};

// Every refused command line or file is checked for five things: its exit code, a message
// fragment, the "vantrel3-host: " prefix at the very start of the standard error, an empty
// standard output, and no raw control characters in the error text.
TEST_F(OfflineHost, EveryErrorGivesItsMessageAndExitCode)
{
  const std::string wav = Write("tone.wav", vantrel::offline::MakeSine(48000, 0.5, 1000, -20, 2), 48000);
  const std::string text = Path("notes.txt");
  // A file that opens but holds no audio, and a six-channel file, exercise the refusals that come
  // after a file is opened.
  std::ofstream(text) << "not audio at all\n";
  const std::string sixChannels = Write("six.wav", vantrel::offline::MakeSilence(48000, 0.1, 6), 48000);
  const std::string missing = Path("missing.wav");
  // A path under a folder that does not exist, used for every unwritable output. The last check
  // proves that no failed write created it.
  const std::string noFolder = Path("no-such-folder/out.wav");
  // A name with a terminal escape sequence and a line break in it.
  const std::string controlName = Path("red\x1b[31mname\n.wav");
  // Far larger than any state or preset file, without taking the disk space (sparse).
  const std::string huge = Path("huge.qxs");
  std::ofstream(huge) << "<?xml";
  // 200u << 20 is 200 x 1048576 = 209715200 bytes, the exact figure the refusal message must
  // quote.
  fs::resize_file(huge, 200u << 20);
  // One refused invocation: a trace name, the arguments, the exit code and a fragment the standard
  // error must contain.
  struct Case
  {
    const char* what;
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  // The cases ending in "missing input" name a file that does not exist, so they pass only if
  // command-line faults are reported before any file is opened.
  const Case kCases[] = {
    {"no input", {}, vantrel::offline::kExitUsage, "no input file given"},
    {"two inputs", {wav, wav}, vantrel::offline::kExitUsage, "more than one input file"},
    {"unknown option", {"--loud", wav}, vantrel::offline::kExitUsage, "unknown option '--loud'"},
    {"option without value", {wav, "--block"}, vantrel::offline::kExitUsage, "option --block needs a value"},
    {"unknown format", {"--format", "au", wav}, vantrel::offline::kExitUsage, "unknown format 'au'"},
    {"non-numeric block", {"--block", "big", wav}, vantrel::offline::kExitUsage, "--block needs a whole number"},
    {"zero block", {"--block", "0", wav}, vantrel::offline::kExitUsage, "--block needs a whole number"},
    {"missing file", {missing}, vantrel::offline::kExitFailure, "cannot open"},
    {"a folder", {mDir.string()}, vantrel::offline::kExitFailure, "it is a directory"},
    {"not audio", {text}, vantrel::offline::kExitFailure, "is not an audio file"},
    {"six channels", {sixChannels}, vantrel::offline::kExitFailure, "only mono and stereo"},
    {"unknown parameter", {"--set", "Loudness=3", wav}, vantrel::offline::kExitUsage, "unknown parameter 'Loudness'"},
    {"no equals sign", {"--set", "Target Level", wav}, vantrel::offline::kExitUsage, "PARAM NAME=VALUE"},
    {"non-numeric value", {"--set", "Target Level=loud", wav}, vantrel::offline::kExitUsage,
     "'loud' is not a value of 'Target Level'"},
    {"unknown display text", {"--set", "Measurement Mode=Peak", wav}, vantrel::offline::kExitUsage,
     "one of \"EBU IL\""},
    {"value above range", {"--set", "Target Level=5", wav}, vantrel::offline::kExitUsage, "out of range (-72 to 0)"},
    {"value below range", {"--set", "Measurement Mode=-1", wav}, vantrel::offline::kExitUsage, "out of range"},
    {"infinite value", {"--set", "Match Gain=inf", wav}, vantrel::offline::kExitUsage, "is not a value"},
    {"unknown preset", {"--preset", "Loudest", wav}, vantrel::offline::kExitUsage, "unknown factory preset 'Loudest'"},
    {"missing preset file", {"--load-preset", missing, wav}, vantrel::offline::kExitFailure, "cannot open"},
    {"foreign preset file", {"--load-preset", text, wav}, vantrel::offline::kExitFailure, "is not a Vantrel3 preset file"},
    {"missing state", {"--load-state", missing, wav}, vantrel::offline::kExitFailure, "cannot open"},
    {"foreign state", {"--load-state", text, wav}, vantrel::offline::kExitFailure, "is not a Vantrel3 state chunk"},
    {"unwritable output", {wav, "-o", noFolder}, vantrel::offline::kExitFailure, "cannot write"},
    {"unwritable state", {wav, "--save-state", noFolder}, vantrel::offline::kExitFailure, "cannot write"},
    {"unwritable preset", {wav, "--save-preset", noFolder}, vantrel::offline::kExitFailure,
     "cannot write preset file '" },
    {"unwritable preset names the reason", {wav, "--save-preset", noFolder}, vantrel::offline::kExitFailure,
     "out.wav': cannot create a file beside it: No such file or directory"},
    {"huge preset file", {"--load-preset", huge, wav}, vantrel::offline::kExitFailure,
     "209715200 bytes is far too large for a state or preset file"},
    // Command-line faults are found before any file is opened.
    {"unknown preset, missing input", {"--preset", "nope", missing}, vantrel::offline::kExitUsage,
     "unknown factory preset 'nope'"},
    {"empty preset name, missing input", {"--preset", "", missing}, vantrel::offline::kExitUsage,
     "--preset needs a factory preset's name, not an empty one (presets: \"Init\", "},
    {"unknown parameter, missing input", {"--set", "bogus=1", missing}, vantrel::offline::kExitUsage,
     "unknown parameter 'bogus'"},
    {"unknown output type, missing input", {missing, "-o", Path("out.xyz")}, vantrel::offline::kExitUsage,
     "'.xyz' is not an audio file type libsndfile writes"},
    {"empty output name", {wav, "-o", ""}, vantrel::offline::kExitUsage, "option -o needs a file name"},
    {"empty state name", {wav, "--save-state", ""}, vantrel::offline::kExitUsage, "option --save-state needs a file name"},
    {"empty input name", {"--", ""}, vantrel::offline::kExitUsage, "the input file name is empty"},
    {"option after the end of options", {"--", wav, "--json"}, vantrel::offline::kExitUsage, "more than one input"},
    {"fraction of an enumeration", {"--set", "Measurement Mode=2.5", wav}, vantrel::offline::kExitUsage,
     "give one of its values, 0 to 4, or one of \"EBU IL\""},
    {"hexadecimal value", {"--set", "Measurement Mode=0x2", wav}, vantrel::offline::kExitUsage,
     "'0x2' is not a value of 'Measurement Mode'"},
    {"not-a-number value", {"--set", "Target Level=nan", wav}, vantrel::offline::kExitUsage, "is not a value"},
    {"fraction of a whole-number parameter", {"--set", "Reset Meter=0.5", wav}, vantrel::offline::kExitUsage,
     "give one of its values, 0 to 1"},
    {"control characters in a name", {controlName}, vantrel::offline::kExitFailure, "red\\x1b[31mname\\n.wav'"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const RunResult r = RunHost(c.args);
    EXPECT_EQ(r.mCode, c.code);
    EXPECT_NE(r.mErr.find(c.message), std::string::npos) << r.mErr;
    // rfind from position 0 matches only at the start, so the prefix must open the error text
    // rather than appear somewhere in it.
    EXPECT_EQ(r.mErr.rfind("vantrel3-host: ", 0), 0u) << r.mErr;
    EXPECT_TRUE(r.mOut.empty()) << r.mOut;
    // Any byte below 0x20 other than a line break fails. So the control-name case shows the escape
    // byte and the line break in the name came out as the texts \x1b and \n.
    for (const char ch : r.mErr)
      ASSERT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << "raw control character in " << r.mErr;
  }
  // No failed write of audio, state or preset may leave the missing folder behind.
  EXPECT_FALSE(fs::exists(noFolder));
}

// An empty value (an unset variable in a script) is a bad command line for every option that takes
// one, never taken as the option left out.
TEST_F(OfflineHost, EveryOptionRefusesAnEmptyValue)
{
  // Each option that takes a value gets an empty one after a valid input and output. The host must
  // stop with a usage exit before printing or writing anything, so out never appears.
  const std::string wav = Write("tone.wav", vantrel::offline::MakeSine(48000, 0.5, 1000, -20, 2), 48000);
  const std::string out = Path("out.wav");
  for (const char* option : {"--format", "--host-name", "--block", "--preset", "--load-preset", "--set",
                             "--load-state", "--save-state", "--save-preset", "-o", "--output", "--type"})
  {
    SCOPED_TRACE(option);
    const RunResult r = RunHost({wav, "-o", out, option, ""});
    EXPECT_EQ(r.mCode, vantrel::offline::kExitUsage) << r.mErr;
    EXPECT_TRUE(r.mOut.empty()) << r.mOut;
    EXPECT_FALSE(fs::exists(out));
  }
}

// In both modes the JSON must hold exactly 37 keys: 12 about the run, 8 figures for each of the
// input and output files, and 9 plug-in read-outs. The size check catches any extra key.
TEST_F(OfflineHost, JsonCarriesEveryKey)
{
  const std::string wav = Write("programme.wav", vantrel::offline::MakeProgramme(48000, 20, 2), 48000);
  for (const char* mode : {"EBU IL", "RMS IL"})
  {
    SCOPED_TRACE(mode);
    const auto json = Json({wav, "--set", std::string("Measurement Mode=") + mode});
    std::vector<std::string> keys = {"gain_match", "gain_matched", "match_gain", "match_gain_clamped",
                                     "wanted_match_gain", "limiter_took", "encoding_took", "target_missed_by",
                                     "over_ceiling", "gain_match_notes", "latency", "clipped_samples"};
    for (const char* file : {"input_", "output_"})
      for (const char* figure : {"integrated", "loudness_range", "short_term_max", "true_peak", "sample_peak",
                                 "rms_integrated", "rms_short_term_max", "dialog"})
        keys.push_back(std::string(file) + figure);
    for (const char* readout : {"mode", "source_text", "true_peak_text", "ebu_integrated", "ebu_short_term_max",
                                "rms_integrated", "rms_short_term_max", "dialog", "true_peak"})
      keys.push_back(std::string("plugin_") + readout);
    for (const std::string& key : keys)
      EXPECT_EQ(json.count(key), 1u) << key;
    EXPECT_EQ(json.size(), keys.size());
    // plugin_mode is a JSON string, so the parser keeps it with its leading quote.
    EXPECT_EQ(json.at("plugin_mode"), std::string("\"") + mode);
    EXPECT_EQ(json.at("latency"), std::to_string(kLatencyWithLimiter));
    // Without --gain-match no match gain is applied, and the value is the bare number 0.
    EXPECT_EQ(json.at("match_gain"), "0");
    EXPECT_EQ(json.at("gain_matched"), "false");
    EXPECT_EQ(json.at("plugin_dialog"), "null");
    EXPECT_EQ(json.at("input_dialog"), "null");  // measured in Dialog mode only
    EXPECT_NE(json.at("input_integrated"), "null");
    EXPECT_NE(json.at("output_true_peak"), "null");
    // Only the first character is checked: the source text must be a string, whatever it reads.
    EXPECT_EQ(json.at("plugin_source_text").at(0), '"');
    EXPECT_NE(json.at("plugin_true_peak"), "null");
  }
}

// For each signal, the plug-in's integrated reading must agree with libebur128 on the same file
// within kAgreementLu. The host's whole-file figures for input and output must agree within the
// tighter kFileAgreementLu.
TEST_F(OfflineHost, IntegratedReadingAgreesWithLibebur128)
{
  struct Case
  {
    const char* what;
    Channels signal;
    int rate;
  };
  // A programme of changing level: 10 s of pink-like noise at -18 dBFS RMS, 8 s at -38, 6 s of a
  // -12 dBFS tone, then 3 s of silence. The silence falls under the absolute gate, and the quiet
  // part lies far below the loud ones.
  Channels loudQuiet = vantrel::offline::MakePinkNoise(48000, 10, -18, 2, 11);
  vantrel::offline::Append(loudQuiet, vantrel::offline::MakePinkNoise(48000, 8, -38, 2, 12));
  vantrel::offline::Append(loudQuiet, vantrel::offline::MakeSine(48000, 6, 1000, -12, 2));
  vantrel::offline::Append(loudQuiet, vantrel::offline::MakeSilence(48000, 3, 2));
  const Case kCases[] = {
    {"1 kHz at -20 dBFS", vantrel::offline::MakeSine(48000, 20, 1000, -20, 2), 48000},
    {"1 kHz at -40 dBFS", vantrel::offline::MakeSine(48000, 20, 1000, -40, 2), 48000},
    {"1 kHz at -60 dBFS, mono", vantrel::offline::MakeSine(48000, 20, 1000, -60, 1), 48000},
    {"997 Hz at -3 dBFS", vantrel::offline::MakeSine(48000, 25, 997, -3, 2), 48000},
    {"997 Hz at -26 dBFS, 44.1 kHz", vantrel::offline::MakeSine(44100, 20, 997, -26, 2), 44100},
    {"pink-like noise at -23 dBFS RMS", vantrel::offline::MakePinkNoise(48000, 20, -23, 2, 7), 48000},
    {"pink-like noise at -30 dBFS RMS, 96 kHz", vantrel::offline::MakePinkNoise(96000, 20, -30, 2, 8), 96000},
    {"loud, quiet, tone and silence", loudQuiet, 48000},
    {"the demonstration programme", vantrel::offline::MakeProgramme(48000, 30, 2), 48000},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const std::string wav = Write("signal.wav", c.signal, c.rate);
    // The limiter stays off: the signals reach full scale, and the reference measures the input.
    const auto json = Json({wav, "--set", "Limiter off/on=off"});
    // strtod reads the number as the JSON printed it; a null would read as 0 and fail the
    // comparison.
    const double host = std::strtod(json.at("plugin_ebu_integrated").c_str(), nullptr);
    Channels readBack;
    int rate = 0;
    std::string error;
    // The reference measures the file as read back, not the double-precision signal, so both sides
    // see the same float samples.
    ASSERT_TRUE(vantrel::offline::ReadAudioFile(wav, readBack, rate, error)) << error;
    const double reference = ReferenceIntegrated(readBack, rate);
    EXPECT_NEAR(host, reference, kAgreementLu);
    // The whole-file figures of the input, and of the output it passes through unchanged.
    EXPECT_NEAR(std::strtod(json.at("input_integrated").c_str(), nullptr), reference, kFileAgreementLu);
    EXPECT_NEAR(std::strtod(json.at("output_integrated").c_str(), nullptr), reference, kFileAgreementLu);
    // Printed in every case, pass or fail, as a table of the agreement.
    std::printf("  %-42s host %9.4f  libebur128 %9.4f  diff %+.4f LU\n", c.what, host, reference, host - reference);
  }
}

// In every plug-in format, block size and limiter setting, the output must be exactly as long as
// the input. After the limiter settles, it must equal the input sample by sample within
// kFloatFileTolerance, which holds only if the reported latency is taken off the output.
TEST_F(OfflineHost, OutputIsAlignedWithTheInputAndAsLongInEveryProfile)
{
  constexpr int kRate = 44100;
  const Channels input = vantrel::offline::MakePinkNoise(kRate, 3.3, -30, 2, 21);  // well under the ceiling
  struct Case
  {
    const char* format;
    const char* limiter;
    int block;
    int latency;
  };
  // Block sizes include 100, not a power of two, and 1, a single frame per call. The limiter-off
  // case checks that the reported latency follows the setting down to 0.
  const Case kCases[] = {
    {"vst3", "on", 512, kLatencyWithLimiter}, {"vst2", "on", 100, kLatencyWithLimiter},
    {"aax", "on", 64, kLatencyWithLimiter},   // Pro Tools gets the latency at the first block
    {"vst3", "off", 512, 0},                  {"vst3", "on", 1, kLatencyWithLimiter},
  };
  const std::string wav = Write("in.wav", input, kRate);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.format << ", limiter " << c.limiter << ", block " << c.block);
    const std::string out = Path("out.wav");
    const auto json = Json({"--format", c.format, "--block", std::to_string(c.block), "--set",
                            std::string("Limiter off/on=") + c.limiter, "--quiet", wav, "-o", out});
    EXPECT_EQ(json.at("latency"), std::to_string(c.latency));
    Channels output;
    int rate = 0;
    std::string error;
    ASSERT_TRUE(vantrel::offline::ReadAudioFile(out, output, rate, error)) << error;
    EXPECT_EQ(rate, kRate);
    ASSERT_EQ(output.size(), 2u);
    ASSERT_EQ(output[0].size(), input[0].size());
    double worst = 0.0;
    // With the limiter in the path, the first kLimiterSettleSeconds are skipped: 0.5 x 44100 =
    // 22050 frames. With it off, the comparison starts at frame 0.
    const size_t settled = c.latency > 0 ? static_cast<size_t>(kLimiterSettleSeconds * kRate) : 0;
    for (size_t ch = 0; ch < 2; ++ch)
      for (size_t i = settled; i < input[ch].size(); ++i)
        worst = std::max(worst, std::fabs(output[ch][i] - input[ch][i]));
    EXPECT_LT(worst, kFloatFileTolerance);
  }
}

// The output must keep the input's libsndfile format exactly, container and encoding alike. A
// square driven past full scale must keep every sample's sign, whatever the encoding.
TEST_F(OfflineHost, OutputKeepsTheInputsSampleFormatAndNeverWrapsOver)
{
  constexpr int kRate = 48000;
  // A full-scale square with the limiter off and +6 LU of match gain: an integer file clips.
  Channels loud = vantrel::offline::MakeSine(kRate, 0.5, 100, 0, 1);
  // Only the sine's sign is kept: each sample becomes +0.9 or -0.9, a 100 Hz square with no zero
  // samples.
  for (double& s : loud[0])
    s = s >= 0.0 ? 0.9 : -0.9;
  struct Case
  {
    const char* what;
    int format;
  };
  const Case kCases[] = {
    {"16-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"24-bit FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    {"float AIFF", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
    // libsndfile's own clipping covers PCM only: these encoders would wrap a sample over full
    // scale round to the other sign.
    {"A-law WAV", SF_FORMAT_WAV | SF_FORMAT_ALAW},
    {"mu-law AU", SF_FORMAT_AU | SF_FORMAT_ULAW},
    {"16-bit DWVW AIFF", SF_FORMAT_AIFF | SF_FORMAT_DWVW_16},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    // Neither name has an extension, so the output's type can come only from the input's format.
    const std::string in = Write("loud-in", loud, kRate, c.format);
    const std::string out = Path("loud-out");
    // +6 LU of Match Gain with the limiter off lifts 0.9 to 0.9 x 10^(6/20), about 1.796, well
    // over full scale.
    const RunResult r = RunHost({in, "-o", out, "--set", "Limiter off/on=off", "--set", "Match Gain=6", "--quiet"});
    ASSERT_EQ(r.mCode, 0) << r.mErr;
    SF_INFO info{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(loud[0].size()));
    std::vector<double> samples(static_cast<size_t>(info.frames));
    sf_readf_double(f, samples.data(), info.frames);
    sf_close(f);
    // SF_FORMAT_SUBMASK keeps only the encoding bits, so float AIFF counts as float whatever its
    // container.
    const bool isFloat = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    for (size_t i = 0; i < samples.size(); ++i)
    {
      // 0.9 x 2 (6 dB): float keeps it, integer formats clip at full scale with the sign kept
      // (A-law and mu-law hold up to -0.14 and -0.17 dBFS).
      ASSERT_EQ(samples[i] > 0.0, loud[0][i] > 0.0) << "sample " << i;
      // Float files must hold the gained value within 1e-6. Every other format must hold a
      // magnitude over 0.975, so a sample that wrapped to a small or opposite value fails.
      if (isFloat)
        ASSERT_NEAR(std::fabs(samples[i]), 0.9 * std::pow(10.0, 6.0 / 20.0), 1e-6) << "sample " << i;
      else
        ASSERT_GT(std::fabs(samples[i]), 0.975) << "sample " << i;
    }
  }
}

// With each broadcast preset, gain match must put the plug-in's read-out on the preset's target
// and its true peak within 0.05 dB of the ceiling. The written file must measure the target less
// whatever the limiter took.
TEST_F(OfflineHost, GainMatchBringsTheProgrammeOntoThePresetTarget)
{
  const std::string wav = Write("programme.wav", vantrel::offline::MakeProgramme(48000, 30, 2), 48000);
  struct Case
  {
    const char* preset;
    double target;
    double ceiling;
  };
  const Case kCases[] = {{"EBU R128 IL", -23.0, -1.0}, {"BS1770-4 IL", -24.0, -2.0}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.preset);
    const std::string out = Path("matched.wav");
    const auto json = Json({"--gain-match", "--preset", c.preset, "--quiet", wav, "-o", out});
    const double matchGain = std::strtod(json.at("match_gain").c_str(), nullptr);
    EXPECT_NE(matchGain, 0.0);
    // The read-out shows the target; the limiter touches only the loudest transients.
    EXPECT_EQ(json.at("gain_matched"), "true");
    // The parser stores plugin_source_text with a leading quote, hence the +1; strtod then reads
    // the number at the start of the display text.
    const double shown = std::strtod(json.at("plugin_source_text").c_str() + 1, nullptr);
    EXPECT_NEAR(shown, c.target, kAgreementLu + 1e-9);
    EXPECT_LE(std::strtod(json.at("plugin_true_peak").c_str(), nullptr), c.ceiling + 0.05);
    // The written file measures what the host reported, and the target unless the limiter took
    // some of it, which the host then reports.
    Channels output;
    int rate = 0;
    std::string error;
    ASSERT_TRUE(vantrel::offline::ReadAudioFile(out, output, rate, error)) << error;
    const double measured = ReferenceIntegrated(output, rate);
    EXPECT_NEAR(measured, std::strtod(json.at("output_integrated").c_str(), nullptr), kFileAgreementLu);
    // A null limiter_took means the limiter took nothing. For example, took 0.40 with EBU R128 IL
    // means the file must measure -23.40 LUFS within 0.1.
    const double took = json.at("limiter_took") == "null" ? 0.0 : std::strtod(json.at("limiter_took").c_str(), nullptr);
    EXPECT_NEAR(measured, c.target - took, 0.1);
  }
}

TEST_F(OfflineHost, GainMatchSaysWhatTheLimiterTookFromTheTarget)
{
  // The programme matched to -8 LUFS under a -1 dBTP ceiling: the limiter pulls it well down.
  const std::string wav = Write("programme.wav", vantrel::offline::MakeProgramme(48000, 20, 2), 48000);
  const std::string out = Path("loud.wav");
  // The limiter must report taking more than 1 LU, and the file must measure -8 less that amount.
  // Both warning lines must quote it.
  const RunResult r = RunHost({"--json", "--gain-match", "--preset", "EBU R128 IL", "--set", "Target Level=-8", wav,
                               "-o", out});
  ASSERT_EQ(r.mCode, 0) << r.mErr;
  std::map<std::string, std::string> json;
  ASSERT_TRUE(ParseFlatJson(r.mOut, json)) << r.mOut;
  ASSERT_NE(json.at("limiter_took"), "null");
  const double took = std::strtod(json.at("limiter_took").c_str(), nullptr);
  EXPECT_GT(took, 1.0);
  Channels output;
  int rate = 0;
  std::string error;
  ASSERT_TRUE(vantrel::offline::ReadAudioFile(out, output, rate, error)) << error;
  const double measured = ReferenceIntegrated(output, rate);
  EXPECT_NEAR(measured, -8.0 - took, 0.1);
  char said[128] = {};
  // The expected text uses the same %.2f as the host's message: took 3.456 must appear as "took
  // 3.46 LU".
  std::snprintf(said, sizeof said, "warning: the limiter took %.2f LU\n", took);
  EXPECT_NE(r.mErr.find(said), std::string::npos) << r.mErr;
  std::snprintf(said, sizeof said, "in all the file misses the target by %.2f LU: the file measures ", took);
  EXPECT_NE(r.mErr.find(said), std::string::npos) << r.mErr;
}

// White noise, flat to the top of the band: what lossy encoders change the most.
Channels WhiteNoise(int rate, double seconds, double peak, uint32_t seed)
{
  // Two channels of seconds x rate samples, the count truncated toward zero.
  Channels noise(2, std::vector<double>(static_cast<size_t>(seconds * rate)));
  for (auto& channel : noise)
    for (double& s : channel)
    {
      // A linear congruential step in 32-bit unsigned arithmetic, wrapping modulo 2^32. The seed
      // runs on from the first channel into the second, so the channels differ.
      seed = seed * 1664525u + 1013904223u;
      // seed / 2^32 lies in [0, 1). Times 2 minus 1 gives [-1, 1), which is then scaled so no
      // sample exceeds peak in magnitude.
      s = (static_cast<double>(seed) / 4294967296.0 * 2.0 - 1.0) * peak;
    }
  return noise;
}

// Numeric value of a JSON key. at() throws for an absent key, and a null or a quoted string reads
// as 0 because strtod converts nothing.
double Number(const std::map<std::string, std::string>& json, const std::string& key)
{
  return std::strtod(json.at(key).c_str(), nullptr);
}

// Each output type must report figures that are those of the decoded file, whatever the encoding
// did. A miss of the target over 0.05 LU must be reported with its cause.
TEST_F(OfflineHost, OutputFiguresAreThoseOfTheFileAsWritten)
{
  // Noise gain-matched to -12 LUFS into each type: its figures are those of the file as a reader
  // gets it (libebur128 on it, and the host reading it as its input), whatever the encoding did.
  constexpr int kRate = 48000;
  const Channels noise = WhiteNoise(kRate, 6, 0.25, 99);
  struct Case
  {
    const char* what;
    int inputFormat;  // the output keeps it where its type can hold it
    const char* output;
    // What the encoding does to the figure: nothing (the samples are stored as given), a little
    // (it may or may not pass 0.05 LU), or a lot.
    enum { kNothing, kLittle, kALot } encoding;
  };
  const Case kCases[] = {
    {"16-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.wav", Case::kNothing},
    {"24-bit AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "out.aiff", Case::kNothing},
    {"32-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_32, "out.wav", Case::kNothing},
    {"float WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.wav", Case::kNothing},
    {"16-bit FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "out.flac", Case::kNothing},
    {"8-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, "out.wav", Case::kLittle},
    {"A-law WAV", SF_FORMAT_WAV | SF_FORMAT_ALAW, "out.wav", Case::kLittle},
    {"mu-law AU", SF_FORMAT_AU | SF_FORMAT_ULAW, "out.au", Case::kLittle},
    {"IMA ADPCM WAV", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, "out.wav", Case::kALot},
    {"Ogg Vorbis", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.ogg", Case::kALot},
    {"Ogg Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, "out.ogg", Case::kALot},
  };
  // The A-law case's JSON, kept for the comparison with a headerless file after the loop.
  std::map<std::string, std::string> alaw;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    // Every case writes the same input name, overwritten each time in that case's format.
    const std::string in = Write("in", noise, kRate, c.inputFormat);
    const std::string out = Path(c.output);
    // Cases share output names such as out.wav; removing the file first ensures that what is read
    // back was written by this run.
    fs::remove(out);
    const RunResult r = RunHost({"--json", "--quiet", "--gain-match", "--set", "Target Level=-12", in, "-o", out});
    ASSERT_EQ(r.mCode, 0) << r.mErr;
    std::map<std::string, std::string> json;
    ASSERT_TRUE(ParseFlatJson(r.mOut, json)) << r.mOut;

    Channels written;
    int rate = 0;
    std::string error;
    ASSERT_TRUE(vantrel::offline::ReadAudioFile(out, written, rate, error)) << error;
    // The reported output loudness must match libebur128 on the decoded file within 0.02 LU, so it
    // was measured after encoding.
    EXPECT_NEAR(Number(json, "output_integrated"), ReferenceIntegrated(written, rate), 0.02);
    // Running the host again on its own output gives that file's input figures, which must equal
    // the first run's output figures within 0.01.
    const auto back = Json({"--quiet", out});
    for (const char* figure : {"integrated", "loudness_range", "short_term_max", "true_peak", "sample_peak",
                               "rms_integrated", "rms_short_term_max"})
      EXPECT_NEAR(Number(json, std::string("output_") + figure), Number(back, std::string("input_") + figure), 0.01)
        << figure;

    // The verdict: a miss over 0.05 LU is said, with its cause where it is the encoding.
    if (c.encoding != Case::kLittle)
    {
      // Lossless and plain PCM cases must give a null encoding_took, and the lossy ones a number.
      // The ones that change little are left out, since they may or may not cross the 0.05 LU
      // threshold.
      EXPECT_EQ(json.at("encoding_took") != "null", c.encoding == Case::kALot) << json.at("encoding_took");
    }
    const double missed = Number(json, "target_missed_by");
    // target_missed_by is the file's loudness minus the target: a file at -12.30 LUFS against -12
    // gives -0.30.
    EXPECT_NEAR(missed, Number(json, "output_integrated") + 12.0, 1e-6);
    // Notes appear exactly when the miss is over 0.05 LU in size; no notes is stored as "[".
    EXPECT_EQ(json.at("gain_match_notes") != "[", std::fabs(missed) > 0.05) << json.at("gain_match_notes");
    if (std::string(c.what) == "A-law WAV")
      alaw = json;
    if (json.at("encoding_took") != "null")
    {
      char said[96] = {};
      // A positive encoding_took is worded "took" and a negative one "added", each with its
      // magnitude: -0.123 must print " encoding added 0.12 LU".
      std::snprintf(said, sizeof said, " encoding %s %.2f LU\n", Number(json, "encoding_took") > 0.0 ? "took" : "added",
                    std::fabs(Number(json, "encoding_took")));
      EXPECT_NE(r.mErr.find(said), std::string::npos) << said << "\n" << r.mErr;
      std::snprintf(said, sizeof said, "the target by %.2f LU: the file measures %.2f LUFS", std::fabs(missed),
                    Number(json, "output_integrated"));
      EXPECT_NE(r.mErr.find(said), std::string::npos) << said << "\n" << r.mErr;
    }
  }
  // The same A-law samples without a header (read back as what they were written as).
  const std::string in = Write("in", noise, kRate, SF_FORMAT_WAV | SF_FORMAT_ALAW);
  // Compared as text, so the headerless run must give the A-law WAV's figures to every printed
  // digit.
  const auto raw = Json({"--quiet", "--gain-match", "--set", "Target Level=-12", in, "-o", Path("out.raw")});
  EXPECT_EQ(raw.at("output_integrated"), alaw.at("output_integrated"));
  EXPECT_EQ(raw.at("output_true_peak"), alaw.at("output_true_peak"));
}

// Each case leads gain match to miss its target for a different reason. The standard error must
// give the reasons in order, and the JSON must carry notes, the miss where it is fixed, and
// over_ceiling exactly where the ceiling is passed.
TEST_F(OfflineHost, GainMatchSaysWhyTheFileMissesTheTarget)
{
  constexpr int kRate = 48000;
  const std::string programme = Write("programme.wav", vantrel::offline::MakeProgramme(kRate, 20, 2), kRate);
  const std::string loud = Write("loud.wav", WhiteNoise(kRate, 6, 0.9, 5), kRate);
  const std::string tone = Write("tone.wav", vantrel::offline::MakeSine(kRate, 6, 1000, -20, 2), kRate);
  // 8 s of pink-like noise stepping from -20 down to -28 dBFS RMS. Matched to -69.9 LUFS, the
  // quieter half drops under the absolute gate.
  Channels twoLevels = vantrel::offline::MakePinkNoise(kRate, 4, -20, 2, 3);
  vantrel::offline::Append(twoLevels, vantrel::offline::MakePinkNoise(kRate, 4, -28, 2, 4));
  const std::string steps = Write("steps.wav", twoLevels, kRate);
  struct Case
  {
    const char* what;
    std::vector<std::string> args;
    const char* output;
    std::vector<const char*> said;  // on the standard error, in the order given
    // The expected target_missed_by where a case fixes it. It is left empty where the miss depends
    // on the encoder.
    std::optional<double> missedBy;
    bool overCeiling;
  };
  // First case: absolute mode measures the input after +3 LU of Match Gain is already set, so the
  // file lands at -23 LUFS against a -20 target, a miss of -23 - (-20) = -3.
  const Case kCases[] = {
    {"absolute mode after a Match Gain already set",
     {programme, "--set", "MatchMode relative/absolute=absolute", "--set", "Match Gain=3", "--set", "Target Level=-20"},
     "out.wav",
     {"absolute match mode measured the input after the \"Match Gain\" of +3.00 LU already set",
      "so the target is missed by 3.00 LU\n",
      "in all the file misses the target by 3.00 LU: the file measures -23.00 LUFS (integrated loudness; target -20.0 "
      "LUFS)"},
     -3.0,
     false},
    {"Vorbis near the ceiling", {loud, "--set", "Target Level=-4"}, "out.ogg",
     {"the Vorbis encoding took ", "the file's true peak is ", "dBTP, over the -1.0 dBTP ceiling (the Vorbis encoding raised it from "},
     std::nullopt,
     true},
    // The quieter half falls under the gate after the gain: the file measures the louder half.
    {"blocks leaving the absolute gate, into Vorbis", {steps, "--set", "Target Level=-69.9", "--set",
     "Limiter off/on=off"}, "out.ogg",
     {"after the gain of -", " LU, blocks of the input fall under the -70 LUFS absolute gate, so the integrated loudness "
      "is taken over other blocks than the input's: that moved it ", " LU up\n", "the Vorbis encoding ",
      "in all the file misses the target by "},
     std::nullopt,
     false},
    {"a target under the absolute gate", {tone, "--set", "Target Level=-72"}, "out.wav",
     {"a target below the -70 LUFS absolute gate (-72.0 LUFS) cannot be measured in mode EBU IL",
      "the file's integrated loudness cannot be measured (under the -70 LUFS gate)"},
     std::nullopt,
     false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    const std::string out = Path(c.output);
    // --gain-match, --quiet and the output follow each case's own arguments. The same arguments
    // are run again with --json for the figures.
    for (const std::string& extra : {std::string("--gain-match"), std::string("--quiet"), std::string("-o"), out})
      args.push_back(extra);
    const RunResult text = RunHost(args);
    ASSERT_EQ(text.mCode, 0) << text.mErr;
    size_t at = 0;
    // Each fragment is searched from where the previous one was found, so the fragments must
    // appear in the order given.
    for (const char* part : c.said)
    {
      at = text.mErr.find(part, at);
      ASSERT_NE(at, std::string::npos) << part << "\n" << text.mErr;
    }
    args.push_back("--json");
    const auto json = Json(args);
    EXPECT_NE(json.at("gain_match_notes"), "[");
    if (c.missedBy)
    {
      EXPECT_NEAR(Number(json, "target_missed_by"), *c.missedBy, 0.01);
    }
    // over_ceiling must be non-null exactly in the cases that pass the ceiling, and then equals
    // the true peak above -1 dBTP: a peak of -0.40 gives 0.60.
    EXPECT_EQ(json.at("over_ceiling") != "null", c.overCeiling);
    if (c.overCeiling)
    {
      EXPECT_NEAR(Number(json, "over_ceiling"), Number(json, "output_true_peak") + 1.0, 1e-6);
    }
  }
  // A file entirely under the gate is not called silent: it is heard, its peaks are given.
  const RunResult r = RunHost({tone, "--gain-match", "--quiet", "--set", "Target Level=-72"});
  ASSERT_EQ(r.mCode, 0) << r.mErr;
  EXPECT_NE(r.mOut.find("under the -70 LUFS gate"), std::string::npos) << r.mOut;
  const auto json = Json({tone, "--gain-match", "--quiet", "--set", "Target Level=-72"});
  EXPECT_EQ(json.at("output_integrated"), "null");
  EXPECT_EQ(json.at("output_loudness_range"), "null");
  EXPECT_EQ(json.at("target_missed_by"), "null");
  // The gain is the target minus the input's loudness, and it moves the tone's -20 dBFS peak. With
  // an input at about -17 LUFS, that gives -72 + (-20 + 17) = -75 dBFS, checked within 0.5.
  EXPECT_NEAR(Number(json, "output_sample_peak"), -72.0 + (-20.0 - Number(json, "input_integrated")), 0.5);
}

// Whenever the limiter is in the path, a file whose true peak passes the -1 dBTP ceiling must give
// over_ceiling and a warning, with gain match or without. With the limiter off or the plug-in
// bypassed, neither may appear.
TEST_F(OfflineHost, AFileOverTheCeilingIsSaidWithOrWithoutGainMatch)
{
  // The limiter holds what its detector sees under the ceiling; the file as written may still pass
  // it: an encoding raises the peaks (a full-scale square into Vorbis), or, above 96 kHz, peaks
  // lie between the samples the limiter sees. over_ceiling and the warning say so whenever the
  // limiter was in the path, matched or not.
  constexpr int kRate = 48000;
  constexpr int kHighRate = 176400;
  Channels square(2, std::vector<double>(3 * kRate));
  for (auto& channel : square)
    for (size_t i = 0; i < channel.size(); ++i)
      channel[i] = (i / 48) % 2 ? 1.0 : -1.0;  // 500 Hz
  const std::string squareWav = Write("square.wav", square, kRate);
  const std::string noise = Write("noise.wav", WhiteNoise(kHighRate, 2, 0.5, 7), kHighRate);
  struct Case
  {
    const char* what;
    std::string input;
    std::vector<std::string> args;
    const char* output;
    bool over;
    const char* said;  // in the warning, after "the file's true peak is ... dBTP, over the -1.0 dBTP ceiling"
  };
  const Case kCases[] = {
    {"a square into Vorbis", squareWav, {}, "out.ogg", true, " (the Vorbis encoding raised it from "},
    {"noise at 176.4 kHz driven into the limiter", noise, {"--set", "Match Gain=12"}, "out.wav", true, "\n"},
    {"noise at 176.4 kHz matched to -4 LUFS", noise, {"--gain-match", "--set", "Target Level=-4"}, "out.wav", true,
     "\n"},
    {"noise at 176.4 kHz matched to -30 LUFS", noise, {"--gain-match", "--set", "Target Level=-30"}, "out.wav", false,
     ""},
    {"the limiter off", squareWav, {"--set", "Limiter off/on=off"}, "out.ogg", false, ""},
    {"the plug-in bypassed", squareWav, {"--set", "Bypass off/on=on"}, "out.wav", false, ""},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    for (const std::string& extra : {std::string("--quiet"), std::string("--json"), c.input, std::string("-o"),
                                     Path(c.output)})
      args.push_back(extra);
    const RunResult r = RunHost(args);
    ASSERT_EQ(r.mCode, 0) << r.mErr;
    std::map<std::string, std::string> json;
    ASSERT_TRUE(ParseFlatJson(r.mOut, json)) << r.mOut;
    // A case counts as matched when its own arguments begin with --gain-match, and the JSON must
    // agree.
    const bool matched = !c.args.empty() && c.args.front() == "--gain-match";
    EXPECT_EQ(json.at("gain_matched"), matched ? "true" : "false");
    const double peak = Number(json, "output_true_peak");
    const size_t warned = r.mErr.find("over the -1.0 dBTP ceiling");
    if (c.over)
    {
      ASSERT_NE(json.at("over_ceiling"), "null");
      EXPECT_NEAR(Number(json, "over_ceiling"), peak + 1.0, 1e-6);
      EXPECT_GT(peak, -1.0 + 0.05);
      char said[96] = {};
      std::snprintf(said, sizeof said, "the file's true peak is %.2f dBTP, over the -1.0 dBTP ceiling", peak);
      const size_t at = r.mErr.find(said);
      ASSERT_NE(at, std::string::npos) << said << "\n" << r.mErr;
      // The case's text must begin exactly where the fixed warning text ends. "\n" means the line
      // ends there; the Vorbis case must name the encoding as the cause.
      EXPECT_EQ(r.mErr.find(c.said, at + std::strlen(said)), at + std::strlen(said)) << r.mErr;
      // The same warning also appears among the gain-match notes, matched or not.
      EXPECT_NE(json.at("gain_match_notes").find(said), std::string::npos) << json.at("gain_match_notes");
    }
    else
    {
      EXPECT_EQ(json.at("over_ceiling"), "null");
      EXPECT_EQ(warned, std::string::npos) << r.mErr;
      if (!matched)
      {
        // Unmatched runs that stay under the ceiling carry no note at all.
        EXPECT_EQ(json.at("gain_match_notes"), "[");  // no note
      }
    }
  }
  // Bypassed, the square passes the ceiling untouched: not the limiter's to hold.
  const auto bypassed = Json({"--quiet", squareWav, "--set", "Bypass off/on=on"});
  EXPECT_GT(Number(bypassed, "output_true_peak"), 0.0);
}

// Whole-file figures of short files must agree with libebur128, and gain match on a one-second
// clip must reach its target.
TEST_F(OfflineHost, ShortFilesMeasureAsAWholeAndGainMatchOntoTheTarget)
{
  // A sine at -20 LUFS (997 Hz at about -23 dBFS on two channels): a meter that counts
  // zero-padded blocks after a reset reads it low, the more the shorter the file.
  for (const double seconds : {0.4, 1.0, 5.0})
  {
    // Files of 0.4, 1 and 5 s must each agree within kFileAgreementLu; 0.4 s is a single 400 ms
    // gating block.
    SCOPED_TRACE(seconds);
    const Channels sine = vantrel::offline::MakeSine(48000, seconds, 997, -23.0, 2);
    const std::string wav = Write("sine.wav", sine, 48000);
    const auto json = Json({wav, "--set", "Limiter off/on=off"});
    EXPECT_NEAR(std::strtod(json.at("input_integrated").c_str(), nullptr), ReferenceIntegrated(sine, 48000),
                kFileAgreementLu);
  }
  // A one-second clip matched to -23 LUFS measures -23 LUFS.
  const std::string clip = Write("clip.wav", vantrel::offline::MakePinkNoise(48000, 1.0, -30, 2, 5), 48000);
  const std::string out = Path("matched.wav");
  const auto json = Json({"--gain-match", "--preset", "EBU R128 IL", "--set", "Limiter off/on=off", clip, "-o", out});
  EXPECT_EQ(json.at("gain_matched"), "true");
  Channels output;
  int rate = 0;
  std::string error;
  ASSERT_TRUE(vantrel::offline::ReadAudioFile(out, output, rate, error)) << error;
  EXPECT_NEAR(ReferenceIntegrated(output, rate), -23.0, 0.1);
}

// Gain match must refuse settings or files it cannot match. Each refusal needs its exit code and
// message, nothing on the standard output even with --json, and no output file.
TEST_F(OfflineHost, GainMatchRefusesWhatCannotBeMatchedAndWritesNothing)
{
  const std::string tone = Write("tone.wav", vantrel::offline::MakeSine(48000, 4, 1000, -20, 2), 48000);
  const std::string tone96 = Write("tone96.wav", vantrel::offline::MakeSine(96000, 4, 1000, -20, 2), 96000);
  const std::string silence = Write("silence.wav", vantrel::offline::MakeSilence(48000, 4, 2), 48000);
  const std::string clip = Write("clip.wav", vantrel::offline::MakeSine(48000, 1, 1000, -20, 2), 48000);
  // Zero seconds gives a file with no frames at all.
  const std::string empty = Write("empty.wav", vantrel::offline::MakeSilence(48000, 0, 2), 48000);
  struct Case
  {
    const char* what;
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  // Exit code 2 is expected for the bypass and the button set through --set; 1 where the file
  // gives nothing to match.
  const Case kCases[] = {
    {"bypassed", {tone, "--set", "Bypass off/on=on"}, 2, "\"Bypass off/on\" on"},
    {"the button pressed by --set", {tone, "--set", "Gain Match=1"}, 2, "use --gain-match"},
    {"silence", {silence}, 1, "has no integrated loudness to match (silent)"},
    {"Dialog at 96 kHz", {tone96, "--preset", "Dialog"}, 1, "speech is detected at 32, 44.1 and 48 kHz"},
    {"Dialog without speech", {tone, "--preset", "Dialog"}, 1, "has no dialogue loudness to match (no speech)"},
    {"EBU SL Max on a 1 s clip", {clip, "--set", "Measurement Mode=EBU SL Max"}, 1, "shorter than 3 s"},
    {"an empty file", {empty}, 1, "has no integrated loudness to match (empty file)"},
    {"an empty file in RMS SL Max", {empty, "--set", "Measurement Mode=RMS SL Max"}, 1,
     "has no RMS short-term maximum to match (empty file)"},
    {"an empty file in Dialog", {empty, "--preset", "Dialog"}, 1, "has no dialogue loudness to match (empty file)"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const std::string out = Path("out.wav");
    std::vector<std::string> args = c.args;
    // --json is added so the empty-output check also covers the JSON, and -o so the test can see
    // that no file is written.
    for (const char* extra : {"--gain-match", "--json", "-o"})
      args.emplace_back(extra);
    args.push_back(out);
    const RunResult r = RunHost(args);
    EXPECT_EQ(r.mCode, c.code);
    EXPECT_NE(r.mErr.find(c.message), std::string::npos) << r.mErr;
    EXPECT_TRUE(r.mOut.empty()) << r.mOut;
    EXPECT_FALSE(fs::exists(out));
  }
  // The button pressed by --set is refused without --gain-match too: it would match nothing.
  EXPECT_EQ(RunHost({tone, "--set", "Gain Match=1"}).mCode, 2);
}

TEST_F(OfflineHost, TheTruePeakReadoutSeesTheLastSamples)
{
  Channels signal = vantrel::offline::MakeSine(48000, 1, 1000, -20, 2);
  // The last two samples of each channel jump to 0.8, about -1.9 dBFS, so a peak meter that loses
  // the end of the stream reads far lower.
  for (auto& channel : signal)
    channel.back() = channel[channel.size() - 2] = 0.8;
  const std::string wav = Write("end.wav", signal, 48000);
  // With the ceiling at 0 dBTP, the limiter pulls these end samples down only a little.
  const auto json = Json({wav, "--set", "TP Ceiling=0"});
  const double samplePeak = std::strtod(json.at("output_sample_peak").c_str(), nullptr);
  EXPECT_GT(samplePeak, -3.0);  // the last two samples, limited a little under the ceiling
  // The plug-in's read-out may sit up to 0.01 dB under the output's sample peak; the file's true
  // peak may not sit under it at all.
  EXPECT_GE(std::strtod(json.at("plugin_true_peak").c_str(), nullptr), samplePeak - 0.01);
  EXPECT_GE(std::strtod(json.at("output_true_peak").c_str(), nullptr), samplePeak);
}

// A state chunk and a preset file saved in one run must restore the settings they were saved with.
// A factory preset applied over a loaded state must change the mode but leave the limiter off.
TEST_F(OfflineHost, SavedStateAndPresetFilesComeBack)
{
  const std::string wav = Write("tone.wav", vantrel::offline::MakeSine(48000, 1, 1000, -20, 2), 48000);
  const std::string state = Path("saved.state");
  const std::string preset = Path("My Preset.qxs");
  // One run saves both files with non-default settings, and the preset's name has a space in it.
  ASSERT_EQ(RunHost({wav, "--quiet", "--set", "Measurement Mode=RMS SL Max", "--set", "Target Level=-16.5",
                     "--set", "Limiter off/on=off", "--save-state", state, "--save-preset", preset})
              .mCode,
            0);
  ASSERT_TRUE(fs::exists(state));
  ASSERT_TRUE(fs::exists(preset));
  const auto fromState = Json({wav, "--load-state", state});
  EXPECT_EQ(fromState.at("plugin_mode"), "\"RMS SL Max");
  EXPECT_EQ(fromState.at("latency"), "0");  // the limiter is off in the saved state
  const auto fromPreset = Json({wav, "--load-preset", preset});
  EXPECT_EQ(fromPreset.at("plugin_mode"), "\"RMS SL Max");
  const auto fromFactory = Json({wav, "--load-state", state, "--preset", "Dialog"});
  EXPECT_EQ(fromFactory.at("plugin_mode"), "\"Dialog");
  EXPECT_EQ(fromFactory.at("latency"), "0");  // a factory preset leaves the limiter as it was
}
} // namespace

namespace
{
// Relaxed spellings of parameter values, input names after -- and output file names must all be
// accepted. The output type must follow the extension, or the input when there is none.
TEST_F(OfflineHost, AcceptedSpellingsOfValuesNamesAndOutputTypes)
{
  const Channels tone = vantrel::offline::MakeSine(48000, 0.5, 1000, -20, 2);
  const std::string wav = Write("tone.wav", tone, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string dashName = Write("-x.wav", tone, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string floatWav = Write("float.wav", tone, 48000);
  // Relative to the test folder, so that the name really starts with '-'.
  const fs::path previous = fs::current_path();
  // From here on, relative names resolve inside the test folder; the previous working directory is
  // set back at the end.
  fs::current_path(mDir);
  struct Case
  {
    const char* what;
    std::vector<std::string> args;
    const char* mode;  // expected "mode"
    const char* output;  // written file, or null
    int outputFormat;    // its libsndfile format
  };
  // The output cases cover the type taken from the extension in any letter case, and a format the
  // type cannot hold falling back: float into FLAC becomes 24-bit.
  const Case kCases[] = {
    {"spaces round a display text", {"--set", "Measurement Mode=  RMS IL  ", wav}, "RMS IL", nullptr, 0},
    {"an enumeration's value as a number", {"--set", "Measurement Mode=3", wav}, "RMS SL Max", nullptr, 0},
    {"spaces round a number", {"--set", "Target Level= -16.5\t", wav}, "EBU IL", nullptr, 0},
    {"a name starting with a dash after --", {"--", "-x.wav"}, "EBU IL", nullptr, 0},
    {"no extension keeps the input's type", {wav, "-o", "out"}, "EBU IL", "out", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"FLAC from a 16-bit WAV", {wav, "-o", "out.flac"}, "EBU IL", "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"AIFF in capitals from a float WAV", {floatWav, "-o", "out.AIF"}, "EBU IL", "out.AIF",
     SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
    {"FLAC from a float WAV falls back to 24 bits", {floatWav, "-o", "out.flac"}, "EBU IL", "out.flac",
     SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const auto json = Json(c.args);
    EXPECT_EQ(json.at("plugin_mode"), std::string("\"") + c.mode);
    // Cases with no output check only the mode.
    if (!c.output)
      continue;
    SF_INFO info{};
    // The relative name opens because the working directory is now the test folder.
    SNDFILE* f = sf_open(c.output, SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    EXPECT_EQ(info.format, c.outputFormat);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(tone[0].size()));
    // Removed so that the next case starts without it.
    fs::remove(c.output);
  }
  // -x.wav must still exist: the name after -- was read as the input, never as an option or an
  // output.
  EXPECT_TRUE(fs::exists(dashName));
  fs::current_path(previous);
}

// Each plug-in meter key must be a number only in the mode and limiter setting that feed it, and
// null otherwise. The text output must say why a meter has no value.
TEST_F(OfflineHost, MetersWithoutDataOrNotFedAreNull)
{
  const std::string tone = Write("tone.wav", vantrel::offline::MakeSine(48000, 4, 1000, -20, 2), 48000);
  const std::string silence = Write("silence.wav", vantrel::offline::MakeSilence(48000, 4, 2), 48000);
  struct Case
  {
    const char* what;
    std::string input;
    const char* mode;
    const char* limiter;
    std::vector<const char*> numbers;  // every other meter key is null
  };
  const Case kCases[] = {
    {"EBU IL, limiter off", tone, "EBU IL", "off", {"plugin_ebu_integrated", "plugin_ebu_short_term_max"}},
    {"EBU SL Max on silence", silence, "EBU SL Max", "on", {}},
    {"RMS IL", tone, "RMS IL", "on", {"plugin_rms_integrated", "plugin_rms_short_term_max", "plugin_true_peak"}},
    {"RMS IL on silence", silence, "RMS IL", "on", {}},
    {"Dialog on a tone, limiter off", tone, "Dialog", "off", {}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> args = {c.input, "--set", std::string("Measurement Mode=") + c.mode, "--set",
                                           std::string("Limiter off/on=") + c.limiter};
    const auto json = Json(args);
    for (const char* key : {"plugin_ebu_integrated", "plugin_ebu_short_term_max", "plugin_rms_integrated",
                            "plugin_rms_short_term_max", "plugin_dialog", "plugin_true_peak"})
    {
      // A key must be a number exactly when the case lists it.
      const bool number = std::find(c.numbers.begin(), c.numbers.end(), std::string(key)) != c.numbers.end();
      EXPECT_EQ(json.at(key) == "null", !number) << key << " = " << json.at(key);
    }
    // The text says why a meter has no value.
    const RunResult text = RunHost(args);
    ASSERT_EQ(text.mCode, 0) << text.mErr;
    const bool limiterOff = std::string(c.limiter) == "off";
    // The text must mention the limiter only when it is off, always name the mode for the meters
    // it leaves unfed, and never print -144.
    EXPECT_EQ(text.mOut.find("not measured: limiter off") != std::string::npos, limiterOff) << text.mOut;
    EXPECT_NE(text.mOut.find(std::string("not measured: mode ") + c.mode), std::string::npos) << text.mOut;
    EXPECT_EQ(text.mOut.find("-144"), std::string::npos) << text.mOut;
  }
}

// Full-scale clipping in an integer output and match gain stopped at its limit must both appear in
// the JSON and in a warning. Float output and runs with no output report no clipping.
TEST_F(OfflineHost, ClippedOutputAndClampedMatchGainAreReported)
{
  constexpr int kRate = 48000;
  // A 1 s mono sine at -10 dBFS; the 16-bit and float copies of it differ only in sample format.
  const Channels loud = vantrel::offline::MakeSine(kRate, 1, 1000, -10, 1);
  const Channels faint = vantrel::offline::MakeSine(kRate, 4, 1000, -100, 1);
  const std::string pcm16 = Write("loud16.wav", loud, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string floats = Write("loudf.wav", loud, kRate);
  const std::string quiet = Write("faint.wav", faint, kRate);
  const std::string out = Path("out");
  struct Case
  {
    const char* what;
    std::vector<std::string> args;
    bool clips;          // samples reach full scale in an integer output
    const char* clipped;  // "clipped_samples": "null", "0" or "" for a positive count
    bool clamped;
  };
  const Case kCases[] = {
    {"16-bit output, +30 dB", {pcm16, "-o", out, "--set", "Match Gain=30"}, true, "", false},
    {"float output, +30 dB", {floats, "-o", out, "--set", "Match Gain=30"}, false, "0", false},
    {"no output, +30 dB", {pcm16, "--set", "Match Gain=30"}, false, "null", false},
    {"16-bit output, unity", {pcm16, "-o", out}, false, "0", false},
    {"-100 dB tone matched to -23", {quiet, "--gain-match", "--set", "Measurement Mode=RMS IL", "--set",
                                     "Target Level=-23"}, false, "null", true},
    {"-10 dB tone matched to -23", {pcm16, "--gain-match", "--set", "Measurement Mode=RMS IL", "--set",
                                    "Target Level=-23"}, false, "null", false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    // The limiter is off in every case, so nothing holds the +30 dB back.
    args.insert(args.end(), {"--set", "Limiter off/on=off", "--json"});
    const RunResult r = RunHost(args);
    ASSERT_EQ(r.mCode, 0) << r.mErr;
    std::map<std::string, std::string> json;
    ASSERT_TRUE(ParseFlatJson(r.mOut, json)) << r.mOut;
    const std::string& clipped = json.at("clipped_samples");
    if (c.clips)
    {
      // kRate * 9 / 10 is 43200 of the 48000 samples. The warning must quote the same count as the
      // JSON.
      const long count = std::strtol(clipped.c_str(), nullptr, 10);
      // A -10 dBFS sine at +30 dB peaks at +20 dBFS: all but the samples near zero crossings clip.
      EXPECT_GT(count, kRate * 9 / 10);
      EXPECT_NE(r.mErr.find("warning: " + clipped + " samples reached or passed full scale"), std::string::npos)
        << r.mErr;
      // The file holds full scale; the warning says how far the rendered samples went.
      EXPECT_NEAR(std::strtod(json.at("output_sample_peak").c_str(), nullptr), 0.0, 0.01);
      EXPECT_NE(r.mErr.find("the rendered samples peak at 20.0"), std::string::npos) << r.mErr;
    }
    else
    {
      EXPECT_EQ(clipped, c.clipped);
      EXPECT_EQ(r.mErr.find("full scale"), std::string::npos) << r.mErr;
    }
    EXPECT_EQ(json.at("match_gain_clamped"), c.clamped ? "true" : "false");
    // Match gain stops at +60 LU. A -100 dBFS tone measured in RMS IL needs far more than that to
    // reach -23, so the JSON holds the bare 60 and the warning names the stop.
    EXPECT_EQ(r.mErr.find("stops at +60 LU") != std::string::npos, c.clamped) << r.mErr;
    if (c.clamped)
    {
      EXPECT_EQ(json.at("match_gain"), "60");
    }
  }
}
} // namespace

namespace
{
// A pipe holding the whole of a small file, its writing end closed: what a shell pipeline hands
// over. The file must fit in the pipe's buffer (64 KB on Linux).
class FilledPipe
{
public:
  // Reads the file into memory, writes it all into a new pipe, and keeps only the reading end.
  explicit FilledPipe(const std::string& path)
  {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int fds[2] = {-1, -1};
    EXPECT_EQ(pipe(fds), 0);
    mRead = fds[0];
    // All bytes go in with one write while nothing reads, so a file larger than the pipe's buffer
    // would block here.
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the writing end lets the reader see end of file after the last byte.
    close(fds[1]);
  }
  ~FilledPipe() { close(mRead); }
  // Copying is deleted because the destructor closes the descriptor, and a copy would close it a
  // second time.
  FilledPipe(const FilledPipe&) = delete;
  FilledPipe& operator=(const FilledPipe&) = delete;
  // The reading end, open for the object's lifetime.
  int Fd() const { return mRead; }

private:
  int mRead = -1;
};

// Input from a pipe, named or as the standard input, must give the same JSON and samples as the
// same file read directly. Gain match, which reads the input twice, must refuse a pipe and write
// nothing.
TEST_F(OfflineHost, PipedInputRendersOnceAndGainMatchAsksForAFile)
{
  // 0.3 s of 16-bit mono: under the pipe's buffer size.
  const std::string wav = Write("tone.wav", vantrel::offline::MakeSine(48000, 0.3, 1000, -20, 1), 48000,
                                SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // The direct run on the file gives the JSON text and the output that every piped run must equal.
  const RunResult direct = RunHost({"--json", wav, "-o", Path("direct.wav")});
  ASSERT_EQ(direct.mCode, 0) << direct.mErr;
  struct Case
  {
    const char* what;
    bool standardInput;  // "-" with the pipe as the standard input, else the pipe's /dev/fd name
    bool gainMatch;
  };
  const Case kCases[] = {
    {"a pipe by name", false, false},
    {"the standard input", true, false},
    {"gain match from a pipe", false, true},
    {"gain match from the standard input", true, true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    FilledPipe pipe(wav);
    // The test's own standard input is saved and put back after each run, so a pipe placed on it
    // does not outlive its case.
    const int savedStdin = dup(STDIN_FILENO);
    if (c.standardInput)
      dup2(pipe.Fd(), STDIN_FILENO);
    // Either "-" with the pipe on the standard input, or the pipe named by its /dev/fd path.
    const std::string input = c.standardInput ? "-" : "/dev/fd/" + std::to_string(pipe.Fd());
    std::vector<std::string> args = {"--json", input, "-o", Path("piped.wav")};
    if (c.gainMatch)
      args.push_back("--gain-match");
    const RunResult r = RunHost(args);
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    if (c.gainMatch)
    {
      EXPECT_EQ(r.mCode, vantrel::offline::kExitFailure);
      EXPECT_NE(r.mErr.find("--gain-match reads the input twice and needs a file it can read again"),
                std::string::npos)
        << r.mErr;
      EXPECT_FALSE(fs::exists(Path("piped.wav")));
      continue;
    }
    ASSERT_EQ(r.mCode, 0) << r.mErr;
    // The same JSON text and the same decoded samples as the direct run: the pipe was read once,
    // completely.
    EXPECT_EQ(r.mOut, direct.mOut);
    Channels piped;
    Channels fromFile;
    int rate = 0;
    std::string error;
    ASSERT_TRUE(vantrel::offline::ReadAudioFile(Path("piped.wav"), piped, rate, error)) << error;
    ASSERT_TRUE(vantrel::offline::ReadAudioFile(Path("direct.wav"), fromFile, rate, error)) << error;
    EXPECT_EQ(piped, fromFile);
    fs::remove(Path("piped.wav"));
  }
}

// libsndfile cannot seek in some codecs: --gain-match opens such a file again for its second pass
// and matches it as any other file, every input frame rendered and the file at the target.
TEST_F(OfflineHost, GainMatchReadsAgainAFileItsCodecCannotSeekIn)
{
  constexpr int kRate = 8000;
  constexpr double kSeconds = 3.0;
  constexpr double kTarget = -23.0;  // the preset's
  struct Case
  {
    const char* what;
    const char* name;
    int format;
  };
  const Case kCases[] = {
    {"GSM 6.10 WAV", "gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610},
    {"GSM 6.10 W64", "gsm.w64", SF_FORMAT_W64 | SF_FORMAT_GSM610},
    {"GSM 6.10 AIFF", "gsm.aiff", SF_FORMAT_AIFF | SF_FORMAT_GSM610},
    {"G721 ADPCM AU", "g721.au", SF_FORMAT_AU | SF_FORMAT_G721_32},
    {"G723 ADPCM AU, 24 kbit/s", "g723-24.au", SF_FORMAT_AU | SF_FORMAT_G723_24},
    {"G723 ADPCM AU, 40 kbit/s", "g723-40.au", SF_FORMAT_AU | SF_FORMAT_G723_40},
    {"G721 ADPCM WAV", "g721.wav", SF_FORMAT_WAV | SF_FORMAT_G721_32},
    {"NMS ADPCM WAV", "nms.wav", SF_FORMAT_WAV | SF_FORMAT_NMS_ADPCM_32},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    // 3 s of mono pink-like noise at -20 dBFS RMS in each codec, matched with the EBU R128 IL
    // preset and written as FLAC.
    const std::string input =
      Write(c.name, vantrel::offline::MakePinkNoise(kRate, kSeconds, -20, 1, 3), kRate, c.format);
    const std::string out = Path("matched.flac");
    const RunResult r = RunHost({"--json", "--gain-match", "--preset", "EBU R128 IL", input, "-o", out});
    ASSERT_EQ(r.mCode, 0) << r.mErr;
    std::map<std::string, std::string> json;
    ASSERT_TRUE(ParseFlatJson(r.mOut, json)) << r.mOut;
    EXPECT_EQ(json.at("gain_matched"), "true");
    Channels in;
    Channels output;
    int rate = 0;
    std::string error;
    ASSERT_TRUE(vantrel::offline::ReadAudioFile(input, in, rate, error)) << error;
    ASSERT_TRUE(vantrel::offline::ReadAudioFile(out, output, rate, error)) << error;
    // The same frame count as the decoded input, so the pass after reopening rendered every frame.
    EXPECT_EQ(output[0].size(), in[0].size());
    const double took = json.at("limiter_took") == "null" ? 0.0 : Number(json, "limiter_took");
    EXPECT_NEAR(ReferenceIntegrated(output, rate), kTarget - took, 0.1);
  }
}

TEST_F(OfflineHost, AFailedWriteNamesTheFileAndTheReason)
{
  // 64 KB, far under what the float output needs: 2 s x 48000 frames x 2 channels x 4 bytes =
  // 768000 bytes.
  constexpr rlim_t kLimitBytes = 64 * 1024;
  const std::string wav = Write("tone.wav", vantrel::offline::MakeSine(48000, 2, 1000, -20, 2), 48000);  // 768 KB
  const std::string out = Path("out.wav");
  RunResult r;
  {
    // The limit holds only inside this block, around the one run.
    FileSizeLimit limit(kLimitBytes);
    r = RunHost({"--quiet", wav, "-o", out});
  }
  EXPECT_EQ(r.mCode, vantrel::offline::kExitFailure);
  // The error must name the output file and give the system's text for EFBIG.
  EXPECT_NE(r.mErr.find("cannot write '" + out + "': " + std::strerror(EFBIG)), std::string::npos) << r.mErr;
  // No partly written file may be left behind.
  EXPECT_FALSE(fs::exists(out));
}
} // namespace

namespace
{
// The reader fetches float and 16-bit files in their own type and the writer converts to float
// itself; both must give exactly what libsndfile's own double reads and writes give, but for
// integer files, which the writer rounds to nearest.
TEST_F(OfflineHost, ReadsMatchLibsndfileAndIntegerWritesRoundToNearest)
{
  constexpr int kRate = 44100;
  constexpr size_t kFrames = 150001;  // more than two of the reader's and writer's pieces, not a multiple
  Channels signal(2, std::vector<double>(kFrames));
  uint32_t seed = 12345;
  for (auto& channel : signal)
    for (double& s : channel)
    {
      seed = seed * 1664525u + 1013904223u;
      // seed / 2^32 - 0.5 lies in [-0.5, 0.5), and times 2.4 it lies in [-1.2, 1.2), so some
      // samples pass full scale and exercise clipping.
      s = (static_cast<double>(seed) / 4294967296.0 - 0.5) * 2.4;  // beyond full scale now and then
    }
  // Reads a whole file as interleaved doubles through libsndfile alone, the reference for the
  // host's reader. A failed open fails the test.
  auto readWithLibsndfile = [](const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << path;
    std::vector<double> interleaved(static_cast<size_t>(info.frames * info.channels));
    if (f)
    {
      sf_readf_double(f, interleaved.data(), info.frames);
      sf_close(f);
    }
    return interleaved;
  };
  struct Case
  {
    const char* what;
    int format;
  };
  const Case kCases[] = {
    {"float WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT},     {"big-endian float AIFF", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
    {"16-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   {"16-bit FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"24-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24},   {"double W64", SF_FORMAT_W64 | SF_FORMAT_DOUBLE},
    {"32-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_32},   {"24-bit FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    {"16-bit big-endian AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    // Written by libsndfile from doubles, with clipping as the host's writer sets it.
    const std::string reference = Path("reference");
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = c.format;
    SNDFILE* f = sf_open(reference.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // With clipping on, doubles beyond full scale are clipped rather than wrapped when converted
    // to integers.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::vector<double> interleaved(kFrames * 2);
    for (size_t i = 0; i < kFrames; ++i)
      for (size_t ch = 0; ch < 2; ++ch)
        interleaved[i * 2 + ch] = signal[ch][i];
    sf_writef_double(f, interleaved.data(), static_cast<sf_count_t>(kFrames));
    sf_close(f);
    const std::vector<double> expected = readWithLibsndfile(reference);

    Channels read;
    int rate = 0;
    std::string error;
    ASSERT_TRUE(vantrel::offline::ReadAudioFile(reference, read, rate, error)) << error;
    ASSERT_EQ(read.size(), 2u);
    ASSERT_EQ(read[0].size(), kFrames);
    for (size_t i = 0; i < kFrames; ++i)
      for (size_t ch = 0; ch < 2; ++ch)
        ASSERT_EQ(read[ch][i], expected[i * 2 + ch]) << "frame " << i << ", channel " << ch;

    // The writer gives float files what libsndfile's conversion gives, and integer files the
    // samples rounded to nearest in every container (libsndfile's own takes the floor in most).
    const std::string rewritten = Write("rewritten", signal, kRate, c.format);
    const int sub = c.format & SF_FORMAT_SUBMASK;
    // Only plain PCM of 16, 24 or 32 bits gets the writer's own rounding. For float and double
    // formats, bits is 0 and expected stands unchanged.
    const int bits = sub == SF_FORMAT_PCM_16 ? 16 : sub == SF_FORMAT_PCM_24 ? 24 : sub == SF_FORMAT_PCM_32 ? 32 : 0;
    std::vector<double> written = expected;
    if (bits)
    {
      // scale is 2^(bits-1), 32768 for 16 bits. A sample of 0.3 gives 9830.4, rounded to 9830; 1.1
      // gives 36044.8, clamped to 32767 and read back as 32767/32768.
      const double scale = std::ldexp(1.0, bits - 1);
      for (size_t i = 0; i < written.size(); ++i)
        written[i] = std::clamp(std::nearbyint(interleaved[i] * scale), -scale, scale - 1.0) / scale;
    }
    EXPECT_EQ(readWithLibsndfile(rewritten), written);
  }
}
} // namespace

namespace
{
TEST_F(OfflineHost, ProgressBarOnATerminalEndsAtAHundredPercent)
{
  const std::string wav = Write("long.wav", vantrel::offline::MakeSine(8000, 12, 440, -20, 1), 8000);
  struct Case
  {
    const char* what;
    std::vector<std::string> args;
    bool drawn;
  };
  const Case kCases[] = {
    {"one pass", {wav}, true},
    {"gain match, two passes", {"--gain-match", wav}, true},
    {"quiet", {"--quiet", wav}, false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    std::ostringstream out;
    std::ostringstream err;
    // RunOfflineHost runs in this process, writing to the given streams. mErrIsTerminal makes it
    // treat the error stream as a terminal, which is what draws the bar.
    vantrel::offline::HostIO io;
    io.mOut = &out;
    io.mErr = &err;
    io.mErrIsTerminal = true;
    ASSERT_EQ(vantrel::offline::RunOfflineHost(c.args, io), 0) << err.str();
    const std::string bar = err.str();
    if (!c.drawn)
    {
      EXPECT_TRUE(bar.empty()) << bar;
      continue;
    }
    // Redrawn in place, the last drawing full, then a line break before the results.
    const std::string full = "\r[" + std::string(40, '#') + "] 100%\n";
    // The full drawing must come last in the error text.
    EXPECT_EQ(bar.rfind(full), bar.size() - full.size()) << bar;
    // The only line break is the final character. Every drawing returns to the line's start with
    // \r, so even the two passes of gain match share one line.
    EXPECT_EQ(bar.find('\n'), bar.size() - 1) << bar;
  }
}
} // namespace
