#pragma once
// A fixed ring of chunks of interleaved samples passed in order from one thread to another: the
// offline host's reading thread fills chunks ahead of the render loop, and the render loop fills
// chunks that its writing thread writes behind it. The chunks are reused round the ring, so each
// takes its memory on its first fill only.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/offline/Interleaved.h"

namespace vantrel::offline
{
// One producer thread and one consumer thread; each holds at most one chunk at a time, between
// its Begin and End calls. Either side may stop the ring (on an error, or when it gives up), which
// wakes the other: from then on nothing more is handed over.
class ChunkRing
{
public:
  explicit ChunkRing(int numChunks);
  ChunkRing(const ChunkRing&) = delete;
  ChunkRing& operator=(const ChunkRing&) = delete;

  // Producer: the next chunk to fill, with no frames, once the consumer has released it; nullptr
  // when the ring was stopped.
  InterleavedSamples* BeginFill();
  // Producer: hands the chunk from BeginFill over to the consumer.
  void EndFill();
  // Producer: nothing more comes; the consumer still takes what was handed over.
  void Finish();

  // Consumer: the next chunk handed over, waiting for it; nullptr when the producer finished and
  // every chunk was taken, or when the ring was stopped.
  InterleavedSamples* BeginTake();
  // Consumer: releases the chunk from BeginTake for refilling.
  void EndTake();

  // Either side: nothing more passes; both sides' waits return.
  void Stop();

private:
  InterleavedSamples& At(int64_t sequence) { return mChunks[static_cast<size_t>(sequence % Size())]; }
  int64_t Size() const { return static_cast<int64_t>(mChunks.size()); }

  std::vector<InterleavedSamples> mChunks;
  std::mutex mMutex;
  std::condition_variable mChanged;
  int64_t mFilled = 0;    // chunks handed over so far
  int64_t mReleased = 0;  // chunks the consumer took and released so far
  bool mFinished = false;
  bool mStopped = false;
};
} // namespace vantrel::offline
