#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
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

    // Peak hold over the current value and the w values before it.
    if (a >= mHeldPeak)
    {
      mHeldPeak = a;
      mHoldCount = w;
    }
    else if (mHoldCount > 0)
    {
      --mHoldCount;
    }
    else
    {
      RescanHeldPeak(a, w);
    }
    mPeakBuffer[static_cast<size_t>(mWritePos)] = x;
    if (++mWritePos >= w)
      mWritePos = 0;

    // The reduction that brings the held peak exactly to the ceiling, or the released
    // previous one if that is larger.
    mReduction = mReduction * mRelease;
    const double level = mInGain * mHeldPeak;
    if (level > mCeiling)
    {
      const double needed = (level - mCeiling) / level;
      if (needed > mReduction)
        mReduction = needed;
    }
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

    mGain = mOutGain * mInGain * (1.0 - s) / mCeiling;
    mGainReduction = std::min(1.0 - s, 1.0);
    // Wraps at or past half the span, so no span can run past the rings.
    if (++mBoxPos >= w / 2)
      mBoxPos = 0;
    return mGain;
  }

  std::vector<double> mPeakBuffer;  // the last input values, signed, in a ring (mLookAhead)
  std::vector<double> mBoxRing1;    // reductions 1 to 61 samples old
  std::vector<double> mBoxRing2;    // reductions 62 to 122 samples old
  int mLookAhead = kLimiterLookAhead;
  double mBoxScale = 1.0 / kLimiterLookAhead;
  int mHoldCount = 0;       // calls left before the held peak must be looked for again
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

private:
  // The largest magnitude of buffer[0 .. count-1] (0 if none; NaNs are passed over), in
  // independent two-lane running maxima so the scan is not one long chain of comparisons.
  // Every comparison keeps the earlier value on a tie, so the result is the scalar maximum.
  static double LargestMagnitude(const double* buffer, int count)
  {
    typedef double Double2 __attribute__((vector_size(2 * sizeof(double))));
    constexpr int kStride = 4;
    Double2 max0 = {0.0, 0.0};
    Double2 max1 = {0.0, 0.0};
    int i = 0;
    for (; i + kStride <= count; i += kStride)
    {
      Double2 a;
      Double2 b;
      std::memcpy(&a, buffer + i, sizeof(a));
      std::memcpy(&b, buffer + i + 2, sizeof(b));
      a = a < 0.0 ? -a : a;
      b = b < 0.0 ? -b : b;
      max0 = a > max0 ? a : max0;
      max1 = b > max1 ? b : max1;
    }
    max0 = max1 > max0 ? max1 : max0;
    double largest = max0[1] > max0[0] ? max0[1] : max0[0];
    for (; i < count; ++i)
    {
      const double v = std::abs(buffer[i]);
      largest = v > largest ? v : largest;
    }
    return largest;
  }

  // The lowest index in buffer[0 .. count-1] whose magnitude is at least level, or count.
  static int FirstAtLeast(const double* buffer, int count, double level)
  {
    typedef double Double2 __attribute__((vector_size(2 * sizeof(double))));
    constexpr int kStride = 4;
    int i = 0;
    for (; i + kStride <= count; i += kStride)
    {
      Double2 a;
      Double2 b;
      std::memcpy(&a, buffer + i, sizeof(a));
      std::memcpy(&b, buffer + i + 2, sizeof(b));
      a = a < 0.0 ? -a : a;
      b = b < 0.0 ? -b : b;
      const auto hit = (a >= level) | (b >= level);
      if (hit[0] | hit[1])
        break;
    }
    for (; i < count; ++i)
      if (std::abs(buffer[i]) >= level)
        return i;
    return count;
  }

  // The held peak has left the span: find the largest magnitude still in it (the lowest
  // index among equal values) and how many further calls it stays there.
  void RescanHeldPeak(double a, int w)
  {
    const double* buffer = mPeakBuffer.data();
    const double largest = LargestMagnitude(buffer, w);
    const int index = std::min(FirstAtLeast(buffer, w, largest), w - 1);
    mHeldPeak = largest;
    mHoldCount = index >= mWritePos ? index - mWritePos : w - mWritePos + index;
    if (a > mHeldPeak)
    {
      mHeldPeak = a;
      mHoldCount = w;
    }
  }
};
