// The offline host refuses a command line on which an output is the input, a loaded file or
// another output, however the two names are spelt, before it reads or writes anything.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "host/offline/AudioFile.h"
#include "host/offline/FileRoles.h"
#include "host/offline/Programme.h"
#include "tests/offline/RunHost.h"
#include "tests/support/TestFolder.h"

namespace
{
namespace fs = std::filesystem;
using vantrel::offline::CheckFileRoles;
using vantrel::offline::kExitUsage;
using vantrel::offline::Options;

// Reads the whole file as bytes; a path that cannot be opened gives an empty string, so a vanished
// file shows up as a mismatch and not as an exception.
std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists every entry below dir, sorted because directory iteration has no set order. Links are
// listed as themselves and not followed, so the dangling one does not stop the walk.
std::vector<std::string> Listing(const fs::path& dir)
{
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs in a folder of its own that is also the current folder, so relative spellings work.
class FileRoles : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The current folder moves into the fresh folder before any file is made, so every relative
    // name here and in the cases lands inside it.
    mDir = FreshTestFolder("vantrel3-roles");
    // TearDown returns here; without it, later tests would run inside a removed folder.
    mSavedCwd = fs::current_path();
    fs::current_path(mDir);
    std::string error;
    ASSERT_TRUE(vantrel::offline::WriteAudioFile("in.wav", vantrel::offline::MakeSine(48000, 0.3, 1000, -20, 2), 48000,
                                                 vantrel::offline::kFloatWavFormat, error))
      << error;
    fs::create_directory("sub");
    // Text and not audio: the refusal test checks that these exact bytes survive every case.
    std::ofstream("out.wav") << "old output";
    // link.wav and hard.wav are two more names of in.wav, one a symbolic link and one a hard link
    // sharing its inode, so no spelling of the path alone gives them away.
    fs::create_symlink("in.wav", "link.wav");
    fs::create_hard_link("in.wav", "hard.wav");
    // The target is resolved against the link's own folder and does not exist, so dangling and
    // sub/new.state name one file that is not there yet.
    fs::create_symlink("sub/new.state", "dangling");
  }
  void TearDown() override
  {
    // Leaves the folder before removing it.
    fs::current_path(mSavedCwd);
    fs::remove_all(mDir);
  }

  fs::path mDir;
  fs::path mSavedCwd;
};

TEST_F(FileRoles, TwoNamesOfOneWrittenFileAreRefused)
{
  // Each case: the arguments after the input's name "in.wav" unless it gives its own.
  struct Case
  {
    const char* mWhat;
    std::vector<std::string> mArgs;
  };
  // "doubled slash" spells ./sub/..//in.wav. The cases under sub/ name files that never exist, so
  // those names must be matched without an existing file to compare.
  const Case cases[] = {
    {"state over the input", {"in.wav", "--save-state", "in.wav"}},
    {"preset over the input", {"in.wav", "--save-preset", "in.wav"}},
    {"output over the input", {"in.wav", "-o", "in.wav"}},
    {"dot slash", {"in.wav", "--save-state", "./in.wav"}},
    {"up and back", {"in.wav", "--save-preset", "sub/../in.wav"}},
    {"doubled slash", {"in.wav", "-o", (fs::path(".") / "sub/..//in.wav").string()}},
    {"absolute", {"in.wav", "--save-state", fs::absolute("in.wav").string()}},
    {"symbolic link", {"link.wav", "--save-state", "in.wav"}},
    {"hard link", {"hard.wav", "--save-preset", "in.wav"}},
    {"state over the output", {"in.wav", "-o", "out.wav", "--save-state", "./out.wav"}},
    {"preset over the state, neither there yet", {"in.wav", "--save-state", "sub/x", "--save-preset", "sub//x"}},
    {"through a dangling link", {"in.wav", "--save-state", "dangling", "--save-preset", "sub/new.state"}},
    {"two standard outputs", {"in.wav", "-o", "-", "--save-state", "-"}},
    {"state loaded from the output", {"in.wav", "--load-state", "out.wav", "-o", "out.wav"}},
    {"preset loaded from the saved preset", {"in.wav", "--load-preset", "sub/p.qxs", "--save-preset", "sub/./p.qxs"}},
  };
  // The input's bytes and the folder's entries are taken once before any run and compared after
  // all cases, so any case that wrote or created something shows up.
  const std::string input = ReadFile("in.wav");
  const std::vector<std::string> before = Listing(".");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.mWhat);
    const RunResult r = RunHost(c.mArgs);
    EXPECT_EQ(r.mCode, kExitUsage) << r.mErr;
    // "two standard outputs" gives the standard output message and every other case gives the
    // same-file one, so either is accepted.
    EXPECT_TRUE(r.mErr.find("same file") != std::string::npos ||
                r.mErr.find("both write to the standard output") != std::string::npos)
      << r.mErr;
    // A refused run prints no results on the standard output.
    EXPECT_TRUE(r.mOut.empty());
  }
  EXPECT_EQ(ReadFile("in.wav"), input);
  EXPECT_EQ(ReadFile("out.wav"), "old output");
  // The listing covers sub/ and the dangling link's target too, so no case may leave an output,
  // state, preset or temporary file behind.
  EXPECT_EQ(Listing("."), before) << "nothing was created";
}

