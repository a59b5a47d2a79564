#include "dsp/GatedIntegrator.h"

#include <algorithm>

void GatedIntegrator::Init(int32_t capacity)
{
  mCapacity = std::max<int32_t>(capacity, 1);
  mRing.assign(static_cast<size_t>(mCapacity), 0.0);
  mRingLufs.assign(static_cast<size_t>(mCapacity), 0.0);
  mAbsGateLufs = kAbsoluteGateLufs;
  mRelGateLu = kRelativeGateLu;
  Reset();
}

void GatedIntegrator::Reset()
{
  std::fill(mRing.begin(), mRing.end(), 0.0);
  std::fill(mRingLufs.begin(), mRingLufs.end(), 0.0);
  mSum = 0.0;
  mUngatedLufs = kNotComputedLufs;
  mIntegratedLufs = kNotComputedLufs;
  mPos = 0;
  mFull = 0;
}

void GatedIntegrator::AddBlock(double blockPower)
{
  if (mRing.empty())
    return;  // not initialised
  const double lufs = PowerToLufs(blockPower);
  if (lufs >= mAbsGateLufs)
  {
    double sum = mSum;
    if (mFull)
      sum -= mRing[mPos];  // the block about to be replaced
    if (sum < 0.0)
      sum = 0.0;
    mSum = sum + blockPower;
    mRing[mPos] = blockPower;
    mRingLufs[mPos] = lufs;
    ++mPos;
  }
  const int32_t count = mFull ? mCapacity : mPos;
  if (count > 0)
  {
    mUngatedLufs = PowerToLufs(mSum / count);
    const double threshold = mUngatedLufs + mRelGateLu;
    // Summed in ring order, one block after the other, so that the result does not depend on
    // how the loop is compiled. A block that fails adds +0, which leaves a sum of powers as is.
    const double* power = mRing.data();
    const double* loudness = mRingLufs.data();
    double gatedSum = 0.0;
    int32_t gatedCount = 0;
    for (int32_t i = 0; i < count; ++i)
    {
      const bool passes = loudness[i] >= threshold;
      gatedSum += passes ? power[i] : 0.0;
      gatedCount += passes ? 1 : 0;
    }
    mIntegratedLufs = PowerToLufs(gatedSum / gatedCount);
  }
  else
  {
    mUngatedLufs = mIntegratedLufs;
  }
  if (mPos >= mCapacity)
  {
    mPos = 0;
    mFull = 1;
  }
}
