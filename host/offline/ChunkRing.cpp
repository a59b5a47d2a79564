/*
 * Hands chunks from producer to consumer with two running counts under one mutex: mFilled counts
 * chunks handed over and mReleased chunks given back. Their difference is how many are waiting or
 * held, and each count modulo the ring size names its next chunk. Every change notifies all
 * waiters after the lock is released.
 */
#include "host/offline/ChunkRing.h"

#include <algorithm>

namespace vantrel::offline
{
// At least one chunk, so a zero or negative count still gives a ring, and At never takes a
// remainder by zero.
ChunkRing::ChunkRing(int numChunks) : mChunks(static_cast<size_t>(std::max(numChunks, 1))) {}

InterleavedSamples* ChunkRing::BeginFill()
{
  std::unique_lock<std::mutex> lock(mMutex);
  // With 4 chunks, 4 filled and 0 released, the producer waits until the consumer releases one.
  mChanged.wait(lock, [this] { return mStopped || mFilled - mReleased < Size(); });
  if (mStopped)
    return nullptr;
  InterleavedSamples& chunk = At(mFilled);
  chunk.mFrames = 0;
  return &chunk;
}

void ChunkRing::EndFill()
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mFilled;
  }
  mChanged.notify_all();
}

void ChunkRing::Finish()
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mFinished = true;
  }
  mChanged.notify_all();
}

InterleavedSamples* ChunkRing::BeginTake()
{
  std::unique_lock<std::mutex> lock(mMutex);
  mChanged.wait(lock, [this] { return mStopped || mFilled > mReleased || mFinished; });
  // Finished with nothing left, or stopped: the consumer gets nullptr.
  if (mStopped || mFilled == mReleased)
    return nullptr;
  return &At(mReleased);
}

void ChunkRing::EndTake()
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mReleased;
  }
  mChanged.notify_all();
}

void ChunkRing::Stop()
{
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStopped = true;
  }
  mChanged.notify_all();
}
} // namespace vantrel::offline
