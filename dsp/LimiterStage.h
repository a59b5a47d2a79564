#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "dsp/CrossfadeDelay.h"

// Look-ahead span of the limiter's gain computer, samples, at every sample rate.
inline constexpr int kLimiterLookAhead = 122;

enum ELimiterSmoothing : int
{
  kSmoothTwoBoxes = 0, // two 61-sample moving averages in series
  kSmoothBox = 1,      // one 122-sample moving average
};

// The gain computer of one channel (or of a linked pair). It holds the largest peak of the
// look-ahead span, derives the reduction that brings that peak down to the ceiling, releases
// it, smooths it with a moving average and delivers a gain factor. It also owns the two
// delays that the channel's audio passes: 121 samples before the gain and 1 sample after
// the final clamp.
//
// Init allocates; SetParams, Reset and Process never allocate, lock or throw.
struct LimiterStage
{
  // The smallest share of the level (1 - smoothed reduction) taken from the running sums of
  // the smoothing. Their rounding errors are of the order of 1e-14 (sums of up to 122
  // reductions near 1), so for peaks many orders over the ceiling they cannot tell the share
  // from 0 and would silence the audio or flip its sign; below this share the gain comes from
  // the held peak instead (GainFromHeldPeak). Limiting ordinary programme stays far above it: a
  // share of 2^-30 means a peak about 180 dB over the ceiling.
  static constexpr double kSmallestResolvedShare = 0x1p-30;

  // Audio delay before the gain, and after the final clamp, samples.
  static constexpr int kPreGainDelay = kLimiterLookAhead - 1;
  static constexpr int kPostClampDelay = 1;
  // Cross-fade time of the two audio delays, seconds.
  static constexpr double kDelayFadeSeconds = 0.2;
  // Shortest release time, ms.
  static constexpr double kMinReleaseMs = 0.001;
  static constexpr double kMsPerSecond = 1000.0;

  // Allocates the buffers and both delays for the rate and leaves the stage with a span of
  // one sample and two-box smoothing; SetParams must follow before Process.
  void Init(double sampleRate);

  // Levels in dB, release in ms. Switches to the full span and box smoothing, aims the
  // delays at 121 and 1 samples, and clears the state when span or smoothing changed.
  // releaseScaleExp belongs to a program-dependent release; only the fixed release (mode 0)
  // exists, so it is not read.
  void SetParams(double driveDb, double ceilingDb, double outputDb, double releaseMs,
                 double releaseScaleExp);

  // Clears the look-ahead and gain state (peak buffer, box rings, hold, reduction, positions,
  // sums; gain 1). The delays keep their contents.
  void Reset();

  // One sample of the gain computer; x is a peak magnitude. Returns (and stores) mGain.
  double Process(double x)
  {
    if (mPeakBuffer.empty()) // not initialised
      return mGain;
    const double a = std::abs(x);
    const int w = mWindow;
    mRelease = mFixedRelease;

    // Peak hold: the largest magnitude of the current value and the w values before it.
    mPeakBuffer[static_cast<size_t>(mWritePos)] = x;
    if (++mWritePos >= w)
      mWritePos = 0;
    mHeldPeak = LargestOfSpan(a, w);

    // The reduction that brings the held peak exactly to the ceiling, or the released
    // previous one if that is larger. The needed reduction only changes with the held peak.
    mReduction = mReduction * mRelease;
    if (mHeldPeak != mNeededFor)
    {
      mNeededFor = mHeldPeak;
      const double level = mInGain * mHeldPeak;
      mNeeded = level > mCeiling ? (level - mCeiling) / level : 0.0;
    }
    if (mNeeded > mReduction)
      mReduction = mNeeded;
    const double g = mReduction;

    // Moving-average smoothing of the reduction.
    const size_t pos = static_cast<size_t>(mBoxPos);
    double s = g;
    if (mSmoothing == kSmoothBox)
    {
      mBoxSum2 = g + mBoxSum2 - mBoxRing2[pos];
      mBoxRing2[pos] = mBoxRing1[pos];
      mBoxRing1[pos] = g;
      s = mBoxScale * mBoxSum2;
    }
    else if (mSmoothing == kSmoothTwoBoxes)
    {
      const double old1 = mBoxRing1[pos];
      mBoxRing1[pos] = g;
      mBoxSum1 = g + mBoxSum1 - old1;
      const double m = 2.0 * mBoxScale * mBoxSum1;
      const double old2 = mBoxRing2[pos];
      mBoxRing2[pos] = m;
      mBoxSum2 = m + mBoxSum2 - old2;
      s = 2.0 * mBoxScale * mBoxSum2;
    }

    // The gain only changes with the smoothed reduction (it stays 0 while nothing is limited),
    // except where it comes from the held peak (GainFromHeldPeak).
    const double left = 1.0 - s;
    if (left < kSmallestResolvedShare)
    {
      mGainFor = std::numeric_limits<double>::quiet_NaN();
      GainFromHeldPeak(left, mHeldPeak, mGain, mGainReduction);
    }
    else if (s != mGainFor)
    {
      mGainFor = s;
      mGain = mOutGain * mInGain * left / mCeiling;
      mGainReduction = std::min(left, 1.0);
    }
    // Wraps at or past half the span, so no span can run past the rings.
    if (++mBoxPos >= w / 2)
      mBoxPos = 0;
    return mGain;
  }

