// The ring that hands chunks between the offline host's render loop and its reading and writing
// threads: order, the finished producer, and a stop from either side while the other waits.
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/offline/ChunkRing.h"

namespace
{
using vantrel::offline::ChunkRing;
using vantrel::offline::InterleavedSamples;

TEST(ChunkRingConcurrency, EveryChunkArrivesOnceAndInOrderThroughASmallRing)
{
  constexpr int kChunks = 2;
  constexpr int64_t kHandedOver = 5000;  // many trips round the ring, each side often waiting
  ChunkRing ring(kChunks);
  std::thread producer([&ring] {
    for (int64_t i = 0; i < kHandedOver; ++i)
    {
      InterleavedSamples* chunk = ring.BeginFill();
      if (!chunk)
      {
        ADD_FAILURE() << "the ring stopped at chunk " << i;
        break;
      }
      EXPECT_EQ(chunk->mFrames, 0);  // handed out empty
      chunk->mDoubles.assign(3, static_cast<double>(i));
      chunk->mFrames = i;
      ring.EndFill();
    }
    ring.Finish();
  });
  std::vector<int64_t> received;
  while (const InterleavedSamples* chunk = ring.BeginTake())
  {
    EXPECT_EQ(chunk->mDoubles, std::vector<double>(3, static_cast<double>(chunk->mFrames)));
    received.push_back(chunk->mFrames);
    ring.EndTake();
  }
  producer.join();
  ASSERT_EQ(received.size(), static_cast<size_t>(kHandedOver));
  for (int64_t i = 0; i < kHandedOver; ++i)
    ASSERT_EQ(received[static_cast<size_t>(i)], i);
}

TEST(ChunkRingConcurrency, AStopWakesTheOtherSideWhereverItWaits)
{
  struct Case
  {
    const char* what;
    bool stopByConsumer;  // else the producer stops
  };
  for (const Case& c : {Case{"producer waits for room, consumer stops", true},
                        Case{"consumer waits for a chunk, producer stops", false}})
  {
    SCOPED_TRACE(c.what);
    ChunkRing ring(1);
    if (c.stopByConsumer)
    {
      // The only chunk is full and never taken: the producer's next fill waits until the stop.
      ASSERT_NE(ring.BeginFill(), nullptr);
      ring.EndFill();
      std::thread producer([&ring] { EXPECT_EQ(ring.BeginFill(), nullptr); });
      ring.Stop();
      producer.join();
      EXPECT_EQ(ring.BeginTake(), nullptr);  // nothing passes once stopped, not even what was filled
    }
    else
    {
      std::thread consumer([&ring] { EXPECT_EQ(ring.BeginTake(), nullptr); });
      ring.Stop();
      consumer.join();
      EXPECT_EQ(ring.BeginFill(), nullptr);
    }
  }
}

TEST(ChunkRingConcurrency, AFinishedRingIsDrainedBeforeItEnds)
{
  ChunkRing ring(3);
  for (int64_t i = 1; i <= 3; ++i)
  {
    InterleavedSamples* chunk = ring.BeginFill();
    ASSERT_NE(chunk, nullptr);
    chunk->mFrames = i;
    ring.EndFill();
  }
  ring.Finish();
  for (int64_t i = 1; i <= 3; ++i)
  {
    const InterleavedSamples* chunk = ring.BeginTake();
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->mFrames, i);
    ring.EndTake();
  }
  EXPECT_EQ(ring.BeginTake(), nullptr);
}
} // namespace
