#pragma once
// vantrel3-host: renders audio files through the plug-in as a DAW's export does and reports
// the plug-in's read-outs and measurements.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vantrel::offline
{
// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // a file could not be read, written or applied
inline constexpr int kExitUsage = 2;    // bad command line: option, name or value

struct HostIO
{
  std::ostream* mOut = nullptr;      // results
  std::ostream* mErr = nullptr;      // messages and the progress bar
  bool mErrIsTerminal = false;       // the progress bar is drawn only on a terminal
  // For tests only, out of the command line's reach: called with the file an encoded output was
  // written to, after it is finished and before it is read back to be checked and measured.
  std::function<void(const std::string& writtenPath)> mBeforeReadBack;
};

// Runs the host with the given arguments (without the program name); returns the exit code.
int RunOfflineHost(const std::vector<std::string>& args, const HostIO& io);
} // namespace vantrel::offline