  // Consecutive samples: gains[i] and reductions[i] are mGain and mGainReduction after
  // Process(x[i]). The work runs in passes over the block: the held peaks, the needed
  // reductions (a function of the held peak alone), the released and smoothed reduction
  // (the only recursion), then the gains (a function of the smoothed reduction alone). The
  // passes without recursion run as vector lanes; every value is rounded as in Process.
  void ProcessBlock(const double* x, double* gains, double* reductions, int frames);

  std::vector<double> mPeakBuffer;  // the last input values, signed, in a ring (mLookAhead)
  std::vector<double> mBoxRing1;    // reductions 1 to 61 samples old
  std::vector<double> mBoxRing2;    // reductions 62 to 122 samples old
  int mLookAhead = kLimiterLookAhead;
  double mBoxScale = 1.0 / kLimiterLookAhead;
  int mHoldCount = 0;       // kept at 0: the block-wise maximum of the span needs no hold count
  double mReduction = 0.0;  // required reduction after release, 0 (none) .. below 1
  double mHeldPeak = 0.0;   // largest magnitude of the look-ahead span
  int mWritePos = 0;        // next position in mPeakBuffer
  int mBoxPos = 0;          // position in the two box rings
  double mBoxSum1 = 0.0;    // running sums of the smoothing
  double mBoxSum2 = 0.0;
  double mSampleRate = 0.0; // Hz
  double mOutGain = 1.0;    // DbToGain(output level)
  double mInGain = 1.0;     // DbToGain(drive)
  double mFixedRelease = 1.0; // per-sample release factor
  double mRelease = 1.0;      // release factor of the current sample
  double mCeiling = 1.0;      // DbToGain(ceiling)
  double mReleaseSamples = 0.0;
  int mWindow = 1;            // look-ahead span in use: 1 after Init, 122 after SetParams
  int mSmoothing = kSmoothTwoBoxes;
  double mDriveDb = 0.0;
  double mCeilingDb = 0.0;
  double mOutputDb = 0.0;
  double mReleaseMs = kMinReleaseMs;
  int mReleaseMode = 0;       // 0 fixed release (the only mode SetParams selects)
  double mGain = 1.0;         // output: gain factor for the delayed audio
  double mGainReduction = 1.0; // output: min(1 - smoothed reduction, 1)
  CrossfadeDelay mDelayA;     // audio before the gain
  CrossfadeDelay mDelayB;     // audio after the final clamp

  // The gain and the reduction to report where left = 1 - smoothed reduction is below
  // kSmallestResolvedShare: the share of the level that brings the held peak exactly to the
  // ceiling, worked out directly (the peak-hold span covers the audio sample that the gain
  // meets). A held peak that needs no reduction (only in a long release after a far louder
  // one) keeps what the sums left, but never less than nothing.
  void GainFromHeldPeak(double left, double heldPeak, double& gain, double& reduction) const
  {
    const double level = mInGain * heldPeak;
    const double share = level > mCeiling ? mCeiling / level : (left > 0.0 ? left : 0.0);
    gain = mOutGain * mInGain * share / mCeiling;
    reduction = std::min(share, 1.0);
  }

private:
  // Takes this call's magnitude (a NaN counts as 0) and returns the largest magnitude of it
  // and the w values before it, in constant time per call without rescanning: the calls are
  // cut into blocks of w + 1; the span of a call covers the start of its own block up to it
  // (a running maximum) and the end of the block before (maxima from each position to that
  // block's end, worked out once when the block completes). Maxima are exact, so this is the
  // same value a scan of the span gives. Before the first block completes, the block before
  // counts as silence, as the cleared peak buffer does.
  double LargestOfSpan(double a, int w)
  {
    const double value = a > 0.0 ? a : 0.0;
    const int blockLength = w + 1;
    const size_t pos = static_cast<size_t>(mBlockPos);
    mBlockValues[pos] = value;
    mBlockMax = value > mBlockMax ? value : mBlockMax;
    const double before = mTailMax[pos + 1];
    const double largest = before > mBlockMax ? before : mBlockMax;
    if (++mBlockPos >= blockLength)
      CompleteBlock(blockLength);
    return largest;
  }

  void CompleteBlock(int blockLength)
  {
    double tail = 0.0;
    for (int i = blockLength - 1; i >= 0; --i)
    {
      const double v = mBlockValues[static_cast<size_t>(i)];
      tail = v > tail ? v : tail;
      mTailMax[static_cast<size_t>(i)] = tail;
    }
    mBlockPos = 0;
    mBlockMax = 0.0;
  }

  static constexpr size_t kBlockSlots = 128;
  static_assert(kBlockSlots > kLimiterLookAhead + 1, "a block and its end marker fit");

  double mBlockValues[kBlockSlots] = {}; // magnitudes of the current block
  // mTailMax[i]: the largest magnitude of the previous block from position i to its end; the
  // entries past the end stay 0.
  double mTailMax[kBlockSlots + 1] = {};
  int mBlockPos = 0;        // position of this call in its block
  double mBlockMax = 0.0;   // largest magnitude of the current block so far
  // Caches of the last divisions: the needed reduction for a held peak, and the gain for a
  // smoothed reduction. NaN marks them stale.
  double mNeededFor = std::numeric_limits<double>::quiet_NaN();
  double mNeeded = 0.0;
  double mGainFor = std::numeric_limits<double>::quiet_NaN();
};
