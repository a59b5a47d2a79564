#pragma once
// Where the offline host's outputs go. A file is written to a temporary file beside its target
// and moved onto it once complete, so the target is either the old file or the whole new one.
// Where the file system offers it, the temporary is anonymous (O_TMPFILE): it has no name until
// it is complete, so a process killed meanwhile (SIGKILL, the OOM killer) leaves nothing behind;
// it is then linked in under a temporary name and renamed onto the target. Elsewhere it is named
// ".vantrel3-PID-N.tmp" from the start, and a later run removes such files of processes that no
// longer exist from every folder it writes (see RemoveAbandonedTemporaries).
// The target is checked first: a symbolic link is followed and the file it names replaced; only
// a regular file the user may write, in a folder where the rename onto it is allowed, is
// replaced, and it keeps its permission bits. "-" is the standard output, written directly, as
// is the null device, which takes every type and keeps nothing. Temporary names are removed
// when the output is abandoned and when a signal ends the process (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU and the others whose default action ends it), also when a
// second one follows at once.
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

// Where an output's bytes go, found once when the output is opened; the choice of its type and
// the way it is written follow from it.
struct OutputSink
{
  enum Kind
  {
    kFile,     // a temporary file, or a standard output that is a regular file opened at its start
    kPipe,     // a standard output that is a pipe or socket: written front to back
    kStream,   // any other standard output (a file opened for appending or already written into, a
               // terminal, a device): written front to back, through a pipe of the host's own
    kDiscard,  // the null device: takes any type, keeps nothing
  };
  Kind mKind = kFile;
  // What the standard output is, for messages: "a pipe", "a terminal", "a file opened for
  // appending", ...; empty for a temporary file.
  std::string mWhat;
  // Written front to back: only types that go into a pipe fit.
  bool FrontToBack() const { return mKind == kPipe || mKind == kStream; }
};

// What the descriptor of a standard output is.
OutputSink DescribeStandardOutput(int fd);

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
  // Where the bytes go, as found by Open.
  const OutputSink& Sink() const { return mSink; }
  // A name under which this process reads the data written so far (for an anonymous temporary,
  // its /proc/self/fd entry); empty for the standard output and the null device.
  const std::string& TemporaryPath() const { return mReadPath; }
  // Writes size bytes and flushes them to the disk; for the standard output they are kept until
  // Commit. False with the reason in error.
  bool WriteAll(const void* data, std::size_t size, std::string& error);
  // For a standard output that is a regular file opened at its start: cuts it to nothing before
  // the first byte goes in, so that a longer file opened without truncation (1<>file) keeps
  // nothing of its old tail. False with the reason in error.
  bool ClearStandardOutput(std::string& error);
  // Starts writing the data written so far out to the disk, without waiting for it, once a few
  // megabytes have gathered; every few tens of megabytes a thread of the file's own also flushes
  // what was written so far, so the flush in Complete has little left to wait for (on many disks
  // that flush costs as much as the data written since the last one). The caller does not wait
  // for either. Nothing happens for the standard output; a failed flush fails Complete.
  void StartWriteBack();
  // Flushes the data to the disk and gives it the target's permission bits: all that is left for
  // Commit is to move it into place. False with the reason in error (a failed flush on the way
  // included); the temporary file is then removed.
  bool Complete(std::string& error);
  // Completes the file when Complete was not called and moves it onto the target (for the
  // standard output: writes what WriteAll kept). False with the reason in error; the temporary
  // file is then removed.
  bool Commit(std::string& error);
  // Closes and removes the temporary file; the target stays as it was.
  void Discard();

private:
  bool OpenTemporary(std::string& error);
  // Gives the anonymous temporary a name beside the target (mTempPath), listed for the signal
  // clean-up. False with errno set.
  bool LinkTemporary();

  std::string mTarget;    // the file that is replaced (symbolic links followed)
  std::string mTempPath;  // the temporary's name, while it has one
  std::string mReadPath;  // see TemporaryPath
  int mFd = -1;
  int mCleanupSlot = -1;  // the temporary's entry in the signal clean-up list
  bool mStandardOutput = false;
  bool mDirect = false;     // written straight into the target (the null device)
  bool mAnonymous = false;  // an O_TMPFILE temporary, without a name until Commit
  bool mComplete = false;   // flushed by Complete: mFd is then closed and mHold keeps the file
  int mHold = -1;           // a second descriptor of the completed file (it holds its lock)
  OutputSink mSink;
  std::string mHeld;      // the standard output's bytes, written by Commit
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

// Removes from folder (empty: the working folder) the temporary files that runs of this host
// killed beyond any clean-up (SIGKILL, the OOM killer, a power cut before an anonymous file's
// name was gone) left there: entries named ".vantrel3-PID-N.tmp" that are regular files of this
// user, whose process PID does not exist (a live process of that number, even one that only
// reuses it, keeps them) and that no process holds locked (the writer of one holds a lock on it
// from its creation on, so one written from another PID namespace or machine stays too). Every
// Open of a file target does this for the target's folder.
void RemoveAbandonedTemporaries(const std::string& folder);

// For tests: false makes every temporary a named one from the start, as on file systems that
// offer no anonymous files.
void UseAnonymousTemporaries(bool use);
} // namespace vantrel::offline
