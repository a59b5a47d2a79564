#include "dsp/MeanSquareWindow.h"

#include <cstring>

#include "dsp/LaneMath.h"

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
  MakeZeros(mRing, static_cast<size_t>(mLength), WrittenCount());
  mPos = 0;
  mFilled = 0;
  Reset();
}

void MeanSquareWindow::Reset()
{
  std::fill(mRing.begin(), mRing.begin() + static_cast<std::ptrdiff_t>(WrittenCount()), 0.0);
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

namespace
{
// std::max only ever takes a mean strictly above the one it holds, so lanes that each keep
// their own maximum, compared at the end, arrive at the value the calls give one at a time.
template <class Lanes>
[[gnu::always_inline]] inline void TakeCurrentsIn(MeanSquareWindow& w, const double* runningSums,
                                                  int count)
{
  constexpr int kLanes = kLaneCount<Lanes>;
  const double divisor = w.mLength;
  Lanes largest;
  for (int t = 0; t < kLanes; ++t)
    largest[t] = w.mMaxCurrent;
  int i = 0;
  for (; i + kLanes <= count; i += kLanes)
  {
    Lanes sums;
    std::memcpy(&sums, runningSums + i, sizeof(sums));
    const Lanes current = sums / divisor;
    largest = largest < current ? current : largest;
  }
  double maxCurrent = largest[0];
  for (int t = 1; t < kLanes; ++t)
    maxCurrent = std::max(maxCurrent, largest[t]);
  for (; i < count; ++i)
    maxCurrent = std::max(maxCurrent, runningSums[i] / divisor);
  w.mMaxCurrent = maxCurrent;
  w.mCurrent = runningSums[count - 1] / divisor;
}

VANTREL_TARGET_AVX512 void TakeCurrentsWide(MeanSquareWindow& w, const double* runningSums,
                                            int count)
{
  TakeCurrentsIn<Double8>(w, runningSums, count);
}

VANTREL_CLONE_FOR_AVX2 void TakeCurrentsNarrow(MeanSquareWindow& w, const double* runningSums,
                                               int count)
{
  TakeCurrentsIn<Double4>(w, runningSums, count);
}
} // namespace

void MeanSquareWindow::TakeCurrents(const double* runningSums, int count)
{
  if (count <= 0 || mLength <= 0)
    return;
  if (gAvx512Lanes)
    TakeCurrentsWide(*this, runningSums, count);
  else
    TakeCurrentsNarrow(*this, runningSums, count);
}
