#pragma once
// Unweighted level meter behind "RMS IL" and "RMS SL Max". It sums the powers of the two
// channels per sample, keeps a sliding window (600 ms as the plug-in sets it) whose block
// means overlap by 75 %, and a running mean over everything since the last reset. Both
// read-outs are in dB, rounded to 0.1.
//
// Memory is taken only in Init and SetWindowMs; Process and Reset never allocate, lock or
// throw. The two values the read-outs use are relaxed atomics, so the UI thread may read
// them while the audio thread measures.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <vector>

#include "dsp/PeakBallistics.h"
#include "dsp/TruePeakDetector.h"
#include "dsp/ZeroedVector.h"

// A ring of level values with a 100 ms hop. The RMS meter sets two of these up and clears
// them with its reset; nothing feeds them.
struct LevelWindow
{
  static constexpr double kHopSeconds = 0.1;

  void Init(double windowMs, double /*ignored*/, double sampleRate);
  void Reset();

  ZeroedVector<double> mRing;  // int(ms x 0.001 x fs) values, zeros (nothing feeds it)
  int32_t mHop = 0;           // samples per hop
  int32_t mPos = 0;
  double mLevelDb = -144.0;   // statistics: a level and a power
  double mPower = 0.0;
};

// A history of level values (36000 in the RMS meter), set up and cleared, never fed.
struct LevelHistory
{
  void Init(int32_t capacity);
  void Reset();

  ZeroedVector<double> mValues;  // zeros (nothing feeds them)
  int32_t mPos = 0;
};

// An envelope-like smoother (attack 0, release over 75 microseconds), set up, never fed.
struct ReleaseSmoother
{
  static constexpr double kReleaseSeconds = 7.5e-5;

  void Setup(double sampleRate);
  void Reset() { mValue = 0.0; }

  double mAttack = 0.0;
  double mRelease = 0.0;
  double mValue = 0.0;
};

struct RMSMeter
{
  static constexpr int kChannelSlots = 6;
  static constexpr double kSharedFraction = 0.75;  // share of the window successive block means have in common
  static constexpr double kShortLevelWindowMs = 200.0;
  static constexpr double kLongLevelWindowMs = 3000.0;
  static constexpr int32_t kLevelHistoryValues = 36000;
  static constexpr double kBallisticsFastSeconds = 0.5;
  static constexpr double kBallisticsSlowSeconds = 1.0;
  static constexpr double kEnvelopeReleaseSeconds = 0.3;
  static constexpr double kEnvelopeHoldSeconds = 1.0;

  RMSMeter() = default;
  RMSMeter(const RMSMeter&) = delete;
  RMSMeter& operator=(const RMSMeter&) = delete;

  // Sizes the ring for maxMs, sets the window to minMs, sets up the unfed members, resets.
  void Init(double minMs, double maxMs, double sampleRate);
  // Changes the window length and resets; a length outside [mMinMs, mMaxMs] or equal to the
  // current one is ignored (no reset then).
  void SetWindowMs(double ms);
  // Adds one stereo sample; true when this sample took a block mean after the window filled.
  bool Process(double left, double right)
  {
    assert(!mRing.empty() && "Init before Process");
    double p = left * left + right * right;
    if (mChannelMode == 1 || mChannelMode == 2)
      p *= 0.5;
    const int32_t n = mWindowSamples;
    mSum += p;
    mRemoved = mRing[mPos];
    mRing[mPos] = p;
    ++mCount;
    mTotal += p;
    ++mHopCount;
    ++mPos;
    if (mPos >= n)
    {
      mPos = 0;
      if (mFilled == 0)  // the window has just filled
      {
        mFilled = 1;
        TakeBlockMean(n);
      }
    }
    else if (mFilled == 0)  // still filling: the partial sum over the full length
    {
      TakeBlockMean(n);
    }
    bool tookBlock = false;
    if (mFilled == 1)
    {
      mSum -= mRemoved;
      if (mSum < 0.0)
        mSum = 0.0;
      if (static_cast<double>(mHopCount) > (1.0 - mSharedFraction) * n)
      {
        mHopCount = 0;
        TakeBlockMean(n);
        tookBlock = true;
      }
    }
    mRunningMean.store(mTotal / static_cast<double>(mCount > 0 ? mCount : 1), std::memory_order_relaxed);
    return tookBlock;
  }
  // Starts a new measurement; keeps the window length, ring capacity, offset and mode.
  void Reset();
  double GetShortTermMax() const;  // "RMS SL Max", dB
  double GetIntegrated() const;    // "RMS IL", dB

  double mSampleRate = 0.0;
  ZeroedVector<double> mRing;   // powers of the last samples, mRingCapacity entries
  int32_t mRingCapacity = 0;
  // Ring entries written since the last reset (all of the ring once the window has filled: its
  // length may have changed since); the rest are zeros.
  size_t WrittenCount() const
  {
    return mFilled ? mRing.size() : std::min(static_cast<size_t>(mPos), mRing.size());
  }
  int32_t mPos = 0;             // next ring position, 0 .. mWindowSamples - 1
  int32_t mFilled = 0;          // 1 once the window has filled since the last reset
  int32_t mHopCount = 0;        // samples since the last block mean
  double mSum = 0.0;            // powers inside the window, never below 0
  double mRemoved = 0.0;        // the power leaving the window on the current sample
  double mBlockMean = 0.0;
  std::atomic<double> mMaxBlock{0.0};     // largest block mean since the last reset
  double mTotal = 0.0;                    // every power since the last reset
  int64_t mCount = 0;                     // samples since the last reset (64-bit: hours of audio)
  std::atomic<double> mRunningMean{0.0};  // mTotal / max(mCount, 1)
  double mMinMs = 0.0;
  double mMaxMs = 0.0;
  double mWindowMs = 0.0;
  int32_t mWindowSamples = 1;   // N
  double mSharedFraction = kSharedFraction;
  double mOffsetDb = 0.0;       // added to both read-outs after rounding
  int32_t mChannelMode = 0;     // 1 or 2 halve the summed power

  // Set up and cleared with the meter, never fed.
  TruePeakDetector mDetectors[kChannelSlots];
  PeakBallistics mBallistics[kChannelSlots];
  HoldEnvelope mEnvelopes[kChannelSlots];
  ReleaseSmoother mSmoother;
  LevelWindow mShortLevelWindow;
  LevelWindow mLongLevelWindow;
  LevelHistory mLevelHistory;

private:
  void TakeBlockMean(int32_t n)
  {
    mBlockMean = mSum / n;
    if (mBlockMean > mMaxBlock.load(std::memory_order_relaxed))
      mMaxBlock.store(mBlockMean, std::memory_order_relaxed);
  }
  int32_t SamplesFor(double ms) const;
};
