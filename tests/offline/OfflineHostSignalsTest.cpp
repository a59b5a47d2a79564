// The offline host as a process of its own, ended by signals while it writes: whatever ends it
// (a second signal on top of the first, the file size limit, SIGKILL), no temporary file stays
// behind and the target is not created; and temporaries that killed runs left (where the file
// system has no anonymous files) are removed by the next run.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/offline/AudioFile.h"
#include "host/offline/Programme.h"
#include "tests/offline/RunHost.h"
#include "tests/support/TestFolder.h"

#ifdef VANTREL_OFFLINE_HOST_PATH
namespace
{
namespace fs = std::filesystem;

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU};

class OfflineHostSignals : public ::testing::Test
{
protected:
  void SetUp() override
  {
    mDir = FreshTestFolder("vantrel3-signals");
    std::string error;
    mInput = Path("long.wav");
    ASSERT_TRUE(vantrel::offline::WriteAudioFile(mInput, vantrel::offline::MakeSine(48000, 60.0, 1000, -20, 2), 48000,
                                                 vantrel::offline::kFloatWavFormat, error))
      << error;
  }
  void TearDown() override { fs::remove_all(mDir); }

  std::string Path(const std::string& name) const { return (mDir / name).string(); }

  // Names in the folder that look like temporaries (hidden files).
  std::vector<std::string> Leftovers() const { return HiddenEntries(mDir); }

  // Starts the host with default signal actions, no blocked signals and, when fileLimit is not
  // 0, that file size limit (as `ulimit -f` sets it).
  pid_t Spawn(const std::vector<std::string>& args, rlim_t fileLimit = 0) const
  {
    const HostCommand command(args);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
      // Only async-signal-safe calls between fork and exec.
      for (int sig : kTerminatingSignals)
        ::signal(sig, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      if (fileLimit != 0)
      {
        const rlimit limit{fileLimit, fileLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      ::execv(command.Argv()[0], command.Argv());
      ::_exit(127);
    }
    return pid;
  }

  // Waits (up to 20 s) until the host has its temporary file open (anonymous or named).
  bool WaitForTemporary(pid_t pid) const
  {
    for (int waited = 0; waited < 2000; ++waited)
    {
      if (HasTemporaryOpen(pid, mDir))
        return true;
      ::usleep(10000);
    }
    return false;
  }

  static void WriteBytes(const std::string& path, const std::string& bytes)
  {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Removes what a failed case left, so that the next one starts clean.
  void RemoveOutputs() const
  {
    for (const std::string& name : Leftovers())
      fs::remove(mDir / name);
  }

  fs::path mDir;
  std::string mInput;
};

TEST_F(OfflineHostSignals, ASecondSignalDuringTheCleanUpLeavesNoTemporary)
{
  struct Case
  {
    int mFirst;
    int mSecond;
    useconds_t mGapMicroseconds;
    bool mGainMatch;  // the temporary grows during the second pass
  };
  std::vector<Case> cases = {
    {SIGTERM, SIGTERM, 0, true},   {SIGTERM, SIGTERM, 50, false}, {SIGINT, SIGTERM, 0, false},
    {SIGTERM, SIGINT, 100, true},  {SIGHUP, SIGQUIT, 10, false},  {SIGQUIT, SIGINT, 0, false},
    {SIGTERM, SIGHUP, 5, false},   {SIGXCPU, SIGTERM, 20, false}, {SIGPIPE, SIGINT, 0, true},
  };
  // A user pressing Ctrl+C twice: the second one at varied moments of the clean-up.
  const useconds_t gaps[] = {0, 1, 2, 5, 10, 20, 50, 100, 200, 400, 1000};
  for (size_t i = 0; i < std::size(gaps); ++i)
    cases.push_back({SIGINT, SIGINT, gaps[i], i % 3 == 1});
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(strsignal(c.mFirst)) + " then " + strsignal(c.mSecond) + " after " +
                 std::to_string(c.mGapMicroseconds) + " us" + (c.mGainMatch ? ", gain match" : ""));
    const std::string out = Path("out.wav");
    std::vector<std::string> args = {mInput, "--quiet", "--block", "1", "-o", out};
    if (c.mGainMatch)
      args.push_back("--gain-match");
    const pid_t pid = Spawn(args);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForTemporary(pid)) << "no temporary file appeared";
    ::kill(pid, c.mFirst);
    if (c.mGapMicroseconds > 0)
      ::usleep(c.mGapMicroseconds);
    ::kill(pid, c.mSecond);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_TRUE(WTERMSIG(status) == c.mFirst || WTERMSIG(status) == c.mSecond) << strsignal(WTERMSIG(status));
    EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
    EXPECT_FALSE(fs::exists(out));
    RemoveOutputs();
  }
}

