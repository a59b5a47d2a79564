#include "platform/os/Desktop.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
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

bool SpawnDetached(const std::vector<std::string>& argv)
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

  int status[2] = {-1, -1};  // the grandchild reports a failed execve through this pipe
  if (::pipe2(status, O_CLOEXEC) != 0)
    return false;
  const pid_t child = ::fork();
  if (child < 0)
  {
    ::close(status[0]);
    ::close(status[1]);
    return false;
  }
  if (child == 0)
  {
    ::close(status[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0)
    {
      ::close_range(kFirstInheritedFd, ~0U, CLOSE_RANGE_CLOEXEC);
      ::execve(program.c_str(), args.data(), environ);
      const int error = errno;
      [[maybe_unused]] const ssize_t n = ::write(status[1], &error, sizeof error);
      ::_exit(kExecFailedStatus);
    }
    ::_exit(grandchild < 0 ? EXIT_FAILURE : EXIT_SUCCESS);
  }
  ::close(status[1]);
  int childStatus = 0;
  while (::waitpid(child, &childStatus, 0) < 0 && errno == EINTR)
  {
  }
  int execError = 0;
  size_t got = 0;
  ReadAll(status[0], &execError, sizeof execError, got);
  ::close(status[0]);
  const bool forked = WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == EXIT_SUCCESS;
  return forked && got == 0;
}

bool HasNetworkConnection()
{
  // /proc/net/route: Iface Destination Gateway Flags ...
  // /proc/net/ipv6_route: dest prefix src srcPrefix nextHop metric refCnt use flags iface
  return HasDefaultRoute("/proc/net/route", 1, -1, 3, 0, kAnyIpv4) ||
         HasDefaultRoute("/proc/net/ipv6_route", 0, 1, 8, 9, kAnyIpv6);
}
} // namespace vantrel::os
