#include "dsp/GatedIntegrator.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dsp/LaneMath.h"

namespace
{
// First entry below `end` whose loudness lies on different sides of the two thresholds
// (end if none). Scanned four entries at a time in vector lanes.
int32_t FirstGateFlip(const double* lufs, int32_t end, double oldThreshold, double newThreshold)
{
  typedef int64_t Int4 __attribute__((vector_size(4 * sizeof(int64_t))));
  constexpr int32_t kLanes = 4;
  int32_t i = 0;
  for (; i + kLanes <= end; i += kLanes)
  {
    Double4 v;
    std::memcpy(&v, lufs + i, sizeof(v));
    const Int4 flips = (v >= oldThreshold) != (v >= newThreshold);
    if (flips[0] | flips[1] | flips[2] | flips[3])
      break;
  }
  for (; i < end; ++i)
    if ((lufs[i] >= oldThreshold) != (lufs[i] >= newThreshold))
      return i;
  return end;
}

// The power if the block passes the gate, else +0, chosen without a branch (the pattern of
// passing blocks is irregular).
double PassedPower(double power, bool passes)
{
  uint64_t bits;
  std::memcpy(&bits, &power, sizeof(bits));
  bits &= passes ? ~uint64_t{0} : uint64_t{0};
  std::memcpy(&power, &bits, sizeof(power));
  return power;
}
} // namespace

void GatedIntegrator::Init(int32_t capacity)
{
  mCapacity = std::max<int32_t>(capacity, 1);
  const size_t size = static_cast<size_t>(mCapacity);
  const size_t written = WrittenCount();
  MakeZeros(mRing, size, written);
  MakeZeros(mRingLufs, size, written);
  MakeZeros(mGatedSumBefore, size + 1, static_cast<size_t>(mPrefixesWritten));
  MakeZeros(mGatedCountBefore, size + 1, static_cast<size_t>(mPrefixesWritten));
  mPrefixesWritten = 0;
  mPos = 0;
  mFull = 0;
  mAbsGateLufs = kAbsoluteGateLufs;
  mRelGateLu = kRelativeGateLu;
  Reset();
}

void GatedIntegrator::Reset()
{
  // Only what was stored since the last reset can be other than zero.
  const std::ptrdiff_t written = static_cast<std::ptrdiff_t>(WrittenCount());
  std::fill(mRing.begin(), mRing.begin() + written, 0.0);
  std::fill(mRingLufs.begin(), mRingLufs.begin() + written, 0.0);
  mSum = 0.0;
  mUngatedLufs = kNotComputedLufs;
  mIntegratedLufs = kNotComputedLufs;
  mPos = 0;
  mFull = 0;
  mPrefixValid = 0;  // the empty prefix (0, 0) always holds
  mPrefixThreshold = std::numeric_limits<double>::quiet_NaN();
}

VANTREL_CLONE_FOR_AVX2 void GatedIntegrator::AddBlock(double blockPower)
{
  if (mRing.empty())
    return;  // not initialised
  const double lufs = PowerToLufs(blockPower);
  int32_t firstChanged = mCapacity;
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
    firstChanged = mPos;
    ++mPos;
  }
  const int32_t count = mFull ? mCapacity : mPos;
  if (count > 0)
  {
    mUngatedLufs = PowerToLufs(mSum / count);
    const double threshold = mUngatedLufs + mRelGateLu;
    // The gated mean sums the passing powers in ring order, one after the other. The sums
    // before entries that neither changed nor crossed the gate are the same as last time.
    int32_t start = std::min({mPrefixValid, firstChanged, count});
    if (!(threshold == mPrefixThreshold))
      start = FirstGateFlip(mRingLufs.data(), start, mPrefixThreshold, threshold);
    const double* power = mRing.data();
    const double* loudness = mRingLufs.data();
    double* sumBefore = mGatedSumBefore.data();
    int32_t* countBefore = mGatedCountBefore.data();
    double gatedSum = sumBefore[start];
    int32_t gatedCount = countBefore[start];
    for (int32_t i = start; i < count; ++i)
    {
      // A block that fails adds +0, which leaves a sum of powers as it is.
      const bool passes = loudness[i] >= threshold;
      gatedSum += PassedPower(power[i], passes);
      gatedCount += passes ? 1 : 0;
      sumBefore[i + 1] = gatedSum;
      countBefore[i + 1] = gatedCount;
    }
    mPrefixValid = count;
    mPrefixesWritten = std::max(mPrefixesWritten, count + 1);
    mPrefixThreshold = threshold;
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
