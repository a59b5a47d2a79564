#include "dsp/TruePeakDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace
{
constexpr int kTaps = TruePeakDetector::kTaps;
constexpr int kPhaseTaps4x = kTaps / 4;
constexpr int kMaxRateFor4x = 48000;
constexpr int kMaxRateFor2x = 96000;
constexpr double kSum4x = 3.94921875;         // sum of the 4x set (exact)
constexpr double kSum2x = 3.958600850717981;  // sum of the 2x set

// Phases 0 and 1 of the 4x interpolation filter of the loudness standard's true-peak annex;
// phase 2 is phase 1 reversed and phase 3 is phase 0 reversed.
constexpr double kPhase0[kPhaseTaps4x] = {
  0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000,
  -0.0594482421875, 0.1373291015625, 0.9721679687500, -0.1022949218750,
  0.0476074218750, -0.0266113281250, 0.0148925781250, -0.0083007812500};
constexpr double kPhase1[kPhaseTaps4x] = {
  -0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250,
  -0.1665039062500, 0.4650878906250, 0.7797851562500, -0.2003173828125,
  0.1015625000000, -0.0582275390625, 0.0330810546875, -0.0189208984375};

// First half of the symmetric 48-coefficient 2x set (entries k and 47 - k are equal).
constexpr double kHalf2x[kTaps / 2] = {
  -0.012421945913447892, -0.024823832091983064, 0.019434940547226703, 0.014052821368491314,
  -0.018333256940687492, -0.022660521518825905, 0.02611513759705972,  0.0296900702193718,
  -0.03435201828784526,  -0.03925865005387791,  0.045167818431985335, 0.05151163332103437,
  -0.05926649498744107,  -0.06787615144145479,  0.07859318044406559,  0.0910219580947544,
  -0.10695736031990728,  -0.12683668373336432,  0.1539508183818843,   0.19181534789583438,
  -0.25100243289004,     -0.35544951153620047,  0.5975877215058337,   1.7995978372665244};

void FillSets(double* coef4x, double* coef2x)
{
  for (int k = 0; k < kPhaseTaps4x; ++k)
  {
    coef4x[4 * k + 0] = kPhase0[k];
    coef4x[4 * k + 1] = kPhase1[k];
    coef4x[4 * k + 2] = kPhase1[kPhaseTaps4x - 1 - k];
    coef4x[4 * k + 3] = kPhase0[kPhaseTaps4x - 1 - k];
  }
  for (int k = 0; k < kTaps / 2; ++k)
  {
    coef2x[k] = kHalf2x[k];
    coef2x[kTaps - 1 - k] = kHalf2x[k];
  }
}
} // namespace

TruePeakDetector& TruePeakDetector::operator=(const TruePeakDetector& other)
{
  if (this == &other)
    return *this;
  std::memcpy(mCoef4x, other.mCoef4x, sizeof(mCoef4x));
  std::memcpy(mCoef2x, other.mCoef2x, sizeof(mCoef2x));
  mCoef = other.mCoef == other.mCoef4x ? mCoef4x : mCoef2x;  // point into our own sets
  mCoefSum = other.mCoefSum;
  mNorm = other.mNorm;
  mFactor = other.mFactor;
  mTaps = other.mTaps;
  mPos = other.mPos;
  std::memcpy(mLine, other.mLine, sizeof(mLine));
  mPeak = other.mPeak;
  mMax1 = other.mMax1;
  mMax2 = other.mMax2;
  mAcc = other.mAcc;
  mFactorDouble = other.mFactorDouble;
  std::memcpy(mPhaseCoef, other.mPhaseCoef, sizeof(mPhaseCoef));
  return *this;
}

void TruePeakDetector::Init(double sampleRate)
{
  FillSets(mCoef4x, mCoef2x);
  mTaps = kTaps;
  const double wholeRate = std::trunc(sampleRate);  // the rate is compared by its integer part
  if (wholeRate <= kMaxRateFor4x)
    mFactor = 4;
  else if (wholeRate <= kMaxRateFor2x)
    mFactor = 2;
  else
    mFactor = 1;
  mCoef = mFactor == 4 ? mCoef4x : mCoef2x;
  if (mFactor > 1)
  {
    mCoefSum = mFactor == 4 ? kSum4x : kSum2x;
    mNorm = 1.0 / mCoefSum;
    // Phase i at m samples back uses coefficient 47 - i - F m of the interleaved set.
    for (int m = 0; m < kTaps / mFactor; ++m)
      for (int i = 0; i < mFactor; ++i)
        mPhaseCoef[mFactor * m + i] = mCoef[kTaps - 1 - i - mFactor * m];
  }
  else
  {
    mCoefSum = 1.0;
    mNorm = 1.0;
    std::fill(std::begin(mPhaseCoef), std::end(mPhaseCoef), 0.0);
  }
  mFactorDouble = mFactor;
  Reset();
}

