#pragma once
// Sliding window over per-sample powers with a hop: every hop samples it delivers the mean
// square of the last window. Until the ring has filled, blocks are the partial sums divided by
// the full length (the window padded with zeros). All memory is taken in Init; AddPower and
// Reset never allocate.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "dsp/ZeroedVector.h"

// Channel weightings of AddChannels (weights of channels 3 to 6; channels 1 and 2 weigh 1).
enum EChannelLayout : int32_t
{
  kLayoutPlain = 1,             // every channel weighs 1 (also 0 and any unknown layout)
  kLayoutSurround = 2,          // 1.41, 1.41, 1, 1
  kLayoutSurroundNoCentre = 3,  // 1.41, 1.41, 0, 1
  kLayoutCentreFirst = 4,       // 1, 0, 1.41, 1.41
};

struct MeanSquareWindow
{
  static constexpr double kSurroundWeight = 1.41;
  static constexpr double kMinBlockAfterReset = 15848931.924611142;  // 10^7.2

  // Sizes the window (windowMs) and the hop ((1 - overlap) x windowMs), both truncated to whole
  // samples and at least one sample; allocates the ring and resets.
  void Init(double windowMs, double overlap, double sampleRate);
  void Reset();

  // Power of one sample of six channel amplitudes under a layout (EChannelLayout).
  static double WeightedPower(double c1, double c2, double c3, double c4, double c5, double c6,
                              int32_t layout)
  {
    double w3 = 1.0, w4 = 1.0, w5 = 1.0, w6 = 1.0;
    switch (layout)
    {
      case kLayoutSurround: w3 = kSurroundWeight; w4 = kSurroundWeight; break;
      case kLayoutSurroundNoCentre: w3 = kSurroundWeight; w4 = kSurroundWeight; w5 = 0.0; break;
      case kLayoutCentreFirst: w4 = 0.0; w5 = kSurroundWeight; w6 = kSurroundWeight; break;
      default: break;
    }
    return c1 * c1 + c2 * c2 + w3 * (c3 * c3) + w4 * (c4 * c4) + w5 * (c5 * c5) + w6 * (c6 * c6);
  }

  void AddChannels(double c1, double c2, double c3, double c4, double c5, double c6, int32_t layout)
  {
    AddPower(WeightedPower(c1, c2, c3, c4, c5, c6, layout));
  }

  void AddPower(double power)
  {
    if (mLength <= 0)
      return;  // not initialised: nothing to add to
    const double sum = AddPowerToSum(power);
    const double current = sum / mLength;
    mCurrent = current;
    mMaxCurrent = std::max(mMaxCurrent, current);
  }

  // AddPower without the current mean and its maximum, which nothing in the recursion reads:
  // returns the running sum, and a run of these calls ends with TakeCurrents over the sums
  // they returned. Not for a window without a length.
  double AddPowerToSum(double power)
  {
    // Locals keep the running sum in a register between its two updates (the ring store
    // could otherwise alias it); the arithmetic and its order are those of the fields.
    double sum = mSum + power;
    int32_t pos = mPos;
    const double removed = mRing[pos];
    mRing[pos] = power;
    mRemoved = removed;
    if (++pos >= mLength)
    {
      pos = 0;
      mFilled = 1;
    }
    mPos = pos;
    int32_t hopCount = mHopCount + 1;
    int32_t ready = 0;
    if (hopCount >= mHop)
    {
      hopCount = 0;
      ready = 1;
    }
    mHopCount = hopCount;
    mBlockReady = ready;
    if (!mFilled)
    {
      if (ready)
      {
        mHasBlock = 1;
        mBlockMean = sum / mLength;
        mMinBlock = mBlockMean;
        mMaxBlock = mBlockMean;
      }
    }
    else
    {
      sum -= removed;
      if (sum < 0.0)
        sum = 0.0;
      if (ready)
      {
        mHasBlock = 1;
        mBlockMean = sum / mLength;
        mMinBlock = std::min(mMinBlock, mBlockMean);
        mMaxBlock = std::max(mMaxBlock, mBlockMean);
      }
    }
    mSum = sum;
    return sum;
  }

  // Ring entries written since the last reset: the only ones that may be other than zero.
  size_t WrittenCount() const
  {
    return mFilled ? mRing.size() : std::min(static_cast<size_t>(mPos), mRing.size());
  }

  // How many of the next calls neither wrap the ring nor complete a hop (0 or more).
  int CallsWithoutEvent() const
  {
    return std::max(std::min(mLength - mPos, mHop - mHopCount) - 1, 0);
  }

  // AddPowerToSum over at most CallsWithoutEvent() calls, on locals: with no wrap and no hop
  // the ring position moves on, the hop count grows, and no block is ready. Finish hands the
  // state back to the window.
  struct QuietRun
  {
    explicit QuietRun(MeanSquareWindow& window)
        : mWindow(window), mRing(window.mRing.data()), mSum(window.mSum), mPos(window.mPos),
          mFilled(window.mFilled != 0)
    {
    }

    double Add(double power)
    {
      double sum = mSum + power;
      const double removed = mRing[mPos];
      mRing[mPos] = power;
      ++mPos;
      mRemoved = removed;
      if (mFilled)
      {
        sum -= removed;
        if (sum < 0.0)
          sum = 0.0;
      }
      mSum = sum;
      return sum;
    }

    void Finish(int calls)
    {
      mWindow.mSum = mSum;
      mWindow.mPos = mPos;
      mWindow.mHopCount += calls;
      mWindow.mRemoved = mRemoved;
      mWindow.mBlockReady = 0;
    }

    MeanSquareWindow& mWindow;
    double* mRing;
    double mSum;
    int32_t mPos;
    bool mFilled;
    double mRemoved = 0.0;
  };

  // The current means of a run of AddPowerToSum calls (their sums in order), as AddPower
  // would have left them: mCurrent from the last, mMaxCurrent over all of them.
  void TakeCurrents(const double* runningSums, int count);

  ZeroedVector<double> mRing;  // the last mLength powers; sized in Init
  double mWindowMs = 0.0;
  int32_t mLength = 0;         // window length in samples
  double mOverlap = 0.0;       // fraction of the window that successive blocks share
  int32_t mPos = 0;            // next ring position
  double mSum = 0.0;           // running sum of the ring, never below 0
  double mRemoved = 0.0;       // the power the current sample overwrote (0 before the first wrap)
  double mBlockMean = 0.0;     // mean square of the last block
  double mCurrent = 0.0;       // mSum / mLength after the last sample
  double mMaxCurrent = 0.0;    // largest mCurrent since reset
  double mMinBlock = kMinBlockAfterReset;  // smallest block mean
  double mMaxBlock = 0.0;      // largest block mean
  int32_t mFilled = 0;         // 1 from the sample on which the ring first wraps
  int32_t mBlockReady = 0;     // 1 only on a sample that completed a hop
  int32_t mHasBlock = 0;       // 1 once any block mean exists since reset
  int32_t mHopCount = 0;       // samples since the last hop
  int32_t mHop = 0;            // hop length in samples
};
