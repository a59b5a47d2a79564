// The offline host on pipes: every container libsndfile writes, read from the standard input and
// from a FIFO, renders as the same file read directly or is refused before any output; output to
// a pipe on the standard output takes exactly the containers that come through a pipe whole, and
// FLAC into a pipe is a stream the reference decoder reads. Damaged inputs, from a file or a pipe,
// fail and leave the output as it was.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/offline/AudioFile.h"
#include "host/offline/ContainerFacts.h"
#include "host/offline/OutputFormat.h"
#include "host/offline/PipeInput.h"
#include "host/offline/Programme.h"
#include "tests/offline/RunHost.h"
#include "tests/support/TestFolder.h"

namespace
{
namespace fs = std::filesystem;
using vantrel::offline::kExitFailure;
using vantrel::offline::kExitOk;

constexpr int kRate = 48000;
constexpr double kSeconds = 0.25;  // several times a pipe's buffer for most sample types

std::string ReadBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes bytes into fd on a thread of its own and closes it, stopping early when the reading end
// goes (with SIGPIPE blocked on that thread, the write fails instead).
class Feeder
{
public:
  // fd < 0: opens the FIFO at fifoPath for writing once a reader has it open.
  Feeder(std::string bytes, int fd, std::string fifoPath = {})
    : mThread([bytes = std::move(bytes), fd, fifoPath] {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        int out = fd;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (out < 0 && std::chrono::steady_clock::now() < deadline)
        {
          out = ::open(fifoPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until a reader comes
          if (out < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (out < 0)
          return;
        ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) & ~O_NONBLOCK);
        for (size_t at = 0; at < bytes.size();)
        {
          const ssize_t n = ::write(out, bytes.data() + at, bytes.size() - at);
          if (n <= 0)
            break;
          at += static_cast<size_t>(n);
        }
        ::close(out);
      })
  {
  }
  ~Feeder() { mThread.join(); }
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;

private:
  std::thread mThread;
};

// Runs the host with the bytes on its standard input through a pipe.
RunResult RunWithStandardInput(const std::string& bytes, std::vector<std::string> args)
{
  int fds[2] = {-1, -1};
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  RunResult r;
  {
    Feeder feeder(bytes, fds[1]);
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    r = RunHost(args);
    ::dup2(saved, STDIN_FILENO);  // the pipe's last reading end closes: the feeder stops
    ::close(saved);
  }
  return r;
}

// Runs the host with its standard output on a pipe; `out` gets what came through.
RunResult RunWithStandardOutput(const std::vector<std::string>& args, std::string& out)
{
  int fds[2] = {-1, -1};
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::thread collector([&out, fd = fds[0]] {
    char piece[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, piece, sizeof piece)) > 0)
      out.append(piece, static_cast<size_t>(n));
  });
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(fds[1], STDOUT_FILENO);
  ::close(fds[1]);
  const RunResult r = RunHost(args);
  ::dup2(saved, STDOUT_FILENO);  // the collector sees the end
  ::close(saved);
  collector.join();
  ::close(fds[0]);
  return r;
}

// Runs the host with its standard output on the file at path, opened with flags after prefix
// was written into it (so a file opened without O_APPEND starts past its beginning); the file's
// bytes afterwards.
std::string RunWithStandardOutputOnFile(const std::vector<std::string>& args, const std::string& path, int flags,
                                        const std::string& prefix, RunResult& r)
{
  const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(::write(fd, prefix.data(), prefix.size()), static_cast<ssize_t>(prefix.size()));
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  r = RunHost(args);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  return ReadBytes(path);
}

struct Decoded
{
  bool mOk = false;
  int mChannels = 0;
  std::vector<double> mSamples;
  bool operator==(const Decoded& o) const { return mOk == o.mOk && mChannels == o.mChannels && mSamples == o.mSamples; }
};

// The samples of a file as libsndfile reads them; `format` for header-less files.
Decoded Decode(const std::string& path, int format = 0, int channels = 0)
{
  SF_INFO info{};
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW)
  {
    info.format = format;
    info.channels = channels;
    info.samplerate = kRate;
  }
  Decoded d;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file)
    return d;
  d.mOk = true;
  d.mChannels = info.channels;
  std::vector<double> piece(static_cast<size_t>(4096 * info.channels));
  sf_count_t got = 0;
  while ((got = sf_readf_double(file, piece.data(), 4096)) > 0)
    d.mSamples.insert(d.mSamples.end(), piece.begin(), piece.begin() + got * info.channels);
  sf_close(file);
  return d;
}

// One container and sample type libsndfile writes.
struct Kind
{
  int mFormat = 0;
  int mChannels = 2;
  std::string mExtension;
  std::string mName;  // "WAV (Microsoft) / Signed 16 bit PCM"
  // How a message may name the container: its extension in capitals or its name's first word.
  std::vector<std::string> mCalled;
};

