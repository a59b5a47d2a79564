/*
 * Runs a helper program as a child and collects its standard output without ever blocking the
 * caller. Start resolves the program with FindProgram and spawns it with stdin and stderr on
 * /dev/null and stdout on a non-blocking pipe. mPid > 0 marks a running child, and mOutFd stays
 * open until end of file or the child's end. Callers call Poll repeatedly until it returns false,
 * then read Output and ExitStatus. Terminate, which the destructor also runs, signals the child's
 * process group, waits out a grace period, then kills and reaps it.
 */
#include "platform/os/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

extern char** environ;

namespace vantrel::os
{
namespace
{
// Used when PATH is unset or empty.
constexpr const char* kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";
constexpr const char* kNullDevice = "/dev/null";
constexpr int kReapPollMs = 5;

bool IsExecutableFile(const std::string& path)
{
  struct stat st{};
  // S_ISREG rules out directories, which can also carry the execute bit.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}
} // namespace

std::string FindProgram(const std::string& program)
{
  if (program.empty())
    return {};
  // A name with a slash is taken as a path and is not searched on PATH.
  if (program.find('/') != std::string::npos)
    return IsExecutableFile(program) ? program : std::string();
  const char* env = std::getenv("PATH");
  std::stringstream dirs(env && *env ? env : kDefaultSearchPath);
  std::string dir;
  while (std::getline(dirs, dir, ':'))
  {
    // An empty PATH entry stands for the current folder: "/bin::/usr/bin" tries "./prog" second.
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (IsExecutableFile(candidate))
      return candidate;
  }
  return {};
}

ChildProcess::~ChildProcess()
{
  Terminate();
}

bool ChildProcess::Start(const std::vector<std::string>& argv)
{
  // Output from the previous child stays readable until a new Start succeeds far enough to clear
  // it.
  if (IsRunning() || argv.empty())
    return false;
  const std::string program = FindProgram(argv[0]);
  if (program.empty())
    return false;
  mOutput.clear();
  mExitStatus = -1;

  int fds[2] = {-1, -1};
  // The read end is non-blocking so that Drain stops at EAGAIN; the dup2 copy in the child drops
  // close-on-exec, so only stdout stays open after exec.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    return false;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, kNullDevice, O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, kNullDevice, O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that ending it also ends whatever it started; default signal
  // handling, whatever the host set up.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  // Group 0 makes the child's pid its group id, which is what kill(-mPid, ...) addresses.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0)
  {
    ::close(fds[0]);
    return false;
  }
  mPid = pid;
  mOutFd = fds[0];
  return true;
}

void ChildProcess::Drain()
{
  if (mOutFd < 0)
    return;
  char buffer[4096];
  for (;;)
  {
    const ssize_t n = ::read(mOutFd, buffer, sizeof(buffer));
    if (n > 0)
    {
      if (mOutput.size() < kMaxOutputBytes)
        mOutput.append(buffer, std::min(static_cast<size_t>(n), kMaxOutputBytes - mOutput.size()));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 0)
      CloseOutput();  // the child closed its end
    return;           // EAGAIN: nothing more for now
  }
}

void ChildProcess::CloseOutput()
{
  if (mOutFd >= 0)
    ::close(mOutFd);
  mOutFd = -1;
}

bool ChildProcess::Poll()
{
  if (!IsRunning())
    return false;
  Drain();
  int status = 0;
  // WNOHANG returns 0 while the child still runs.
  const pid_t r = ::waitpid(mPid, &status, WNOHANG);
  if (r == 0)
    return true;
  if (r == mPid)
    mExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // r < 0: someone else reaped it (a host that reaps every child); it has ended all the same.
  mPid = -1;
  // Collects what was written between the first Drain and the child's exit.
  Drain();
  CloseOutput();
  return false;
}

void ChildProcess::Terminate(int graceMs)
{
  if (!IsRunning())
  {
    CloseOutput();
    return;
  }
  ::kill(-mPid, SIGTERM);
  ::kill(mPid, SIGTERM);
  // The signal goes to the group first, then to the child directly in case it has left that group.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  int status = 0;
  pid_t r = 0;
  // Checks every 5 ms until reaped or the deadline passes: the default 500 ms allows about 100
  // checks.
  while ((r = ::waitpid(mPid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(kReapPollMs));
  if (r == 0)
  {
    ::kill(-mPid, SIGKILL);
    ::kill(mPid, SIGKILL);
    // A blocking wait after SIGKILL, retried when a signal interrupts it.
    while (::waitpid(mPid, &status, 0) < 0 && errno == EINTR)
    {
    }
  }
  mPid = -1;
  // A forced end always reports -1, even if the child exited on its own during the grace period.
  mExitStatus = -1;
  CloseOutput();
}
} // namespace vantrel::os
