// The offline host reads ahead of its render loop and writes behind it on threads of their own.
// Whatever the block size, the input's source and length, the plug-in must get the same blocks and
// the file the same samples as a plain block-by-block rendering, and a failed write must end the
// run with its message and without leaving a thread behind. Named for the TSan stage, which runs
// the tests whose names hold "Concurrency".
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "host/harness/Harness.h"
#include "host/offline/AudioFile.h"
#include "host/offline/Programme.h"
#include "tests/offline/RunHost.h"
#include "tests/support/TestFolder.h"

namespace
{
namespace fs = std::filesystem;
using vantrel::offline::Channels;

constexpr int kRate = 44100;
constexpr const char* kHostName = "Vantrel3 Host";  // the host's default
constexpr double kExportTempoBpm = 120.0;

// The file's frames as the plug-in renders them in blocks of blockSize with no file, thread or
// chunk in between: the input, then zeros for the latency, the first latency frames dropped, each
// sample as the float a float file stores.
Channels PlainRendering(const Channels& input, int blockSize)
{
  vantrel::host::Harness harness(vantrel::host::Format::kVST3);
  harness.Connect(kHostName);
  EXPECT_TRUE(harness.Setup(kRate, blockSize));
  harness.TickIdle();
  harness.SetTransport(kExportTempoBpm, true);
  const int latency = std::max(harness.Plugin().GetLatency(), 0);
  Channels padded = input;
  for (auto& channel : padded)
    channel.resize(channel.size() + static_cast<size_t>(latency), 0.0);
  Channels output;
  harness.Run(padded, output, blockSize);
  for (auto& channel : output)
  {
    channel.erase(channel.begin(), channel.begin() + latency);
    for (double& s : channel)
      s = static_cast<double>(static_cast<float>(s));
  }
  return output;
}

Channels ReadBack(const std::string& path)
{
  Channels samples;
  int rate = 0;
  std::string error;
  EXPECT_TRUE(vantrel::offline::ReadAudioFile(path, samples, rate, error)) << error;
  return samples;
}

std::string ReadFileBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the host with a pipe as its standard input, fed the given bytes by a thread of the test
// while the host reads (files larger than the pipe's buffer), so the input cannot seek.
RunResult RunHostOnPipedInput(const std::string& bytes, const std::vector<std::string>& args)
{
  int fds[2] = {-1, -1};
  EXPECT_EQ(pipe(fds), 0) << std::strerror(errno);
  // Should the host stop reading early, the feeder's writes fail instead of ending the process.
  void (*savedHandler)(int) = std::signal(SIGPIPE, SIG_IGN);
  std::thread feeder([&bytes, fd = fds[1]] {
    for (size_t done = 0; done < bytes.size();)
    {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0)
        break;  // the host stopped reading
      done += static_cast<size_t>(n);
    }
    close(fd);
  });
  const int savedStdin = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  const RunResult r = RunHost(args);
  dup2(savedStdin, STDIN_FILENO);  // closes the pipe's last reading end: the feeder cannot block
  close(savedStdin);
  feeder.join();
  std::signal(SIGPIPE, savedHandler);
  return r;
}

class OfflineHostConcurrency : public ::testing::Test
{
protected:
  void SetUp() override
  {
    mDir = FreshTestFolder("vantrel3-host");
  }
  void TearDown() override { fs::remove_all(mDir); }

  std::string Path(const std::string& name) const { return (mDir / name).string(); }

  std::string Write(const std::string& name, const Channels& signal,
                    int format = vantrel::offline::kFloatWavFormat) const
  {
    std::string error;
    const std::string path = Path(name);
    EXPECT_TRUE(vantrel::offline::WriteAudioFile(path, signal, kRate, format, error)) << error;
    return path;
  }

  fs::path mDir;
};

