#pragma once
// The dialogue meter's speech gate: runs the speech detector on each 100 ms block and,
// when the answer is speech, stores the momentary block mean from as many blocks earlier
// as the detector needs to decide (2.1 s) in a ring of up to 36000 blocks (one hour).
// The read-out is the mean of that ring.
//
// Detection runs only at 32000, 44100 and 48000 Hz; elsewhere, or when the detector's
// memory cannot be obtained, it is off and nothing is ever stored. Memory is taken in
// the constructor and Init; AddBlock and ResetMeasurement never allocate. mMean, mPos and
// mFull are relaxed atomics so the UI thread may read the data state while audio runs.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "dsp/ValueDelayLine.h"
#include "dsp/ZeroedVector.h"

struct SpeechGate
{
  static constexpr int32_t kHistoryBlocks = 36000;  // one hour of 100 ms blocks
  static constexpr int32_t kDelayCapacity = 128;
  static constexpr int kMaxPrimingCalls = 64;       // the detector decides after 21 calls of 100 ms

  struct BlockResult
  {
    bool mStored = false;      // the block was speech and went into the ring
    double mRangeValue = 0.0;  // the window block mean delayed like the momentary one
  };

  SpeechGate();

  // Frees what it replaces, then sets detection up for the rate (see the header comment),
  // primes the detector with silence to measure its start-up delay and clears the ring.
  void Init(int32_t capacity, double sampleRate, int32_t samplesPerCall);
  // One 100 ms block: momentary and window block means of this block, and its samples.
  BlockResult AddBlock(double momentary, double window, const float* samples);
  // Clears the ring and the mean; the detector and the delay lines carry on.
  void ResetMeasurement();
  // The ring holds at least one speech block.
  bool HasData() const
  {
    return mFull.load(std::memory_order_relaxed) == 1 || mPos.load(std::memory_order_relaxed) >= 1;
  }

  struct FreeBlock
  {
    void operator()(void* p) const { std::free(p); }
  };

  double mSum = 0.0;                    // powers in the ring, never below 0
  ZeroedVector<double> mRing;           // momentary block means of speech blocks
  int32_t mCapacity = 0;
  std::atomic<int32_t> mPos{0};         // next ring position
  std::atomic<int32_t> mFull{0};        // 1 once the ring has wrapped
  std::atomic<double> mMean{0.0};       // mSum over the stored blocks
  std::unique_ptr<void, FreeBlock> mDetector;  // the detector's memory block; null while off
  int32_t mSamplesPerCall = 0;
  double mSampleRate = 0.0;
  bool mEnabled = false;
  ValueDelayLine mValueDelay;  // momentary means, delayed by the detector's start-up
  ValueDelayLine mRangeDelay;  // window means, delayed alike

private:
  void DisableDetection();
};
