#pragma once
// Where the offline host's outputs go. A file is written to a temporary file beside its target
// and renamed onto it once complete, so the target is either the old file or the whole new one.
// The target is checked first: a symbolic link is followed and the file it names replaced; only
// a regular file the user may write, in a folder where the rename onto it is allowed, is
// replaced, and it keeps its permission bits. "-" is the
// standard output, written directly. Temporary files are removed when the output is abandoned
// and when a signal ends the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU
// and the others whose default action ends it), also when a second one follows at once.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include <sys/types.h>

namespace vantrel::offline
{
// The name that stands for the standard output.
inline constexpr const char* kStandardOutputName = "-";

class OutputFile
{
public:
  OutputFile() = default;
  // Removes the temporary file of an output that was not committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Checks the target and opens where the data goes. False with the reason in error (without
  // the path: callers name it) when the target cannot be replaced or nothing can be created
  // beside it.
  bool Open(const std::string& path, std::string& error);
  // The descriptor to write to (the standard output's for "-"); -1 when not open.
  int Descriptor() const { return mFd; }
  bool IsStandardOutput() const { return mStandardOutput; }
  // The temporary file's name while it is open; empty for the standard output.
  const std::string& TemporaryPath() const { return mTempPath; }
  // Writes size bytes and flushes them to the disk. False with the reason in error.
  bool WriteAll(const void* data, std::size_t size, std::string& error);
  // Starts writing the data written so far out to the disk, without waiting for it, once a few
  // megabytes have gathered; every few tens of megabytes a thread of the file's own also flushes
  // what was written so far, so the flush in Commit has little left to wait for (on many disks
  // that flush costs as much as the data written since the last one). The caller does not wait
  // for either. Nothing happens for the standard output; a failed flush fails Commit.
  void StartWriteBack();
  // Flushes the data to the disk, gives it the target's permission bits and renames it onto the
  // target. False with the reason in error (a failed flush on the way included); the temporary
  // file is then removed.
  bool Commit(std::string& error);
  // Closes and removes the temporary file; the target stays as it was.
  void Discard();

private:
  std::string mTarget;    // the file that is replaced (symbolic links followed)
  std::string mTempPath;  // empty for the standard output
  int mFd = -1;
  int mCleanupSlot = -1;  // the temporary's entry in the signal clean-up list
  bool mStandardOutput = false;
  bool mKeepMode = false;  // the target exists: the new file takes its permission bits
  mode_t mMode = 0;
  off_t mWrittenBack = 0;  // bytes from the start whose write-back has been started
  off_t mFlushAsked = 0;   // bytes written when the flushing thread was last asked to flush

  // The flushing thread, started at the first flush asked for. It flushes once per request
  // (requests that come while it flushes make one more flush) and keeps the first failure.
  void AskForFlush();
  void StopFlushing();
  std::thread mFlusher;
  std::mutex mFlushMutex;
  std::condition_variable mFlushWake;
  bool mFlushWanted = false;  // the rest under mFlushMutex
  bool mFlushStop = false;
  int mFlushErrno = 0;  // errno of the first failed flush, 0 while none failed
};

// What a rename onto a target asks of the file system, as the process that renames sees it: the
// folder the target is in and the target itself.
struct RenameFacts
{
  mode_t mFolderMode = 0;
  uid_t mFolderOwner = 0;
  bool mFolderWritable = false;  // write and search permission on the folder for this process
  bool mTargetExists = false;
  uid_t mTargetOwner = 0;
  uid_t mEffectiveUser = 0;
  bool mOwnerOverride = false;  // the process may act as any file's owner (CAP_FOWNER)
};

// Why a new file made beside the target cannot be renamed onto it, or nullptr when it can: a
// folder without write and search permission, or a target in a folder with the sticky bit set
// (a shared temporary folder) that neither it nor the folder belongs to the process's user.
const char* RenameRefusal(const RenameFacts& facts);

// Checks that path can be replaced as Open and Commit replace it (the standard output always
// can). False with the reason in error (without the path). Runs before anything is written, so
// a destination that would fail its rename after another output has moved is refused first.
bool CheckReplaceable(const std::string& path, std::string& error);
} // namespace vantrel::offline
