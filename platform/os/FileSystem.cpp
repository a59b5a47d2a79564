/*
 * POSIX file helpers for the plug-in's data. They locate the user data folder from XDG_DATA_HOME
 * or HOME and keep two process-wide policy flags in atomics. They also answer stat-based questions
 * about paths, create folders level by level and list folders sorted. OpenRegularFileForReading
 * opens only regular files within a size limit. ReplaceFile writes new contents to a uniquely
 * named temporary file in the same folder, copies the old permissions, syncs it and renames it
 * over the target. When a call fails, errno tells the caller why.
 */
#include "platform/os/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::os
{
namespace
{
constexpr mode_t kNewFolderMode = 0777;  // narrowed by the process umask
constexpr mode_t kPrivateFolderMode = 0700;  // the user's own data folders, as the XDG rules ask
constexpr mode_t kNewFileMode = 0666;    // narrowed by the process umask
constexpr mode_t kPermissionBits = 07777;
// Only name collisions (EEXIST) are retried; any other open failure ends the attempts at once.
constexpr int kTempNameAttempts = 16;

// Accepts getenv's null and refuses relative values.
bool IsAbsolute(const char* path) { return path != nullptr && path[0] == kPathSeparator; }

bool StatPath(const std::string& path, struct stat& st)
{
  // An empty path counts as missing without calling stat.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool WriteAll(int fd, std::string_view bytes)
{
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0)
  {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0)
    {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (n == 0)
    {
      // Without this, the caller's errno would be whatever an earlier call left.
      errno = EIO;  // nothing written and no error named
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Creates a new, empty temporary file next to `path`. Returns the descriptor (or -1)
// and its name through `tempPath`.
int CreateTempBeside(const std::string& path, std::string& tempPath)
{
  // Shared by all threads. Together with the pid, it keeps names distinct across calls and
  // processes.
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind(kPathSeparator);
  // The folder keeps its trailing separator so the pieces join directly. A bare name gets its
  // temporary file in the current folder: "/a/b.txt" gives "/a/.b.txt.tmp-4242-0".
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt)
  {
    tempPath = folder + "." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
    // O_EXCL makes sure the file is new rather than someone else's existing file.
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}
} // namespace

std::string UserDataBase()
{
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored and HOME/.local/share is used instead.
  if (IsAbsolute(xdg))
    return xdg;
  const char* home = std::getenv("HOME");
  if (IsAbsolute(home))
    return JoinPath(home, ".local/share");
  return {};
}

bool CreateUserDataBase()
{
  const std::string base = UserDataBase();
  if (base.empty())
    return false;
  if (IsDirectory(base))
    return true;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (IsAbsolute(xdg))
    return false;  // the user named it; it is theirs to make
  const char* home = std::getenv("HOME");
  if (!IsAbsolute(home) || !IsDirectory(home))
    return false;
  const std::string local = JoinPath(home, ".local");
  // The mkdir results are ignored; the final IsDirectory decides the answer, so a folder made
  // concurrently still counts.
  if (!PathExists(local))
    ::mkdir(local.c_str(), kPrivateFolderMode);
  if (!PathExists(base))
    ::mkdir(base.c_str(), kPrivateFolderMode);
  return IsDirectory(base);
}

namespace
{
std::atomic<bool> gCreateFolders{true};
std::atomic<bool> gApplyUserDefaults{true};
} // namespace

UserDataPolicy SetUserDataPolicy(const UserDataPolicy& policy)
{
  UserDataPolicy previous;
  // Each flag is swapped separately; the returned previous values let a caller restore them.
  previous.mCreateFolders = gCreateFolders.exchange(policy.mCreateFolders);
  previous.mApplyUserDefaults = gApplyUserDefaults.exchange(policy.mApplyUserDefaults);
  return previous;
}

UserDataPolicy GetUserDataPolicy()
{
  UserDataPolicy policy;
  policy.mCreateFolders = gCreateFolders.load();
  policy.mApplyUserDefaults = gApplyUserDefaults.load();
  return policy;
}

bool PathExists(const std::string& path)
{
  struct stat st{};
  return StatPath(path, st);
}

bool IsRegularFile(const std::string& path)
{
  struct stat st{};
  return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path)
{
  struct stat st{};
  return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool CreateDirectoryIfMissing(const std::string& path)
{
  if (path.empty())
    return false;
  if (!PathExists(path))
    ::mkdir(path.c_str(), kNewFolderMode);  // a concurrent creator makes this fail harmlessly
  return IsDirectory(path);
}

bool CreateDirectories(const std::string& path)
{
  if (path.empty())
    return false;
  if (IsDirectory(path))
    return true;
  // Create each missing level from the top down.
  for (size_t pos = path.find(kPathSeparator, 1); ; pos = path.find(kPathSeparator, pos + 1))
  {
    const std::string level = path.substr(0, pos);
    if (!level.empty() && level.back() != kPathSeparator && !PathExists(level))
      ::mkdir(level.c_str(), kNewFolderMode);
    if (pos == std::string::npos)
      break;
  }
  return IsDirectory(path);
}

std::vector<std::string> ListDirectory(const std::string& path)
{
  std::vector<std::string> names;
  if (path.empty())
    return names;
  DIR* dir = ::opendir(path.c_str());
  if (!dir)
    return names;
  while (const dirent* entry = ::readdir(dir))
  {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..")
      names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());  // char_traits<char> compares as unsigned bytes
  return names;
}

std::FILE* OpenRegularFileForReading(const std::string& path, std::size_t maxBytes)
{
  if (path.empty())
    return nullptr;
  // O_NONBLOCK keeps a FIFO of that name from blocking the open; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return nullptr;
  struct stat st{};
  int refusal = 0;
  if (::fstat(fd, &st) != 0)
    refusal = errno;
  else if (S_ISDIR(st.st_mode))
    refusal = EISDIR;
  else if (!S_ISREG(st.st_mode))
    refusal = ENODEV;
  else if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes)
    refusal = EFBIG;
  if (refusal != 0)
  {
    ::close(fd);
    errno = refusal;
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // With the FIFO case ruled out, blocking reads are restored for stdio.
  if (flags >= 0)
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file)
  {
    // Saved so that close cannot overwrite the reason fdopen failed.
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

bool ReplaceFile(const std::string& path, std::string_view bytes)
{
  // A trailing separator can only name a folder, so it is refused before any file is made.
  if (path.empty() || path.back() == kPathSeparator)
  {
    errno = path.empty() ? ENOENT : EISDIR;
    return false;
  }
  struct stat old{};
  // lstat is used so a symbolic link is seen as a link rather than as its target.
  const bool exists = ::lstat(path.c_str(), &old) == 0;
  if (exists && S_ISLNK(old.st_mode))
  {
    // A link is judged by what it names (only a regular file may be replaced); the
    // rename then puts the new file in the link's place.
    if (::stat(path.c_str(), &old) != 0)
      return false;
  }
  // A path that does not exist yet is allowed; the new file then keeps the 0666 mode narrowed by
  // the umask.
  if (exists && !S_ISREG(old.st_mode))
  {
    errno = S_ISDIR(old.st_mode) ? EISDIR : ENODEV;
    return false;
  }

  std::string tempPath;
  const int fd = CreateTempBeside(path, tempPath);
  if (fd < 0)
    return false;
  // The first failing step's errno is the one the caller learns.
  int error = 0;
  const auto step = [&error](bool ok) {
    if (!ok && error == 0)
      error = errno != 0 ? errno : EIO;
    return ok;
  };
  bool ok = step(WriteAll(fd, bytes));
  if (ok && exists)
    ok = step(::fchmod(fd, old.st_mode & kPermissionBits) == 0);
  // The data reaches the disk before the rename makes it visible under the real name.
  ok = ok && step(::fsync(fd) == 0);
  // close runs even after an earlier failure, so the descriptor is always released; ok is checked
  // after it so the call is never skipped.
  ok = step(::close(fd) == 0) && ok;
  // The temporary file sits in the target's folder, so the rename stays on one filesystem and
  // swaps the name in one step.
  ok = ok && step(::rename(tempPath.c_str(), path.c_str()) == 0);
  if (!ok)
  {
    ::unlink(tempPath.c_str());
    errno = error;
  }
  return ok;
}

std::string JoinPath(const std::string& folder, std::string_view name)
{
  std::string out = folder;
  // An empty folder yields the name alone; JoinPath("/home/u", ".local/share") gives
  // "/home/u/.local/share".
  if (!out.empty() && out.back() != kPathSeparator)
    out.push_back(kPathSeparator);
  out.append(name);
  return out;
}
} // namespace vantrel::os
