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

  // ProcessPairBlock over at most kBlockChunk samples that also hands the caller each whole
  // group of as many samples as Lanes has lanes as soon as its peaks are final: onGroup(i) for
  // samples i to i + lanes - 1, in order, so that work on the peaks can run beside the
  // filters'. Returns how many samples were handed over (the caller takes the rest from the
  // peaks afterwards); 0 when the detectors do not interpolate or have different factors.
  // Inline, to be built into the caller's own instruction set.
  template <class Lanes, class OnGroup>
  [[gnu::always_inline]] static int ProcessPairChunk(TruePeakDetector& a, TruePeakDetector& b, const double* xa,
                              const double* xb, double* peaksA, double* peaksB, int frames,
                              OnGroup&& onGroup)
  {
    if (a.mFactor != b.mFactor || a.mFactor == 1 || frames > kBlockChunk)
    {
      ProcessPairBlock(a, b, xa, xb, peaksA, peaksB, frames);
      return 0;
    }
    TruePeakDetector* const pair[2] = {&a, &b};
    const double* const in[2] = {xa, xb};
    double* const out[2] = {peaksA, peaksB};
    if (a.mFactor == 4)
      return ProcessChunks<4, 2, Lanes>(pair, in, out, frames, onGroup);
    return ProcessChunks<2, 2, Lanes>(pair, in, out, frames, onGroup);
  }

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
  // coefficients, at most kBlockChunk samples, factor 2 or 4. onGroup(i) runs as soon as the
  // peaks of samples i to i + 7 are final (every whole group of eight, in order); returns how
  // many samples those groups cover.
  template <int Factor, int Count, class Lanes, class OnGroup>
  static int ProcessChunks(TruePeakDetector* const* d, const double* const* x,
                           double* const* peaks, int frames, OnGroup&& onGroup);

  // ProcessBlock and ProcessPairBlock over `count` (1 or 2) detectors with equal factors of 2
  // or 4: in eight lanes for processors with AVX-512, in four lanes otherwise.
  template <class Lanes, int Count>
  static void ProcessBlocksIn(TruePeakDetector* const* d, const double* const* x,
                              double* const* peaks, int frames);
  static void ProcessBlocksWide(TruePeakDetector* const* d, int count, const double* const* x,
                                double* const* peaks, int frames);
  static void ProcessBlocksNarrow(TruePeakDetector* const* d, int count,
                                  const double* const* x, double* const* peaks, int frames);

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

