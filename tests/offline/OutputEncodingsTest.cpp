// What the offline host writes for each input encoding and output type: every pair renders or is
// refused before rendering with a type that works; integer outputs hold the render rounded to
// nearest whatever the container; ALAC depths libsndfile's encoder damages are written as 24-bit
// ALAC; and a lossless file that does not decode to the words written is caught.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "host/offline/AudioFile.h"
#include "host/offline/OutputFormat.h"
#include "host/offline/Programme.h"
#include "tests/offline/RunHost.h"
#include "tests/support/TestFolder.h"

namespace
{
namespace fs = std::filesystem;
using vantrel::offline::Channels;
using vantrel::offline::kExitFailure;
using vantrel::offline::kExitOk;

constexpr int kRate = 48000;  // a rate Opus takes
constexpr sf_count_t kBlockPaddingFrames = 4096;  // more than a coder's block

struct FileInfo
{
  bool mOk = false;
  SF_INFO mInfo{};
};

FileInfo Probe(const std::string& path)
{
  FileInfo f;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &f.mInfo);
  f.mOk = file != nullptr;
  if (file)
    sf_close(file);
  return f;
}

// The samples of a file as libsndfile's int reads give them (words left-justified in 32 bits).
std::vector<int> DecodeWords(const std::string& path)
{
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path;
  if (!file)
    return {};
  std::vector<int> words(static_cast<size_t>(info.frames * info.channels));
  EXPECT_EQ(sf_readf_int(file, words.data(), info.frames), info.frames);
  sf_close(file);
  return words;
}

std::vector<double> DecodeDoubles(const std::string& path)
{
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path;
  if (!file)
    return {};
  std::vector<double> samples(static_cast<size_t>(info.frames * info.channels));
  EXPECT_EQ(sf_readf_double(file, samples.data(), info.frames), info.frames);
  sf_close(file);
  return samples;
}

// Samples (full scale 1) rounded to nearest words of `bits`, clipped at full scale, left-justified.
std::vector<int> RoundedWords(const std::vector<double>& samples, int bits)
{
  const double scale = std::ldexp(1.0, bits - 1);
  std::vector<int> words;
  for (double s : samples)
  {
    const double v = std::clamp(std::nearbyint(s * scale), -scale, scale - 1.0);
    words.push_back(static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(v)) << (32 - bits)));
  }
  return words;
}

// Every output type the host names: libsndfile's containers by their usual extension.
std::vector<std::string> OutputExtensions()
{
  std::vector<std::string> extensions;
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i)
  {
    SF_FORMAT_INFO info{};
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension &&
        std::find(extensions.begin(), extensions.end(), info.extension) == extensions.end())
      extensions.emplace_back(info.extension);
  }
  return extensions;
}

class OutputEncodings : public ::testing::Test
{
protected:
  void SetUp() override { mDir = FreshTestFolder("vantrel3-encodings"); }
  void TearDown() override { fs::remove_all(mDir); }
  std::string Path(const std::string& name) const { return (mDir / name).string(); }

  bool Write(const std::string& path, const Channels& signal, int format) const
  {
    std::string error;
    return vantrel::offline::WriteAudioFile(path, signal, kRate, format, error);
  }

  fs::path mDir;
};

