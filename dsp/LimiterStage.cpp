#include "dsp/LimiterStage.h"

#include <cmath>
#include <iterator>
#include <limits>

#include "dsp/Levels.h"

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
