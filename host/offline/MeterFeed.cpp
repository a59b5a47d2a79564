/*
 * Measures a whole file on a thread of its own. Add copies the render loop's per-channel buffers
 * into chunks of a four-chunk ring, and Measure, running on the thread, takes each full chunk and
 * feeds it to the meter. Finish hands over a partly filled chunk, ends the ring and joins the
 * thread. The destructor stops the ring instead, so a failed pass neither blocks in Add nor leaves
 * the thread running.
 */
#include "host/offline/MeterFeed.h"

#include <algorithm>
#include <system_error>

namespace vantrel::offline
{
namespace
{
constexpr int kRingChunks = 4;
constexpr int64_t kChunkFrames = 16384;
} // namespace

MeterFeed::MeterFeed(FileMeter& meter, int channels) : mChannels(channels), mRing(kRingChunks), mMeter(meter)
{
}

MeterFeed::~MeterFeed()
{
  // Stopping before joining wakes a thread waiting for a chunk; otherwise the join could wait
  // forever.
  mRing.Stop();
  if (mThread.joinable())
    mThread.join();
}

bool MeterFeed::Start(std::string& error)
{
  try
  {
    mThread = std::thread([this] { Measure(); });
  }
  catch (const std::system_error& e)
  {
    error = e.what();
    return false;
  }
  return true;
}

void MeterFeed::Add(const double* const* channels, int64_t frames)
{
  const size_t chunkSamples = static_cast<size_t>(kChunkFrames);
  for (int64_t done = 0; done < frames;)
  {
    if (!mFilling)
    {
      if (!(mFilling = mRing.BeginFill()))
        return;  // stopped: the pass is being abandoned
      // Channels are stored one after another: channel c starts at c*16384 whatever the number of
      // frames held.
      mFilling->mDoubles.resize(chunkSamples * static_cast<size_t>(mChannels));
      mFilling->mFrames = 0;
    }
    // This copies as much as fits. Adding 10000 frames to a chunk holding 12000 copies 4384, hands
    // that chunk over, then puts the other 5616 into the next one.
    const int64_t n = std::min(frames - done, kChunkFrames - mFilling->mFrames);
    for (int c = 0; c < mChannels; ++c)
      std::copy(channels[c] + done, channels[c] + done + n,
                mFilling->mDoubles.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(c) * chunkSamples +
                                                                          static_cast<size_t>(mFilling->mFrames)));
    mFilling->mFrames += n;
    done += n;
    if (mFilling->mFrames == kChunkFrames)
    {
      mRing.EndFill();
      mFilling = nullptr;
    }
  }
}

void MeterFeed::Finish()
{
  if (mFilling)
  {
    mRing.EndFill();
    mFilling = nullptr;
  }
  // The partial chunk is handed over before the ring is finished, so the thread measures it before
  // it sees the end. The join means the meter is complete once Finish returns.
  mRing.Finish();
  if (mThread.joinable())
    mThread.join();
}

void MeterFeed::Measure()
{
  const double* channels[2] = {};
  while (const InterleavedSamples* chunk = mRing.BeginTake())
  {
    // The meter receives at most two channel pointers, each into the chunk's planar layout.
    for (int c = 0; c < mChannels && c < 2; ++c)
      channels[c] = chunk->mDoubles.data() + static_cast<size_t>(c) * static_cast<size_t>(kChunkFrames);
    mMeter.Add(channels, chunk->mFrames);
    mRing.EndTake();
  }
}
} // namespace vantrel::offline