std::string Upper(std::string text)
{
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Every container with the main sample types (16 and 24 bit, float) it holds, or when it holds
// none of them its first (with everySampleType, every sample type it holds); stereo where it holds
// stereo.
std::vector<Kind> EveryContainer(bool everySampleType = false)
{
  int majors = 0;
  int subtypes = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof majors);
  sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &subtypes, sizeof subtypes);
  std::vector<int> allSubtypes;
  for (int j = 0; j < subtypes; ++j)
  {
    SF_FORMAT_INFO sub{};
    sub.format = j;
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &sub, sizeof sub);
    allSubtypes.push_back(sub.format);
  }
  std::vector<Kind> kinds;
  for (int i = 0; i < majors; ++i)
  {
    SF_FORMAT_INFO major{};
    major.format = i;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major);
    auto valid = [&](int sub, int channels) {
      SF_INFO info{};
      info.format = major.format | sub;
      info.channels = channels;
      info.samplerate = kRate;
      return sf_format_check(&info) != 0;
    };
    std::vector<int> chosen;
    for (int sub : everySampleType ? allSubtypes : std::vector<int>{SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT})
      if (valid(sub, 1))
        chosen.push_back(sub);
    if (chosen.empty())
      for (int sub : allSubtypes)
        if (valid(sub, 1))
        {
          chosen.push_back(sub);
          break;
        }
    for (int sub : chosen)
    {
      SF_FORMAT_INFO subInfo{};
      subInfo.format = sub;
      sf_command(nullptr, SFC_GET_FORMAT_INFO, &subInfo, sizeof subInfo);
      Kind k;
      k.mFormat = major.format | sub;
      k.mChannels = valid(sub, 2) ? 2 : 1;
      k.mExtension = major.extension;
      k.mName = std::string(major.name) + " / " + subInfo.name;
      const std::string name = major.name;
      k.mCalled = {Upper(major.extension), name.substr(0, name.find(' '))};
      kinds.push_back(k);
    }
  }
  return kinds;
}

class OfflineHostPipes : public ::testing::Test
{
protected:
  void SetUp() override { mDir = FreshTestFolder("vantrel3-pipes"); }
  void TearDown() override { fs::remove_all(mDir); }
  std::string Path(const std::string& name) const { return (mDir / name).string(); }

  // A tone in the given format; false when libsndfile cannot write it to a file.
  bool WriteTone(const std::string& path, int format, int channels, double seconds = kSeconds) const
  {
    std::string error;
    return vantrel::offline::WriteAudioFile(path, vantrel::offline::MakeSine(kRate, seconds, 1000, -12, channels),
                                            kRate, format, error);
  }

  fs::path mDir;
};

// Pink noise as libsndfile's MPEG layer III encoder writes it, at a constant or variable bit rate:
// into a file it puts a Xing or Info header in the first frame, into a pipe (throughPipe) none.
// The frames written; 0 when it cannot write them.
int64_t WriteMp3(const std::string& path, int rate, int channels, double seconds, int bitRateMode, bool throughPipe)
{
  const vantrel::offline::Channels noise = vantrel::offline::MakePinkNoise(rate, seconds, -20, channels, 7);
  std::vector<double> interleaved(noise[0].size() * noise.size());
  for (size_t i = 0; i < noise[0].size(); ++i)
    for (size_t c = 0; c < noise.size(); ++c)
      interleaved[i * noise.size() + c] = noise[c][i];
  int fds[2] = {-1, -1};
  std::string piped;
  std::thread collector;
  if (throughPipe)
  {
    if (::pipe2(fds, O_CLOEXEC) != 0)
      return 0;
    collector = std::thread([&piped, fd = fds[0]] {
      char piece[65536];
      ssize_t n = 0;
      while ((n = ::read(fd, piece, sizeof piece)) > 0)
        piped.append(piece, static_cast<size_t>(n));
    });
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  SNDFILE* file = throughPipe ? sf_open_fd(fds[1], SFM_WRITE, &info, SF_TRUE) : sf_open(path.c_str(), SFM_WRITE, &info);
  if (file)
    sf_command(file, SFC_SET_BITRATE_MODE, &bitRateMode, sizeof bitRateMode);
  bool wrote = file && sf_writef_double(file, interleaved.data(), static_cast<sf_count_t>(noise[0].size())) ==
                 static_cast<sf_count_t>(noise[0].size());
  if (file)
    wrote = sf_close(file) == 0 && wrote;
  else if (throughPipe)
    ::close(fds[1]);
  if (throughPipe)
  {
    collector.join();
    ::close(fds[0]);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << piped;
  }
  return wrote ? static_cast<int64_t>(noise[0].size()) : 0;
}

bool NamesOneOf(const std::string& message, const std::vector<std::string>& names)
{
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return !n.empty() && message.find(n) != std::string::npos; });
}

