#pragma once
// Opening addresses with the desktop: the plug-in hands a web or file address to the
// desktop's opener (xdg-open) as one element of an argument vector, never through a
// shell, and only while the system reports a network connection. Both the launcher
// and the connection query can be replaced, so tests never start a program.
#include <functional>
#include <string>
#include <vector>

namespace vantrel::os
{
// The desktop's opener program, searched on PATH.
inline constexpr const char* kDesktopOpener = "xdg-open";

struct DesktopHooks
{
  // Starts argv[0] with the arguments argv[1..] and returns whether it started.
  std::function<bool(const std::vector<std::string>& argv)> mLaunch;
  // Whether the system reports a network connection.
  std::function<bool()> mIsOnline;
};

// Replaces the hooks for the whole process (tests); an empty member restores the real
// one. Returns the previous hooks. Call from one thread only (the UI thread).
DesktopHooks SetDesktopHooks(DesktopHooks hooks);

// Opens an address: when the connection query says yes, runs {"xdg-open", address}.
// Returns whether the opener was started.
bool OpenAddress(const std::string& address);

// An opener whose end is learned without waiting for it: started by OpenAddressWatched, polled
// on the UI thread. Destroying it leaves the opener running by itself.
class OpenerWatch
{
public:
  enum class EState
  {
    kRunning,
    kSucceeded,
    kFailed,
  };
  OpenerWatch() = default;
  explicit OpenerWatch(int reportFd) : mFd(reportFd) {}
  ~OpenerWatch();
  OpenerWatch(OpenerWatch&& other) noexcept;
  OpenerWatch& operator=(OpenerWatch&& other) noexcept;
  OpenerWatch(const OpenerWatch&) = delete;
  OpenerWatch& operator=(const OpenerWatch&) = delete;

  // Reads the opener's report when it has come; never blocks. Without an opener to watch (a
  // replaced launcher) it has succeeded.
  EState Poll();
  // The exit status of a failed opener (128 + the signal that ended it).
  int ExitStatus() const { return mExitStatus; }

private:
  int mFd = -1;
  EState mState = EState::kRunning;
  int mExitStatus = 0;
};

enum class EOpenResult
{
  kStarted,     // the opener runs; its watch tells how it ends
  kOffline,     // no network connection: nothing was started
  kNoOpener,    // xdg-open is not on PATH (found before anything is started)
  kNotStarted,  // it could not be started
};

// Opens an address as OpenAddress does, and tells why it did not; a started opener's exit
// status arrives through watch.
EOpenResult OpenAddressWatched(const std::string& address, OpenerWatch& watch);

// What a failed opener's exit status means (xdg-open's own codes), for a message.
std::string OpenerFailureText(int exitStatus);

// "file://" followed by an absolute path; empty for an empty or relative path.
std::string FileAddress(const std::string& absolutePath);

// The real launcher: starts the program detached (its own session, descriptors above 2
// closed on exec, never waited for) with execve after a PATH search done before the
// fork. Returns true only when the program was executed.
bool SpawnDetached(const std::vector<std::string>& argv);

// Like SpawnDetached, and reportFd receives the read end (non-blocking) of a pipe on which an
// int arrives when the program ends: its exit status, or 128 + the signal that ended it. A
// helper process of the program's own session waits for it, so the caller never does.
bool SpawnReporting(const std::vector<std::string>& argv, int& reportFd);

// The real connection query: true when the kernel has a default route (IPv4 or IPv6).
bool HasNetworkConnection();
} // namespace vantrel::os
