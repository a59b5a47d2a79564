/*
 * Tests of desktop launching. OpenAddress and its connection check run against hooks that
 * FakeDesktop records instead of launching anything. SpawnDetached and OpenAddressWatched run for
 * real, with small shell scripts on PATH as the programs. A test that sets hooks directly must
 * restore the previous hooks afterwards, since the hooks are global and shared by the tests that
 * follow.
 */
#include "platform/os/Desktop.h"
#include "platform/os/FileSystem.h"
#include "tests/os/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace vantrel::os;
using vantrel::test::ReadTextFile;
using vantrel::test::TempDir;
using vantrel::test::WriteTextFile;

namespace
{
// Records launches instead of starting programs, with a chosen connection state.
class FakeDesktop
{
public:
  // Installs a launcher that records argv and returns true, plus a fixed connection state. The
  // destructor restores the saved hooks. The launcher captures this, so the object must stay in
  // place while its hooks are installed.
  explicit FakeDesktop(bool online)
  {
    mPrevious = SetDesktopHooks({
      [this](const std::vector<std::string>& argv) { mLaunches.push_back(argv); return true; },
      [online] { return online; },
    });
  }
  ~FakeDesktop() { SetDesktopHooks(std::move(mPrevious)); }
  std::vector<std::vector<std::string>> mLaunches;

private:
  DesktopHooks mPrevious;
};
} // namespace

TEST(OsDesktop, OpenAddressPassesTheAddressAsOneArgumentWhenOnline)
{
  // Full of shell metacharacters. The case expects it to arrive unchanged as a single argv
  // element, with no splitting or quoting.
  const std::string kHostile = "file:///tmp/a b;$(touch pwned)`id`&|<>'\"\\*?";
  struct Case { const char* name; std::string address; bool online; bool launched; };
  // When offline nothing is launched and the result is false. An empty address is refused even
  // when online.
  const Case kCases[] = {
    {"web page", "https://orvalis.example/productversioncheck?product=Vantrel3&version=3.0.23", true, true},
    {"shell metacharacters", kHostile, true, true},
    {"offline opens nothing", "https://orvalis.example", false, false},
    {"offline file address", "file:///tmp", false, false},
    {"empty address", "", true, false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop(c.online);
    EXPECT_EQ(OpenAddress(c.address), c.launched);
    if (c.launched)
    {
      ASSERT_EQ(desktop.mLaunches.size(), 1u);
      // Exactly two words: the opener and the address.
      EXPECT_EQ(desktop.mLaunches[0], (std::vector<std::string>{"xdg-open", c.address}));
    }
    else
      EXPECT_TRUE(desktop.mLaunches.empty());
  }
}

TEST(OsDesktop, FileAddressIsBuiltFromAnAbsolutePath)
{
  EXPECT_EQ(FileAddress("/home/u/.local/share/Vantrel3"), "file:///home/u/.local/share/Vantrel3");
  EXPECT_EQ(FileAddress(""), "");
  EXPECT_EQ(FileAddress("relative/dir"), "");
}

// The real launcher runs a recording script (not the desktop opener): every argument
// arrives unchanged and nothing in it is interpreted by a shell.
TEST(OsDesktop, SpawnDetachedRunsWithoutAShell)
{
  TempDir dir;
  const std::string script = dir / "record";
  // The script writes $2 to $1.part and then renames it to $1, so out appears only when complete
  // and the poll below never reads half of it.
  WriteTextFile(script, "#!/bin/sh\nprintf '%s\\n' \"$2\" > \"$1.part\" && mv \"$1.part\" \"$1\"\n");
  ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
  const std::string out = dir / "out";
  // If a shell read this, the ;, $(), backticks and > would each create one of the three files
  // checked below.
  const std::string arg = "file://" + dir.Path() + "/a;b $(touch " + dir.Path() + "/pwned) `touch " + dir.Path() +
                          "/pwned2` | & > " + dir.Path() + "/redirected";
  ASSERT_TRUE(SpawnDetached({script, out, arg}));

  // The program runs detached; wait (generously) for its output to appear.
  for (int i = 0; i < 500 && !PathExists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadTextFile(out), arg + "\n");
  EXPECT_FALSE(PathExists(dir / "pwned"));
  EXPECT_FALSE(PathExists(dir / "pwned2"));
  EXPECT_FALSE(PathExists(dir / "redirected"));
}

TEST(OsDesktop, SpawnDetachedReportsProgramsThatCannotRun)
{
  TempDir dir;
  WriteTextFile(dir / "not-executable", "#!/bin/sh\n");
  WriteTextFile(dir / "bad-interpreter", "#!/nonexistent/interpreter\n");
  ASSERT_EQ(::chmod((dir / "bad-interpreter").c_str(), 0700), 0);
  struct Case { const char* name; std::vector<std::string> argv; };
  // Each must return false: an empty argv, a name not found on PATH, a file without exec
  // permission, and a script whose interpreter does not exist.
  const Case kCases[] = {
    {"no arguments", {}},
    {"not on PATH", {"vantrel-no-such-program-xyz"}},
    {"not executable", {dir / "not-executable"}},
    {"exec fails", {dir / "bad-interpreter"}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(SpawnDetached(c.argv));
  }
}

// The real launcher with a stand-in opener on PATH: a missing opener is found before anything
// starts, and a started one's exit status arrives later without the caller waiting for it.
TEST(OsDesktop, OpenAddressWatchedTellsAMissingOrFailingOpener)
{
  // The launch hook is null and the connection check returns true, so the real launcher runs and
  // PATH alone decides which xdg-open is found.
  const DesktopHooks previous = SetDesktopHooks({nullptr, [] { return true; }});
  struct Case
  {
    const char* mName;
    const char* mScript;  // the stand-in xdg-open; null: none on PATH
    EOpenResult mResult;
    OpenerWatch::EState mEnd;
    int mExitStatus;
  };
  // With no opener nothing starts, and the watch reads as succeeded with status 0. A script killed
  // by TERM reports 128 + 15 = 143, the shell convention for signals.
  const Case kCases[] = {
    {"no opener", nullptr, EOpenResult::kNoOpener, OpenerWatch::EState::kSucceeded, 0},
    {"opener fails", "#!/bin/sh\nexit 1\n", EOpenResult::kStarted, OpenerWatch::EState::kFailed, 1},
    {"file missing", "#!/bin/sh\nexit 2\n", EOpenResult::kStarted, OpenerWatch::EState::kFailed, 2},
    {"opener succeeds", "#!/bin/sh\nexit 0\n", EOpenResult::kStarted, OpenerWatch::EState::kSucceeded, 0},
    {"opener killed", "#!/bin/sh\nkill -TERM $$\n", EOpenResult::kStarted, OpenerWatch::EState::kFailed, 128 + 15},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.mName);
    TempDir dir;
    if (c.mScript)
    {
      WriteTextFile(dir / "xdg-open", c.mScript);
      ASSERT_EQ(::chmod((dir / "xdg-open").c_str(), 0700), 0);
    }
    // PATH holds only this folder, so the script is the only xdg-open there is.
    vantrel::test::ScopedEnv path("PATH", dir.Path().c_str());
    OpenerWatch watch;
    EXPECT_EQ(OpenAddressWatched("file:///nonexistent/Vantrel3 manual.pdf", watch), c.mResult);
    // Polls until the state leaves kRunning, for at most 5 s.
    OpenerWatch::EState state = watch.Poll();
    for (int i = 0; i < 500 && state == OpenerWatch::EState::kRunning; ++i)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      state = watch.Poll();
    }
    EXPECT_EQ(state, c.mEnd);
    EXPECT_EQ(watch.ExitStatus(), c.mExitStatus);
  }
  // Status 2 is the same code the "file missing" case returns.
  EXPECT_NE(OpenerFailureText(2).find("does not exist"), std::string::npos);
  SetDesktopHooks(previous);
}