// Calls CheckFileRoles directly, with no host run; each case must come back without a failure.
TEST_F(FileRoles, DistinctFilesAndSharedReadsPass)
{
  struct Case
  {
    const char* mWhat;
    Options mOptions;
  };
  // An empty string leaves that role out; loadState defaults to empty, so only one case sets it.
  auto options = [](std::string out, std::string saveState, std::string savePreset, std::string loadState = "") {
    Options o;
    o.mInput = "in.wav";
    o.mOutput = std::move(out);
    o.mSaveState = std::move(saveState);
    o.mSavePreset = std::move(savePreset);
    o.mLoadState = std::move(loadState);
    return o;
  };
  // These cases must all pass: one base name in two folders, the input loaded a second time (reads
  // only), and a single "-" output.
  const Case cases[] = {
    {"three new files", options("a.wav", "a.state", "a.qxs")},
    {"one file in another folder", options("out.wav", "sub/out.wav", "")},
    {"the input read twice", options("", "", "", "in.wav")},
    {"one standard output", options("-", "a.state", "")},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.mWhat);
    const auto failure = CheckFileRoles(c.mOptions);
    // The streamed message is built only when the expectation fails, that is when failure holds a
    // value, so the dereference never touches an empty optional.
    EXPECT_FALSE(failure) << failure->mMessage;
  }
}

TEST_F(FileRoles, TheStandardStreamsCountOnlyAsTheFilesTheyAre)
{
  // The standard input redirected from the file that an output names.
  const int savedIn = ::dup(STDIN_FILENO);
  ASSERT_GE(savedIn, 0);
  // The file is put on descriptor 0 and its own descriptor closed, so the standard input is in.wav
  // itself while "-" is the input.
  const int file = ::open("in.wav", O_RDONLY);
  ASSERT_GE(file, 0);
  ::dup2(file, STDIN_FILENO);
  ::close(file);
  Options o;
  o.mInput = "-";
  o.mSaveState = "hard.wav";
  // Both checks run while descriptor 0 still points at in.wav. hard.wav is another name of that
  // file and so conflicts; other.state does not.
  const auto sameFile = CheckFileRoles(o);
  o.mSaveState = "other.state";
  const auto otherFile = CheckFileRoles(o);
  ::dup2(savedIn, STDIN_FILENO);
  ::close(savedIn);
  // Asserted first because the next line dereferences it.
  ASSERT_TRUE(sameFile);
  EXPECT_EQ(sameFile->mCode, kExitUsage);
  EXPECT_FALSE(otherFile);

  // A pipe as the standard input is the same as no file.
  int fds[2];
  // A pipe has no file behind it, so a "-" input reading it cannot clash with the "-" output. That
  // output is the only other role left once the state is cleared.
  ASSERT_EQ(::pipe(fds), 0);
  const int savedIn2 = ::dup(STDIN_FILENO);
  ::dup2(fds[0], STDIN_FILENO);
  o.mOutput = "-";
  o.mSaveState = "";
  const auto piped = CheckFileRoles(o);
  ::dup2(savedIn2, STDIN_FILENO);
  ::close(savedIn2);
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_FALSE(piped);
}

