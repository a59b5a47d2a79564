#include "dsp/MeanSquareWindow.h"

#include <limits>

namespace
{
constexpr double kSecondsPerMs = 0.001;

// Truncates a length in samples toward zero and keeps it within [1, int32 max]: a window or hop
// shorter than one sample (very low rates) becomes one sample.
int32_t WholeSamplesAtLeastOne(double samples)
{
  constexpr double kMaxSamples = static_cast<double>(std::numeric_limits<int32_t>::max());
  if (!(samples >= 1.0))
    return 1;
  return static_cast<int32_t>(std::min(samples, kMaxSamples));
}
} // namespace

void MeanSquareWindow::Init(double windowMs, double overlap, double sampleRate)
{
  mWindowMs = windowMs;
  mOverlap = overlap;
  mLength = WholeSamplesAtLeastOne(windowMs * kSecondsPerMs * sampleRate);
  mHop = WholeSamplesAtLeastOne((1.0 - overlap) * windowMs * kSecondsPerMs * sampleRate);
  mRing.assign(static_cast<size_t>(mLength), 0.0);
  Reset();
}

void MeanSquareWindow::Reset()
{
  std::fill(mRing.begin(), mRing.end(), 0.0);
  mPos = 0;
  mSum = 0.0;
  mRemoved = 0.0;
  mBlockMean = 0.0;
  mCurrent = 0.0;
  mMaxCurrent = 0.0;
  mMinBlock = kMinBlockAfterReset;
  mMaxBlock = 0.0;
  mFilled = 0;
  mBlockReady = 0;
  mHasBlock = 0;
  mHopCount = 0;
}
