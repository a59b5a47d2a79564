#include "host/offline/FileRoles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "host/offline/AudioReader.h"
#include "host/offline/OutputFile.h"
#include "host/offline/ShownText.h"

namespace vantrel::offline
{
namespace
{
constexpr int kMaxLinkHops = 40;  // the kernel's own limit on symbolic links in a path

// How a name on the command line is used.
struct Role
{
  const char* mOption;   // how the message names it
  std::string mPath;
  bool mWritten = false;
  int mStandardFd = -1;  // STDIN_FILENO or STDOUT_FILENO for "-", else -1
};

// What a name stands for: an existing file (device and inode), a file still to be made (its
// path with the folders and links resolved), or a standard stream that is not a file.
struct Identity
{
  bool mExists = false;
  dev_t mDevice = 0;
  ino_t mInode = 0;
  std::string mPath;
  bool mStream = false;  // a terminal or pipe behind "-": the same as nothing else
  // Read once, by whoever reads first: a pipe, FIFO or socket, or the standard input when it is
  // not a file (a terminal). Device and inode are set for these too.
  bool mReadOnce = false;
};

// The standard input's device and inode; false when it is closed.
bool StandardInput(struct stat& st)
{
  return ::fstat(STDIN_FILENO, &st) == 0;
}

bool ReadOnce(const struct stat& st)
{
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    return true;
  struct stat in{};
  return S_ISCHR(st.st_mode) && StandardInput(in) && in.st_dev == st.st_dev && in.st_ino == st.st_ino;
}

std::string Absolute(const std::string& path)
{
  if (!path.empty() && path[0] == '/')
    return path;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd))
    return path;
  return std::string(cwd) + "/" + path;
}

// "/a//b/./c/../d" -> "/a/b/d", by the text alone (for folders that do not exist).
std::string Normalised(const std::string& absolute)
{
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= absolute.size())
  {
    const size_t slash = absolute.find('/', pos);
    const std::string part = absolute.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (part == "..")
    {
      if (!parts.empty())
        parts.pop_back();
    }
    else if (!part.empty() && part != ".")
      parts.push_back(part);
    if (slash == std::string::npos)
      break;
    pos = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts)
    out += "/" + part;
  return out.empty() ? "/" : out;
}

// The path a file that does not exist yet will have: its folder resolved, and a dangling
// symbolic link followed to the name it points at (as the output is written there).
std::string PathToBe(const std::string& path)
{
  std::string current = Absolute(path);
  for (int hops = 0; hops < kMaxLinkHops; ++hops)
  {
    const size_t slash = current.rfind('/');
    const std::string folder = current.substr(0, slash == 0 ? 1 : slash);
    const std::string name = current.substr(slash + 1);
    char resolved[PATH_MAX];
    std::string folderPath = ::realpath(folder.c_str(), resolved) ? std::string(resolved) : Normalised(folder);
    if (folderPath == "/")
      folderPath.clear();
    if (name.empty() || name == "." || name == "..")
      return Normalised(folderPath + "/" + name);
    current = folderPath + "/" + name;
    char link[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), link, sizeof link - 1);
    if (n < 0)
      return current;
    link[n] = '\0';
    current = link[0] == '/' ? std::string(link) : folderPath + "/" + link;
  }
  return current;
}

Identity IdentityOf(const Role& role)
{
  Identity id;
  struct stat st{};
  if (role.mStandardFd >= 0)
  {
    // A standard stream is a file only when it was redirected from or to one.
    const bool open = ::fstat(role.mStandardFd, &st) == 0;
    id.mDevice = st.st_dev;
    id.mInode = st.st_ino;
    if (open && S_ISREG(st.st_mode))
      id.mExists = true;
    else
    {
      id.mStream = true;
      id.mReadOnce = open && role.mStandardFd == STDIN_FILENO;
    }
    return id;
  }
  if (::stat(role.mPath.c_str(), &st) == 0)
  {
    id.mExists = true;
    id.mDevice = st.st_dev;
    id.mInode = st.st_ino;
    id.mReadOnce = ReadOnce(st);
    return id;
  }
  id.mPath = PathToBe(role.mPath);
  return id;
}

bool SameFile(const Identity& a, const Identity& b)
{
  if (a.mStream || b.mStream)
    return false;
  if (a.mExists || b.mExists)
    return a.mExists && b.mExists && a.mDevice == b.mDevice && a.mInode == b.mInode;
  return a.mPath == b.mPath;
}

// Two readers of one pipe, FIFO, socket or terminal.
bool SameStream(const Identity& a, const Identity& b)
{
  return a.mReadOnce && b.mReadOnce && a.mDevice == b.mDevice && a.mInode == b.mInode;
}

std::string StreamName(const Identity& id)
{
  struct stat in{};
  if (StandardInput(in) && in.st_dev == id.mDevice && in.st_ino == id.mInode)
    return "the standard input";
  return "the same pipe";
}

std::string Named(const Role& role)
{
  return std::string(role.mOption) + " (" + QuotedPath(role.mPath) + ")";
}
} // namespace

std::optional<Failure> CheckFileRoles(const Options& o)
{
  std::vector<Role> roles;
  auto add = [&](const char* option, const std::string& path, bool written, bool standardStream) {
    if (path.empty())
      return;
    const bool dash = standardStream && path == (written ? kStandardOutputName : kStandardStream);
    roles.push_back({option, path, written, dash ? (written ? STDOUT_FILENO : STDIN_FILENO) : -1});
  };
  add("the input", o.mInput, false, true);
  add("--load-state", o.mLoadState, false, false);
  add("--load-preset", o.mLoadPreset, false, false);
  add("-o", o.mOutput, true, true);
  add("--save-state", o.mSaveState, true, true);
  add("--save-preset", o.mSavePreset, true, true);

  std::vector<Identity> ids;
  for (const Role& role : roles)
    ids.push_back(IdentityOf(role));
  for (size_t i = 0; i < roles.size(); ++i)
    for (size_t j = i + 1; j < roles.size(); ++j)
    {
      const Role& a = roles[i];
      const Role& b = roles[j];
      if (!a.mWritten && !b.mWritten)
      {
        // Reading one file twice harms nothing; a stream read by one is gone for the other.
        if (SameStream(ids[i], ids[j]))
          return Failure{kExitUsage, Named(a) + " and " + Named(b) + " both read " + StreamName(ids[i]) +
                                       ", which can be read only once; give one of them a file"};
        continue;
      }
      if (a.mWritten && b.mWritten && a.mStandardFd == STDOUT_FILENO && b.mStandardFd == STDOUT_FILENO)
        return Failure{kExitUsage, std::string(a.mOption) + " and " + b.mOption +
                                     " both write to the standard output; give one of them a file"};
      if (!SameFile(ids[i], ids[j]))
        continue;
      const std::string what = a.mWritten && b.mWritten ? "one output would replace the other"
                                                        : std::string(a.mWritten ? b.mOption : a.mOption) +
                                                            " would be overwritten";
      return Failure{kExitUsage, Named(a) + " and " + Named(b) + " are the same file; " + what};
    }
  return std::nullopt;
}
} // namespace vantrel::offline
