#include "host/offline/OutputFile.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <pthread.h>
#include <time.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantrel::offline
{
namespace
{
constexpr int kMaxLinkHops = 40;  // the kernel's own limit on symbolic links in a path
constexpr mode_t kNewFileMode = 0666;  // narrowed by the process umask
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kAnyWriteBits = 0222;
constexpr int kTempNameAttempts = 64;
constexpr const char* kTempPrefix = ".vantrel3-";
constexpr const char* kTempSuffix = ".tmp";
constexpr off_t kWriteBackBytes = 8 << 20;  // how much data gathers before its write-back starts
constexpr off_t kFlushBytes = 32 << 20;  // how much data is written between background flushes
constexpr const char* kNullDevice = "/dev/null";
constexpr const char* kOwnDescriptors = "/proc/self/fd/";

std::atomic<bool> gAnonymousTemporaries{true};
std::atomic<unsigned> gTempCounter{0};

// Temporary files that a signal handler removes before the process ends. A fixed table, so the
// handler touches no allocator. A slot is claimed (kFilling), its path copied, then armed, and
// only then is the file created; the handler takes an armed slot over (kRemoving) before it
// reads the path, so the path it unlinks cannot be rewritten under it by a slot's next owner.
constexpr int kCleanupSlots = 8;
enum SlotState : int
{
  kFree = 0,
  kFilling = 1,
  kArmed = 2,
  kRemoving = 3,  // the handler's: never freed again (the process is ending)
};
struct CleanupSlot
{
  std::atomic<int> mState{kFree};
  char mPath[PATH_MAX] = {};
};
CleanupSlot gCleanup[kCleanupSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slot states");

// gEnding is set by the first handler before it looks at a slot; gCreating counts the threads
// between deciding to create a temporary and having it listed. A thread that sees gEnding
// creates nothing; a handler that sees gCreating waits for the file to be listed (the
// creating thread blocks the terminating signals meanwhile, so it is never the handler's own).
// Handlers on other threads wait until the first one has finished before they end the process.
std::atomic<bool> gEnding{false};
std::atomic<bool> gRemoved{false};
std::atomic<int> gCreating{0};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets the flags");
constexpr int kHandlerWaitSteps = 1000;  // 1 ms each

// Every signal whose default action ends the process. The handler blocks all of them while it
// runs, so a second one (the same or another) waits until the temporaries are gone.
// SIGKILL and SIGSTOP cannot be caught; faults (SIGSEGV, ...) are left to their default action
// and to the sanitizers that claim them.
constexpr int kCleanupSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU,
                                   SIGALRM, SIGUSR1, SIGUSR2,   SIGVTALRM, SIGPROF, SIGPOLL,
#ifdef SIGPWR
                                   SIGPWR,
#endif
#ifdef SIGSTKFLT
                                   SIGSTKFLT,
#endif
};

void RemoveArmedTemporaries()
{
  for (CleanupSlot& slot : gCleanup)
  {
    int expected = kArmed;
    if (slot.mState.compare_exchange_strong(expected, kRemoving))
      ::unlink(slot.mPath);
  }
}

extern "C" void RemoveTemporariesAndDie(int sig)
{
  const int savedErrno = errno;
  const struct timespec pause{0, 1000000};
  if (!gEnding.exchange(true))
  {
    for (int waited = 0; gCreating.load() > 0 && waited < kHandlerWaitSteps; ++waited)
      ::nanosleep(&pause, nullptr);
    RemoveArmedTemporaries();
    gRemoved.store(true);
  }
  else
  {
    // Another thread's handler is removing them; this thread's terminating signals are
    // blocked, so that handler cannot be this one's interrupted self.
    for (int waited = 0; !gRemoved.load() && waited < kHandlerWaitSteps; ++waited)
      ::nanosleep(&pause, nullptr);
  }
  // The signal's default action ends the process with the status a caller expects from it.
  struct sigaction defaultAction{};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  ::sigaction(sig, &defaultAction, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::raise(sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);  // the pending signal is delivered here
  errno = savedErrno;
}

void InstallCleanupHandlers()
{
  static std::once_flag once;
  std::call_once(once, [] {
    sigset_t all;
    sigemptyset(&all);
    for (int sig : kCleanupSignals)
      sigaddset(&all, sig);
    for (int sig : kCleanupSignals)
    {
      struct sigaction old{};
      if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
        continue;  // a signal the caller ignores (nohup) stays ignored; someone else's handler stays
      struct sigaction action{};
      action.sa_handler = RemoveTemporariesAndDie;
      action.sa_mask = all;
      action.sa_flags = SA_RESTART;
      ::sigaction(sig, &action, nullptr);
    }
  });
}

int ArmCleanup(const std::string& path)
{
  if (path.size() >= PATH_MAX)
    return -1;
  for (int i = 0; i < kCleanupSlots; ++i)
  {
    int expected = kFree;
    if (!gCleanup[i].mState.compare_exchange_strong(expected, kFilling))
      continue;
    std::memcpy(gCleanup[i].mPath, path.c_str(), path.size() + 1);
    gCleanup[i].mState.store(kArmed);
    return i;
  }
  return -1;  // more outputs at once than slots: that temporary is not removed on a signal
}

void DisarmCleanup(int& slot)
{
  if (slot >= 0)
  {
    // A slot the handler has taken over stays its own.
    int expected = kArmed;
    gCleanup[slot].mState.compare_exchange_strong(expected, kFree);
  }
  slot = -1;
}

// While a temporary is being created and listed: the terminating signals are blocked on this
// thread (one arriving meanwhile is handled when they are unblocked, once the file is listed)
// and gCreating tells handlers on other threads to wait for the listing.
class CreationGuard
{
public:
  CreationGuard()
  {
    sigemptyset(&mBlocked);
    for (int sig : kCleanupSignals)
      sigaddset(&mBlocked, sig);
    ::pthread_sigmask(SIG_BLOCK, &mBlocked, &mSaved);
    gCreating.fetch_add(1);
  }
  ~CreationGuard()
  {
    const int savedErrno = errno;
    gCreating.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &mSaved, nullptr);
    errno = savedErrno;
  }
  CreationGuard(const CreationGuard&) = delete;
  CreationGuard& operator=(const CreationGuard&) = delete;

private:
  sigset_t mBlocked;
  sigset_t mSaved;
};

std::string Folder(const std::string& path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links from path to the name of the file they lead to (which may not exist
// yet). False with the reason when a link cannot be read or the chain is too long.
bool FollowLinks(const std::string& path, std::string& target, std::string& error)
{
  target = path;
  for (int hops = 0;; ++hops)
  {
    struct stat st{};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return true;
    if (hops >= kMaxLinkHops)
    {
      error = std::strerror(ELOOP);
      return false;
    }
    // A link that another user left in a shared folder (sticky and writable by all, such as /tmp)
    // is not followed, as the kernel does not follow it for an open: it could point the output at
    // any file of ours.
    const std::string folder = Folder(target).empty() ? std::string(".") : Folder(target);
    struct stat folderStat{};
    if (::stat(folder.c_str(), &folderStat) == 0 && (folderStat.st_mode & S_ISVTX) != 0 &&
        (folderStat.st_mode & S_IWOTH) != 0 && st.st_uid != ::geteuid() && st.st_uid != folderStat.st_uid)
    {
      error = "it is a symbolic link that belongs to another user in a shared folder with the sticky bit set "
              "(such as /tmp), which is never followed";
      return false;
    }
    char link[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), link, sizeof link - 1);
    if (n < 0)
    {
      error = std::string("cannot read the symbolic link: ") + std::strerror(errno);
      return false;
    }
    link[n] = '\0';
    target = link[0] == '/' ? std::string(link) : Folder(target) + link;
  }
}

// The process may act as the owner of any file (CAP_FOWNER): the sticky bit does not bind it.
bool MayOverrideOwner()
{
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0)
    return false;
  return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

bool IsNullDevice(const struct stat& st)
{
  struct stat null{};
  return S_ISCHR(st.st_mode) && ::stat(kNullDevice, &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == st.st_rdev;
}

// Follows path's links to the file that is replaced, and checks that it can be: the target a
// regular file the user may write (existing then holds its permission bits) or none yet, in a
// folder where a file made beside it may be renamed onto it; or the null device, written
// directly (nullDevice).
bool CheckTarget(const std::string& path, std::string& target, std::optional<mode_t>& existing, bool& nullDevice,
                 std::string& error)
{
  existing.reset();
  nullDevice = false;
  if (!FollowLinks(path, target, error))
    return false;
  RenameFacts facts;
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0)
  {
    if (IsNullDevice(st))
    {
      nullDevice = true;
      return true;
    }
    if (S_ISDIR(st.st_mode))
    {
      error = "it is a directory";
      return false;
    }
    if (!S_ISREG(st.st_mode))
    {
      error = "it is not a regular file (a device other than /dev/null, a pipe or a socket is never replaced; "
              "give \"-\" for the standard output)";
      return false;
    }
    // The user's own protection of a file counts even where the system would let root write.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 || (st.st_mode & kAnyWriteBits) == 0)
    {
      error = "it is read-only";
      return false;
    }
    existing = st.st_mode & kPermissionBits;
    facts.mTargetExists = true;
    facts.mTargetOwner = st.st_uid;
  }
  else if (errno != ENOENT)
  {
    error = std::strerror(errno);
    return false;
  }
  const std::string folder = Folder(target).empty() ? std::string(".") : Folder(target);
  struct stat folderStat{};
  if (::stat(folder.c_str(), &folderStat) != 0)
  {
    error = std::string("cannot create a file beside it: ") + std::strerror(errno);
    return false;
  }
  facts.mFolderMode = folderStat.st_mode;
  facts.mFolderOwner = folderStat.st_uid;
  facts.mFolderWritable = ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  if (!facts.mFolderWritable && errno != EACCES)
  {
    error = std::string("cannot create a file beside it: ") + std::strerror(errno);  // a read-only file system, ...
    return false;
  }
  facts.mEffectiveUser = ::geteuid();
  facts.mOwnerOverride = MayOverrideOwner();
  if (const char* refusal = RenameRefusal(facts))
  {
    error = refusal;
    return false;
  }
  return true;
}

std::string TemporaryName(const std::string& folder)
{
  return folder + kTempPrefix + std::to_string(static_cast<long>(::getpid())) + "-" +
         std::to_string(gTempCounter.fetch_add(1, std::memory_order_relaxed)) + kTempSuffix;
}

// A new, empty file beside target under a short name of our own, so that any target name the
// file system accepts leaves room for it. The name is in the signal clean-up list (cleanupSlot)
// before the file exists, so no signal can come between its creation and its listing.
int CreateTemporaryBeside(const std::string& target, std::string& tempPath, int& cleanupSlot)
{
  InstallCleanupHandlers();
  const std::string folder = Folder(target);
  CreationGuard guard;
  if (gEnding.load())
  {
    errno = EINTR;  // the process is ending
    tempPath.clear();
    return -1;
  }
  int fd = -1;
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt)
  {
    tempPath = TemporaryName(folder);
    cleanupSlot = ArmCleanup(tempPath);
    fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd >= 0)
      return fd;
    const int openErrno = errno;
    DisarmCleanup(cleanupSlot);  // the name is someone else's or nothing was made
    errno = openErrno;
    if (openErrno != EEXIST)
      break;
  }
  tempPath.clear();
  return -1;
}

// A new file without a name in target's folder (O_TMPFILE), or -1 where the file system offers
// none, or where it could not be given a name later (no /proc).
int CreateAnonymousBeside(const std::string& target)
{
  const std::string folder = Folder(target).empty() ? std::string(".") : Folder(target);
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
  if (fd < 0)
    return -1;
  if (::access((kOwnDescriptors + std::to_string(fd)).c_str(), F_OK) != 0)
  {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The process of a name ".vantrel3-PID-N.tmp" (PID and N in decimal), or 0 for any other name.
pid_t TemporaryOwner(const char* name)
{
  const size_t prefix = std::strlen(kTempPrefix);
  if (std::strncmp(name, kTempPrefix, prefix) != 0 || !std::isdigit(static_cast<unsigned char>(name[prefix])))
    return 0;
  char* end = nullptr;
  errno = 0;
  const long long pid = std::strtoll(name + prefix, &end, 10);
  if (errno != 0 || *end != '-' || pid <= 0 || pid > std::numeric_limits<pid_t>::max() ||
      !std::isdigit(static_cast<unsigned char>(end[1])))
    return 0;
  std::strtoull(end + 1, &end, 10);
  return std::strcmp(end, kTempSuffix) == 0 ? static_cast<pid_t>(pid) : 0;
}

// Whether a process of this number exists (one of another user's included).
bool ProcessExists(pid_t pid)
{
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}
} // namespace

OutputSink DescribeStandardOutput(int fd)
{
  struct stat st{};
  if (::fstat(fd, &st) != 0)
    return {OutputSink::kStream, "not open"};
  if (S_ISFIFO(st.st_mode))
    return {OutputSink::kPipe, "a pipe"};
  if (S_ISSOCK(st.st_mode))
    return {OutputSink::kPipe, "a socket"};
  if (IsNullDevice(st))
    return {OutputSink::kDiscard, "the null device"};
  if (S_ISREG(st.st_mode))
  {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_APPEND) != 0)
      return {OutputSink::kStream, "a file opened for appending"};
    if (::lseek(fd, 0, SEEK_CUR) != 0)
      return {OutputSink::kStream, "a file already written into"};
    return {OutputSink::kFile, "a regular file"};
  }
  if (S_ISCHR(st.st_mode))
    return {OutputSink::kStream, ::isatty(fd) ? "a terminal" : "a character device"};
  return {OutputSink::kStream, "a device"};
}

