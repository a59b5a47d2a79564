#pragma once
// Loudness range of short-term loudness values: values below the absolute gate are dropped,
// the rest are kept (the newest mCapacity of them) as histogram bins of 0.1 LU from -70 to
// +30 LUFS; the range is the distance between two percentiles of the values that also pass a
// relative gate below their mean power, in 0.1 LU steps. All memory is taken in Init.
#include <cstdint>
#include <vector>

#include "dsp/Levels.h"
#include "dsp/ZeroedVector.h"

struct LoudnessRangeMeter
{
  static constexpr int32_t kBinCount = 1001;        // 0.1 LU bins over 100 LU
  static constexpr double kBinsPerLu = 10.0;
  static constexpr double kLowestLufs = -70.0;      // values are clamped into [-70, +30]
  static constexpr double kHighestLufs = 30.0;
  static constexpr double kNoRelativeGateLu = -140.0;  // a relative gate below this is off
  static constexpr double kPercent = 100.0;

  void Init(int32_t capacity, double absGateLufs, double relGateLu, double lowPercent,
            double highPercent);
  void Reset();
  // Adds one short-term mean square and recomputes mean, gate, percentiles and range.
  void AddShortTerm(double power);
  // Ring and sorted entries written since the last reset; the rest are zeros.
  size_t WrittenCount() const
  {
    return mFull ? mBins.size() : std::min(static_cast<size_t>(mPos), mBins.size());
  }

  ZeroedVector<int32_t> mBins;      // bin of each stored value, in arrival order (a ring)
  std::vector<int32_t> mHistogram;  // stored values per bin
  ZeroedVector<double> mSorted;     // values passing the relative gate, ascending
  int32_t mPos = 0;                 // next position in mBins
  int32_t mCapacity = 0;
  int32_t mBinCount = kBinCount;
  uint8_t mFull = 0;                // the ring has wrapped
  double mAbsGateLufs = kAbsoluteGateLufs;  // also the value of bin 0
  double mRelGateLu = 0.0;
  double mLowPercent = 0.0;
  double mHighPercent = 0.0;
  double mRangeLu = kSilenceDb;     // the loudness range in LU
  double mPowerSum = 0.0;           // sum of the powers of the stored values
  double mMeanLufs = kSilenceDb;    // loudness of the mean stored power
  double mGateLufs = kSilenceDb;    // relative threshold of the last computation
  double mLowLufs = kSilenceDb;     // value at the lower percentile
  double mHighLufs = kSilenceDb;    // value at the upper percentile
  std::vector<double> mBinLufs;     // loudness each bin stands for
  std::vector<double> mBinPower;    // mean square of each bin's loudness (0 at -144 or lower)
};
