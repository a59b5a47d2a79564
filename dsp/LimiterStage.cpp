#include "dsp/LimiterStage.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "dsp/LaneMath.h"
#include "dsp/Levels.h"
#include <cstring>

void LimiterStage::Init(double sampleRate)
{
  mOutGain = 1.0;
  mInGain = 1.0;
  mFixedRelease = 1.0;
  mSampleRate = sampleRate;
  mSmoothing = kSmoothTwoBoxes;
  mWindow = 1;
  mLookAhead = kLimiterLookAhead;
  mPeakBuffer.assign(static_cast<size_t>(mLookAhead), 0.0);
  mBoxRing1.assign(static_cast<size_t>(mLookAhead / 2), 0.0);
  mBoxRing2.assign(static_cast<size_t>(mLookAhead / 2), 0.0);
  const int fade = static_cast<int>(kDelayFadeSeconds * sampleRate);
  mDelayA.Init(mLookAhead, fade);
  mDelayB.Init(mLookAhead, fade);
  Reset();
}

void LimiterStage::SetParams(double driveDb, double ceilingDb, double outputDb, double releaseMs,
                             double /*releaseScaleExp*/)
{
  const bool changed = mSmoothing != kSmoothBox || mWindow != kLimiterLookAhead;

  mDriveDb = driveDb;
  mCeilingDb = ceilingDb;
  mOutputDb = outputDb;
  mSmoothing = kSmoothBox;
  // The span never exceeds the buffers (empty before Init).
  mWindow = std::min(kLimiterLookAhead, static_cast<int>(mPeakBuffer.size()));
  mReleaseMode = 0;

  mDelayA.mTarget = std::min(mDelayA.mMaxDelay, kPreGainDelay);
  mDelayB.mTarget = std::min(mDelayB.mMaxDelay, mLookAhead - kPreGainDelay);

  mBoxScale = 1.0 / kLimiterLookAhead;
  mInGain = DbToGain(driveDb);
  mCeiling = DbToGain(ceilingDb);
  mOutGain = DbToGain(outputDb);

  mReleaseMs = std::max(releaseMs, kMinReleaseMs);
  mReleaseSamples = mReleaseMs * mSampleRate / kMsPerSecond;
  mFixedRelease = std::pow(2.0, -1.0 / mReleaseSamples);
  // New levels: the cached divisions are stale.
  mNeededFor = std::numeric_limits<double>::quiet_NaN();
  mGainFor = std::numeric_limits<double>::quiet_NaN();

  if (changed)
    Reset();
}

void LimiterStage::Reset()
{
  std::fill(mPeakBuffer.begin(), mPeakBuffer.end(), 0.0);
  std::fill(mBoxRing1.begin(), mBoxRing1.end(), 0.0);
  std::fill(mBoxRing2.begin(), mBoxRing2.end(), 0.0);
  mGain = 1.0;
  mHoldCount = 0;
  mReduction = 0.0;
  mHeldPeak = 0.0;
  mWritePos = 0;
  mBoxPos = 0;
  mBoxSum1 = 0.0;
  mBoxSum2 = 0.0;
  std::fill(std::begin(mBlockValues), std::end(mBlockValues), 0.0);
  std::fill(std::begin(mTailMax), std::end(mTailMax), 0.0);
  mBlockPos = 0;
  mBlockMax = 0.0;
  mNeededFor = std::numeric_limits<double>::quiet_NaN();
  mGainFor = std::numeric_limits<double>::quiet_NaN();
}

