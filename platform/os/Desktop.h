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

// "file://" followed by an absolute path; empty for an empty or relative path.
std::string FileAddress(const std::string& absolutePath);

// The real launcher: starts the program detached (its own session, descriptors above 2
// closed on exec, never waited for) with execve after a PATH search done before the
// fork. Returns true only when the program was executed.
bool SpawnDetached(const std::vector<std::string>& argv);

// The real connection query: true when the kernel has a default route (IPv4 or IPv6).
bool HasNetworkConnection();
} // namespace vantrel::os
