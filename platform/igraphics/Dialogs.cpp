// The default file dialog and message box: with no native dialogs on this platform they run
// zenity, when it is installed, as an argument vector (never through a shell) and wait for it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/igraphics/IGraphics.h"

extern char** environ;

namespace iplug::igraphics
{
namespace
{
constexpr const char* kDialogProgram = "zenity";
constexpr size_t kMaxOutputBytes = 64 * 1024;
constexpr int kExitOk = 0;

// Full path of program on PATH, or empty.
std::string FindOnPath(const char* program)
{
  const char* path = std::getenv("PATH");
  if (!path)
    return {};
  std::string dirs(path);
  size_t start = 0;
  while (start <= dirs.size())
  {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty())
    {
      const std::string candidate = dir + "/" + program;
      if (::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return {};
}

// Runs argv (argv[0] a full path), collects its standard output, waits for it. Returns the
// exit status, or -1 when it could not run.
int RunAndCapture(const std::vector<std::string>& argv, std::string& output)
{
  output.clear();
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0)
  {
    ::close(fds[0]);
    return -1;
  }
  char buffer[4096];
  for (;;)
  {
    const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
    if (n > 0)
    {
      if (output.size() < kMaxOutputBytes)
        output.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    break;
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

std::string IGraphics::DefaultFileDialog(EFileAction action, const std::string& startFolder,
                                         const std::string& startName, const std::string& ext)
{
  const std::string program = FindOnPath(kDialogProgram);
  if (program.empty())
    return {};
  std::vector<std::string> argv = {program, "--file-selection"};
  if (action == EFileAction::Save)
  {
    argv.push_back("--save");
    argv.push_back("--confirm-overwrite");
  }
  std::filesystem::path start = startFolder.empty() ? std::filesystem::path() : std::filesystem::path(startFolder);
  if (!startName.empty())
    start /= std::filesystem::path(startName).filename();
  if (!start.empty())
    argv.push_back("--filename=" + start.string() + (startName.empty() ? "/" : ""));
  if (!ext.empty())
    argv.push_back("--file-filter=*." + ext);
  std::string output;
  if (RunAndCapture(argv, output) != kExitOk)
    return {};
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
    output.pop_back();
  return output;
}

EMsgBoxResult IGraphics::DefaultMessageBox(const std::string& text, const std::string& caption, EMsgBoxType type)
{
  const std::string program = FindOnPath(kDialogProgram);
  if (program.empty())
    return kNoResult;
  const bool question = type != kMB_OK;
  std::vector<std::string> argv = {program, question ? "--question" : "--info", "--no-markup", "--text=" + text};
  if (!caption.empty())
    argv.push_back("--title=" + caption);
  std::string output;
  const int status = RunAndCapture(argv, output);
  if (status < 0)
    return kNoResult;
  const bool yes = status == kExitOk;
  switch (type)
  {
    case kMB_OK: return kOK;
    case kMB_OKCANCEL: return yes ? kOK : kCANCEL;
    case kMB_YESNO:
    case kMB_YESNOCANCEL: return yes ? kYES : kNO;
    case kMB_RETRYCANCEL: return yes ? kRETRY : kCANCEL;
    case kMB_ABORTRETRYIGNORE: return yes ? kRETRY : kABORT;
  }
  return kNoResult;
}
} // namespace iplug::igraphics
