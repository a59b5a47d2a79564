#pragma once
// A whole-file meter run on a thread of its own beside the render loop: the loop hands it copies
// of what it measures and goes on; the meter has everything once Finish returns.
#include <cstdint>
#include <string>
#include <thread>

#include "host/offline/ChunkRing.h"
#include "host/offline/FileMeter.h"
#include "host/offline/Interleaved.h"

namespace vantrel::offline
{
class MeterFeed
{
public:
  MeterFeed(FileMeter& meter, int channels);
  // Stops the thread when Finish was not reached (a pass that failed).
  ~MeterFeed();
  MeterFeed(const MeterFeed&) = delete;
  MeterFeed& operator=(const MeterFeed&) = delete;

  // False with the system's reason when the thread cannot be started.
  bool Start(std::string& error);
  // Copies frames frames from one buffer per channel for the meter; waits only when the meter is
  // a whole ring of chunks behind.
  void Add(const double* const* channels, int64_t frames);
  // Hands the last frames over and waits until the meter has measured them.
  void Finish();

private:
  void Measure();

  int mChannels = 0;
  ChunkRing mRing;
  InterleavedSamples* mFilling = nullptr;  // the chunk being filled; channels one after another
  FileMeter& mMeter;
  std::thread mThread;
};

} // namespace vantrel::offline