TEST_F(OfflineHostConcurrency, OutputIsThePlainBlockRenderingAtEveryBlockSize)
{
  // Longer than two of the reader's chunks (65536 frames) and not a multiple of any block below.
  const Channels programme = vantrel::offline::MakePinkNoise(kRate, 3.1, -20, 2, 7);
  const Channels half = vantrel::offline::MakePinkNoise(kRate, 0.5, -20, 2, 8);
  const Channels shortest = vantrel::offline::MakePinkNoise(kRate, 0.002, -20, 2, 9);  // 88 frames
  struct Case
  {
    const char* what;
    const Channels* input;
    int block;
  };
  const Case kCases[] = {
    {"one-frame blocks", &programme, 1},
    {"odd blocks", &programme, 7},
    {"default blocks", &programme, 512},
    {"blocks larger than the conversion pieces", &programme, 5000},
    {"one block per chunk", &programme, 65536},
    {"a file shorter than one block", &half, 65536},
    {"a file shorter than the latency, tiny blocks", &shortest, 3},
    {"a file shorter than the latency, one block", &shortest, 512},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.what << ", block " << c.block);
    const std::string in = Write("in.wav", *c.input);
    const std::string out = Path("out.wav");
    const RunResult r = RunHost({"--quiet", "--block", std::to_string(c.block), in, "-o", out});
    ASSERT_EQ(r.mCode, 0) << r.mErr;
    const Channels expected = PlainRendering(*c.input, c.block);
    const Channels written = ReadBack(out);
    ASSERT_EQ(written.size(), expected.size());
    for (size_t ch = 0; ch < written.size(); ++ch)
    {
      ASSERT_EQ(written[ch].size(), c.input->at(ch).size());
      for (size_t i = 0; i < written[ch].size(); ++i)
        ASSERT_EQ(written[ch][i], expected[ch][i]) << "channel " << ch << ", frame " << i;
    }
  }
}

TEST_F(OfflineHostConcurrency, ReadoutsAndFileAreTheSameWhateverTheBlocksAndTheInputsSource)
{
  // 16-bit mono goes through the reader's integer path; float stereo through its float path.
  struct Input
  {
    const char* what;
    Channels signal;
    int format;
  };
  const Input kInputs[] = {
    {"float stereo", vantrel::offline::MakeProgramme(kRate, 4, 2), vantrel::offline::kFloatWavFormat},
    {"16-bit mono", vantrel::offline::MakeProgramme(kRate, 4, 1), SF_FORMAT_WAV | SF_FORMAT_PCM_16},
  };
  struct Run
  {
    const char* what;
    std::vector<std::string> options;
    bool piped;
  };
  const Run kRuns[] = {
    {"block 100", {"--block", "100"}, false},
    {"block 4096", {"--block", "4096"}, false},
    {"piped, block 333", {"--block", "333"}, true},
    {"piped, block 65536", {"--block", "65536"}, true},
  };
  for (const Input& input : kInputs)
  {
    SCOPED_TRACE(input.what);
    const std::string in = Write("in.wav", input.signal, input.format);
    const std::string bytes = ReadFileBytes(in);
    const RunResult first = RunHost({"--json", "--quiet", in, "-o", Path("first.wav")});
    ASSERT_EQ(first.mCode, 0) << first.mErr;
    const Channels firstFile = ReadBack(Path("first.wav"));
    for (const Run& run : kRuns)
    {
      SCOPED_TRACE(run.what);
      std::vector<std::string> args = run.options;
      args.insert(args.end(), {"--json", "--quiet", run.piped ? "-" : in, "-o", Path("out.wav")});
      const RunResult r = run.piped ? RunHostOnPipedInput(bytes, args) : RunHost(args);
      ASSERT_EQ(r.mCode, 0) << r.mErr;
      EXPECT_EQ(r.mOut, first.mOut);
      EXPECT_EQ(ReadBack(Path("out.wav")), firstFile);
    }
  }
}

