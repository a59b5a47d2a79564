/*
 * Computes the per-block speech measurements and the seven features built from them. Each
 * measurement call takes one frame, subframe or block on the 16-bit scale, stores one value in its
 * history's power-of-two ring and advances mPos with a mask. The feature functions later read a
 * whole ring at once. The FFT is an in-place decimation-in-frequency radix-2 transform with
 * precomputed twiddles, vectorised SIMD stages for spans 8, 4 and 2, and a final bit reversal; the
 * slope, flux and both rhythm features run it on their history's own scratch arrays. The rhythm
 * features carry state between calls, and the energy one assumes exactly 32 new subframes between
 * calls.
 */
#include "dsp/SpeechFeatures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dsp/LaneMath.h"

namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A slope frame whose absolute values sum below this (a mean magnitude below 10 on
// the 16-bit scale) is too quiet to analyse.
constexpr float kQuietFrameSum = 5120.0f;
// Every remembered frame peak starts at full scale, so the slope normalisation divides by 32768
// until 16 analysed frames have replaced these entries.
constexpr float kFramePeakInitial = 32768.0f;
// Stands in for the dB value of a bin whose power is exactly 0, where log10 would give minus
// infinity.
constexpr float kSilentBinDb = -120.0f;
// 256 x sum(k^2) - (sum k)^2 for k = 0 .. 255: the least-squares denominator.
constexpr float kSlopeDenominator = 357908480.0f;
constexpr int kSlopeBins = kSpeechSlopeFrameSamples / 2;
// Bins 0 .. 511 of a 1024-point transform cover 0 .. 8 kHz in steps of 15.625 Hz, so bin 7 is
// about 109 Hz and bin 499 about 7.8 kHz.
constexpr int kFluxBins = kSpeechBlockSamples / 2;
constexpr int kFluxFirstBin = 7;   // 109 Hz
constexpr int kFluxLastBin = 499;  // 7.8 kHz
// Lag 10 subframes of 16 ms is 160 ms, the shortest variance period searched.
constexpr int kVarianceFirstLag = 10;
constexpr float kPreviousAutocorrWeight = 0.5f;  // weights of the last two evaluations
constexpr float kOlderAutocorrWeight = 0.25f;
// Lags are in subframes of 16 ms: 30 x 16 ms = 0.48 s and 255 x 16 ms = 4.08 s.
constexpr int kEnergyFirstLag = 30;   // 0.48 s
constexpr int kEnergyLastLag = 255;   // 4.08 s
// Eight blocks of four subframes each.
constexpr int kEnergyShift = 32;      // subframes that pass between two evaluations
constexpr float kDipFactor = 4.0f;
// The FFT accepts only sizes 2^8 .. 2^10, that is 256, 512 or 1024.
constexpr int kMinLog2 = 8;
constexpr int kMaxLog2 = 10;

struct Rotation
{
  float mCos = 1.0f;
  float mMinusSin = 0.0f;
};

// Rotation step per butterfly span b = 2^index: (cos(2 pi / b), -sin(2 pi / b)).
const std::array<Rotation, kMaxLog2 + 1> kRotations = [] {
  std::array<Rotation, kMaxLog2 + 1> table{};
  for (int i = 2; i <= kMaxLog2; ++i)
  {
    const double span = static_cast<double>(1 << i);
    table[i].mCos = static_cast<float>(std::cos(kTwoPi / span));
    table[i].mMinusSin = static_cast<float>(-std::sin(kTwoPi / span));
  }
  return table;
}();

// The rotations of the butterflies of span 2^s (s = 2 .. kMaxLog2), w_j for j < 2^(s - 1) from
// offset 2^(s - 1) - 2: w_0 = 1 and w_(j+1) = w_j x step in float, the recurrence evaluated
// once rather than in every transform.
struct Twiddles
{
  std::array<float, (1 << kMaxLog2) - 2> mRe{};
  std::array<float, (1 << kMaxLog2) - 2> mIm{};
};

// Span 4 starts at offset 0, span 8 at 2, span 16 at 6; the table totals 2 + 4 + ... + 512 = 1022
// entries.
int TwiddleOffset(int log2Span) { return (1 << (log2Span - 1)) - 2; }

const Twiddles kTwiddles = [] {
  Twiddles t;
  for (int s = 2; s <= kMaxLog2; ++s)
  {
    const Rotation step = kRotations[s];
    float wr = 1.0f;
    float wi = 0.0f;
    for (int j = 0; j < (1 << (s - 1)); ++j)
    {
      t.mRe[TwiddleOffset(s) + j] = wr;
      t.mIm[TwiddleOffset(s) + j] = wi;
      // The rotation is applied as a complex product, with wr and wi read before either is
      // overwritten.
      const float nextR = wr * step.mCos - wi * step.mMinusSin;
      wi = wr * step.mMinusSin + wi * step.mCos;
      wr = nextR;
    }
  }
  return t;
}();

constexpr double kHammingA0 = 0.54;
constexpr double kHammingA1 = 0.46;

template <int N>
std::array<float, N> MakeHamming()
{
  std::array<float, N> w{};
  for (int i = 0; i < N; ++i)
    w[i] = static_cast<float>(kHammingA0 - kHammingA1 * std::cos(kTwoPi * (i + 0.5) / N));
  return w;
}

const std::array<float, kSpeechSlopeFrameSamples> kHamming512 = MakeHamming<kSpeechSlopeFrameSamples>();
const std::array<float, kSpeechBlockSamples> kHamming1024 = MakeHamming<kSpeechBlockSamples>();

void BitReverse(float* re, float* im, int n)
{
  // j walks the bit-reversed counterpart of i by adding 1 from the top bit down; swapping only
  // when i < j exchanges each pair exactly once.
  for (int i = 1, j = 0; i < n; ++i)
  {
    int bit = n >> 1;
    for (; j & bit; bit >>= 1)
      j ^= bit;
    j ^= bit;
    if (i < j)
    {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
}

// Zero-padded autocorrelation by two forward transforms: power spectrum in place, then
// transformed again (for real even input the forward transform is the inverse up to n).
void AutocorrelateInPlace(float* re, float* im, int n)
{
  // For real input the power spectrum is real and even, so the second forward transform yields n
  // times the circular autocorrelation; padding to twice the data length makes the lags below the
  // data length linear. The factor n cancels in every ratio taken from the result.
  FftRadix2(re, im, n);
  for (int k = 0; k < n; ++k)
  {
    re[k] = re[k] * re[k] + im[k] * im[k];
    im[k] = 0.0f;
  }
  FftRadix2(re, im, n);
}
} // namespace

namespace
{
// A stage whose butterflies span 2 Half bins (Half = 4, 2 or 1), sixteen bins at a time: the
// butterflies' upper bins u and lower bins v are picked out of two vectors into one vector
// each, run side by side and put back. Half 1 is the last stage, which has no rotation. Each
// bin gets exactly the arithmetic of one butterfly at a time.
template <int Half>
[[gnu::always_inline]] inline void SmallSpanStage(float* __restrict re, float* __restrict im, int n,
                                                  const float* rotRe, const float* rotIm)
{
  // Sixteen consecutive bins are held as two 8-lane vectors, which requires n to be a multiple of
  // 16.
  constexpr int kLanes = 8;
  auto split = [](const Float8& a, const Float8& b, Float8& u, Float8& v) {
    if constexpr (Half == 4)
    {
      u = __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
      v = __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
    }
    else if constexpr (Half == 2)
    {
      u = __builtin_shufflevector(a, b, 0, 1, 4, 5, 8, 9, 12, 13);
      v = __builtin_shufflevector(a, b, 2, 3, 6, 7, 10, 11, 14, 15);
    }
    else
    {
      u = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
      v = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
    }
  };
  auto join = [](const Float8& u, const Float8& v, Float8& a, Float8& b) {
    if constexpr (Half == 4)
    {
      a = __builtin_shufflevector(u, v, 0, 1, 2, 3, 8, 9, 10, 11);
      b = __builtin_shufflevector(u, v, 4, 5, 6, 7, 12, 13, 14, 15);
    }
    else if constexpr (Half == 2)
    {
      a = __builtin_shufflevector(u, v, 0, 1, 8, 9, 2, 3, 10, 11);
      b = __builtin_shufflevector(u, v, 4, 5, 12, 13, 6, 7, 14, 15);
    }
    else
    {
      a = __builtin_shufflevector(u, v, 0, 8, 1, 9, 2, 10, 3, 11);
      b = __builtin_shufflevector(u, v, 4, 12, 5, 13, 6, 14, 7, 15);
    }
  };
  Float8 wr = {}, wi = {};
  if constexpr (Half > 1)
  {
    for (int l = 0; l < kLanes; ++l)
    {
      // Lane l holds butterfly l % Half of its group, so the Half rotations repeat across the
      // lanes.
      wr[l] = rotRe[l % Half];
      wi[l] = rotIm[l % Half];
    }
  }
  for (int k = 0; k < n; k += 2 * kLanes)
  {
    Float8 ra, rb, ia, ib, ur, vr, ui, vi;
    std::memcpy(&ra, re + k, sizeof(ra));
    std::memcpy(&rb, re + k + kLanes, sizeof(rb));
    std::memcpy(&ia, im + k, sizeof(ia));
    std::memcpy(&ib, im + k + kLanes, sizeof(ib));
    split(ra, rb, ur, vr);
    split(ia, ib, ui, vi);
    const Float8 sr = ur + vr, si = ui + vi;
    const Float8 dr = ur - vr, di = ui - vi;
    Float8 tr = dr, ti = di;
    if constexpr (Half > 1)
    {
      tr = dr * wr - di * wi;
      ti = dr * wi + di * wr;
    }
    join(sr, tr, ra, rb);
    join(si, ti, ia, ib);
    std::memcpy(re + k, &ra, sizeof(ra));
    std::memcpy(re + k + kLanes, &rb, sizeof(rb));
    std::memcpy(im + k, &ia, sizeof(ia));
    std::memcpy(im + k + kLanes, &ib, sizeof(ib));
  }
}
} // namespace

VANTREL_CLONE_FOR_AVX2 int FftRadix2(float* re, float* im, int n)
{
  int log2n = 0;
  while ((1 << log2n) < n)
    ++log2n;
  // Non-powers of two, sizes below 256 or above 1024, and n <= 0 all leave the arrays untouched.
  if ((1 << log2n) != n || log2n < kMinLog2 || log2n > kMaxLog2)
    return -1;

  // Each butterfly of a stage touches its own two bins, so running a group's butterflies
  // side by side (consecutive j) gives every bin exactly the value of one at a time.
  float* __restrict r = re;
  float* __restrict i = im;
  // Stages run from span n down to span 4; the span-2 stage follows after the loop.
  for (int stage = 0; stage <= log2n - 2; ++stage)
  {
    const int span = n >> stage;
    const int half = span / 2;
    // The rotations for the stage's span 2^(log2n - stage) start at that span's offset in
    // kTwiddles.
    const float* wr = kTwiddles.mRe.data() + TwiddleOffset(log2n - stage);
    const float* wi = kTwiddles.mIm.data() + TwiddleOffset(log2n - stage);
    if (half == 4)
    {
      SmallSpanStage<4>(r, i, n, wr, wi);
      continue;
    }
    if (half == 2)
    {
      SmallSpanStage<2>(r, i, n, wr, wi);
      continue;
    }
    // Spans of 16 and above take the scalar path: the upper bin gets the sum, and the lower bin
    // gets the difference times w_j.
    for (int group = 0; group < n; group += span)
    {
      for (int j = 0; j < half; ++j)
      {
        const int k = group + j;
        const int m = k + half;
        const float ur = r[k], ui = i[k], vr = r[m], vi = i[m];
        r[k] = ur + vr;
        i[k] = ui + vi;
        const float dr = ur - vr, di = ui - vi;
        r[m] = dr * wr[j] - di * wi[j];
        i[m] = dr * wi[j] + di * wr[j];
      }
    }
  }
  SmallSpanStage<1>(r, i, n, nullptr, nullptr);  // span 2: no rotation
  // The decimation-in-frequency stages leave the bins in bit-reversed order; this restores natural
  // order.
  BitReverse(re, im, n);
  return 0;
}

const float* HammingWindow512() { return kHamming512.data(); }
const float* HammingWindow1024() { return kHamming1024.data(); }

void ClearSlopeHistory(SpectralSlopeHistory& h)
{
  std::fill(std::begin(h.mValues), std::end(h.mValues), 0.0f);
  h.mPos = 0;
  std::fill(std::begin(h.mFramePeaks), std::end(h.mFramePeaks), kFramePeakInitial);
  h.mPeakPos = 0;
}

void ClearEnergyHistory(EnergyRhythmHistory& h)
{
  std::fill(std::begin(h.mValues), std::end(h.mValues), 0.0f);
  h.mPos = 0;
  std::fill(std::begin(h.mOlderEnergies), std::end(h.mOlderEnergies), 0.0f);
}

void ClearDipHistory(EnergyDipHistory& h)
{
  std::fill(std::begin(h.mValues), std::end(h.mValues), 0.0f);
  h.mPos = 0;
}

void ClearVarianceHistory(VarianceRhythmHistory& h)
{
  std::fill(std::begin(h.mValues), std::end(h.mValues), 0.0f);
  h.mPos = 0;
  std::fill(std::begin(h.mPrevAutocorr1), std::end(h.mPrevAutocorr1), 0.0f);
  std::fill(std::begin(h.mPrevAutocorr2), std::end(h.mPrevAutocorr2), 0.0f);
}

void ClearFluxHistory(SpectralFluxHistory& h)
{
  std::fill(std::begin(h.mValues), std::end(h.mValues), 0.0f);
  h.mPos = 0;
  std::fill(std::begin(h.mPrevMagnitudes), std::end(h.mPrevMagnitudes), 0.0f);
}

void ClearZeroCrossingHistory(ZeroCrossingHistory& h)
{
  std::fill(std::begin(h.mValues), std::end(h.mValues), 0.0f);
  h.mPos = 0;
  h.mSignState = 0;
}

int ComputeSpectralSlope(SpectralSlopeHistory& h, const float* x)
{
  constexpr int n = kSpeechSlopeFrameSamples;
  float absSum = 0.0f;
  for (int i = 0; i < n; ++i)
    absSum += std::fabs(x[i]);

  float slope = 0.0f;
  // A mean magnitude below 10 skips analysis, and the frame is also not recorded in the peak ring.
  if (!(absSum < kQuietFrameSum))
  {
    float sum = 0.0f;
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
      sum += x[i];
      peak = std::max(peak, std::fabs(x[i]));
    }
    const float mean = sum * (1.0f / n);
    h.mFramePeaks[h.mPeakPos] = std::max(1.0f, peak);
    // kPeaks is a power of two, so the mask wraps the position.
    h.mPeakPos = (h.mPeakPos + 1) & (SpectralSlopeHistory::kPeaks - 1);
    float norm = 1.0f;
    for (float p : h.mFramePeaks)
      norm = std::max(norm, p);

    const float* window = HammingWindow512();
    for (int i = 0; i < n; ++i)
    {
      // Subtracting the mean removes the DC offset before windowing, so bin 0 does not dominate
      // the fit.
      h.mFftRe[i] = (x[i] - mean) * window[i] / norm;
      h.mFftIm[i] = 0.0f;
    }
    FftRadix2(h.mFftRe, h.mFftIm, n);

    float sumKD = 0.0f, sumD = 0.0f, sumK = 0.0f;
    for (int k = 0; k < kSlopeBins; ++k)
    {
      const float power = h.mFftRe[k] * h.mFftRe[k] + h.mFftIm[k] * h.mFftIm[k];
      const float db = power > 0.0f ? static_cast<float>(10.0 * static_cast<double>(std::log10(power)))
                                    : kSilentBinDb;
      sumKD += static_cast<float>(k) * db;
      sumD += db;
      sumK += static_cast<float>(k);
    }
    // Least-squares slope of dB against bin index over bins 0 .. 255 (0 .. 8 kHz at 16 kHz, 512
    // points).
    slope = (static_cast<float>(kSlopeBins) * sumKD - sumD * sumK) / kSlopeDenominator;
  }
  // A quiet frame stores slope 0 and still advances the ring.
  h.mValues[h.mPos] = slope;
  h.mPos = (h.mPos + 1) & (SpectralSlopeHistory::kSize - 1);
  return 0;
}

namespace
{
float MeanSquare(const float* x)
{
  float sum = 0.0f;
  for (int i = 0; i < kSpeechSubframeSamples; ++i)
    sum += x[i] * x[i];
  return sum * (1.0f / kSpeechSubframeSamples);
}
} // namespace

void AddSubframeEnergy(EnergyRhythmHistory& h, const float* subframe)
{
  h.mValues[h.mPos] = MeanSquare(subframe);
  h.mPos = (h.mPos + 1) & (EnergyRhythmHistory::kSize - 1);
}

void AddSubframeEnergy(EnergyDipHistory& h, const float* subframe)
{
  h.mValues[h.mPos] = MeanSquare(subframe);
  h.mPos = (h.mPos + 1) & (EnergyDipHistory::kSize - 1);
}

void AddSubframeVariance(VarianceRhythmHistory& h, const float* x)
{
  constexpr float kInvN = 1.0f / kSpeechSubframeSamples;
  float sum = 0.0f;
  for (int i = 0; i < kSpeechSubframeSamples; ++i)
    sum += x[i];
  const float mu = sum * kInvN;
  float dev = 0.0f;
  for (int i = 0; i < kSpeechSubframeSamples; ++i)
    dev += (x[i] - mu) * (x[i] - mu);
  h.mValues[h.mPos] = dev * kInvN;
  h.mPos = (h.mPos + 1) & (VarianceRhythmHistory::kSize - 1);
}

float PeakMagnitude(const float* x, int n)
{
  // Eight running maxima side by side, then the largest of them: a largest value does not
  // depend on the order it is searched in.
  constexpr int kLanes = 8;
  float lanes[kLanes] = {};
  int i = 0;
  for (; i + kLanes <= n; i += kLanes)
    for (int l = 0; l < kLanes; ++l)
      lanes[l] = std::max(lanes[l], std::fabs(x[i + l]));
  float peak = 0.0f;
  for (; i < n; ++i)
    peak = std::max(peak, std::fabs(x[i]));
  for (float v : lanes)
    peak = std::max(peak, v);
  return peak;
}

int ComputeSpectralFlux(SpectralFluxHistory& h, const float* x)
{
  constexpr int n = kSpeechBlockSamples;
  // Scaling by the block's peak (at least 1) makes the magnitudes independent of level.
  const float peak = std::max(1.0f, PeakMagnitude(x, n));

  const float* window = HammingWindow1024();
  for (int i = 0; i < n; ++i)
  {
    h.mFftRe[i] = x[i] / peak * window[i];
    h.mFftIm[i] = 0.0f;
  }
  FftRadix2(h.mFftRe, h.mFftIm, n);

  // The magnitudes go to mFftIm's first half (no longer needed) to keep the
  // previous ones intact until the differences are taken.
  float* mag = h.mFftIm;
  for (int k = 0; k < kFluxBins; ++k)
  {
    const float power = h.mFftRe[k] * h.mFftRe[k] + h.mFftIm[k] * h.mFftIm[k];
    // At index k, mFftIm[k] is read before mag[k] overwrites the same slot, so the reuse is in
    // step.
    mag[k] = power > 0.0f ? std::sqrt(power) : 0.0f;
  }
  float energy = 0.0f;
  for (int k = 0; k < kFluxBins; ++k)
    energy += h.mPrevMagnitudes[k] * h.mPrevMagnitudes[k] + mag[k] * mag[k];
  // norm is the root mean energy of both spectra over the transform length, so flux compares
  // shapes rather than loudness; all-zero spectra divide by 1.
  const float norm = energy > 0.0f ? std::sqrt(energy / static_cast<float>(n)) : 1.0f;

  // The scaled differences first (mFftRe is free by now), so that the divisions run side by
  // side, then their squares summed in bin order.
  float* scaled = h.mFftRe;
  for (int k = 0; k < kFluxBins; ++k)
  {
    // Only bins 7 .. 499 contribute, but every bin's magnitude is kept for the next block. The
    // first block after clearing compares against zeros.
    const float diff = (k >= kFluxFirstBin && k <= kFluxLastBin) ? mag[k] - h.mPrevMagnitudes[k] : 0.0f;
    h.mPrevMagnitudes[k] = mag[k];
    scaled[k] = diff / norm;
  }
  float flux = 0.0f;
  for (int k = 0; k < kFluxBins; ++k)
    flux += scaled[k] * scaled[k];
  h.mValues[h.mPos] = flux;
  h.mPos = (h.mPos + 1) & (SpectralFluxHistory::kSize - 1);
  return 0;
}

void CountZeroCrossings(ZeroCrossingHistory& h, const float* x)
{
  int count = 0;
  for (int i = 0; i < kSpeechSubframeSamples; ++i)
  {
    // The sign state persists across subframes, and exact zeros never change it. Starting in state
    // 0, samples +3, -2, 0, +1 count 2: -2 switches to 1 and +1 switches back.
    if (h.mSignState == 1 && x[i] > 0.0f)
    {
      h.mSignState = 0;
      ++count;
    }
    else if (h.mSignState == 0 && x[i] < 0.0f)
    {
      h.mSignState = 1;
      ++count;
    }
  }
  h.mValues[h.mPos] = static_cast<float>(count);
  h.mPos = (h.mPos + 1) & (ZeroCrossingHistory::kSize - 1);
}

float SpectralFluxFeature(const SpectralFluxHistory& h)
{
  float sum = 0.0f;
  for (float v : h.mValues)
    sum += v;
  const float m = sum * (1.0f / SpectralFluxHistory::kSize);
  // Log of the mean flux over the last 32 blocks; a mean of 0 yields 0.
  return m > 0.0f ? static_cast<float>(std::log(static_cast<double>(m))) : 0.0f;
}

float SpectralSlopeFeature(const SpectralSlopeHistory& h)
{
  constexpr float kInvN = 1.0f / SpectralSlopeHistory::kSize;
  float sum = 0.0f;
  for (float v : h.mValues)
    sum += v;
  const float mu = sum * kInvN;
  float cubes = 0.0f;
  for (float v : h.mValues)
  {
    const float d = v - mu;
    cubes += d * d * d;
  }
  const float m3 = cubes * kInvN;
  const float a = static_cast<float>(std::fabs(static_cast<double>(m3)));
  // Log of the absolute third central moment of the 64 slopes (32 blocks, two frames each); 0 when
  // that moment is 0.
  return a > 0.0f ? static_cast<float>(std::log(static_cast<double>(a))) : 0.0f;
}

float EnergyDipFeature(const EnergyDipHistory& h)
{
  float sum = 0.0f;
  for (float v : h.mValues)
    sum += v;
  const float mu = sum * (1.0f / EnergyDipHistory::kSize);
  int dips = 0;
  // Pairs are adjacent storage slots 0 .. 127, not ordered from mPos. A dip needs the earlier slot
  // above mu / 4 and the later one below it. With mu = 100, 30 followed by 20 counts, since 120 >
  // 100 > 80.
  for (int i = 1; i < EnergyDipHistory::kSize; ++i)
    if (kDipFactor * h.mValues[i - 1] > mu && mu > kDipFactor * h.mValues[i])
      ++dips;
  return static_cast<float>(dips);
}

float ZeroCrossingSkewness(const ZeroCrossingHistory& h)
{
  constexpr float kInvN = 1.0f / ZeroCrossingHistory::kSize;
  float sum = 0.0f;
  for (float v : h.mValues)
    sum += v;
  const float mu = sum * kInvN;
  float squares = 0.0f, cubes = 0.0f;
  for (float v : h.mValues)
  {
    const float d = v - mu;
    squares += d * d;
    cubes += d * d * d;
  }
  const float m2 = squares * kInvN;
  const float m3 = cubes * kInvN;
  // A zero third or second moment (all counts equal, for instance) or a NaN returns 0.
  if (!(std::fabs(m3) > 0.0f && m2 > 0.0f))
    return 0.0f;
  const float sign = m3 >= 0.0f ? 1.0f : -1.0f;
  return sign * std::fabs(m3) / (std::sqrt(m2) * m2);
}

float ZeroCrossingMedianRatio(ZeroCrossingMedianHistory& h)
{
  constexpr int n = ZeroCrossingHistory::kSize;
  // Sorting a copy keeps the ring's order intact for later writes.
  std::copy(std::begin(h.mValues), std::end(h.mValues), std::begin(h.mSortBuffer));
  std::sort(std::begin(h.mSortBuffer), std::end(h.mSortBuffer));
  // With 128 counts the median is the mean of the 64th and 65th sorted values.
  const float median = (h.mSortBuffer[n / 2 - 1] + h.mSortBuffer[n / 2]) * 0.5f;
  float sum = 0.0f;
  for (float v : h.mValues)
    sum += v;
  const float mu = sum * (1.0f / n);
  return mu != 0.0f ? median / mu : 0.0f;
}

float VarianceRhythmFeature(VarianceRhythmHistory& h)
{
  constexpr int n = VarianceRhythmHistory::kSize;
  constexpr float kInvN = 1.0f / n;
  float sum = 0.0f;
  for (float v : h.mValues)
    sum += v;
  const float mu = sum * kInvN;
  // All-zero variances return early, and the kept autocorrelations stay unchanged.
  if (mu <= 0.0f)
    return 0.0f;
  float t = 0.0f;
  for (float v : h.mValues)
    t += v / mu;
  for (int k = 0; k < n; ++k)  // oldest first
    h.mFftRe[k] = h.mValues[(h.mPos + k) & (n - 1)] / mu - t * kInvN;
  std::fill(h.mFftRe + n, h.mFftRe + kVarianceRhythmFftSize, 0.0f);
  std::fill(std::begin(h.mFftIm), std::end(h.mFftIm), 0.0f);
  AutocorrelateInPlace(h.mFftRe, h.mFftIm, kVarianceRhythmFftSize);

  float smoothed0 = 0.0f;
  float best = 0.0f;
  for (int k = 0; k < n; ++k)
  {
    const float r = h.mFftRe[k];
    // The current autocorrelation is smoothed with the two previous unsmoothed ones, weighted 1,
    // 0.5 and 0.25. Only the raw values are stored for the next call.
    const float s = (r + kPreviousAutocorrWeight * h.mPrevAutocorr1[k]) + kOlderAutocorrWeight * h.mPrevAutocorr2[k];
    h.mPrevAutocorr2[k] = h.mPrevAutocorr1[k];
    h.mPrevAutocorr1[k] = r;
    if (k == 0)
      smoothed0 = s;
    else if (k >= kVarianceFirstLag)
      best = std::max(best, s);
  }
  // Ratio of the strongest smoothed autocorrelation at lags 10 .. 127 to the smoothed lag 0. best
  // starts at 0, so only positive correlations register.
  return smoothed0 != 0.0f ? best / smoothed0 : 0.0f;
}

float EnergyRhythmFeature(EnergyRhythmHistory& h)
{
  constexpr int n = EnergyRhythmHistory::kSize;
  float sum = 0.0f;
  for (float v : h.mValues)
    sum += v;
  for (float v : h.mOlderEnergies)
    sum += v;
  // The mean of all 256 energies: the 128 older ones followed by the 128 in the ring.
  const float mu = sum * (1.0f / (2 * n));
  for (int k = 0; k < n; ++k)
  {
    h.mFftRe[k] = h.mOlderEnergies[k] - mu;
    h.mFftRe[n + k] = h.mValues[(h.mPos + k) & (n - 1)] - mu;
  }
  std::fill(h.mFftRe + 2 * n, h.mFftRe + kEnergyRhythmFftSize, 0.0f);
  std::fill(std::begin(h.mFftIm), std::end(h.mFftIm), 0.0f);

  // The 32 oldest ring values, which the next 32 subframes overwrite, join the older ones.
  for (int k = 0; k < n - kEnergyShift; ++k)
    h.mOlderEnergies[k] = h.mOlderEnergies[k + kEnergyShift];
  for (int k = 0; k < kEnergyShift; ++k)
    h.mOlderEnergies[n - kEnergyShift + k] = h.mValues[(h.mPos + k) & (n - 1)];

  AutocorrelateInPlace(h.mFftRe, h.mFftIm, kEnergyRhythmFftSize);
  const float r0 = h.mFftRe[0];
  // A constant energy sequence gives r0 = 0 (or NaN), and the feature is then 0.
  if (!(r0 > 0.0f))
    return 0.0f;
  float best = 0.0f;
  for (int k = kEnergyFirstLag; k <= kEnergyLastLag; ++k)
    best = std::max(best, h.mFftRe[k]);
  // Largest autocorrelation at lags 0.48 .. 4.08 s relative to lag 0; negative values leave best
  // at 0.
  return best / r0;
}
