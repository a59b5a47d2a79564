#pragma once
// Audio written into a pipe or another stream that cannot seek, for encoders that finish a file
// by going back to its header. libFLAC fills in the stream's length and checksum that way; on a
// pipe those bytes would land after the last frame and break the stream. Here a seek only moves
// where the next bytes would go, and bytes for a place already written are dropped, so the
// header keeps "length unknown" and the stream ends with its last frame.
#include <atomic>
#include <string>
#include <thread>

#include <sndfile.h>

namespace vantrel::offline
{
class PipeOutput
{
public:
  // fd stays the caller's.
  explicit PipeOutput(int fd) : mFd(fd) {}
  PipeOutput(const PipeOutput&) = delete;
  PipeOutput& operator=(const PipeOutput&) = delete;

  // libsndfile opened for writing through this object (which must outlive it); null on failure
  // (sf_strerror(nullptr) says why). The caller holds LockSndfileOpens.
  SNDFILE* Open(SF_INFO& info);

private:
  static sf_count_t Length(void* self);
  static sf_count_t Seek(sf_count_t offset, int whence, void* self);
  static sf_count_t Read(void* ptr, sf_count_t count, void* self);
  static sf_count_t Write(const void* ptr, sf_count_t count, void* self);
  static sf_count_t Tell(void* self);

  int mFd = -1;
  sf_count_t mWritten = 0;   // bytes gone into the stream
  sf_count_t mPosition = 0;  // where the encoder believes it writes
};

// A pipe of its own between libsndfile and a stream that is no pipe (a file opened for
// appending, a terminal): libsndfile then writes into it front to back, as into any pipe, and a
// thread copies what comes through into the stream. After a failed copy the thread reads on and
// drops the rest, so the writer never waits on it.
class PipeRelay
{
public:
  // fd stays the caller's.
  explicit PipeRelay(int fd) : mFd(fd) {}
  // Closes the pipe and waits for the thread.
  ~PipeRelay();
  PipeRelay(const PipeRelay&) = delete;
  PipeRelay& operator=(const PipeRelay&) = delete;

  // Makes the pipe and starts the thread; false with the system's reason.
  bool Start(std::string& error);
  // The pipe's end to write into.
  int WriteEnd() const { return mWriteEnd; }
  // Closes the pipe's writing end and waits until everything written went into the stream;
  // false with the system's reason when a copy failed.
  bool Finish(std::string& error);
  // Whether a copy into the stream has failed so far, and its errno.
  bool Failed() const { return mError.load(std::memory_order_acquire) != 0; }
  int Error() const { return mError.load(std::memory_order_acquire); }

private:
  void Copy();

  int mFd = -1;
  int mReadEnd = -1;
  int mWriteEnd = -1;
  std::thread mThread;
  std::atomic<int> mError{0};  // errno of the first failed copy
};
} // namespace vantrel::offline