TEST_F(OfflineHostConcurrency, GainMatchReadsTheFileAgainWithTheSameBlocks)
{
  const std::string in = Write("in.wav", vantrel::offline::MakeProgramme(kRate, 4, 2));
  const RunResult first = RunHost({"--json", "--quiet", "--gain-match", in, "-o", Path("first.wav")});
  ASSERT_EQ(first.mCode, 0) << first.mErr;
  EXPECT_EQ(first.mOut.find("\"match_gain\": 0,"), std::string::npos) << first.mOut;  // the press did something
  const Channels firstFile = ReadBack(Path("first.wav"));
  for (const char* block : {"1", "999", "65536"})
  {
    SCOPED_TRACE(testing::Message() << "block " << block);
    const RunResult r = RunHost({"--json", "--quiet", "--gain-match", "--block", block, in, "-o", Path("out.wav")});
    ASSERT_EQ(r.mCode, 0) << r.mErr;
    EXPECT_EQ(r.mOut, first.mOut);
    EXPECT_EQ(ReadBack(Path("out.wav")), firstFile);
  }
}

TEST_F(OfflineHostConcurrency, ATruncatedInputRendersTheFramesItHolds)
{
  // A 16-bit file cut short after its header was written: the header claims more frames than
  // there are. The run renders the frames present, as it does an intact file of just those.
  const Channels signal = vantrel::offline::MakeProgramme(kRate, 3, 1);
  constexpr size_t kFramesLeft = 100003;  // beyond a chunk, not on a block boundary
  const std::string whole = Write("whole.wav", signal, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  std::string bytes = ReadFileBytes(whole);
  const size_t dataChunk = bytes.find("data");
  ASSERT_NE(dataChunk, std::string::npos);
  const size_t samplesStart = dataChunk + 8;  // after the chunk's name and size
  ASSERT_GT(bytes.size(), samplesStart + 2 * kFramesLeft);
  bytes.resize(samplesStart + 2 * kFramesLeft);
  std::ofstream(Path("cut.wav"), std::ios::binary) << bytes;
  Channels prefix = signal;
  prefix[0].resize(kFramesLeft);
  const std::string intact = Write("prefix.wav", prefix, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

  const RunResult cut = RunHost({"--json", "--quiet", Path("cut.wav"), "-o", Path("cut-out.wav")});
  const RunResult expected = RunHost({"--json", "--quiet", intact, "-o", Path("prefix-out.wav")});
  ASSERT_EQ(cut.mCode, 0) << cut.mErr;
  ASSERT_EQ(expected.mCode, 0) << expected.mErr;
  EXPECT_EQ(cut.mOut, expected.mOut);
  EXPECT_EQ(ReadBack(Path("cut-out.wav")), ReadBack(Path("prefix-out.wav")));
}

TEST_F(OfflineHostConcurrency, AFailedWriteEndsTheRunWhereverItHappens)
{
  // Float stereo at 44.1 kHz: 352.8 KB a second, written in pieces of 512 KB.
  const std::string in = Write("in.wav", vantrel::offline::MakeProgramme(kRate, 12, 2));
  struct Case
  {
    const char* what;
    rlim_t limitBytes;
    std::vector<std::string> options;
  };
  const Case kCases[] = {
    {"first piece", 4096, {}},
    {"after a few pieces, rings full", 3u << 20, {}},
    {"after a few pieces, one-frame blocks", 1u << 20, {"--block", "1"}},
    {"second pass of a gain match", 2u << 20, {"--gain-match"}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const std::string out = Path("out.wav");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--quiet", in, "-o", out});
    RunResult r;
    {
      FileSizeLimit limit(c.limitBytes);
      r = RunHost(args);
    }
    EXPECT_EQ(r.mCode, vantrel::offline::kExitFailure);
    EXPECT_EQ(r.mErr, "vantrel3-host: cannot write '" + out + "': " + std::strerror(EFBIG) + "\n");
    EXPECT_TRUE(r.mOut.empty()) << r.mOut;
    EXPECT_FALSE(fs::exists(out));
    for (const auto& entry : fs::directory_iterator(mDir))
      EXPECT_EQ(entry.path().filename().string().rfind(".vantrel3-", 0), std::string::npos) << entry.path();
  }
}
} // namespace
