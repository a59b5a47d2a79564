#pragma once
// A helper program run beside the editor (a file chooser, a message box): started from an
// argument vector (never through a shell) in its own process group, its standard output
// collected without blocking and its end noticed by polling, so the UI thread that owns it
// never waits for the user. Destroying a running child ends it (SIGTERM, then SIGKILL when it
// lingers) and reaps it, so no zombie is left.
#include <sys/types.h>

#include <string>
#include <vector>

namespace vantrel::os
{
class ChildProcess
{
public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (searched on PATH when it has no slash) with argv[1..]; standard input
  // reads nothing and standard error is discarded. Returns false when it could not start or
  // another child of this object is still running.
  bool Start(const std::vector<std::string>& argv);
  // Reads what the child wrote so far and notices its end. Returns true while it runs.
  bool Poll();
  bool IsRunning() const { return mPid > 0; }
  // Ends a running child: SIGTERM to its process group, then SIGKILL after graceMs, and reaps it.
  void Terminate(int graceMs = kDefaultGraceMs);
  // The exit status of the last child that ended by itself (-1 for a signal or none).
  int ExitStatus() const { return mExitStatus; }
  // Its standard output (at most kMaxOutputBytes).
  const std::string& Output() const { return mOutput; }

  static constexpr size_t kMaxOutputBytes = 64 * 1024;
  static constexpr int kDefaultGraceMs = 500;

private:
  void Drain();
  void CloseOutput();

  pid_t mPid = -1;
  int mOutFd = -1;
  int mExitStatus = -1;
  std::string mOutput;
};

// The full path of program on PATH (or program itself when it names a path), or empty when
// it is not an executable file.
std::string FindProgram(const std::string& program);
} // namespace vantrel::os