// Each input encoding into each output type: exit 0 with a whole file libsndfile reads, or exit 1
// before anything is written, with a message naming output types that take the input; the first
// of them then renders. The programme is a tenth of a second, in stereo where the input holds it.
TEST_F(OutputEncodings, EveryInputGoesIntoEveryOutputTypeOrIsRefusedNamingOneThatWorks)
{
  struct Input
  {
    const char* name;
    int format;
    int channels = 2;
  };
  const Input kInputs[] = {
    {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},       {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW},       {"ulaw.au", SF_FORMAT_AU | SF_FORMAT_ULAW},
    {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},   {"ms.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM},
    {"gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1},      {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"alac16.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16},  {"alac20.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_20},
    {"alac32.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_32},  {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},      {"in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
  };
  const std::vector<std::string> extensions = OutputExtensions();
  ASSERT_GT(extensions.size(), 20u);
  // One input per thread, each in a folder of its own (runs of the host may overlap): every
  // output is flushed to the disk, and one after another they take long.
  auto check = [&](const Input& input) {
    SCOPED_TRACE(input.name);
    const fs::path dir = mDir / input.name;
    fs::create_directory(dir);
    const std::string in = (dir / input.name).string();
    ASSERT_TRUE(Write(in, vantrel::offline::MakeProgramme(kRate, 0.1, input.channels), input.format));
    const FileInfo source = Probe(in);
    ASSERT_TRUE(source.mOk);
    for (const std::string& ext : extensions)
    {
      SCOPED_TRACE("into ." + ext);
      const std::string out = (dir / ("out." + ext)).string();
      const RunResult r = RunHost({in, "-o", out, "--quiet"});
      EXPECT_TRUE(HiddenEntries(dir).empty());
      if (r.mCode == kExitOk && ext == "raw")
      {
        EXPECT_GT(fs::file_size(out), 0u);  // headerless: nothing to probe
        fs::remove(out);
        continue;
      }
      if (r.mCode == kExitOk)
      {
        const FileInfo written = Probe(out);
        EXPECT_TRUE(written.mOk) << "a file libsndfile cannot read";
        EXPECT_EQ(written.mInfo.channels, input.channels);
        // Coders that work in blocks (ADPCM, GSM, MPEG) may pad the last one.
        const vantrel::offline::Storage storage = vantrel::offline::StoredFormOf(written.mInfo.format).mStorage;
        if (storage == vantrel::offline::Storage::kLossy)
        {
          EXPECT_GE(written.mInfo.frames, source.mInfo.frames);
          EXPECT_LT(written.mInfo.frames, source.mInfo.frames + kBlockPaddingFrames);
        }
        else
        {
          EXPECT_EQ(written.mInfo.frames, source.mInfo.frames);
        }
        fs::remove(out);
        continue;
      }
      EXPECT_EQ(r.mCode, kExitFailure) << r.mErr;
      EXPECT_FALSE(fs::exists(out));
      std::string works;
      for (const std::string lead : {"types that take it: .", "choose another type (."})
        if (const size_t at = r.mErr.find(lead); at != std::string::npos && works.empty())
          works = r.mErr.substr(at + lead.size(), r.mErr.find_first_of(", )", at + lead.size()) - at - lead.size());
      EXPECT_FALSE(works.empty()) << "no type that works is named: " << r.mErr;
      if (works.empty())
        continue;
      const std::string other = (dir / ("works." + works)).string();
      const RunResult retry = RunHost({in, "-o", other, "--quiet"});
      EXPECT_EQ(retry.mCode, kExitOk) << "the named type ." << works << " fails too: " << retry.mErr;
      fs::remove(other);
    }
  };
  std::vector<std::thread> threads;
  for (const Input& input : kInputs)
    threads.emplace_back(check, std::cref(input));
  for (std::thread& t : threads)
    t.join();
}

// One render of a loud noise (clipped in places) into 16 and 24-bit WAV, AIFF, W64, CAF and FLAC
// decodes to the same words in every container: the render rounded to nearest and clipped at
// full scale. The render itself comes from the same samples in a double W64 file.
TEST_F(OutputEncodings, IntegerOutputsHoldTheRenderRoundedToNearestInEveryContainer)
{
  const Channels noise = vantrel::offline::MakePinkNoise(kRate, 0.3, -12, 2, 7);
  const std::vector<std::string> kSettings = {"--set", "Limiter off/on=off", "--set", "Match Gain=12", "--quiet"};
  auto run = [&](const std::string& in, const std::string& out, const std::string& type) {
    std::vector<std::string> args = {in, "-o", out, "--type", type};
    args.insert(args.end(), kSettings.begin(), kSettings.end());
    return RunHost(args);
  };
  for (const auto& [bits, sub] : {std::pair{16, SF_FORMAT_PCM_16}, std::pair{24, SF_FORMAT_PCM_24}})
  {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    // The noise as the integer input holds it: the same doubles from either file.
    const double scale = std::ldexp(1.0, bits - 1);
    Channels held = noise;
    for (auto& channel : held)
      for (double& s : channel)
        s = std::clamp(std::nearbyint(s * scale), -scale, scale - 1.0) / scale;
    const std::string doubles = Path("held.w64");
    const std::string integers = Path("held.wav");
    ASSERT_TRUE(Write(doubles, held, SF_FORMAT_W64 | SF_FORMAT_DOUBLE));
    ASSERT_TRUE(Write(integers, held, SF_FORMAT_WAV | sub));
    const std::string reference = Path("render.w64");
    ASSERT_EQ(run(doubles, reference, "w64").mCode, kExitOk);
    const std::vector<double> rendered = DecodeDoubles(reference);
    ASSERT_GT(std::count_if(rendered.begin(), rendered.end(), [](double s) { return std::fabs(s) >= 1.0; }), 0)
      << "the render should pass full scale somewhere";
    const std::vector<int> expected = RoundedWords(rendered, bits);
    for (const char* type : {"wav", "aiff", "w64", "caf", "flac"})
    {
      SCOPED_TRACE(type);
      const std::string out = Path(std::string("out.") + type);
      const RunResult r = run(integers, out, type);
      ASSERT_EQ(r.mCode, kExitOk) << r.mErr;
      ASSERT_EQ(Probe(out).mInfo.format & SF_FORMAT_SUBMASK, sub);
      const std::vector<int> words = DecodeWords(out);
      ASSERT_EQ(words.size(), expected.size());
      size_t differ = 0;
      for (size_t i = 0; i < words.size(); ++i)
        differ += words[i] != expected[i] ? 1 : 0;
      EXPECT_EQ(differ, 0u) << "of " << words.size() << " samples";
    }
  }
}
// ALAC that libsndfile's encoder cannot write whole (stereo at every depth, 32 bits) goes
// into a CAF file as PCM of the same depth, holding the render rounded to nearest, with a warning
// that says why; mono ALAC at 16 to 24 bits stays ALAC, read back and found whole.
TEST_F(OutputEncodings, AlacTheEncoderCannotWriteWholeGoesIntoCafAsPcm)
{
  struct Case
  {
    int sub;
    int channels;
    int written;  // the sample format of the output
    int bits;
    const char* why;  // in the warning; null: no warning
  };
  const char* kStereo = "ALAC encoder overruns its memory on stereo packets it cannot compress";
  const Case kCases[] = {
    {SF_FORMAT_ALAC_16, 2, SF_FORMAT_PCM_16, 16, kStereo},
    {SF_FORMAT_ALAC_20, 2, SF_FORMAT_PCM_24, 24, kStereo},
    {SF_FORMAT_ALAC_24, 2, SF_FORMAT_PCM_24, 24, kStereo},
    {SF_FORMAT_ALAC_32, 2, SF_FORMAT_PCM_32, 32, "32-bit ALAC encoder overruns its memory"},
    {SF_FORMAT_ALAC_32, 1, SF_FORMAT_PCM_32, 32, "32-bit ALAC encoder overruns its memory"},
    {SF_FORMAT_ALAC_20, 1, SF_FORMAT_ALAC_20, 20, nullptr},
    {SF_FORMAT_ALAC_24, 1, SF_FORMAT_ALAC_24, 24, nullptr},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "input subtype " << std::hex << c.sub << std::dec << ", " << c.channels
                                    << " channels");
    const Channels programme = vantrel::offline::MakeProgramme(kRate, 0.5, c.channels);
    const std::string in = Path("in.caf");
    ASSERT_TRUE(Write(in, programme, SF_FORMAT_CAF | c.sub));
    // The render of the same samples, held as doubles.
    Channels held;
    int rate = 0;
    std::string error;
    ASSERT_TRUE(vantrel::offline::ReadAudioFile(in, held, rate, error)) << error;
    const std::string doubles = Path("held.w64");
    ASSERT_TRUE(Write(doubles, held, SF_FORMAT_W64 | SF_FORMAT_DOUBLE));
    ASSERT_EQ(RunHost({doubles, "-o", Path("render.w64"), "--quiet"}).mCode, kExitOk);
    const std::vector<int> expected = RoundedWords(DecodeDoubles(Path("render.w64")), c.bits);

    const std::string out = Path("out.caf");
    const RunResult r = RunHost({in, "-o", out, "--quiet"});
    ASSERT_EQ(r.mCode, kExitOk) << r.mErr;
    if (c.why)
    {
      EXPECT_NE(r.mErr.find(c.why), std::string::npos) << r.mErr;
    }
    else
    {
      EXPECT_TRUE(r.mErr.empty()) << r.mErr;
    }
    EXPECT_EQ(Probe(out).mInfo.format, SF_FORMAT_CAF | c.written);
    EXPECT_TRUE(DecodeWords(out) == expected);
  }
}

// The names users type for a type that also fixes the encoding: .mp3 and --type mp3 write MPEG
// Layer III, .opus and --type opus Opus in Ogg whatever the input; .ogg keeps writing Vorbis, or
// Opus from an Opus input. Opus holds a few rates only and the output keeps the input's rate:
// at another rate the run is refused before rendering, naming the rates Opus takes.
TEST_F(OutputEncodings, OutputTypesGoByTheNamesUsersType)
{
  struct Case
  {
    const char* what;
    int inputFormat;
    int rate;
    std::vector<std::string> output;  // -o NAME [--type TYPE]
    int written;                      // the output's libsndfile format; 0: refused
    const char* message = "";         // in the refusal, or in a warning that the input's encoding is not kept
  };
  constexpr int kPcm = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  constexpr int kOpus = SF_FORMAT_OGG | SF_FORMAT_OPUS;
  constexpr int kVorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  const Case kCases[] = {
    {".mp3", kPcm, kRate, {"out.mp3"}, kMp3},
    {"--type mp3", kPcm, kRate, {"out.bin", "--type", "mp3"}, kMp3},
    {".m1a as before", kPcm, kRate, {"out.m1a"}, kMp3, "cannot hold the input's Signed 16 bit PCM samples"},
    {".opus", kPcm, kRate, {"out.opus"}, kOpus},
    {".OPUS in capitals", kPcm, kRate, {"out.OPUS"}, kOpus},
    {".opus from Vorbis", kVorbis, kRate, {"out.opus"}, kOpus},
    {".opus at 16 kHz", kPcm, 16000, {"out.opus"}, kOpus},
    {"--type opus over an .ogg name", kPcm, kRate, {"out.ogg", "--type", "opus"}, kOpus},
    {".ogg writes Vorbis", kPcm, kRate, {"out.ogg"}, kVorbis, "cannot hold the input's Signed 16 bit PCM samples"},
    {".ogg keeps Opus", kOpus, kRate, {"out.ogg"}, kOpus},
    {".oga keeps Opus", kOpus, kRate, {"out.oga"}, kOpus},
    {".opus at 44.1 kHz", kPcm, 44100, {"out.opus"}, 0,
     "with Opus samples does not support a sample rate of 44100 Hz (it takes 8000, 12000, 16000, 24000 and 48000 Hz"},
    {"--type opus at 44.1 kHz", kPcm, 44100, {"out.ogg", "--type", "opus"}, 0, "types that take it: ."},
    {".mp3 at 96 kHz", kPcm, 96000, {"out.mp3"}, 0,
     "does not support a sample rate of 96000 Hz (it takes 8000, 11025, 12000, 16000, 22050, 24000, 32000, "
     "44100 and 48000 Hz"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const std::string in = Path("in");
    std::string error;
    ASSERT_TRUE(vantrel::offline::WriteAudioFile(in, vantrel::offline::MakeProgramme(c.rate, 0.2, 2), c.rate,
                                                 c.inputFormat, error))
      << error;
    const std::string out = Path(c.output[0]);
    std::vector<std::string> args = {in, "--quiet", "-o", out};
    args.insert(args.end(), c.output.begin() + 1, c.output.end());
    const RunResult r = RunHost(args);
    if (c.written)
    {
      ASSERT_EQ(r.mCode, kExitOk) << r.mErr;
      EXPECT_EQ(Probe(out).mInfo.format, c.written);
      // A name that chose the encoding gives no warning that the input's could not be kept.
      if (*c.message)
      {
        EXPECT_NE(r.mErr.find(c.message), std::string::npos) << r.mErr;
      }
      else
      {
        EXPECT_TRUE(r.mErr.empty()) << r.mErr;
      }
    }
    else
    {
      EXPECT_EQ(r.mCode, kExitFailure);
      EXPECT_NE(r.mErr.find(c.message), std::string::npos) << r.mErr;
      EXPECT_FALSE(fs::exists(out));
    }
    fs::remove(out);
  }
  // An unknown name is answered with the names there are, these among them.
  const RunResult unknown = RunHost({Path("in"), "-o", Path("out.xyz")});
  EXPECT_EQ(unknown.mCode, vantrel::offline::kExitUsage);
  for (const char* name : {".mp3", ".opus", ".ogg", ".wav"})
    EXPECT_NE(unknown.mErr.find(name), std::string::npos) << name << " in " << unknown.mErr;
}

// A lossless output is read back before it is moved into place and must decode to the very words
// written, allowing silence after them (a container that pads its last block). The file is
// changed between its writing and its reading back: what no longer decodes to the words written
// fails the run (exit 1, the old output kept, no temporary file left), and silence after the
// words passes.
TEST_F(OutputEncodings, ALosslessOutputThatDoesNotReadBackAsWrittenFailsTheRun)
{
  static constexpr sf_count_t kExtraFrames = 10;
  // Frames appended to or cut from the end of a file libsndfile can open for writing again.
  const auto append = [](double value) {
    return [value](const std::string& path) {
      SF_INFO info{};
      SNDFILE* file = sf_open(path.c_str(), SFM_RDWR, &info);
      ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
      sf_seek(file, 0, SEEK_END);
      const std::vector<double> extra(static_cast<size_t>(kExtraFrames * info.channels), value);
      EXPECT_EQ(sf_writef_double(file, extra.data(), kExtraFrames), kExtraFrames);
      sf_close(file);
    };
  };
  const auto cutShort = [](const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_RDWR, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_count_t frames = info.frames - kExtraFrames;
    EXPECT_EQ(sf_command(file, SFC_FILE_TRUNCATE, &frames, sizeof frames), 0);
    sf_close(file);
  };
  // Bytes overwritten in the middle of the file, well inside its audio.
  const auto overwriteMiddle = [](const std::string& path) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(fs::file_size(path) / 2));
    file.write(std::string(64, '\x5a').data(), 64);
  };
  struct Case
  {
    const char* what;
    int format;
    std::function<void(const std::string&)> change;
    bool passes;
    sf_count_t extraFrames = 0;  // of a file that passes
  };
  constexpr int kU8Wav = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
  const Case kCases[] = {
    {"as written", kU8Wav, [](const std::string&) {}, true},
    {"silence after the words", kU8Wav, append(0.0), true, kExtraFrames},
    {"sound after the words", kU8Wav, append(0.5), false},
    {"words cut from the end", kU8Wav, cutShort, false},
    {"words changed in the middle", kU8Wav, overwriteMiddle, false},
    {"ALAC changed in the middle", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, overwriteMiddle, false},
  };
  const std::string old = "the output of an earlier run";
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const Channels programme = vantrel::offline::MakeProgramme(kRate, 0.5, 1);
    const std::string in = Path("in");
    ASSERT_TRUE(Write(in, programme, c.format));
    const std::string out = Path((c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_CAF ? "out.caf" : "out.wav");
    std::ofstream(out) << old;
    int changes = 0;
    const RunResult r = RunHost({in, "--quiet", "-o", out}, [&](const std::string& written) {
      ++changes;
      c.change(written);
    });
    EXPECT_EQ(changes, 1) << "the file is read back once";
    EXPECT_TRUE(HiddenEntries(mDir).empty());
    if (c.passes)
    {
      ASSERT_EQ(r.mCode, kExitOk) << r.mErr;
      const FileInfo written = Probe(out);
      EXPECT_EQ(written.mInfo.format, c.format);
      EXPECT_EQ(written.mInfo.frames, static_cast<sf_count_t>(programme[0].size()) + c.extraFrames);
    }
    else
    {
      EXPECT_EQ(r.mCode, kExitFailure);
      EXPECT_NE(r.mErr.find("encoder damaged the file: it does not decode to the samples written"), std::string::npos)
        << r.mErr;
      EXPECT_TRUE(r.mOut.empty()) << r.mOut;
      std::ifstream kept(out);
      EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(kept), {}) == old) << "the old output was replaced";
    }
    fs::remove(out);
  }
}