void TruePeakDetector::Reset()
{
  std::fill(std::begin(mLine), std::end(mLine), 0.0);
  mPos = 0;
  mPeak = 0.0;
  mMax1 = 0.0;
  mMax2 = 0.0;
}

VANTREL_CLONE_FOR_AVX2 void TruePeakDetector::Process4x(double x)
{
  constexpr int kPhaseTaps = kTaps / 4;
  const double* history = Push(x, kPhaseTaps);
  // The sums start from their first product rather than from 0 + product: the same value
  // (up to the sign of an all-zero sum), one addition shorter.
  Double4 coef;
  std::memcpy(&coef, mPhaseCoef, sizeof(coef));
  Double4 acc = history[0] * coef;
  for (int m = 1; m < kPhaseTaps; ++m)
  {
    std::memcpy(&coef, mPhaseCoef + 4 * m, sizeof(coef));
    acc += history[m] * coef;
  }
  // Magnitudes by clearing the sign bits, then the largest of the four phases. Few
  // instructions here let the processor overlap successive calls' dot products.
  typedef int64_t Int4 __attribute__((vector_size(4 * sizeof(int64_t))));
  Int4 bits;
  std::memcpy(&bits, &acc, sizeof(bits));
  bits &= INT64_MAX;
  Double4 mag;
  std::memcpy(&mag, &bits, sizeof(mag));
  const double v01 = mag[1] > mag[0] ? mag[1] : mag[0];
  const double v23 = mag[3] > mag[2] ? mag[3] : mag[2];
  Finish(x, v23 > v01 ? v23 : v01, acc[3]);
}

template <int Factor, int Count>
[[gnu::always_inline]] inline void TruePeakDetector::ProcessChunks(TruePeakDetector* const* d,
                                                                   const double* const* x,
                                                                   double* const* peaks,
                                                                   int frames)
{
  using Lanes = Double8;  // eight consecutive samples
  constexpr int kLanes = 8;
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
          Int8 bits;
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
    }
    if (shortGroup)
      break;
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
      held1 = peak > held1 ? peak : held1;
      held2 = peak > held2 ? peak : held2;
    }
    detector.mMax1 = held1;
    detector.mMax2 = held2;
    if (frames > 0)
    {
      detector.mPeak = peaks[c][frames - 1];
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
}

VANTREL_CLONE_FOR_AVX512 void TruePeakDetector::ProcessBlock(const double* x, double* peaks,
                                                             int frames)
{
  TruePeakDetector* const self[1] = {this};
  for (int done = 0; done < frames;)
  {
    const int n = std::min<int>(frames - done, kBlockChunk);
    const double* const in[1] = {x + done};
    double* const out[1] = {peaks + done};
    if (mFactor == 4)
    {
      ProcessChunks<4, 1>(self, in, out, n);
    }
    else if (mFactor == 2)
    {
      ProcessChunks<2, 1>(self, in, out, n);
    }
    else
    {
      for (int i = 0; i < n; ++i)
      {
        Process(x[done + i]);
        peaks[done + i] = mPeak;
      }
    }
    done += n;
  }
}

VANTREL_CLONE_FOR_AVX512 void TruePeakDetector::ProcessPairBlock(TruePeakDetector& a,
                                                                 TruePeakDetector& b,
                                                                 const double* xa,
                                                                 const double* xb,
                                                                 double* peaksA, double* peaksB,
                                                                 int frames)
{
  if (a.mFactor != b.mFactor || a.mFactor == 1)
  {
    a.ProcessBlock(xa, peaksA, frames);
    b.ProcessBlock(xb, peaksB, frames);
    return;
  }
  TruePeakDetector* const pair[2] = {&a, &b};
  for (int done = 0; done < frames;)
  {
    const int n = std::min<int>(frames - done, kBlockChunk);
    const double* const in[2] = {xa + done, xb + done};
    double* const out[2] = {peaksA + done, peaksB + done};
    if (a.mFactor == 4)
      ProcessChunks<4, 2>(pair, in, out, n);
    else
      ProcessChunks<2, 2>(pair, in, out, n);
    done += n;
  }
}
