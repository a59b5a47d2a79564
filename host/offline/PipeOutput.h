#pragma once
// Audio written into a pipe or another stream that cannot seek, for encoders that finish a file
// by going back to its header. libFLAC fills in the stream's length and checksum that way; on a
// pipe those bytes would land after the last frame and break the stream. Here a seek only moves
// where the next bytes would go, and bytes for a place already written are dropped, so the
// header keeps "length unknown" and the stream ends with its last frame.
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
  // (sf_strerror(nullptr) says why).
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
} // namespace vantrel::offline
