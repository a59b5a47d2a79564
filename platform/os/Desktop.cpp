#include "platform/os/Desktop.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <utility>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantrel::os
{
namespace
{
constexpr const char* kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";
constexpr int kExecFailedStatus = 127;
constexpr unsigned kFirstInheritedFd = 3;
constexpr int kSignalStatusBase = 128;  // an exit status for "ended by a signal", as shells give
constexpr unsigned long kRouteUp = 0x1;       // RTF_UP
constexpr unsigned long kRouteReject = 0x200; // RTF_REJECT
constexpr const char* kAnyIpv4 = "00000000";
constexpr const char* kAnyIpv6 = "00000000000000000000000000000000";
constexpr const char* kLoopback = "lo";

DesktopHooks& Hooks()
{
  static DesktopHooks hooks;
  return hooks;
}

bool IsExecutableFile(const std::string& path)
{
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file execve should run for `program`: itself when it names a path, else the
// first executable match on PATH. Empty when there is none.
std::string ResolveProgram(const std::string& program)
{
  if (program.empty())
    return {};
  if (program.find('/') != std::string::npos)
    return IsExecutableFile(program) ? program : std::string();
  const char* env = std::getenv("PATH");
  const std::string searchPath = env && *env ? env : kDefaultSearchPath;
  std::stringstream dirs(searchPath);
  std::string dir;
  while (std::getline(dirs, dir, ':'))
  {
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (IsExecutableFile(candidate))
      return candidate;
  }
  return {};
}

bool ReadAll(int fd, void* data, size_t size, size_t& got)
{
  got = 0;
  while (got < size)
  {
    const ssize_t n = ::read(fd, static_cast<char*>(data) + got, size - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return n == 0;
    got += static_cast<size_t>(n);
  }
  return true;
}

// True when the routing table file lists an up, non-reject default route on an
// interface other than the loopback. `destField`, `prefixField` (or -1), `flagsField`
// and `ifaceField` are column indices; `any` is the all-zero destination.
bool HasDefaultRoute(const char* file, int destField, int prefixField, int flagsField, int ifaceField,
                     const char* any)
{
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
  {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string word; fields >> word;)
      f.push_back(word);
    const int needed = std::max({destField, prefixField, flagsField, ifaceField}) + 1;
    if (static_cast<int>(f.size()) < needed || f[destField] != any)
      continue;
    if (prefixField >= 0 && f[prefixField] != "00")
      continue;
    const unsigned long flags = std::strtoul(f[flagsField].c_str(), nullptr, 16);
    if ((flags & kRouteUp) && !(flags & kRouteReject) && f[ifaceField] != kLoopback)
      return true;
  }
  return false;
}
} // namespace

DesktopHooks SetDesktopHooks(DesktopHooks hooks)
{
  DesktopHooks previous = std::move(Hooks());
  Hooks() = std::move(hooks);
  return previous;
}

bool OpenAddress(const std::string& address)
{
  if (address.empty())
    return false;
  const DesktopHooks& hooks = Hooks();
  const bool online = hooks.mIsOnline ? hooks.mIsOnline() : HasNetworkConnection();
  if (!online)
    return false;
  const std::vector<std::string> argv = {kDesktopOpener, address};
  return hooks.mLaunch ? hooks.mLaunch(argv) : SpawnDetached(argv);
}

std::string FileAddress(const std::string& absolutePath)
{
  if (absolutePath.empty() || absolutePath.front() != '/')
    return {};
  return "file://" + absolutePath;
}

namespace
{
// Starts argv detached from this process (its own session, never waited for here). With
// reportFd, a helper between the two waits for the program and writes its exit status there.
bool Spawn(const std::vector<std::string>& argv, int* reportFd)
{
  if (argv.empty())
    return false;
  const std::string program = ResolveProgram(argv[0]);
  if (program.empty())
    return false;
  // Everything the children use is prepared before the fork: between fork and execve
  // only async-signal-safe calls run (the host process may have many threads).
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int status[2] = {-1, -1};  // the program's process reports a failed execve through this pipe
  int report[2] = {-1, -1};  // the waiting helper reports the exit status through this one
  if (::pipe2(status, O_CLOEXEC) != 0)
    return false;
  if (reportFd && ::pipe2(report, O_CLOEXEC) != 0)
  {
    ::close(status[0]);
    ::close(status[1]);
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0)
  {
    for (int fd : {status[0], status[1], report[0], report[1]})
      if (fd >= 0)
        ::close(fd);
    return false;
  }
  if (child == 0)
  {
    ::close(status[0]);
    if (report[0] >= 0)
      ::close(report[0]);
    ::setsid();
    const pid_t waiter = report[1] >= 0 ? ::fork() : 0;
    if (waiter == 0)
    {
      const pid_t grandchild = ::fork();
      if (grandchild == 0)
      {
        ::close_range(kFirstInheritedFd, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(program.c_str(), args.data(), environ);
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(status[1], &error, sizeof error);
        ::_exit(kExecFailedStatus);
      }
      if (report[1] < 0)
        ::_exit(grandchild < 0 ? EXIT_FAILURE : EXIT_SUCCESS);
      // The waiting helper: the caller may have stopped listening, so a closed pipe must not
      // end it with SIGPIPE before it has reaped the program.
      ::close(status[1]);
      struct sigaction ignore{};
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGPIPE, &ignore, nullptr);
      int programStatus = 0;
      int code = -1;
      if (grandchild > 0)
      {
        while (::waitpid(grandchild, &programStatus, 0) < 0 && errno == EINTR)
        {
        }
        code = WIFEXITED(programStatus) ? WEXITSTATUS(programStatus) : kSignalStatusBase + WTERMSIG(programStatus);
      }
      [[maybe_unused]] const ssize_t n = ::write(report[1], &code, sizeof code);
      ::_exit(EXIT_SUCCESS);
    }
    ::_exit(waiter < 0 ? EXIT_FAILURE : EXIT_SUCCESS);
  }
  ::close(status[1]);
  if (report[1] >= 0)
    ::close(report[1]);
  int childStatus = 0;
  while (::waitpid(child, &childStatus, 0) < 0 && errno == EINTR)
  {
  }
  int execError = 0;
  size_t got = 0;
  ReadAll(status[0], &execError, sizeof execError, got);
  ::close(status[0]);
  const bool forked = WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == EXIT_SUCCESS;
  const bool started = forked && got == 0;
  if (reportFd)
  {
    if (started && ::fcntl(report[0], F_SETFL, O_NONBLOCK) == 0)
      *reportFd = report[0];
    else
    {
      ::close(report[0]);
      return false;
    }
  }
  return started;
}
} // namespace

bool SpawnDetached(const std::vector<std::string>& argv)
{
  return Spawn(argv, nullptr);
}

bool SpawnReporting(const std::vector<std::string>& argv, int& reportFd)
{
  reportFd = -1;
  return Spawn(argv, &reportFd);
}

OpenerWatch::~OpenerWatch()
{
  if (mFd >= 0)
    ::close(mFd);
}

OpenerWatch::OpenerWatch(OpenerWatch&& other) noexcept
  : mFd(std::exchange(other.mFd, -1)), mState(other.mState), mExitStatus(other.mExitStatus)
{
}

OpenerWatch& OpenerWatch::operator=(OpenerWatch&& other) noexcept
{
  if (this != &other)
  {
    if (mFd >= 0)
      ::close(mFd);
    mFd = std::exchange(other.mFd, -1);
    mState = other.mState;
    mExitStatus = other.mExitStatus;
  }
  return *this;
}

OpenerWatch::EState OpenerWatch::Poll()
{
  if (mState != EState::kRunning)
    return mState;
  if (mFd < 0)
    return mState = EState::kSucceeded;
  int code = 0;
  const ssize_t n = ::read(mFd, &code, sizeof code);
  if (n < 0 && (errno == EAGAIN || errno == EINTR))
    return mState;
  ::close(mFd);
  mFd = -1;
  // A report cut short means the helper itself was ended: nothing is known of a failure.
  const bool failed = n == static_cast<ssize_t>(sizeof code) && code != 0;
  mExitStatus = failed ? code : 0;
  return mState = failed ? EState::kFailed : EState::kSucceeded;
}

EOpenResult OpenAddressWatched(const std::string& address, OpenerWatch& watch)
{
  watch = OpenerWatch();
  if (address.empty())
    return EOpenResult::kNotStarted;
  const DesktopHooks& hooks = Hooks();
  const bool online = hooks.mIsOnline ? hooks.mIsOnline() : HasNetworkConnection();
  if (!online)
    return EOpenResult::kOffline;
  const std::vector<std::string> argv = {kDesktopOpener, address};
  if (hooks.mLaunch)
    return hooks.mLaunch(argv) ? EOpenResult::kStarted : EOpenResult::kNotStarted;
  if (ResolveProgram(kDesktopOpener).empty())
    return EOpenResult::kNoOpener;
  int reportFd = -1;
  if (!SpawnReporting(argv, reportFd))
    return EOpenResult::kNotStarted;
  watch = OpenerWatch(reportFd);
  return EOpenResult::kStarted;
}

std::string OpenerFailureText(int exitStatus)
{
  switch (exitStatus)
  {
    case 1: return "it was called wrongly";
    case 2: return "the file or folder does not exist";
    case 3: return "no program to open it was found";
    case 4: return "the program that opens it failed";
    default:
      if (exitStatus > kSignalStatusBase)
        return "it was ended by signal " + std::to_string(exitStatus - kSignalStatusBase);
      return "exit status " + std::to_string(exitStatus);
  }
}

bool HasNetworkConnection()
{
  // /proc/net/route: Iface Destination Gateway Flags ...
  // /proc/net/ipv6_route: dest prefix src srcPrefix nextHop metric refCnt use flags iface
  return HasDefaultRoute("/proc/net/route", 1, -1, 3, 0, kAnyIpv4) ||
         HasDefaultRoute("/proc/net/ipv6_route", 0, 1, 8, 9, kAnyIpv6);
}
} // namespace vantrel::os