void RemoveAbandonedTemporaries(const std::string& folder)
{
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir)
    return;
  const int dirFd = ::dirfd(dir);
  const uid_t user = ::geteuid();
  while (const dirent* entry = ::readdir(dir))
  {
    const pid_t pid = TemporaryOwner(entry->d_name);
    if (pid <= 0 || pid == ::getpid() || ProcessExists(pid))
      continue;
    // Nothing but a regular file of this user is opened: opening a device can do things.
    struct stat listed{};
    if (::fstatat(dirFd, entry->d_name, &listed, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(listed.st_mode) ||
        listed.st_uid != user)
      continue;
    // Opened for writing: a lock taken over NFS must be one of a writer.
    const int fd = ::openat(dirFd, entry->d_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat opened{};
    struct stat still{};
    if (::fstat(fd, &opened) == 0 && opened.st_dev == listed.st_dev && opened.st_ino == listed.st_ino &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dirFd, entry->d_name, &still, AT_SYMLINK_NOFOLLOW) == 0 &&
        still.st_dev == listed.st_dev && still.st_ino == listed.st_ino)
      ::unlinkat(dirFd, entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(dir);
}

void UseAnonymousTemporaries(bool use)
{
  gAnonymousTemporaries.store(use);
}

OutputFile::~OutputFile()
{
  Discard();
}

void OutputFile::Discard()
{
  StopFlushing();
  mHeld.clear();
  mComplete = false;
  mSink = OutputSink{};
  if (mStandardOutput)
  {
    mFd = -1;
    mStandardOutput = false;
    return;
  }
  if (mFd >= 0)
    ::close(mFd);
  mFd = -1;
  if (mHold >= 0)
    ::close(mHold);
  mHold = -1;
  if (!mTempPath.empty())
    ::unlink(mTempPath.c_str());
  DisarmCleanup(mCleanupSlot);
  mTempPath.clear();
  mReadPath.clear();
  mAnonymous = false;
  mDirect = false;
}

bool OutputFile::Open(const std::string& path, std::string& error)
{
  Discard();
  if (path.empty())
  {
    error = "no file name";
    return false;
  }
  if (path == kStandardOutputName)
  {
    mStandardOutput = true;
    mFd = STDOUT_FILENO;
    mSink = DescribeStandardOutput(mFd);
    return true;
  }
  std::optional<mode_t> existing;
  bool nullDevice = false;
  if (!CheckTarget(path, mTarget, existing, nullDevice, error))
    return false;
  if (nullDevice)
  {
    mFd = ::open(mTarget.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (mFd < 0)
    {
      error = std::strerror(errno);
      return false;
    }
    mDirect = true;
    mSink = OutputSink{OutputSink::kDiscard, "the null device"};
    return true;
  }
  mKeepMode = existing.has_value();
  mMode = existing.value_or(0);
  RemoveAbandonedTemporaries(Folder(mTarget));
  return OpenTemporary(error);
}

bool OutputFile::OpenTemporary(std::string& error)
{
  mWrittenBack = 0;
  mFlushAsked = 0;
  mFlushErrno = 0;  // no flushing thread runs here: Discard stopped it
  mFd = gAnonymousTemporaries.load() ? CreateAnonymousBeside(mTarget) : -1;
  mAnonymous = mFd >= 0;
  if (mAnonymous)
    mReadPath = kOwnDescriptors + std::to_string(mFd);
  else
  {
    mFd = CreateTemporaryBeside(mTarget, mTempPath, mCleanupSlot);
    mReadPath = mTempPath;
  }
  if (mFd < 0)
  {
    error = std::string("cannot create a file beside it: ") + std::strerror(errno);
    return false;
  }
  // Held while the file is written: another run that finds its name does not take it for one
  // that a killed process left.
  ::flock(mFd, LOCK_EX | LOCK_NB);
  // The new content is as private as the file it replaces from its first byte on.
  if (mKeepMode && ::fchmod(mFd, mMode) != 0)
  {
    error = std::strerror(errno);
    Discard();
    return false;
  }
  return true;
}

bool OutputFile::ClearStandardOutput(std::string& error)
{
  if (!mStandardOutput || mSink.mKind != OutputSink::kFile || ::ftruncate(mFd, 0) == 0)
    return true;
  error = std::strerror(errno);
  return false;
}

void OutputFile::StartWriteBack()
{
  if (mStandardOutput || mDirect || mFd < 0)
    return;
  const off_t end = ::lseek(mFd, 0, SEEK_CUR);
  if (end < 0 || end - mWrittenBack < kWriteBackBytes)
    return;
  ::sync_file_range(mFd, mWrittenBack, end - mWrittenBack, SYNC_FILE_RANGE_WRITE);
  mWrittenBack = end;
  if (end - mFlushAsked >= kFlushBytes)
  {
    mFlushAsked = end;
    AskForFlush();
  }
}

void OutputFile::AskForFlush()
{
  {
    std::lock_guard<std::mutex> lock(mFlushMutex);
    mFlushWanted = true;
  }
  if (mFlusher.joinable())
  {
    mFlushWake.notify_one();
    return;
  }
  try
  {
    mFlusher = std::thread([this] {
      std::unique_lock<std::mutex> lock(mFlushMutex);
      for (;;)
      {
        mFlushWake.wait(lock, [this] { return mFlushWanted || mFlushStop; });
        if (mFlushStop)
          return;
        mFlushWanted = false;
        lock.unlock();
        const int result = ::fdatasync(mFd);
        const int error = errno;
        lock.lock();
        // The kernel reports a failed write-back to one flush only: keep it for Commit.
        if (result != 0 && mFlushErrno == 0)
          mFlushErrno = error;
      }
    });
  }
  catch (const std::system_error&)
  {
    // No thread: Commit's flush does all the work, as it would without this one.
  }
}

void OutputFile::StopFlushing()
{
  if (!mFlusher.joinable())
    return;
  {
    std::lock_guard<std::mutex> lock(mFlushMutex);
    mFlushStop = true;
  }
  mFlushWake.notify_one();
  mFlusher.join();
  std::lock_guard<std::mutex> lock(mFlushMutex);
  mFlushStop = false;
  mFlushWanted = false;
}

bool OutputFile::Complete(std::string& error)
{
  if (mStandardOutput || mDirect || mComplete)
    return true;
  if (mFd < 0)
  {
    error = "not open";
    return false;
  }
  StopFlushing();
  bool ok = ::fsync(mFd) == 0;
  if (!ok)
    error = std::strerror(errno);
  int flushErrno = 0;
  {
    std::lock_guard<std::mutex> lock(mFlushMutex);
    flushErrno = std::exchange(mFlushErrno, 0);
  }
  if (ok && flushErrno != 0)
  {
    ok = false;
    error = std::strerror(flushErrno);
  }
  // A second descriptor keeps the file (an anonymous one would be gone) and its lock; the first
  // is closed here, where a failure still moves nothing.
  mHold = ::fcntl(mFd, F_DUPFD_CLOEXEC, 0);
  if (ok && mHold < 0)
  {
    ok = false;
    error = std::strerror(errno);
  }
  const int closeResult = ::close(mFd);
  mFd = -1;
  if (ok && closeResult != 0)
  {
    ok = false;
    error = std::strerror(errno);
  }
  if (!ok)
  {
    Discard();
    return false;
  }
  if (mAnonymous)
    mReadPath = kOwnDescriptors + std::to_string(mHold);
  mComplete = true;
  return true;
}

bool OutputFile::LinkTemporary()
{
  InstallCleanupHandlers();
  const std::string folder = Folder(mTarget);
  const std::string source = kOwnDescriptors + std::to_string(mHold);
  CreationGuard guard;
  if (gEnding.load())
  {
    errno = EINTR;  // the process is ending
    return false;
  }
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt)
  {
    mTempPath = TemporaryName(folder);
    mCleanupSlot = ArmCleanup(mTempPath);
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, mTempPath.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    const int linkErrno = errno;
    DisarmCleanup(mCleanupSlot);
    mTempPath.clear();
    errno = linkErrno;
    if (linkErrno != EEXIST)
      break;
  }
  return false;
}

bool OutputFile::Commit(std::string& error)
{
  if (mStandardOutput)
  {
    // Bytes kept by WriteAll (a state or preset); the audio went in as it was written.
    bool ok = mHeld.empty() || ClearStandardOutput(error);
    for (size_t done = 0; ok && done < mHeld.size();)
    {
      const ssize_t n = ::write(mFd, mHeld.data() + done, mHeld.size() - done);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
      {
        error = n < 0 ? std::strerror(errno) : "write failed";
        ok = false;
      }
      else
        done += static_cast<size_t>(n);
    }
    Discard();
    return ok;
  }
  if (mDirect)
  {
    const bool ok = ::close(mFd) == 0;
    if (!ok)
      error = std::strerror(errno);
    mFd = -1;
    Discard();
    return ok;
  }
  if (!Complete(error))
    return false;
  bool ok = true;
  if (mAnonymous && !LinkTemporary())
  {
    ok = false;
    error = std::string("cannot give the file a name beside it: ") + std::strerror(errno);
  }
  if (ok && ::rename(mTempPath.c_str(), mTarget.c_str()) != 0)
  {
    ok = false;
    error = std::strerror(errno);
  }
  if (!ok)
  {
    Discard();
    return false;
  }
  // Renamed: the temporary name is gone, so it is no longer the clean-up's to remove.
  DisarmCleanup(mCleanupSlot);
  mTempPath.clear();
  Discard();
  return true;
}

bool OutputFile::WriteAll(const void* data, std::size_t size, std::string& error)
{
  if (mStandardOutput)
  {
    mHeld.append(static_cast<const char*>(data), size);
    return true;
  }
  if (mFd < 0)
  {
    error = "not open";
    return false;
  }
  const auto* p = static_cast<const char*>(data);
  std::size_t left = size;
  while (left > 0)
  {
    const ssize_t n = ::write(mFd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
    {
      error = n < 0 ? std::strerror(errno) : "write failed";
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (!mDirect && ::fsync(mFd) != 0)
  {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

const char* RenameRefusal(const RenameFacts& f)
{
  if (!f.mFolderWritable)
    return "cannot create a file beside it: its folder gives no write and search permission";
  // In a sticky folder only the owner of an entry, the folder's owner or a process that may act
  // as any owner renames onto or removes an entry.
  if ((f.mFolderMode & S_ISVTX) != 0 && f.mTargetExists && f.mTargetOwner != f.mEffectiveUser &&
      f.mFolderOwner != f.mEffectiveUser && !f.mOwnerOverride)
    return "it belongs to another user in a folder with the sticky bit set (a shared folder such as /tmp), where "
           "only its owner may replace it";
  return nullptr;
}

bool CheckReplaceable(const std::string& path, std::string& error)
{
  if (path == kStandardOutputName)
    return true;
  std::string target;
  std::optional<mode_t> existing;
  bool nullDevice = false;
  return CheckTarget(path, target, existing, nullDevice, error);
}
} // namespace vantrel::offline