template <int Factor, int Count, class Lanes, class OnGroup>
[[gnu::always_inline]] inline int TruePeakDetector::ProcessChunks(TruePeakDetector* const* d,
                                                                  const double* const* x,
                                                                  double* const* peaks,
                                                                  int frames, OnGroup&& onGroup)
{
  constexpr int kLanes = kLaneCount<Lanes>;  // one lane per consecutive sample
  constexpr int kPhaseTaps = kTaps / Factor;
  constexpr int kOlder = kPhaseTaps - 1;
  // The chunk's first input sits on a whole vector's boundary.
  constexpr int kFirst = (kOlder + kLanes - 1) / kLanes * kLanes;
  // Per detector, the scaled inputs in time order: the kOlder before this chunk, then the
  // chunk's own, then zeros up to a whole number of lane groups.
  alignas(64) double line[Count][kFirst + kBlockChunk + kLanes];
  for (int c = 0; c < Count; ++c)
  {
    const TruePeakDetector& detector = *d[c];
    for (int m = 0; m < kOlder; ++m)
      line[c][kFirst - 1 - m] = detector.mLine[detector.mPos + m];
    const double scale = detector.mFactorDouble;
    for (int i = 0; i < frames; ++i)
      line[c][kFirst + i] = x[c][i] * scale;
    for (int i = frames; i < frames + kLanes; ++i)
      line[c][kFirst + i] = 0.0;
  }

  // Per lane group: the largest interpolated magnitude of each sample, compared with the
  // sample's own magnitude and normalised into its peak; the peak holds take the largest of
  // the group per lane. A hold only ever takes a peak strictly above it, so the largest of
  // the lanes afterwards is the value the samples give one at a time (equal positive doubles
  // are the same bits, and no zero replaces a zero). The last group, if short, is finished
  // sample by sample below. The detectors share the first one's coefficients, each loaded
  // once for all of them.
  const double* const phaseCoef = d[0]->mPhaseCoef;
  Lanes max1[Count], max2[Count];
  double lastOfChunk[Count] = {};
  double lastPeak[Count] = {};  // kept here: onGroup may change the peaks it was handed
  for (int c = 0; c < Count; ++c)
    for (int t = 0; t < kLanes; ++t)
    {
      max1[c][t] = d[c]->mMax1;
      max2[c][t] = d[c]->mMax2;
    }
  alignas(64) double largest[Count][kBlockChunk + kLanes];
  int i = 0;
  for (; i < frames; i += kLanes)
  {
    // Lane t is sample i + t. Phase p's sum runs over m in order from its first product, as
    // Process4x and Process2x run it; each history load serves every phase.
    Lanes acc[Count][Factor];
    for (int c = 0; c < Count; ++c)
    {
      Lanes history;
      std::memcpy(&history, line[c] + kFirst + i, sizeof(history));
      for (int p = 0; p < Factor; ++p)
        acc[c][p] = history * phaseCoef[p];
    }
    for (int m = 1; m < kPhaseTaps; ++m)
    {
      Lanes history[Count];
      for (int c = 0; c < Count; ++c)
        std::memcpy(&history[c], line[c] + kFirst + i - m, sizeof(history[c]));
      for (int p = 0; p < Factor; ++p)
      {
        const double coef = phaseCoef[Factor * m + p];
        for (int c = 0; c < Count; ++c)
          acc[c][p] += history[c] * coef;
      }
    }
    const bool shortGroup = i + kLanes > frames;
    for (int c = 0; c < Count; ++c)
    {
      Lanes v;
      if constexpr (Factor == 4)
      {
        // The same comparisons as Process4x, lane by lane.
        Lanes mag[4];
        for (int p = 0; p < 4; ++p)
        {
          typename LaneInt<Lanes>::Type bits;
          std::memcpy(&bits, &acc[c][p], sizeof(bits));
          bits &= INT64_MAX;
          std::memcpy(&mag[p], &bits, sizeof(mag[p]));
        }
        const Lanes v01 = mag[1] > mag[0] ? mag[1] : mag[0];
        const Lanes v23 = mag[3] > mag[2] ? mag[3] : mag[2];
        v = v23 > v01 ? v23 : v01;
      }
      else
      {
        // The same comparisons as LargerMagnitude, lane by lane.
        const Lanes zero = {};
        const Lanes ma = acc[c][0] < zero ? -acc[c][0] : acc[c][0];
        const Lanes mb = acc[c][1] < zero ? -acc[c][1] : acc[c][1];
        v = mb > ma ? mb : ma;
      }
      if (shortGroup)
      {
        std::memcpy(largest[c] + i, &v, sizeof(v));
        lastOfChunk[c] = acc[c][Factor - 1][frames - 1 - i];
        continue;
      }
      // Finish, lane by lane.
      Lanes in;
      std::memcpy(&in, x[c] + i, sizeof(in));
      const Lanes zero = {};
      const Lanes sampleMagnitude = in < zero ? -in : in;
      const Lanes peak = (sampleMagnitude > v ? sampleMagnitude : v) * d[c]->mNorm;
      std::memcpy(peaks[c] + i, &peak, sizeof(peak));
      max1[c] = peak > max1[c] ? peak : max1[c];
      max2[c] = peak > max2[c] ? peak : max2[c];
      lastOfChunk[c] = acc[c][Factor - 1][kLanes - 1];
      lastPeak[c] = peak[kLanes - 1];
    }
    if (shortGroup)
      break;
    onGroup(i);
  }
  const int finished = i;
  for (int c = 0; c < Count; ++c)
  {
    TruePeakDetector& detector = *d[c];
    double held1 = max1[c][0];
    double held2 = max2[c][0];
    for (int t = 1; t < kLanes; ++t)
    {
      held1 = max1[c][t] > held1 ? max1[c][t] : held1;
      held2 = max2[c][t] > held2 ? max2[c][t] : held2;
    }
    // Finish and TakePeak for the short last group, in order.
    const double norm = detector.mNorm;
    for (int k = finished; k < frames; ++k)
    {
      const double sampleMagnitude = x[c][k] < 0.0 ? -x[c][k] : x[c][k];
      const double peak =
          (sampleMagnitude > largest[c][k] ? sampleMagnitude : largest[c][k]) * norm;
      peaks[c][k] = peak;
      lastPeak[c] = peak;
      held1 = peak > held1 ? peak : held1;
      held2 = peak > held2 ? peak : held2;
    }
    detector.mMax1 = held1;
    detector.mMax2 = held2;
    if (frames > 0)
    {
      detector.mPeak = lastPeak[c];
      detector.mAcc = lastOfChunk[c];
    }
    // The history ring, newest first from position 0, stored twice.
    const double* newestOfChunk = line[c] + kFirst + frames - 1;
    detector.mPos = 0;
    for (int m = 0; m < kPhaseTaps; ++m)
    {
      detector.mLine[m] = newestOfChunk[-m];
      detector.mLine[m + kPhaseTaps] = newestOfChunk[-m];
    }
  }
  return finished;
}
