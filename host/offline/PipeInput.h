#pragma once
// Audio read from a pipe, a FIFO or another stream that cannot seek. libsndfile reads most
// containers from a pipe correctly, but not all: some it misreads without an error. So the first
// bytes are read here, the container is named from them, and the stream is handed to libsndfile
// in the way that reads that container as a file would be read, or refused before any output.
// An MPEG file that states no length, and a WAV file whose header states none for its samples,
// are read this way too, so that they are read to their end.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include <sndfile.h>

#include "host/offline/ContainerFacts.h"

namespace vantrel::offline
{
// Owns the stream's descriptor (when asked to) and whatever feeds libsndfile from it. Not
// copyable; stops its feeding thread and closes its descriptors when destroyed.
class PipeInput
{
public:
  PipeInput() = default;
  ~PipeInput();
  PipeInput(const PipeInput&) = delete;
  PipeInput& operator=(const PipeInput&) = delete;

  // Opens the stream on fd (closed by this object when owned) for libsndfile; `name` is how
  // messages name the input. False with a message when it cannot be read, or cannot be read
  // from a pipe the way it would be read from a file. The caller holds LockSndfileOpens.
  bool Open(int fd, bool owned, const std::string& name, SNDFILE*& file, SF_INFO& info, std::string& error);
  // Closes what Open set up; the SNDFILE must already be closed.
  void Close();
  // The stream's first bytes after any ID3v2 tags, as far as they are kept (at least all that
  // libsndfile read while opening it).
  const std::string& Head() const { return mHead; }
  // For an Ogg stream that has come to its end: whether its last page lacked the end-of-stream
  // flag (ContainerFacts.h). False while the end has not come, or for other containers.
  bool OggCutShort() const { return mOggEnding.load(std::memory_order_acquire) == kOggCut; }

private:
  bool ReadHead(std::string& error);
  // Drops ID3v2 tags at the start, so the stream starts with the container after them.
  bool SkipTags(std::string& error);
  // Reads on until the head holds a WAV header up to its samples (within a limit); wav is set
  // when that header states no length for them.
  bool ReadWavHeader(std::optional<UnstatedWavData>& wav, std::string& error);
  // Hands libsndfile the samples of a WAV that states no length for them, to the stream's end.
  bool OpenUnstatedWav(const UnstatedWavData& wav, const std::string& name, SNDFILE*& file, SF_INFO& info,
                       std::string& error);
  bool StartFeed(int& readEnd, std::string& error);
  void Feed(int writeEnd);

  static sf_count_t VirtualLength(void* self);
  static sf_count_t VirtualSeek(sf_count_t offset, int whence, void* self);
  static sf_count_t VirtualRead(void* ptr, sf_count_t count, void* self);
  static sf_count_t VirtualWrite(const void* ptr, sf_count_t count, void* self);
  static sf_count_t VirtualTell(void* self);
  sf_count_t ReadOn(void* into, sf_count_t count);

  int mFd = -1;
  bool mOwned = false;
  std::string mHead;             // the stream's first bytes, as read
  // Feeding a pipe of our own.
  int mFeedRead = -1;
  int mStopEvent = -1;
  std::thread mFeeder;
  // Reading with the first bytes kept.
  sf_count_t mPosition = 0;      // where libsndfile is in the stream
  sf_count_t mConsumed = 0;      // bytes taken from the descriptor
  std::atomic<bool> mLostPlace{false};  // a seek went back past the kept bytes
  // An Ogg stream's end, kept by the feeding thread, and what it showed once it came.
  static constexpr int kOggNotEnded = 0, kOggWhole = 1, kOggCut = 2;
  bool mKeepOggTail = false;
  std::string mOggTail;
  std::atomic<int> mOggEnding{kOggNotEnded};
};
} // namespace vantrel::offline
