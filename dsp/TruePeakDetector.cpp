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

template <class Lanes, int Count>
[[gnu::always_inline]] inline void TruePeakDetector::ProcessBlocksIn(TruePeakDetector* const* d,
                                                                     const double* const* x,
                                                                     double* const* peaks,
                                                                     int frames)
{
  for (int done = 0; done < frames;)
  {
    const int n = std::min<int>(frames - done, kBlockChunk);
    const double* in[Count];
    double* out[Count];
    for (int c = 0; c < Count; ++c)
    {
      in[c] = x[c] + done;
      out[c] = peaks[c] + done;
    }
    if (d[0]->mFactor == 4)
      ProcessChunks<4, Count, Lanes>(d, in, out, n, [](int) {});
    else
      ProcessChunks<2, Count, Lanes>(d, in, out, n, [](int) {});
    done += n;
  }
}

VANTREL_TARGET_AVX512 void TruePeakDetector::ProcessBlocksWide(TruePeakDetector* const* d,
                                                               int count, const double* const* x,
                                                               double* const* peaks, int frames)
{
  if (count == 2)
    ProcessBlocksIn<Double8, 2>(d, x, peaks, frames);
  else
    ProcessBlocksIn<Double8, 1>(d, x, peaks, frames);
}

VANTREL_CLONE_FOR_AVX2 void TruePeakDetector::ProcessBlocksNarrow(TruePeakDetector* const* d,
                                                                  int count,
                                                                  const double* const* x,
                                                                  double* const* peaks,
                                                                  int frames)
{
  if (count == 2)
    ProcessBlocksIn<Double4, 2>(d, x, peaks, frames);
  else
    ProcessBlocksIn<Double4, 1>(d, x, peaks, frames);
}

void TruePeakDetector::ProcessBlock(const double* x, double* peaks, int frames)
{
  if (mFactor != 4 && mFactor != 2)
  {
    for (int i = 0; i < frames; ++i)
    {
      Process(x[i]);
      peaks[i] = mPeak;
    }
    return;
  }
  TruePeakDetector* const self[1] = {this};
  if (gAvx512Lanes)
    ProcessBlocksWide(self, 1, &x, &peaks, frames);
  else
    ProcessBlocksNarrow(self, 1, &x, &peaks, frames);
}

void TruePeakDetector::ProcessPairBlock(TruePeakDetector& a, TruePeakDetector& b,
                                        const double* xa, const double* xb, double* peaksA,
                                        double* peaksB, int frames)
{
  if (a.mFactor != b.mFactor || (a.mFactor != 4 && a.mFactor != 2))
  {
    a.ProcessBlock(xa, peaksA, frames);
    b.ProcessBlock(xb, peaksB, frames);
    return;
  }
  TruePeakDetector* const pair[2] = {&a, &b};
  const double* const in[2] = {xa, xb};
  double* const out[2] = {peaksA, peaksB};
  if (gAvx512Lanes)
    ProcessBlocksWide(pair, 2, in, out, frames);
  else
    ProcessBlocksNarrow(pair, 2, in, out, frames);
}