VANTREL_CLONE_FOR_AVX2 void LimiterStage::ProcessBlock(const double* x, double* gains,
                                                       double* reductions, int frames)
{
  if (frames <= 0)
    return;
  if (mPeakBuffer.empty()) // not initialised
  {
    for (int i = 0; i < frames; ++i)
    {
      gains[i] = mGain;
      reductions[i] = mGainReduction;
    }
    return;
  }
  const int w = mWindow;
  mRelease = mFixedRelease;

  // The input ring, in runs up to its end (a position left past a shorter span takes one
  // call, then wraps, as in Process).
  double* const peakBuffer = mPeakBuffer.data();
  int writePos = mWritePos;
  for (int i = 0; i < frames;)
  {
    const int run = std::min(frames - i, std::max(w - writePos, 1));
    std::copy(x + i, x + i + run, peakBuffer + writePos);
    writePos += run;
    if (writePos >= w)
      writePos = 0;
    i += run;
  }
  mWritePos = writePos;

  // Held peaks, into reductions[] (kept there until the gains): LargestOfSpan call by call, in
  // runs up to the end of each block of the span.
  {
    const int blockLength = w + 1;
    int blockPos = mBlockPos;
    double blockMax = mBlockMax;
    for (int i = 0; i < frames;)
    {
      const int run = std::min(frames - i, std::max(blockLength - blockPos, 1));
      for (int k = 0; k < run; ++k)
      {
        const double a = std::abs(x[i + k]);
        const double value = a > 0.0 ? a : 0.0;
        mBlockValues[blockPos + k] = value;
        blockMax = value > blockMax ? value : blockMax;
        const double before = mTailMax[blockPos + k + 1];
        reductions[i + k] = before > blockMax ? before : blockMax;
      }
      blockPos += run;
      i += run;
      if (blockPos >= blockLength)
      {
        CompleteBlock(blockLength);
        blockPos = 0;
        blockMax = 0.0;
      }
    }
    mBlockPos = blockPos;
    mBlockMax = blockMax;
  }
  mHeldPeak = reductions[frames - 1];

  // The reduction each held peak needs, into gains[]. The cache in Process holds this same
  // function of the last held peak, so it is refreshed to match.
  constexpr int kLanes = 4;
  const double inGain = mInGain;
  const double ceiling = mCeiling;
  {
    const Double4 zero = {};
    int i = 0;
    for (; i + kLanes <= frames; i += kLanes)
    {
      Double4 held;
      std::memcpy(&held, reductions + i, sizeof(held));
      const Double4 level = inGain * held;
      const Double4 needed = level > ceiling ? (level - ceiling) / level : zero;
      std::memcpy(gains + i, &needed, sizeof(needed));
    }
    for (; i < frames; ++i)
    {
      const double level = inGain * reductions[i];
      gains[i] = level > ceiling ? (level - ceiling) / level : 0.0;
    }
  }
  mNeededFor = mHeldPeak;
  mNeeded = gains[frames - 1];

  // Release and smoothing, sample by sample; the smoothed reductions replace the needed ones
  // in gains[].
  const double release = mRelease;
  const double boxScale = mBoxScale;
  const int boxLength = w / 2;
  double* const ring1 = mBoxRing1.data();
  double* const ring2 = mBoxRing2.data();
  double reduction = mReduction;
  double sum1 = mBoxSum1;
  double sum2 = mBoxSum2;
  int boxPos = mBoxPos;
  const int smoothing = mSmoothing;
  // In runs up to the end of the box rings (a span under two samples has rings of no length:
  // every call then takes position 0, as in Process).
  for (int i = 0; i < frames;)
  {
    const int run = std::min(frames - i, std::max(boxLength - boxPos, 1));
    double* const r1 = ring1 + boxPos;
    double* const r2 = ring2 + boxPos;
    const double* const needed = gains + i;
    double* const smoothedOut = gains + i;
    if (smoothing == kSmoothBox)
    {
      for (int k = 0; k < run; ++k)
      {
        reduction = reduction * release;
        reduction = needed[k] > reduction ? needed[k] : reduction;
        const double g = reduction;
        sum2 = g + sum2 - r2[k];
        r2[k] = r1[k];
        r1[k] = g;
        smoothedOut[k] = boxScale * sum2;
      }
    }
    else
    {
      for (int k = 0; k < run; ++k)
      {
        reduction = reduction * release;
        reduction = needed[k] > reduction ? needed[k] : reduction;
        const double g = reduction;
        double smoothed = g;
        if (smoothing == kSmoothTwoBoxes)
        {
          const double old1 = r1[k];
          r1[k] = g;
          sum1 = g + sum1 - old1;
          const double m = 2.0 * boxScale * sum1;
          const double old2 = r2[k];
          r2[k] = m;
          sum2 = m + sum2 - old2;
          smoothed = 2.0 * boxScale * sum2;
        }
        smoothedOut[k] = smoothed;
      }
    }
    boxPos += run;
    if (boxPos >= boxLength)
      boxPos = 0;
    i += run;
  }
  mReduction = reduction;
  mBoxSum1 = sum1;
  mBoxSum2 = sum2;
  mBoxPos = boxPos;

  // Gains from the smoothed reductions, in place, and the reductions to report; the held peaks
  // in reductions[] serve the shares too small for the sums (GainFromHeldPeak). The cache is
  // refreshed as above.
  const double outGain = mOutGain;
  const double lastSmoothed = gains[frames - 1];
  {
    const Double4 one = {1.0, 1.0, 1.0, 1.0};
    int i = 0;
    for (; i + kLanes <= frames; i += kLanes)
    {
      Double4 smoothed;
      std::memcpy(&smoothed, gains + i, sizeof(smoothed));
      const Double4 left = 1.0 - smoothed;
      const Double4 gain = outGain * inGain * left / ceiling;
      const Double4 reduction4 = one < left ? one : left;  // std::min(left, 1.0)
      double held[kLanes];
      std::memcpy(held, reductions + i, sizeof(held));
      std::memcpy(gains + i, &gain, sizeof(gain));
      std::memcpy(reductions + i, &reduction4, sizeof(reduction4));
      const auto unresolved = left < kSmallestResolvedShare;
      bool any = false;
      for (int l = 0; l < kLanes; ++l)
        any |= unresolved[l] != 0;
      if (any)
        for (int l = 0; l < kLanes; ++l)
          if (unresolved[l] != 0)
            GainFromHeldPeak(left[l], held[l], gains[i + l], reductions[i + l]);
    }
    for (; i < frames; ++i)
    {
      const double left = 1.0 - gains[i];
      const double held = reductions[i];
      gains[i] = outGain * inGain * left / ceiling;
      reductions[i] = std::min(left, 1.0);
      if (left < kSmallestResolvedShare)
        GainFromHeldPeak(left, held, gains[i], reductions[i]);
    }
  }
  // A gain from the held peak depends on more than the smoothed reduction: not cached.
  mGainFor = 1.0 - lastSmoothed < kSmallestResolvedShare ? std::numeric_limits<double>::quiet_NaN()
                                                         : lastSmoothed;
  mGain = gains[frames - 1];
  mGainReduction = reductions[frames - 1];
}