TEST_F(OfflineHostPipes, EveryContainerFromAPipeRendersAsItsFileOrIsRefused)
{
  const std::string fifo = Path("input.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const Kind& kind : EveryContainer(true))
  {
    SCOPED_TRACE(kind.mName);
    const std::string file = Path("input." + kind.mExtension);
    if (!WriteTone(file, kind.mFormat, kind.mChannels))
      continue;  // libsndfile cannot write it by descriptor (SD2)
    const std::string bytes = ReadBytes(file);
    const std::string direct = Path("direct.au");
    const RunResult fromFile = RunHost({"--json", file, "-o", direct});

    for (const bool standardInput : {true, false})
    {
      SCOPED_TRACE(standardInput ? "the standard input" : "a FIFO");
      const std::string piped = Path("piped.au");
      RunResult r;
      if (standardInput)
        r = RunWithStandardInput(bytes, {"--json", "-", "-o", piped});
      else
      {
        Feeder feeder(bytes, -1, fifo);
        r = RunHost({"--json", fifo, "-o", piped});
        // A FIFO the host did not read to its end: drain it so the feeder can finish.
        const int drain = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ::close(drain);
      }
      if (r.mCode == kExitOk)
      {
        ASSERT_EQ(fromFile.mCode, kExitOk) << fromFile.mErr;
        EXPECT_EQ(r.mOut, fromFile.mOut);
        EXPECT_TRUE(Decode(piped) == Decode(direct)) << "the piped render differs from the file's";
      }
      else
      {
        EXPECT_EQ(r.mCode, kExitFailure);
        EXPECT_TRUE(r.mOut.empty()) << r.mOut;
        EXPECT_FALSE(fs::exists(piped));
        if (fromFile.mCode == kExitOk)
        {
          EXPECT_TRUE(NamesOneOf(r.mErr, kind.mCalled)) << r.mErr;
        }
      }
      fs::remove(piped);
    }
    fs::remove(direct);
    fs::remove(file);
  }
}

TEST_F(OfflineHostPipes, PipedOutputTakesTheContainersThatComeThroughWhole)
{
  for (const Kind& kind : EveryContainer())
  {
    SCOPED_TRACE(kind.mName);
    // What libsndfile itself does: the same samples written to a file and through a pipe.
    const std::string file = Path("file." + kind.mExtension);
    if (!WriteTone(file, kind.mFormat, kind.mChannels))
      continue;
    {
      const auto writeTone = [&](int fd) {
        SF_INFO info{};
        info.format = kind.mFormat;
        info.channels = kind.mChannels;
        info.samplerate = kRate;
        SNDFILE* writer = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
        if (!writer)
          return false;
        const vantrel::offline::Channels tone = vantrel::offline::MakeSine(kRate, kSeconds, 1000, -12, kind.mChannels);
        std::vector<double> interleaved;
        for (size_t i = 0; i < tone[0].size(); ++i)
          for (const auto& channel : tone)
            interleaved.push_back(channel[i]);
        sf_command(writer, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        sf_writef_double(writer, interleaved.data(), static_cast<sf_count_t>(tone[0].size()));
        sf_close(writer);
        return true;
      };
      const std::string direct = Path("libsndfile." + kind.mExtension);
      const int fd = ::open(direct.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      const bool wroteFile = writeTone(fd);
      ::close(fd);
      std::string throughPipe;
      int fds[2] = {-1, -1};
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
      std::thread collector([&throughPipe, fd = fds[0]] {
        char piece[65536];
        ssize_t n = 0;
        while ((n = ::read(fd, piece, sizeof piece)) > 0)
          throughPipe.append(piece, static_cast<size_t>(n));
      });
      const bool wrotePipe = writeTone(fds[1]);
      ::close(fds[1]);
      collector.join();
      ::close(fds[0]);
      const std::string piped = Path("piped." + kind.mExtension);
      std::ofstream(piped, std::ios::binary) << throughPipe;
      const Decoded fromPipe = Decode(piped, kind.mFormat, kind.mChannels);
      const bool whole =
        wroteFile && wrotePipe && fromPipe.mOk && fromPipe == Decode(direct, kind.mFormat, kind.mChannels);
      EXPECT_EQ(vantrel::offline::WritesToPipe(kind.mFormat), whole);
      fs::remove(direct);
    }

    // The host: "-o -" into a pipe renders the container the file would hold, or is refused
    // before anything goes into the pipe.
    // Header-less input cannot be read: the host gets the samples as WAV.
    const bool raw = (kind.mFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW;
    const std::string input = Path(raw ? "input.wav" : "input." + kind.mExtension);
    if (raw)
      ASSERT_TRUE(WriteTone(input, SF_FORMAT_WAV | (kind.mFormat & SF_FORMAT_SUBMASK), kind.mChannels));
    else
      fs::rename(file, input);
    const std::string direct = Path("direct." + kind.mExtension);
    const RunResult toFile = RunHost({input, "-o", direct});
    if (toFile.mCode != kExitOk)
      continue;  // not an output this host writes at all (its own messages are tested elsewhere)
    std::string out;
    const RunResult r = RunWithStandardOutput({input, "-o", "-", "--type", kind.mExtension}, out);
    // What the host writes into a file of this type (the input's format, or another it holds).
    SF_INFO writtenInfo{};
    writtenInfo.format = kind.mFormat;
    writtenInfo.channels = kind.mChannels;
    writtenInfo.samplerate = kRate;
    if (SNDFILE* written = sf_open(direct.c_str(), SFM_READ, &writtenInfo))
      sf_close(written);
    if (vantrel::offline::WritesToPipe(writtenInfo.format))
    {
      ASSERT_EQ(r.mCode, kExitOk) << r.mErr;
      const std::string piped = Path("host-piped." + kind.mExtension);
      std::ofstream(piped, std::ios::binary) << out;
      EXPECT_TRUE(Decode(piped, kind.mFormat, kind.mChannels) == Decode(direct, kind.mFormat, kind.mChannels));
      // Nothing after the end: a header rewritten at the close cannot land behind the data.
      EXPECT_EQ(out.size(), fs::file_size(direct));
      // A standard output that can seek but is no file of its own (>> onto an empty file, or a
      // file already written into) gets what a pipe gets, behind what it held.
      for (const auto& [flags, prefix] : {std::pair{O_APPEND, std::string()}, std::pair{O_TRUNC, std::string("x")}})
      {
        SCOPED_TRACE(flags == O_APPEND ? ">> onto an empty file" : "a file already written into");
        const std::string onto = Path("onto." + kind.mExtension);
        RunResult appended;
        const std::string bytes = RunWithStandardOutputOnFile({input, "-o", "-", "--type", kind.mExtension}, onto,
                                                              flags, prefix, appended);
        ASSERT_EQ(appended.mCode, kExitOk) << appended.mErr;
        ASSERT_EQ(bytes.size(), prefix.size() + out.size());
        EXPECT_EQ(bytes.substr(0, prefix.size()), prefix);
        // Byte for byte but for an Ogg stream's serial number, which each run draws anew.
        std::ofstream(onto, std::ios::binary | std::ios::trunc) << bytes.substr(prefix.size());
        EXPECT_TRUE(Decode(onto, kind.mFormat, kind.mChannels) == Decode(piped, kind.mFormat, kind.mChannels));
        fs::remove(onto);
      }
    }
    else
    {
      EXPECT_EQ(r.mCode, kExitFailure);
      EXPECT_NE(r.mErr.find("the standard output is a pipe"), std::string::npos) << r.mErr;
      EXPECT_NE(r.mErr.find("types that go into a pipe: au, "), std::string::npos) << r.mErr;
      EXPECT_TRUE(out.empty());
    }
    fs::remove(input);
    fs::remove(direct);
  }
}
} // namespace

namespace
{
// The standard output as users point it: the null device takes every type (to keep only the
// results), a file opened read-write without truncation (1<>file) ends where the new data ends,
// and what cannot take a type is named in the refusal.
TEST_F(OfflineHostPipes, TheStandardOutputTakesWhatItCanHold)
{
  const std::string input = Path("input.wav");
  ASSERT_TRUE(WriteTone(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2));
  for (const char* type : {"wav", "aiff", "caf", "flac", "ogg"})
  {
    SCOPED_TRACE(type);
    RunResult r;
    RunWithStandardOutputOnFile({input, "-o", "-", "--type", type}, "/dev/null", 0, "", r);
    EXPECT_EQ(r.mCode, kExitOk) << r.mErr;
    EXPECT_NE(r.mErr.find("Integrated loudness"), std::string::npos) << "the results go with the messages";
    const RunResult named = RunHost({input, "-o", "/dev/null", "--type", type});
    EXPECT_EQ(named.mCode, kExitOk) << named.mErr;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
  }
  EXPECT_EQ(HiddenEntries(mDir), std::vector<std::string>{});

  // Onto a file twice as long as what is written, opened without O_TRUNC.
  const std::string longer(2 * fs::file_size(input) + 4096, 'x');
  for (const char* type : {"wav", "aiff", "caf", "flac", "au"})
  {
    SCOPED_TRACE(std::string("1<> ") + type);
    const std::string direct = Path(std::string("direct.") + type);
    ASSERT_EQ(RunHost({input, "-o", direct}).mCode, kExitOk);
    const std::string onto = Path(std::string("onto.") + type);
    std::ofstream(onto, std::ios::binary) << longer;
    RunResult r;
    const std::string bytes = RunWithStandardOutputOnFile({input, "-o", "-", "--type", type}, onto, 0, "", r);
    ASSERT_EQ(r.mCode, kExitOk) << r.mErr;
    EXPECT_EQ(bytes.size(), fs::file_size(direct));
    EXPECT_TRUE(Decode(onto) == Decode(direct));
  }
  {
    SCOPED_TRACE("1<> a state");
    const std::string direct = Path("direct.state");
    ASSERT_EQ(RunHost({input, "--save-state", direct}).mCode, kExitOk);
    const std::string onto = Path("onto.state");
    std::ofstream(onto, std::ios::binary) << longer;
    RunResult r;
    const std::string bytes = RunWithStandardOutputOnFile({input, "--save-state", "-"}, onto, 0, "", r);
    ASSERT_EQ(r.mCode, kExitOk) << r.mErr;
    EXPECT_EQ(bytes, ReadBytes(direct));
  }

  // Types that go back to their start: refused with what the standard output is.
  struct Refusal
  {
    const char* what;
    int flags;  // how the file is opened; -1: a pipe
    const char* said;
  };
  const Refusal kRefusals[] = {
    {"a pipe", -1, "the standard output is a pipe and WAV"},
    {"a file opened for appending", O_APPEND,
     "the standard output is a file opened for appending, not a regular file opened at its start, and WAV"},
  };
  for (const Refusal& c : kRefusals)
  {
    SCOPED_TRACE(c.what);
    RunResult r;
    std::string out;
    if (c.flags < 0)
      r = RunWithStandardOutput({input, "-o", "-", "--type", "wav"}, out);
    else
      out = RunWithStandardOutputOnFile({input, "-o", "-", "--type", "wav"}, Path("appended"), c.flags, "", r);
    EXPECT_EQ(r.mCode, kExitFailure);
    EXPECT_TRUE(out.empty());
    EXPECT_NE(r.mErr.find(c.said), std::string::npos) << r.mErr;
    const size_t list = r.mErr.find("types that go into a pipe: ");
    ASSERT_NE(list, std::string::npos) << r.mErr;
    const std::string types = r.mErr.substr(list);
    EXPECT_NE(types.find(" ogg"), std::string::npos) << types;
    EXPECT_EQ(types.find("ogg"), types.rfind("ogg")) << "Ogg named once: " << types;
    EXPECT_EQ(types.find("oga"), std::string::npos) << types;
  }
}

TEST_F(OfflineHostPipes, AFileOnTheStandardInputReadsAsTheFileItself)
{
  // RF64 cannot come through a pipe, and --gain-match reads its input twice: both need the file.
  // A GSM 6.10 file, which libsndfile cannot seek in, and an MP3 that states no length, read as a
  // stream to its end, are opened again for the second pass.
  const std::string mp3 = Path("input.mp3");
  ASSERT_GT(WriteMp3(mp3, 48000, 2, 1.0, SF_BITRATE_MODE_VARIABLE, true), 0);
  struct Case
  {
    const char* what;
    std::string file;
  };
  const Case kCases[] = {
    {"RF64", Path("input.rf64")},
    {"GSM 6.10 WAV", Path("input.wav")},
    {"an MP3 that states no length", mp3},
  };
  ASSERT_TRUE(WriteTone(kCases[0].file, SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 2, 1.0));  // long enough to match
  ASSERT_TRUE(WriteTone(kCases[1].file, SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, 1.0));
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const RunResult direct = RunHost({"--json", "--gain-match", c.file, "-o", Path("direct.flac")});
    ASSERT_EQ(direct.mCode, kExitOk) << direct.mErr;
    const int fd = ::open(c.file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    const RunResult r = RunHost({"--json", "--gain-match", "-", "-o", Path("redirected.flac")});
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ASSERT_EQ(r.mCode, kExitOk) << r.mErr;
    EXPECT_EQ(r.mOut, direct.mOut);
    EXPECT_TRUE(Decode(Path("redirected.flac")) == Decode(Path("direct.flac")));
  }
}
} // namespace

namespace
{
// Runs a shell command line; its exit status.
int Shell(const std::string& command)
{
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveReferenceFlac()
{
  return Shell("command -v flac >/dev/null 2>&1") == 0;
}

std::string Quoted(const std::string& path)
{
  return "'" + path + "'";
}

// FLAC into a pipe: a stream the reference decoder tests and decodes, with nothing after its last
// frame, that decodes to the samples of the same run into a file; the host reads it back through
// a pipe as well.
TEST_F(OfflineHostPipes, FlacIntoAPipeIsAStreamTheReferenceDecoderReads)
{
  if (!HaveReferenceFlac())
    GTEST_SKIP() << "the reference FLAC tools (Debian's flac, installed by tools/install-deps) are missing";
  const std::string input = Path("input.wav");
  ASSERT_TRUE(WriteTone(input, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 2.0));
  const std::string direct = Path("direct.flac");
  const RunResult toFile = RunHost({"--json", input, "-o", direct});
  ASSERT_EQ(toFile.mCode, kExitOk) << toFile.mErr;
  std::string out;
  const RunResult r = RunWithStandardOutput({"--json", input, "-o", "-", "--type", "flac"}, out);
  ASSERT_EQ(r.mCode, kExitOk) << r.mErr;
  const std::string piped = Path("piped.flac");
  std::ofstream(piped, std::ios::binary) << out;
  EXPECT_EQ(out.size(), fs::file_size(direct));

  EXPECT_EQ(Shell("flac --silent --test " + Quoted(piped) + " 2>" + Quoted(Path("test.log"))), 0)
    << ReadBytes(Path("test.log"));
  const auto decodeRaw = [&](const std::string& flac, const std::string& raw) {
    return Shell("flac --silent --decode --force-raw-format --endian=little --sign=signed -o " + Quoted(raw) + " " +
                 Quoted(flac) + " 2>>" + Quoted(Path("decode.log")));
  };
  ASSERT_EQ(decodeRaw(piped, Path("piped.raw")), 0) << ReadBytes(Path("decode.log"));
  ASSERT_EQ(decodeRaw(direct, Path("direct.raw")), 0) << ReadBytes(Path("decode.log"));
  const std::string pipedSamples = ReadBytes(Path("piped.raw"));
  EXPECT_FALSE(pipedSamples.empty());
  EXPECT_TRUE(pipedSamples == ReadBytes(Path("direct.raw"))) << "the piped stream decodes to other samples";

  // Its length is left unknown; the host reads it through a pipe all the same.
  const RunResult back = RunWithStandardInput(out, {"--json", "-"});
  const RunResult backFromFile = RunHost({"--json", direct});
  ASSERT_EQ(back.mCode, kExitOk) << back.mErr;
  EXPECT_EQ(back.mOut, backFromFile.mOut);
}

// Overwrites 2000 bytes at the middle of a file with a fixed pattern.
void DamageMiddle(const std::string& path)
{
  std::string bytes = ReadBytes(path);
  ASSERT_GT(bytes.size(), 4000u);
  for (size_t i = 0; i < 2000; ++i)
    bytes[bytes.size() / 2 + i] = static_cast<char>((i * 37 + 11) & 0xFF);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void CutInHalf(const std::string& path)
{
  fs::resize_file(path, fs::file_size(path) / 2);
}

// Overwrites 2000 bytes at the middle of an MPEG file with noise that holds, every 256 bytes, a
// frame header of another sample rate: the decoder, searching the noise for its next frame, finds
// one of those and stops there without an error, as on some random damage.
void DamageWithAStrangeFrame(const std::string& path)
{
  std::string bytes = ReadBytes(path);
  ASSERT_GT(bytes.size(), 4000u);
  ASSERT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF) << "an MPEG stream starting with its first frame";
  std::string strange = bytes.substr(0, 4);
  strange[2] = static_cast<char>(strange[2] ^ 0x04);  // 44.1 and 48 kHz swapped
  uint32_t seed = 11;
  for (size_t i = 0; i < 2000; ++i)
  {
    seed = seed * 1103515245u + 12345u;
    bytes[bytes.size() / 2 + i] = static_cast<char>(seed >> 16);
  }
  for (size_t at = 0; at + strange.size() <= 2000; at += 256)
    bytes.replace(bytes.size() / 2 + at, strange.size(), strange);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// An input whose decoder reports an error, or that ends before the length its container
// announces exactly (a FLAC or Ogg header, the Xing or Info header of an MPEG stream), or an Ogg
// stream whose last page does not close it, fails: exit 1, where it stopped and why, no results,
// and the existing output untouched with no temporary beside it. From a file, with --gain-match,
// and through a pipe.
TEST_F(OfflineHostPipes, ADamagedInputFailsAndLeavesTheOutputAsItWas)
{
  constexpr int kNoiseRate = 44100;
  constexpr double kNoiseSeconds = 6.0;  // 264600 frames
  const std::string kFrames = " of 264600 frames";
  struct Case
  {
    const char* what;
    int format;
    const char* extension;
    void (*damage)(const std::string&);
    const char* says;  // the message's end; the length named in it whenever the container gives it
    // Told through a pipe too: the decoder reports the damage, or the stream's header gives its
    // length, or its last page does not close it (an Ogg stream's length is known only from its
    // last page, which a pipe reaches last, so damage in the middle is not told there).
    bool throughPipe;
    bool statesLength = true;  // the message names the length the stream states
    int rate = kNoiseRate;
  };
  const Case kCases[] = {
    {"FLAC, damaged in the middle", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac", DamageMiddle,
     " frames: the FLAC stream is damaged (", true},
    {"FLAC, cut short", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "flac", CutInHalf, " frames: the FLAC stream is", true},
    {"Ogg Vorbis, damaged in the middle", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ogg", DamageMiddle,
     " frames: the Ogg stream is", false},
    {"Ogg Vorbis, cut short", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ogg", CutInHalf,
     " frames: the Ogg stream is cut short", true, false},
    {"Ogg Opus, cut short", SF_FORMAT_OGG | SF_FORMAT_OPUS, "ogg", CutInHalf, " frames: the Ogg stream is cut short",
     true, false, 48000},
    {"MPEG layer III, damaged in the middle", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "mp3", DamageMiddle,
     " frames: the MPEG stream is damaged (", true},
    {"MPEG layer III, cut short", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "mp3", CutInHalf,
     " frames: the MPEG stream is", true},
    {"MPEG layer III, damaged where the decoder stops", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "mp3",
     DamageWithAStrangeFrame, " frames: the MPEG stream is", true},
  };
  const std::string kOld = "the existing output";
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const std::string input = Path(std::string("input.") + c.extension);
    const std::string output = Path("existing.flac");
    std::string error;
    if (!vantrel::offline::WriteAudioFile(input, vantrel::offline::MakePinkNoise(c.rate, kNoiseSeconds, -20, 2, 7),
                                          c.rate, c.format, error))
    {
      ADD_FAILURE() << "cannot write the fixture: " << error;
      continue;
    }
    ASSERT_EQ(RunHost({input, "--quiet"}).mCode, kExitOk) << "the undamaged file renders";
    c.damage(input);
    const std::string bytes = ReadBytes(input);
    struct Run
    {
      const char* how;
      std::vector<std::string> args;
      bool standardInput;
    };
    const Run kRuns[] = {
      {"from the file", {"--json", input, "-o", output}, false},
      {"--gain-match", {"--json", "--gain-match", input, "-o", output}, false},
      {"through a pipe", {"--json", "-", "-o", output}, true},
    };
    for (const Run& run : kRuns)
    {
      SCOPED_TRACE(run.how);
      if (run.standardInput && !c.throughPipe)
        continue;
      std::ofstream(output, std::ios::binary | std::ios::trunc) << kOld;
      const RunResult r = run.standardInput ? RunWithStandardInput(bytes, run.args) : RunHost(run.args);
      EXPECT_EQ(r.mCode, kExitFailure) << r.mErr;
      EXPECT_NE(r.mErr.find("vantrel3-host: the input ends after "), std::string::npos) << r.mErr;
      EXPECT_NE(r.mErr.find(c.says), std::string::npos) << r.mErr;
      if (c.statesLength)
      {
        EXPECT_NE(r.mErr.find(kFrames), std::string::npos) << r.mErr;  // the length the stream states
      }
      EXPECT_EQ(r.mOut, "");
      EXPECT_EQ(ReadBytes(output), kOld);
      EXPECT_EQ(HiddenEntries(mDir), std::vector<std::string>{});
    }
    fs::remove(input);
  }
}

// The length an MPEG stream's Xing or Info header states is the number of frames that went into
// the encoder, at every sample rate, channel count and bit rate mode. A stream written into a
// pipe has no such header, nor has one whose first frame is too small to hold it (mono at a
// constant low bit rate): those state none.
TEST_F(OfflineHostPipes, AnMpegStreamStatesTheFramesItWasMadeOf)
{
  constexpr double kMp3Seconds = 1.3;
  for (int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
    for (int channels : {1, 2})
      for (int mode : {SF_BITRATE_MODE_CONSTANT, SF_BITRATE_MODE_VARIABLE})
        for (bool throughPipe : {false, true})
        {
          SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels, "
                                          << (mode == SF_BITRATE_MODE_CONSTANT ? "constant" : "variable")
                                          << (throughPipe ? " bit rate, through a pipe" : " bit rate"));
          const std::string path = Path("stated.mp3");
          const int64_t frames = WriteMp3(path, rate, channels, kMp3Seconds, mode, throughPipe);
          ASSERT_GT(frames, 0);
          const std::string bytes = ReadBytes(path);
          const std::optional<int64_t> stated =
            vantrel::offline::MpegStatedFrames(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
          const std::string start = bytes.substr(0, 64);
          const bool hasHeader = start.find("Xing") != std::string::npos || start.find("Info") != std::string::npos;
          EXPECT_EQ(stated.has_value(), hasHeader);
          if (rate >= 32000)
          {
            EXPECT_EQ(hasHeader, !throughPipe);
          }
          if (!stated)
            continue;
          EXPECT_EQ(*stated, frames);
          EXPECT_EQ(Decode(path).mSamples.size(), static_cast<size_t>(*stated * channels));
        }
}

// The WAV at `from` written to `to` with its data chunk stating `size` bytes (and with the
// 0xFFFFFFFF placeholder, its RIFF chunk too): as a recorder that never finished its header, or a
// program writing into a pipe, leaves them.
void StateNoLength(const std::string& from, const std::string& to, uint32_t size)
{
  std::string bytes = ReadBytes(from);
  const size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  for (int i = 0; i < 4; ++i)
  {
    bytes[data + 4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    if (size == 0xFFFFFFFF)
      bytes[4 + i] = static_cast<char>(0xFF);
  }
  std::ofstream(to, std::ios::binary | std::ios::trunc) << bytes;
}

// Inputs that hold all their audio, or all they announce for certain, render from a file as
// through a pipe: a WAV cut short is read to the end of the data it holds (streaming writers leave
// a placeholder length in WAV headers), and so is a WAV whose header states no length for its
// samples (0 bytes, or the 0xFFFFFFFF placeholder; plain and extensible), a FLAC file with a tag after its last frame renders every
// frame its header announces, as the file without the tag does, and so does an MP3 with an ID3v1
// tag after its last frame; an MP3 that states no length (as written into a pipe) is read to its
// end, at a variable bit rate too, where libsndfile alone would stop at a length it guesses.
TEST_F(OfflineHostPipes, InputsThatHoldTheirAudioRender)
{
  const std::string wav = Path("cut.wav");
  ASSERT_TRUE(WriteTone(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1.0));
  const std::string whole = Path("whole.wav");
  fs::copy_file(wav, whole);
  CutInHalf(wav);
  const std::string zero = Path("zero.wav");
  StateNoLength(whole, zero, 0);
  const std::string placeholder = Path("placeholder.wav");
  StateNoLength(whole, placeholder, 0xFFFFFFFF);
  const std::string extensible = Path("extensible.wav");
  ASSERT_TRUE(WriteTone(extensible, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 2, 1.0));
  const std::string extensibleZero = Path("extensible-zero.wav");
  StateNoLength(extensible, extensibleZero, 0);
  const std::string untagged = Path("untagged.flac");
  std::string error;
  ASSERT_TRUE(vantrel::offline::WriteAudioFile(untagged, vantrel::offline::MakePinkNoise(44100, 6.0, -20, 2, 7), 44100,
                                               SF_FORMAT_FLAC | SF_FORMAT_PCM_16, error))
    << error;
  const std::string tagged = Path("tagged.flac");
  std::ofstream(tagged, std::ios::binary) << ReadBytes(untagged) << "TAG" << std::string(125, ' ');
  const std::string constantMp3 = Path("constant.mp3");
  ASSERT_GT(WriteMp3(constantMp3, 44100, 2, 6.0, SF_BITRATE_MODE_CONSTANT, false), 0);
  const std::string taggedMp3 = Path("tagged.mp3");
  std::ofstream(taggedMp3, std::ios::binary) << ReadBytes(constantMp3) << "TAG" << std::string(125, ' ');
  const std::string variableUnstated = Path("variable-unstated.mp3");
  ASSERT_GT(WriteMp3(variableUnstated, 44100, 2, 6.0, SF_BITRATE_MODE_VARIABLE, true), 0);
  const std::string constantUnstated = Path("constant-unstated.mp3");
  ASSERT_GT(WriteMp3(constantUnstated, 44100, 2, 6.0, SF_BITRATE_MODE_CONSTANT, true), 0);
  struct Case
  {
    const char* what;
    std::string input;
    std::string sameAs;  // the file that gives the same figures
  };
  const Case kCases[] = {
    {"a WAV cut short", wav, wav},
    {"a WAV whose data chunk says 0 bytes", zero, whole},
    {"a WAV with the placeholder lengths", placeholder, whole},
    {"an extensible float WAV whose data chunk says 0 bytes", extensibleZero, extensible},
    {"a FLAC with a tag after its last frame", tagged, untagged},
    {"a constant bit rate MP3 with an ID3v1 tag after its last frame", taggedMp3, constantMp3},
    {"a variable bit rate MP3 that states no length", variableUnstated, variableUnstated},
    {"a constant bit rate MP3 that states no length", constantUnstated, constantUnstated},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const RunResult reference = RunHost({"--json", c.sameAs});
    ASSERT_EQ(reference.mCode, kExitOk) << reference.mErr;
    const RunResult fromFile = RunHost({"--json", c.input});
    EXPECT_EQ(fromFile.mCode, kExitOk) << fromFile.mErr;
    EXPECT_EQ(fromFile.mOut, reference.mOut);
    const RunResult fromPipe = RunWithStandardInput(ReadBytes(c.input), {"--json", "-"});
    EXPECT_EQ(fromPipe.mCode, kExitOk) << fromPipe.mErr;
    EXPECT_EQ(fromPipe.mOut, reference.mOut);
  }
}
} // namespace

namespace
{
// An ID3v2 tag as taggers put it before a stream: header, a title frame, padding up to size.
std::string Id3Tag(size_t size)
{
  const std::string title = std::string(1, '\0') + "A title";
  std::string body = "TIT2";
  for (int shift = 24; shift >= 0; shift -= 8)
    body += static_cast<char>((title.size() >> shift) & 0xFF);
  body += std::string(2, '\0') + title;
  body.resize(std::max(body.size(), size), '\0');
  std::string header = "ID3";
  header += static_cast<char>(4);  // version 2.4
  header += static_cast<char>(0);
  header += static_cast<char>(0);
  for (int shift = 21; shift >= 0; shift -= 7)
    header += static_cast<char>((body.size() >> shift) & 0x7F);  // seven bits a byte
  return header + body;
}

// A stream that starts with ID3v2 tags reads through a pipe as its file does.
TEST_F(OfflineHostPipes, ATaggedStreamReadsThroughAPipeAsItsFile)
{
  struct Case
  {
    const char* what;
    int format;
    const char* extension;
    std::string tags;
  };
  const Case kCases[] = {
    {"FLAC, a small tag", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac", Id3Tag(1024)},
    {"FLAC 24 bit, a tag shorter than a container's signature", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "flac",
     Id3Tag(12)},
    {"FLAC, a tag larger than a pipe holds", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac", Id3Tag(3 << 20)},
    {"FLAC, two tags", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "flac", Id3Tag(12) + Id3Tag(500)},
    {"MPEG layer III, a small tag", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "mp3", Id3Tag(1024)},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const std::string plain = Path(std::string("plain.") + c.extension);
    ASSERT_TRUE(WriteTone(plain, c.format, 2, 1.0));
    const std::string tagged = Path(std::string("tagged.") + c.extension);
    const std::string bytes = c.tags + ReadBytes(plain);
    std::ofstream(tagged, std::ios::binary) << bytes;
    const RunResult fromFile = RunHost({"--json", tagged});
    ASSERT_EQ(fromFile.mCode, kExitOk) << fromFile.mErr;
    const RunResult fromPipe = RunWithStandardInput(bytes, {"--json", "-"});
    EXPECT_EQ(fromPipe.mCode, kExitOk) << fromPipe.mErr;
    EXPECT_EQ(fromPipe.mOut, fromFile.mOut);
  }
}

// A WAV whose data chunk says 0 bytes, with samples libsndfile reads only up to a stated length
// (IMA ADPCM), fails saying why, from a file and through a pipe: never an empty output.
TEST_F(OfflineHostPipes, AWavThatStatesNoLengthForCodedSamplesFails)
{
  const std::string coded = Path("coded.wav");
  ASSERT_TRUE(WriteTone(coded, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, 1.0));
  const std::string zero = Path("coded-zero.wav");
  StateNoLength(coded, zero, 0);
  const std::string output = Path("existing.wav");
  const std::string kOld = "the existing output";
  const RunResult fromFile = RunHost({"--json", zero, "-o", output});
  std::ofstream(output, std::ios::binary | std::ios::trunc) << kOld;
  const RunResult fromPipe = RunWithStandardInput(ReadBytes(zero), {"--json", "-", "-o", output});
  for (const RunResult* r : {&fromFile, &fromPipe})
  {
    EXPECT_EQ(r->mCode, kExitFailure) << r->mErr;
    EXPECT_NE(r->mErr.find("data chunk holds 0 bytes"), std::string::npos) << r->mErr;
    EXPECT_NE(r->mErr.find("format tag 0x0011"), std::string::npos) << r->mErr;
    EXPECT_EQ(r->mOut, "");
  }
  EXPECT_EQ(ReadBytes(output), kOld);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VANTREL_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTREL_UNDER_SANITIZER 1
#endif

// A WAV stream with the placeholder lengths that programs write into a pipe (ffmpeg among them)
// is read to its end past the 4 GiB its header can state. Stereo doubles at 192 kHz: the fewest
// frames for the bytes (the host takes mono and stereo), at a rate its whole-file meter does not
// oversample. The silence is generated into a pipe, the AU stream the host writes is counted as
// it comes out: about 4.3 GB pass, none to the disk (some 35 s in a Release build; skipped under
// the sanitizers, which make it take many minutes).
TEST_F(OfflineHostPipes, AWavStreamIsReadPastTheLengthItsHeaderCanState)
{
#ifdef VANTREL_UNDER_SANITIZER
  GTEST_SKIP() << "4.3 GB through the host takes many minutes under the sanitizers";
#endif
  constexpr uint32_t kRateHz = 192000;
  constexpr uint32_t kFrameBytes = 16;  // two doubles
  constexpr int64_t kFrames = (int64_t{1} << 32) / kFrameBytes + kRateHz;  // 4 GiB and a second
  auto le = [](uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
      out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
  };
  const std::string header = "RIFF" + le(0xFFFFFFFF, 4) + "WAVE" + "fmt " + le(16, 4) + le(3, 2) + le(2, 2) +
                             le(kRateHz, 4) + le(kRateHz * kFrameBytes, 4) + le(kFrameBytes, 2) + le(64, 2) + "data" +
                             le(0xFFFFFFFF, 4);
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  std::thread generator([&header, fd = in[1]] {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const std::vector<char> silence(1 << 20, 0);
    bool open = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
    for (int64_t left = kFrames * kFrameBytes; open && left > 0;)
    {
      const ssize_t n = ::write(fd, silence.data(), static_cast<size_t>(std::min<int64_t>(left, 1 << 20)));
      open = n > 0;
      left -= n > 0 ? n : 0;
    }
    ::close(fd);
  });
  std::string start;
  int64_t total = 0;
  std::thread counter([&start, &total, fd = out[0]] {
    std::vector<char> piece(1 << 20);
    ssize_t n = 0;
    while ((n = ::read(fd, piece.data(), piece.size())) > 0)
    {
      if (start.size() < 64)
        start.append(piece.data(), static_cast<size_t>(std::min<ssize_t>(n, 64)));
      total += n;
    }
  });
  std::fflush(stdout);
  const int savedIn = ::dup(STDIN_FILENO);
  const int savedOut = ::dup(STDOUT_FILENO);
  ::dup2(in[0], STDIN_FILENO);
  ::close(in[0]);
  ::dup2(out[1], STDOUT_FILENO);
  ::close(out[1]);
  const RunResult r = RunHost({"--quiet", "--block", "4096", "-", "-o", "-", "--type", "au"});
  ::dup2(savedIn, STDIN_FILENO);  // the generator stops, should the host have stopped early
  ::dup2(savedOut, STDOUT_FILENO);  // the counter sees the end
  ::close(savedIn);
  ::close(savedOut);
  generator.join();
  counter.join();
  ::close(out[0]);
  EXPECT_EQ(r.mCode, kExitOk) << r.mErr;
  ASSERT_GE(start.size(), 8u);
  ASSERT_EQ(start.substr(0, 4), ".snd");
  const int64_t dataOffset = (int64_t{static_cast<uint8_t>(start[4])} << 24) |
                             (int64_t{static_cast<uint8_t>(start[5])} << 16) |
                             (int64_t{static_cast<uint8_t>(start[6])} << 8) | static_cast<uint8_t>(start[7]);
  EXPECT_EQ(total - dataOffset, kFrames * kFrameBytes);
}
} // namespace
