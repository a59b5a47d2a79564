#pragma once
// Runs the offline host in-process with its output and messages caught as text.

#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

#include "host/offline/OfflineHost.h"

struct RunResult
{
  int mCode = -1;
  std::string mOut;
  std::string mErr;
};

// beforeReadBack: HostIO's hook, to change an encoded output before the host reads it back.
inline RunResult RunHost(const std::vector<std::string>& args,
                         std::function<void(const std::string&)> beforeReadBack = {})
{
  std::ostringstream out;
  std::ostringstream err;
  vantrel::offline::HostIO io;
  io.mOut = &out;
  io.mErr = &err;
  io.mBeforeReadBack = std::move(beforeReadBack);
  RunResult r;
  r.mCode = vantrel::offline::RunOfflineHost(args, io);
  r.mOut = out.str();
  r.mErr = err.str();
  return r;
}

#ifdef VANTREL_OFFLINE_HOST_PATH
// The host program followed by args, as the argument array exec takes (valid while this lives).
class HostCommand
{
public:
  explicit HostCommand(const std::vector<std::string>& args) : mWords{VANTREL_OFFLINE_HOST_PATH}
  {
    mWords.insert(mWords.end(), args.begin(), args.end());
    for (std::string& w : mWords)
      mArgv.push_back(w.data());
    mArgv.push_back(nullptr);
  }
  char* const* Argv() const { return mArgv.data(); }

private:
  std::vector<std::string> mWords;
  std::vector<char*> mArgv;
};
#endif

// Names in a folder that look like the host's temporaries (hidden files).
inline std::vector<std::string> HiddenEntries(const std::filesystem::path& dir)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().rfind('.', 0) == 0)
      names.push_back(entry.path().filename().string());
  return names;
}

// Whether process pid has a file open in dir that is a temporary of the host's: a hidden name
// there, or one without a name (an anonymous file, "#inode (deleted)").
inline bool HasTemporaryOpen(pid_t pid, const std::filesystem::path& dir)
{
  std::error_code ec;
  const std::string prefix = std::filesystem::canonical(dir, ec).string() + "/";
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
  {
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (ec || target.rfind(prefix, 0) != 0)
      continue;
    const std::string name = target.substr(prefix.size());
    if (name.rfind('.', 0) == 0 || name.find(" (deleted)") != std::string::npos)
      return true;
  }
  return false;
}

// A full disk, made cheaply: a file size limit for this process, with the signal it raises
// ignored, so writes past it fail with EFBIG as they would with ENOSPC.
class FileSizeLimit
{
public:
  explicit FileSizeLimit(rlim_t bytes)
  {
    getrlimit(RLIMIT_FSIZE, &mSaved);
    mSavedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = mSaved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit()
  {
    setrlimit(RLIMIT_FSIZE, &mSaved);
    std::signal(SIGXFSZ, mSavedHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit mSaved{};
  void (*mSavedHandler)(int) = nullptr;
};