TEST(OsDesktop, AWatchedOpenerThatKeepsRunningIsNotWaitedFor)
{
  const DesktopHooks previous = SetDesktopHooks({nullptr, [] { return true; }});
  TempDir dir;
  const std::string done = dir / "done";
  WriteTextFile(dir / "xdg-open", "#!/bin/sh\nsleep 0.3\ntouch \"" + done + "\"\nexit 1\n");
  ASSERT_EQ(::chmod((dir / "xdg-open").c_str(), 0700), 0);
  {
    // /usr/bin and /bin are added so the script can find sleep and touch.
    vantrel::test::ScopedEnv path("PATH", (dir.Path() + ":/usr/bin:/bin").c_str());
    OpenerWatch watch;
    ASSERT_EQ(OpenAddressWatched("https://orvalis.example", watch), EOpenResult::kStarted);
    // The script sleeps 0.3 s first, so right after the start it is still running and done does
    // not exist yet.
    EXPECT_EQ(watch.Poll(), OpenerWatch::EState::kRunning) << "the opener is still running";
    EXPECT_FALSE(PathExists(done));
  }  // the watch is dropped: the opener goes on by itself
  // done still appears after the watch is gone, so dropping the watch neither blocks nor stops the
  // opener before it touches the file.
  for (int i = 0; i < 500 && !PathExists(done); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(PathExists(done));
  SetDesktopHooks(previous);
}
