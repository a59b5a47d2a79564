/*
 * Runs a speech detector on each block and keeps a running sum of delayed momentary values from
 * speech blocks in a ring, publishing their mean. Init frees the old state, sizes the ring and
 * primes the detector with silence to count the calls it needs before deciding. That count, in
 * blocks, becomes the length of both delay lines. AddBlock stores only while detection is enabled;
 * otherwise it just passes window values through the range delay. ResetMeasurement empties the
 * ring while the detector and delays keep running.
 */
#include "dsp/SpeechGate.h"

#include <algorithm>

#include "dsp/SpeechDetector.h"

namespace
{
constexpr int32_t kBlocksPerSecond = 10;
} // namespace

SpeechGate::SpeechGate()
{
  // Delay storage is allocated here so Init only changes lengths; zero length means values pass
  // straight through.
  mValueDelay.Allocate(kDelayCapacity);
  mValueDelay.SetLength(0);
  mRangeDelay.Allocate(kDelayCapacity);
  mRangeDelay.SetLength(0);
}

void SpeechGate::DisableDetection()
{
  mDetector.reset();
  mRing.clear();
  mRing.shrink_to_fit();
  mEnabled = false;
  mSum = 0.0;
  mMean.store(0.0, std::memory_order_relaxed);
  mFull.store(0, std::memory_order_relaxed);
  mPos.store(0, std::memory_order_relaxed);
}

void SpeechGate::Init(int32_t capacity, double sampleRate, int32_t samplesPerCall)
{
  mSampleRate = sampleRate;
  // Resets detection state first, so any early return below leaves detection off.
  DisableDetection();  // frees the ring and the detector it replaces
  const int rate = static_cast<int>(sampleRate);
  const size_t bytes = samplesPerCall > 0 && capacity > 0
                         ? SpeechDetector::RequiredBytes(rate, static_cast<unsigned>(samplesPerCall))
                         : 0;
  if (bytes == 0)  // no detection at this rate; the delays keep their lengths
    return;

  mCapacity = capacity;
  mRing = ZeroedVector<double>(static_cast<size_t>(capacity));
  mSamplesPerCall = samplesPerCall;
  mDetector.reset(std::malloc(bytes));
  if (!mDetector || SpeechDetector::Init(mDetector.get(), 0, rate, static_cast<unsigned>(samplesPerCall)) < 0)
  {
    DisableDetection();
    return;
  }

  // Measure the detector's start-up delay in calls; it keeps this primed state.
  const std::vector<float> zeros(static_cast<size_t>(samplesPerCall), 0.0f);
  int calls = 0;
  ESpeechDecision decision = kSpeechUndecided;
  // The loop stops after kMaxPrimingCalls, so a detector that never decides cannot hang Init.
  while (decision == kSpeechUndecided && calls < kMaxPrimingCalls)
  {
    decision = SpeechDetector::Process(mDetector.get(), zeros.data(), static_cast<unsigned>(samplesPerCall));
    ++calls;
  }
  if (decision == kSpeechUndecided)
  {
    DisableDetection();
    return;
  }
  const unsigned blockSamples = static_cast<unsigned>(rate / kBlocksPerSecond);
  // Example: at 48000 Hz a block is 4800 samples; with 4800 samples per call and 21 calls, the
  // delay is 21 blocks.
  const unsigned delayBlocks = static_cast<unsigned>(calls) * static_cast<unsigned>(samplesPerCall) / blockSamples;
  mValueDelay.SetLength(static_cast<int32_t>(std::min<unsigned>(delayBlocks, kDelayCapacity)));
  mRangeDelay.SetLength(static_cast<int32_t>(std::min<unsigned>(delayBlocks, kDelayCapacity)));

  mEnabled = true;  // the new ring holds zeros
  mSum = 0.0;
  mMean.store(0.0, std::memory_order_relaxed);
  mFull.store(0, std::memory_order_relaxed);
  mPos.store(0, std::memory_order_relaxed);
}

SpeechGate::BlockResult SpeechGate::AddBlock(double momentary, double window, const float* samples)
{
  BlockResult result;
  if (mEnabled)
  {
    const double delayed = mValueDelay.Process(momentary);
    const ESpeechDecision decision =
      SpeechDetector::Process(mDetector.get(), samples, static_cast<unsigned>(mSamplesPerCall));
    int32_t pos = mPos.load(std::memory_order_relaxed);
    const bool full = mFull.load(std::memory_order_relaxed) == 1;
    if (decision == kSpeechPresent)
    {
      // Once the ring is full, the value being overwritten leaves the sum first; clamping at 0
      // keeps rounding from driving the sum negative.
      const double s = full ? mSum - mRing[static_cast<size_t>(pos)] : mSum;
      mSum = std::max(s, 0.0) + delayed;
      mRing[static_cast<size_t>(pos)] = delayed;
      ++pos;
      result.mStored = true;
    }
    // Before the ring wraps, only positions 0 to pos-1 hold stored values.
    const int32_t stored = full ? mCapacity : pos;
    if (stored != 0)
      mMean.store(mSum / stored, std::memory_order_relaxed);
    if (pos >= mCapacity)
    {
      pos = 0;
      mFull.store(1, std::memory_order_relaxed);
    }
    // Release ordering publishes mPos after the ring and mean updates above.
    mPos.store(pos, std::memory_order_release);
  }
  result.mRangeValue = mRangeDelay.Process(window);
  return result;
}

void SpeechGate::ResetMeasurement()
{
  if (!mEnabled || !mDetector)
    return;
  // Only what was stored since the last reset can be other than zero.
  const size_t written = mFull.load(std::memory_order_relaxed) == 1
                           ? mRing.size()
                           : std::min(static_cast<size_t>(mPos.load(std::memory_order_relaxed)), mRing.size());
  // Slots past mPos were never written since the last reset and are already zero.
  std::fill(mRing.begin(), mRing.begin() + static_cast<std::ptrdiff_t>(written), 0.0);
  mSum = 0.0;
  mMean.store(0.0, std::memory_order_relaxed);
  mFull.store(0, std::memory_order_relaxed);
  mPos.store(0, std::memory_order_relaxed);
}
