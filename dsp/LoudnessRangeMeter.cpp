/*
 * Keeps the newest mCapacity gated short-term values as bin numbers in a ring, with a per-bin
 * histogram and a running sum of each bin's power. Each added value replaces the oldest once the
 * ring is full; the values passing the relative gate are then rebuilt in ascending order from the
 * histogram, and two percentiles are read off them. Init builds the bin tables and must run first.
 */
#include "dsp/LoudnessRangeMeter.h"

#include <algorithm>
#include <cmath>

void LoudnessRangeMeter::Init(int32_t capacity, double absGateLufs, double relGateLu,
                              double lowPercent, double highPercent)
{
  mCapacity = std::max<int32_t>(capacity, 1);
  mBinCount = kBinCount;
  const size_t written = WrittenCount();
  MakeZeros(mBins, static_cast<size_t>(mCapacity), written);
  mHistogram.assign(static_cast<size_t>(mBinCount), 0);
  MakeZeros(mSorted, static_cast<size_t>(mCapacity), written);
  mPos = 0;
  mFull = 0;
  mAbsGateLufs = absGateLufs;
  mRelGateLu = relGateLu;
  mLowPercent = lowPercent;
  mHighPercent = highPercent;
  mBinLufs.resize(static_cast<size_t>(mBinCount));
  mBinPower.resize(static_cast<size_t>(mBinCount));
  for (int32_t b = 0; b < mBinCount; ++b)
  {
    // Bin b stands for the absolute gate plus b tenths of an LU: with a -70 gate, bin 469 is -23.1
    // LUFS.
    const double lufs = b / kBinsPerLu + mAbsGateLufs;
    mBinLufs[b] = lufs;
    // The exact inverse of PowerToLufs.
    mBinPower[b] = lufs > kSilenceDb ? std::exp((lufs + kKWeightingOffsetDb) / kLufsPerLnPower) : 0.0;
  }
  Reset();
}

void LoudnessRangeMeter::Reset()
{
  // Taken before mPos and mFull are cleared, so exactly the entries written since the last reset
  // are zeroed.
  const std::ptrdiff_t written = static_cast<std::ptrdiff_t>(WrittenCount());
  std::fill(mBins.begin(), mBins.begin() + written, 0);
  std::fill(mHistogram.begin(), mHistogram.end(), 0);
  std::fill(mSorted.begin(), mSorted.begin() + written, 0.0);
  mRangeLu = kSilenceDb;
  mLowLufs = kSilenceDb;
  mHighLufs = kSilenceDb;
  mMeanLufs = kSilenceDb;
  mPowerSum = 0.0;
  mPos = 0;
  mFull = 0;
}

void LoudnessRangeMeter::AddShortTerm(double power)
{
  if (mBins.empty())
    return;  // not initialised
  const double lufs = PowerToLufs(power);
  // A dropped value leaves the ring, sums and percentiles as they were; only the gate reads
  // silence.
  if (lufs < mAbsGateLufs)
  {
    mGateLufs = kSilenceDb;
    return;
  }
  if (mFull)
  {
    // The oldest entry's power and count leave before its slot is overwritten.
    const int32_t leaving = mBins[mPos];
    mPowerSum -= mBinPower[leaving];
    mHistogram[leaving] -= 1;
  }
  const double clamped = lufs < kLowestLufs ? kLowestLufs : std::min(lufs, kHighestLufs);
  // Truncation puts a value into the bin below it; the clamp only matters for a gate other
  // than -70, which would otherwise index outside the histogram.
  const int32_t bin = static_cast<int32_t>(
    std::clamp((clamped - mAbsGateLufs) * kBinsPerLu, 0.0, mBinCount - 1.0));
  mPowerSum += mBinPower[bin];
  mBins[mPos] = bin;
  mHistogram[bin] += 1;
  ++mPos;

  // On the call that fills the ring, mFull is still 0, but mPos already equals mCapacity.
  const int32_t stored = mFull ? mCapacity : mPos;
  mMeanLufs = PowerToLufs(mPowerSum / stored);
  mGateLufs = mRelGateLu + mMeanLufs;
  const bool relativeGateOn = !(mRelGateLu < kNoRelativeGateLu);
  double* sorted = mSorted.data();
  int32_t count = 0;
  // Walking the bins upwards leaves mSorted ascending without a sort.
  for (int32_t b = 0; b < mBinCount; ++b)
  {
    const int32_t inBin = mHistogram[b];
    if (inBin > 0 && (!relativeGateOn || mBinLufs[b] >= mGateLufs))
    {
      std::fill_n(sorted + count, inBin, mBinLufs[b]);
      count += inBin;
    }
  }
  if (count > 0)  // always, except for non-finite powers
  {
    const auto percentile = [&](double percent) {
      // Nearest rank with halves up: with 11 values, 10 percent gives index 1 and 95 percent gives
      // index 10.
      const double index = std::floor((count - 1) * percent / kPercent + 0.5);
      return sorted[index >= 0.0 ? static_cast<int32_t>(std::min(index, count - 1.0)) : 0];
    };
    mLowLufs = percentile(mLowPercent);
    mHighLufs = percentile(mHighPercent);
    mRangeLu = RoundToTenth(std::max(mHighLufs - mLowLufs, 0.0));
  }
  // The wrap comes after the read-outs, so stored above counts this call's value.
  if (mPos == mCapacity)
  {
    mFull = 1;
    mPos = 0;
  }
}
