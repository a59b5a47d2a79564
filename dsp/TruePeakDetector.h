#pragma once
// Estimates the peak of the continuous signal between samples by polyphase interpolation:
// 4 times oversampling up to 48 kHz, 2 times up to 96 kHz, the plain sample peak above. Each
// call gives the largest magnitude of the F interpolated values and of the sample itself,
// normalised by the sum of the active coefficient set. Process never allocates.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dsp/LaneMath.h"

struct TruePeakDetector
{
  static constexpr int32_t kTaps = 48;  // coefficients per set; 48 / F taps per phase

  TruePeakDetector() = default;
  TruePeakDetector(const TruePeakDetector& other) { *this = other; }
  TruePeakDetector& operator=(const TruePeakDetector& other);

  // Fills both sets, chooses the factor for the rate and resets.
  void Init(double sampleRate);
  void Reset();

  void Process(double x)
  {
    if (mFactor == 4)
      Process4x(x);
    else if (mFactor == 2)
      Process2x(x);
    else
      TakePeak(x < 0.0 ? -x : x);
  }

  // Consecutive samples in one go: peaks[i] is the mPeak that Process(x[i]) would give, and
  // the detector ends in the same state, its sums rounded in the same order. Several
  // consecutive outputs are worked out side by side (one vector lane per sample). peaks may
  // not overlap x.
  void ProcessBlock(const double* x, double* peaks, int frames);

  // Two detectors with the same factor (a stereo pair) over consecutive samples: the same
  // results as a.ProcessBlock(xa, peaksA) and b.ProcessBlock(xb, peaksB), with each
  // coefficient loaded once for both (a's; equal for equal factors). Detectors with different
  // factors are processed one after the other.
  static void ProcessPairBlock(TruePeakDetector& a, TruePeakDetector& b, const double* xa,
                               const double* xb, double* peaksA, double* peaksB, int frames);

  // Samples that ProcessBlock takes per pass through its stack buffer.
  static constexpr int32_t kBlockChunk = 256;

  // Two detectors with the same factor (a stereo pair) in one go: the same results as
  // a.Process(xa) and b.Process(xb), with each coefficient loaded once for both. Detectors
  // with different factors are processed one after the other.
  [[gnu::always_inline]] static void ProcessPair(TruePeakDetector& a, TruePeakDetector& b, double xa, double xb)
  {
    if (a.mFactor != b.mFactor || a.mFactor == 1)
    {
      a.Process(xa);
      b.Process(xb);
    }
    else if (a.mFactor == 4)
    {
      ProcessPairOf<4>(a, b, xa, xb);
    }
    else
    {
      ProcessPairOf<2>(a, b, xa, xb);
    }
  }

  double mCoef4x[kTaps] = {};   // 4x interpolation filter, entry 4k + p = tap k of phase p
  double mCoef2x[kTaps] = {};   // 2x interpolation filter, entry 2k + p = tap k of phase p
  const double* mCoef = mCoef2x;  // the active set (mCoef2x at factors 2 and 1)
  double mCoefSum = 1.0;        // sum of the active set; 1 at factor 1
  double mNorm = 1.0;           // 1 / mCoefSum
  int32_t mFactor = 1;          // oversampling factor: 4, 2 or 1
  int32_t mTaps = kTaps;
  int32_t mPos = 0;             // where the newest scaled input sits in mLine
  // The last 48 / F inputs, each multiplied by F, newest first from mPos, stored twice
  // (at mPos and mPos + 48 / F) so that every phase reads them without wrapping.
  double mLine[kTaps] = {};
  double mPeak = 0.0;           // the normalised peak of the last input sample
  double mMax1 = 0.0;           // largest mPeak since reset
  double mMax2 = 0.0;           // the same, second copy
  double mAcc = 0.0;            // the last interpolated value
  double mFactorDouble = 1.0;   // the factor as the input scale
  // The active set rearranged for the loop: entry F m + i is the coefficient of phase i that
  // multiplies the input m samples back.
  double mPhaseCoef[kTaps] = {};

private:
  // Each phase's dot product runs over m in order, one rounding per product and per sum, as a
  // scalar loop would; the F phases are the lanes of one vector.

