#pragma once
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

// An integer delay line whose delay follows a smoothed target. The delay only changes at
// the start of a period (one period lasts as many calls as the delay chosen for it); every
// period the two read taps swap and cross-fade over min(fade length, delay) calls, so a
// change of delay does not click. After Init the smoothed target starts at 0, so the delay
// starts at 1 and approaches the target with a time constant of fadeLength / (2 pi) calls.
//
// Init allocates; ClearContents and Process never allocate, lock or throw.
struct CrossfadeDelay
{
  // Allocates a ring of `length` zeros (the longest delay) and resets taps and smoothing.
  // The target (mTarget) is kept: owners set it afterwards. Lengths and fades below one
  // sample are taken as one sample.
  void Init(int length, int fadeLength)
  {
    mLength = std::max(length, 1);
    mRing.assign(static_cast<size_t>(mLength), 0.0);
    mMaxDelay = mLength;
    mWritePos = 0;
    mTapValue = 0.0;
    mFadeLength = std::max(fadeLength, 1);
    mFadeNow = mFadeLength;
    mActiveTap = 1;
    mPeriodCount = 0;
    mPeriod = 0;
    mGainA = 0.0;
    mGainB = 1.0;
    mStepA = 0.0;
    mStepB = 0.0;
    mTapDelayA = 0;
    mTapDelayB = 0;
    mSmoothCoef = std::exp(-2.0 * std::numbers::pi / mFadeLength);
    mSmoothGain = 1.0 - mSmoothCoef;
    mSmoothed = 0.0;
  }

  // Silences the audio held in the ring; taps, period and smoothed target run on, so the
  // delay stays where it was.
  void ClearContents()
  {
    std::fill(mRing.begin(), mRing.end(), 0.0);
    mTapValue = 0.0;
  }

  // One sample in, the delayed sample out.
  double Process(double x)
  {
    if (mLength <= 0) // not initialised: nothing to delay with
      return x;

    // The delay of this call follows the smoothed target; within one sample of the target
    // it snaps to it, and 0 is used as 1.
    mSmoothed = mTarget * mSmoothGain + mSmoothCoef * mSmoothed;
    int delay = static_cast<int>(mSmoothed);
    if (std::abs(delay - mTarget) <= 1)
      delay = mTarget;
    if (delay == 0)
      delay = 1;

    mFadeNow = mFadeLength;
    if (mPeriodCount == 0)
    {
      // A new period: the other tap takes the new delay and fades in.
      mActiveTap = 1 - mActiveTap;
      mPeriod = delay;
      if (mFadeLength > delay)
        mFadeNow = delay;
      if (mFadeNow <= 0)
        mFadeNow = 1;
      const double step = 1.0 / mFadeNow;
      if (mActiveTap == 0)
      {
        mTapDelayA = delay;
        mStepA = step;
        mStepB = -step;
      }
      else
      {
        mTapDelayB = delay;
        mStepB = step;
        mStepA = -step;
      }
    }
    if (++mPeriodCount >= mPeriod)
      mPeriodCount = 0;

    // Read before write: a tap delay of d returns the value passed d calls earlier. A tap
    // whose delay is out of range keeps the value read last. Between changes of delay both
    // taps read the same position, which is then read once.
    double valueA = 0.0;
    double valueB = 0.0;
    if (mTapDelayA == mTapDelayB && InRange(mTapDelayA))
    {
      mTapValue = mRing[ReadIndex(mTapDelayA)];
      valueA = mTapValue;
      valueB = mTapValue;
    }
    else
    {
      if (InRange(mTapDelayA))
        mTapValue = mRing[ReadIndex(mTapDelayA)];
      valueA = mTapValue;
      if (InRange(mTapDelayB))
        mTapValue = mRing[ReadIndex(mTapDelayB)];
      valueB = mTapValue;
    }
    const double out = valueA * mGainA + valueB * mGainB;
    mGainA = std::min(std::max(mGainA + mStepA, 0.0), 1.0);
    mGainB = std::min(std::max(mGainB + mStepB, 0.0), 1.0);

    mRing[static_cast<size_t>(mWritePos)] = x;
    if (++mWritePos >= mLength)
      mWritePos = 0;
    return out;
  }

  std::vector<double> mRing;  // mLength values, fixed after Init
  int mLength = 0;            // ring length = longest delay
  int mWritePos = 0;          // next write position
  double mTapValue = 0.0;     // the value read last by a tap
  int mMaxDelay = 0;          // = mLength; owners limit their targets to it
  int mFadeNow = 0;           // length of the current cross-fade, calls
  int mFadeLength = 0;        // cross-fade length, also the time base of the target smoothing
  int mActiveTap = 1;         // 0 tap A, 1 tap B
  int mPeriodCount = 0;       // calls into the current period
  double mGainA = 0.0;        // tap gains; they always sum to 1
  double mGainB = 1.0;
  double mStepA = 0.0;        // per-call gain changes
  double mStepB = 0.0;
  int mTapDelayA = 0;         // tap delays, samples
  int mTapDelayB = 0;
  int mPeriod = 0;            // length of the current period, calls
  int mTarget = 0;            // the delay the owner asks for, samples
  double mSmoothCoef = 0.0;   // exp(-2 pi / mFadeLength)
  double mSmoothGain = 1.0;   // 1 - mSmoothCoef
  double mSmoothed = 0.0;     // the smoothed target

private:
  bool InRange(int tapDelay) const
  {
    return static_cast<unsigned>(tapDelay) <= static_cast<unsigned>(mLength);
  }

  size_t ReadIndex(int tapDelay) const
  {
    const int index = mWritePos - tapDelay;
    return static_cast<size_t>(index < 0 ? index + mLength : index);
  }
};