TEST_F(OfflineHostSignals, TheFileSizeLimitLeavesNoTemporary)
{
  // The limit falls inside the audio, and inside a state file's few hundred bytes.
  for (const std::string option : {"-o", "--save-state"})
  {
    SCOPED_TRACE(option);
    const std::string out = Path(option == "-o" ? "out.wav" : "out.state");
    const pid_t pid = Spawn({mInput, "--quiet", option, out}, option == "-o" ? 1 << 20 : 100);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
    EXPECT_FALSE(fs::exists(out));
    RemoveOutputs();
  }
}
// A process number that no process has: a child's that has ended and been waited for.
pid_t DeadProcess()
{
  const pid_t pid = ::fork();
  if (pid == 0)
    ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST_F(OfflineHostSignals, SigkillLeavesNothing)
{
  const int probe = ::open(mDir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0)
    GTEST_SKIP() << "the test folder's file system has no anonymous files";
  ::close(probe);
  for (const bool gainMatch : {false, true})
  {
    SCOPED_TRACE(gainMatch ? "gain match" : "one pass");
    const std::string out = Path("out.wav");
    std::vector<std::string> args = {mInput, "--quiet", "--block", "1", "-o", out};
    if (gainMatch)
      args.push_back("--gain-match");
    const pid_t pid = Spawn(args);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForTemporary(pid)) << "no temporary file appeared";
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
    EXPECT_FALSE(fs::exists(out));
    RemoveOutputs();
  }
}

TEST_F(OfflineHostSignals, TemporariesOfKilledRunsGoWithTheNextRun)
{
  const std::string input = Path("short.wav");
  std::string error;
  ASSERT_TRUE(vantrel::offline::WriteAudioFile(input, vantrel::offline::MakeSine(48000, 0.5, 1000, -20, 2), 48000,
                                               vantrel::offline::kFloatWavFormat, error))
    << error;
  const fs::path states = mDir / "states";
  fs::create_directories(states);
  const std::string dead = std::to_string(DeadProcess());
  const std::string live = std::to_string(::getpid());
  enum Made
  {
    kFile,
    kLocked,        // a file a live process holds locked (a run in another PID namespace)
    kOtherUsers,    // a file of another user (only where the test may give one away)
    kLink,          // a symbolic link to a file
    kFolder,
  };
  struct Case
  {
    const char* what;
    fs::path path;
    Made made;
    bool removed;
  };
  const Case kCases[] = {
    {"a dead run's, beside the audio", mDir / (".vantrel3-" + dead + "-0.tmp"), kFile, true},
    {"a dead run's, beside the state", states / (".vantrel3-" + dead + "-7.tmp"), kFile, true},
    {"a live process's", mDir / (".vantrel3-" + live + "-3.tmp"), kFile, false},
    {"locked", mDir / (".vantrel3-" + dead + "-1.tmp"), kLocked, false},
    {"another user's", mDir / (".vantrel3-" + dead + "-2.tmp"), kOtherUsers, false},
    {"a link", mDir / (".vantrel3-" + dead + "-4.tmp"), kLink, false},
    {"a folder", mDir / (".vantrel3-" + dead + "-5.tmp"), kFolder, false},
    {"another name", mDir / (".vantrel3-" + dead + "-6.tmp.bak"), kFile, false},
    {"no counter", mDir / (".vantrel3-" + dead + ".tmp"), kFile, false},
  };
  const fs::path linked = mDir / "linked";
  WriteBytes(linked.string(), "the link's file");
  std::vector<int> held;
  std::vector<const Case*> made;
  for (const Case& c : kCases)
  {
    if (c.made == kFolder)
      fs::create_directories(c.path);
    else if (c.made == kLink)
      fs::create_symlink(linked, c.path);
    else
      WriteBytes(c.path.string(), "left behind");
    if (c.made == kOtherUsers && (::geteuid() != 0 || ::chown(c.path.c_str(), 65534, 65534) != 0))
    {
      fs::remove(c.path);
      continue;  // not root: no file of another user can be made
    }
    if (c.made == kLocked)
    {
      held.push_back(::open(c.path.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(held.back(), LOCK_EX | LOCK_NB), 0);
    }
    made.push_back(&c);
  }
  const RunResult r =
    RunHost({input, "--quiet", "-o", Path("out.wav"), "--save-state", (states / "out.state").string()});
  EXPECT_EQ(r.mCode, 0) << r.mErr;
  for (const Case* c : made)
    EXPECT_EQ(!fs::exists(fs::symlink_status(c->path)), c->removed) << c->what;
  EXPECT_TRUE(fs::exists(linked));
  for (int fd : held)
    ::close(fd);
}
} // namespace
#endif