  // Writes the scaled input and returns the history, newest first: history[m] = F x[n - m].
  const double* Push(double x, int phaseTaps)
  {
    const double scaled = x * mFactorDouble;
    mPos = mPos == 0 ? phaseTaps - 1 : mPos - 1;
    mLine[mPos] = scaled;
    mLine[mPos + phaseTaps] = scaled;
    return mLine + mPos;
  }

  void Process4x(double x);  // out of line: built for AVX2 where available

  // One pass of ProcessBlock or ProcessPairBlock over Count detectors with the first one's
  // coefficients, at most kBlockChunk samples, factor 2 or 4.
  template <int Factor, int Count>
  static void ProcessChunks(TruePeakDetector* const* d, const double* const* x,
                            double* const* peaks, int frames);

  void Process2x(double x)
  {
    constexpr int kPhaseTaps = kTaps / 2;
    const double* history = Push(x, kPhaseTaps);
    Double2 coef;
    std::memcpy(&coef, mPhaseCoef, sizeof(coef));
    Double2 acc = history[0] * coef;  // as in Process4x: no leading 0 +
    for (int m = 1; m < kPhaseTaps; ++m)
    {
      std::memcpy(&coef, mPhaseCoef + 2 * m, sizeof(coef));
      acc += history[m] * coef;
    }
    Finish(x, LargerMagnitude(acc[0], acc[1]), acc[1]);
  }

  // Both detectors' phases as lanes, over the same coefficients (a's; equal for equal factors).
  template <int Factor>
  [[gnu::always_inline]] static void ProcessPairOf(TruePeakDetector& a, TruePeakDetector& b, double xa, double xb)
  {
    using Lanes = std::conditional_t<Factor == 4, Double4, Double2>;
    constexpr int kPhaseTaps = kTaps / Factor;
    const double* historyA = a.Push(xa, kPhaseTaps);
    const double* historyB = b.Push(xb, kPhaseTaps);
    const double* phaseCoef = a.mPhaseCoef;
    Lanes coef;
    std::memcpy(&coef, phaseCoef, sizeof(coef));
    Lanes accA = historyA[0] * coef;
    Lanes accB = historyB[0] * coef;
    for (int m = 1; m < kPhaseTaps; ++m)
    {
      std::memcpy(&coef, phaseCoef + Factor * m, sizeof(coef));
      accA += historyA[m] * coef;
      accB += historyB[m] * coef;
    }
    a.Finish(xa, LargestMagnitude<Factor>(accA), accA[Factor - 1]);
    b.Finish(xb, LargestMagnitude<Factor>(accB), accB[Factor - 1]);
  }

  // The largest magnitude of the lanes, compared as Process4x and Process2x compare them.
  template <int Factor, class Lanes>
  static double LargestMagnitude(const Lanes& acc)
  {
    if constexpr (Factor == 4)
    {
      typedef int64_t Int4 __attribute__((vector_size(4 * sizeof(int64_t))));
      Int4 bits;
      std::memcpy(&bits, &acc, sizeof(bits));
      bits &= INT64_MAX;
      Double4 mag;
      std::memcpy(&mag, &bits, sizeof(mag));
      const double v01 = mag[1] > mag[0] ? mag[1] : mag[0];
      const double v23 = mag[3] > mag[2] ? mag[3] : mag[2];
      return v23 > v01 ? v23 : v01;
    }
    else
    {
      return LargerMagnitude(acc[0], acc[1]);
    }
  }

  static double LargerMagnitude(double a, double b)
  {
    const double ma = a < 0.0 ? -a : a;
    const double mb = b < 0.0 ? -b : b;
    return mb > ma ? mb : ma;
  }

  // v: the largest interpolated magnitude; last: the last phase's value.
  void Finish(double x, double v, double last)
  {
    mAcc = last;
    const double sampleMagnitude = x < 0.0 ? -x : x;
    TakePeak((sampleMagnitude > v ? sampleMagnitude : v) * mNorm);
  }

  void TakePeak(double peak)
  {
    mPeak = peak;
    mMax1 = peak > mMax1 ? peak : mMax1;
    mMax2 = peak > mMax2 ? peak : mMax2;
  }
};