// Two readers of one pipe: what one reads the other never sees, so the run is refused before
// anything is read. The same file read twice is harmless.
TEST_F(FileRoles, TwoReadersOfOneStreamAreRefusedBeforeAnythingIsRead)
{
  // No writer ever opens in.fifo, so a run that opened it for reading would wait; the FIFO case
  // can only finish by being refused first.
  ASSERT_EQ(::mkfifo("in.fifo", 0600), 0);
  struct Case
  {
    const char* what;
    const char* input;
    const char* loadState;
    const char* loadPreset;
    bool stdinIsFile;  // the standard input redirected from in.wav instead of a pipe
    const char* refusal;  // what the message says; null when the run may go on
  };
  // On Linux, /dev/stdin, /dev/fd/0 and /proc/self/fd/0 all reach descriptor 0. Each counts as a
  // second reader of a piped standard input, but not of one redirected from a regular file.
  const Case kCases[] = {
    {"input - and /dev/stdin", "-", "", "/dev/stdin", false, "both read the standard input"},
    {"input - and /proc/self/fd/0", "-", "/proc/self/fd/0", "", false, "both read the standard input"},
    {"input - and /dev/fd/0", "-", "", "/dev/fd/0", false, "both read the standard input"},
    {"state and preset from /dev/stdin", "in.wav", "/dev/stdin", "/dev/fd/0", false, "both read the standard input"},
    {"one FIFO twice", "in.fifo", "", "in.fifo", false, "both read the same pipe"},
    {"one reader of the pipe", "in.wav", "", "/dev/stdin", false, nullptr},
    {"a file on the standard input, read twice", "-", "", "/dev/stdin", true, nullptr},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe(fds), 0);
    // Five bytes wait in the pipe; the count left at the end shows whether anyone read them.
    ASSERT_EQ(::write(fds[1], "audio", 5), 5);
    const int savedIn = ::dup(STDIN_FILENO);
    const int file = ::open("in.wav", O_RDONLY);
    ASSERT_GE(file, 0);
    ::dup2(c.stdinIsFile ? file : fds[0], STDIN_FILENO);
    ::close(file);
    Options o;
    o.mInput = c.input;
    o.mLoadState = c.loadState;
    o.mLoadPreset = c.loadPreset;
    // Checked with the standard input already redirected, as the host would see it.
    const auto checked = CheckFileRoles(o);
    // The whole host: refused with the usage code, and the pipe still holds every byte.
    std::vector<std::string> args = {c.input};
    // An empty string means the option is left off the command line.
    if (*c.loadState)
      args.insert(args.end(), {"--load-state", c.loadState});
    if (*c.loadPreset)
      args.insert(args.end(), {"--load-preset", c.loadPreset});
    // The host runs only in refusal cases. This process still holds the pipe's writing end, so a
    // run that read the standard input to its end would never see it end.
    const RunResult r = c.refusal ? RunHost(args) : RunResult{};
    ::dup2(savedIn, STDIN_FILENO);
    ::close(savedIn);
    ::close(fds[1]);
    char left[16] = {};
    // The writing end was closed first, so this read returns at once: 5 if the bytes are
    // untouched, fewer if something consumed them.
    const ssize_t unread = ::read(fds[0], left, sizeof left);
    ::close(fds[0]);
    if (!c.refusal)
    {
      // Allowed cases stop here, since the host was not run for them.
      EXPECT_FALSE(checked) << checked->mMessage;
      continue;
    }
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->mCode, kExitUsage);
    EXPECT_NE(checked->mMessage.find(c.refusal), std::string::npos) << checked->mMessage;
    EXPECT_EQ(r.mCode, kExitUsage) << r.mErr;
    EXPECT_NE(r.mErr.find(c.refusal), std::string::npos) << r.mErr;
    EXPECT_EQ(unread, 5) << "nothing was read from the standard input";
  }
}
} // namespace