// The net under lossless encodings: a 16-bit ALAC file decodes to the digest of the words
// written; with bytes in the middle of its audio changed, it decodes to other words, and the
// digests tell.
TEST_F(OutputEncodings, TheDigestOfTheWordsWrittenTellsADamagedLosslessFile)
{
  const Channels programme = vantrel::offline::MakeProgramme(kRate, 1.0, 1);
  for (const bool damaged : {false, true})
  {
    SCOPED_TRACE(damaged ? "damaged" : "as written");
    vantrel::offline::AudioWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(Path("out.caf"), SF_FORMAT_CAF | SF_FORMAT_ALAC_16, kRate, 1, error)) << error;
    const double* channels[] = {programme[0].data()};
    ASSERT_TRUE(writer.Write(channels, static_cast<int64_t>(programme[0].size())));
    ASSERT_TRUE(writer.Finish(error)) << error;
    ASSERT_NE(writer.WrittenWords(), nullptr);
    if (damaged)
    {
      std::fstream file(writer.TemporaryPath(), std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(fs::file_size(writer.TemporaryPath()) / 2));
      file.write(std::string(64, '\x5a').data(), 64);
    }
    vantrel::offline::AudioReader back;
    ASSERT_TRUE(back.Open(writer.TemporaryPath(), error)) << error;
    vantrel::offline::SampleDigest decoded;
    std::vector<double> piece(4096);
    double* pieces[] = {piece.data()};
    for (int64_t n = 0; (n = back.Read(pieces, 4096)) > 0;)
      decoded.Add(pieces, 1, n);
    EXPECT_EQ(decoded == *writer.WrittenWords(), !damaged);
  }
}
} // namespace
