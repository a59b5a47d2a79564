/*
 * Tests each measurement behind the speech detector on inputs whose results can be worked out by
 * hand. The radix-2 FFT is checked against a double-precision direct DFT and, bit for bit, against
 * a float reference. Peak magnitude, the Hamming tables and each measurement and feature pair are
 * checked on built frames and histories. Each history is cleared with its Clear function first.
 * Measurement calls store at the ring position and advance it, and the feature calls read the ring
 * back. The last test checks that none of these calls allocates.
 */
#include "dsp/SpeechFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numbers>
#include <random>
#include <vector>

#include "tests/support/AllocationCounter.h"

namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// O(n^2) reference in double; the index product is reduced mod n, so the angle stays within one
// turn even for large k x t.
std::vector<std::complex<double>> DirectDft(const std::vector<float>& re, const std::vector<float>& im)
{
  const size_t n = re.size();
  std::vector<std::complex<double>> out(n);
  for (size_t k = 0; k < n; ++k)
    for (size_t t = 0; t < n; ++t)
      out[k] += std::complex<double>(re[t], im[t]) * std::polar(1.0, -kTwoPi * static_cast<double>((k * t) % n) / n);
  return out;
}

// The transform one butterfly at a time, its rotation stepped along in float from 1: the
// arithmetic FftRadix2 must reproduce bit for bit.
void StepwiseFft(std::vector<float>& re, std::vector<float>& im)
{
  const int n = static_cast<int>(re.size());
  // Decimation in frequency: each pass pairs samples span/2 apart, adds them, and rotates their
  // difference by the twiddle; spans run from n down to 4, and span 2 is done separately below.
  for (int span = n; span >= 4; span /= 2)
  {
    // The twiddle step is rounded to float once and then applied by complex multiplication, so the
    // twiddle error grows with j exactly as the code under test must reproduce.
    const float c = static_cast<float>(std::cos(kTwoPi / span));
    const float ms = static_cast<float>(-std::sin(kTwoPi / span));
    float wr = 1.0f, wi = 0.0f;
    for (int j = 0; j < span / 2; ++j)
    {
      for (int k = j; k < n; k += span)
      {
        const int m = k + span / 2;
        const float ur = re[k], ui = im[k], vr = re[m], vi = im[m];
        re[k] = ur + vr;
        im[k] = ui + vi;
        const float dr = ur - vr, di = ui - vi;
        re[m] = dr * wr - di * wi;
        im[m] = dr * wi + di * wr;
      }
      // Holds the new real part so that wi is updated from the old wr.
      const float nextR = wr * c - wi * ms;
      wi = wr * ms + wi * c;
      wr = nextR;
    }
  }
  // Final pass with span 2: the twiddle is 1, so only sums and differences remain.
  for (int k = 0; k < n; k += 2)
  {
    const float ur = re[k], ui = im[k], vr = re[k + 1], vi = im[k + 1];
    re[k] = ur + vr;
    im[k] = ui + vi;
    re[k + 1] = ur - vr;
    im[k + 1] = ui - vi;
  }
  // The outputs come out in bit-reversed order; j counts in reversed bits, and i < j swaps each
  // pair once, for example with n = 8, i = 1 pairs with j = 4.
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

// Raw float bits, so a comparison tells -0 from +0 and treats identical NaNs as equal; memcpy
// reads them without type punning.
uint32_t Bits(float v)
{
  uint32_t b;
  std::memcpy(&b, &v, sizeof(b));
  return b;
}
} // namespace

// Both results are exact in float, so plain equality is used rather than a tolerance.
TEST(FftRadix2, ImpulseAndConstantGiveTheirExactSpectra)
{
  for (int n : {256, 512, 1024})
  {
    SCOPED_TRACE(testing::Message() << "n " << n);
    std::vector<float> re(n, 0.0f), im(n, 0.0f);
    re[0] = 1.0f;  // unit impulse: 1 + 0i in every bin
    ASSERT_EQ(FftRadix2(re.data(), im.data(), n), 0);
    for (int k = 0; k < n; ++k)
    {
      ASSERT_EQ(re[k], 1.0f) << "bin " << k;
      ASSERT_EQ(im[k], 0.0f) << "bin " << k;
    }
    std::fill(re.begin(), re.end(), 1.0f);  // constant 1: n in bin 0, 0 elsewhere
    std::fill(im.begin(), im.end(), 0.0f);
    ASSERT_EQ(FftRadix2(re.data(), im.data(), n), 0);
    EXPECT_EQ(re[0], static_cast<float>(n));
    EXPECT_EQ(im[0], 0.0f);
    for (int k = 1; k < n; ++k)
    {
      ASSERT_EQ(re[k], 0.0f) << "bin " << k;
      ASSERT_EQ(im[k], 0.0f) << "bin " << k;
    }
  }
}

TEST(FftRadix2, MatchesADirectDftOnRandomComplexInput)
{
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int n : {256, 512, 1024})
  {
    SCOPED_TRACE(testing::Message() << "n " << n);
    std::vector<float> re(n), im(n);
    for (int i = 0; i < n; ++i)
    {
      re[i] = u(rng);
      im[i] = u(rng);
    }
    const auto reference = DirectDft(re, im);
    ASSERT_EQ(FftRadix2(re.data(), im.data(), n), 0);
    // Float arithmetic with rotated twiddles: errors far below the spectrum's scale
    // (the rms bin magnitude is about sqrt(n x 2/3)).
    const double scale = std::sqrt(n * 2.0 / 3.0);
    double worst = 0.0;
    for (int k = 0; k < n; ++k)
      worst = std::max(worst, std::abs(std::complex<double>(re[k], im[k]) - reference[k]));
    // For n = 1024 the scale is sqrt(682.7), about 26, so the worst bin error must stay below
    // about 2.6e-4.
    EXPECT_LT(worst / scale, 1e-5);
  }
}

// Bit equality requires the same float operations in the same order as StepwiseFft, including
// signed zeros, denormals, overflow to infinity and any NaN from inf - inf.
TEST(FftRadix2, MatchesTheStepwiseTransformBitForBit)
{
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  // Noise, then noise sprinkled with signed zeros, denormals, huge values and infinities.
  auto special = [&]() -> float {
    // Of eight outcomes, three give a zero of either sign or a denormal multiple of FLT_TRUE_MIN,
    // one gives a value near FLT_MAX, one gives an infinity, and three give ordinary noise.
    switch (rng() % 8)
    {
    case 0: return -0.0f;
    case 1: return 0.0f;
    case 2: return FLT_TRUE_MIN * static_cast<float>(static_cast<int>(rng() % 201) - 100);
    case 3: return 3e38f * u(rng);
    case 4: return (rng() & 1) ? INFINITY : -INFINITY;
    default: return u(rng);
    }
  };
  for (int n : {256, 512, 1024})
    for (bool withSpecials : {false, true})
    {
      SCOPED_TRACE(testing::Message() << "n " << n << (withSpecials ? ", special values" : ", noise"));
      std::vector<float> re(n), im(n);
      for (int t = 0; t < n; ++t)
      {
        re[t] = withSpecials ? special() : u(rng);
        // With specials, every third sample also gets an imaginary part; otherwise the input is
        // purely real.
        im[t] = withSpecials && t % 3 == 0 ? special() : 0.0f;
      }
      std::vector<float> wantRe = re, wantIm = im;
      StepwiseFft(wantRe, wantIm);
      ASSERT_EQ(FftRadix2(re.data(), im.data(), n), 0);
      for (int k = 0; k < n; ++k)
      {
        ASSERT_EQ(Bits(re[k]), Bits(wantRe[k])) << "bin " << k << ": " << re[k] << " vs " << wantRe[k];
        ASSERT_EQ(Bits(im[k]), Bits(wantIm[k])) << "bin " << k << ": " << im[k] << " vs " << wantIm[k];
      }
    }
}

// Only 256, 512 and 1024 succeed in these tests; other sizes, including other powers of two, must
// return -1 and write nothing.
TEST(FftRadix2, RejectsOtherSizesAndLeavesTheArraysUntouched)
{
  for (int n : {0, 2, 128, 300, 2048})
  {
    SCOPED_TRACE(testing::Message() << "n " << n);
    // At least one element, so data() points to storage even when n is 0.
    std::vector<float> re(std::max(n, 1), 0.5f), im(std::max(n, 1), -0.25f);
    EXPECT_EQ(FftRadix2(re.data(), im.data(), n), -1);
    EXPECT_TRUE(std::all_of(re.begin(), re.end(), [](float v) { return v == 0.5f; }));
    EXPECT_TRUE(std::all_of(im.begin(), im.end(), [](float v) { return v == -0.25f; }));
  }
}

// Lengths 0 and 1 and lengths just below, at and above 8 and 16, plus long blocks, each tried 20
// times with mixed special values.
TEST(PeakMagnitude, EqualsTheLargestMagnitudeFoundInOrder)
{
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  const float kValues[] = {-0.0f, 0.0f, FLT_TRUE_MIN, -FLT_MIN, 1e-3f, -2.5f, 3e38f, -INFINITY, NAN};
  for (int n : {0, 1, 7, 8, 9, 17, 512, 1024, 3072})
    for (int trial = 0; trial < 20; ++trial)
    {
      SCOPED_TRACE(testing::Message() << "n " << n << ", trial " << trial);
      std::vector<float> x(static_cast<size_t>(n));
      for (float& v : x)
        v = rng() % 4 == 0 ? kValues[rng() % std::size(kValues)] : u(rng) * (trial % 2 ? 1e-30f : 1.0f);
      // The reference starts at +0 and keeps the running value whenever the comparison is false,
      // so NaN samples are skipped and an empty input gives +0; PeakMagnitude must match this bit
      // for bit.
      float want = 0.0f;
      for (float v : x)
        want = std::max(want, std::fabs(v));
      EXPECT_EQ(Bits(PeakMagnitude(x.data(), n)), Bits(want));
    }
}

// Each table must start at its listed end value, reach about 1 at the centre, and be exactly
// symmetric.
TEST(HammingWindow, IsSymmetricAndEndsJustAboveTheHammingFloor)
{
  struct Case { const float* w; int n; float end; };
  const Case kCases[] = {{HammingWindow512(), 512, 0.0800087f}, {HammingWindow1024(), 1024, 0.0800022f}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "N " << c.n);
    EXPECT_NEAR(c.w[0], c.end, 1e-7f);
    EXPECT_NEAR(c.w[c.n / 2], 1.0f, 1e-5f);  // peak 0.54 + 0.46 in the middle
    for (int i = 0; i < c.n; ++i)
      ASSERT_EQ(c.w[i], c.w[c.n - 1 - i]) << "index " << i;
  }
}

TEST(SpectralSlope, AQuietFrameStoresZeroAndLeavesThePeaksAlone)
{
  // Alternating +-10 sums to 5120 in absolute value; lowering one sample to 9 gives 5119.
  struct Case { float lastMagnitude; bool analysed; };
  // A last magnitude of 9 makes the frame quiet (sum 5119), while 10 gets it analysed (sum 5120).
  const Case kCases[] = {{9.0f, false}, {10.0f, true}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "last magnitude " << c.lastMagnitude);
    SpectralSlopeHistory h;
    ClearSlopeHistory(h);
    // Starting mid-ring shows that the value is stored at the current position before the position
    // advances.
    h.mPos = 5;
    std::vector<float> frame(kSpeechSlopeFrameSamples);
    for (int i = 0; i < kSpeechSlopeFrameSamples; ++i)
      frame[i] = (i % 2 ? -10.0f : 10.0f);
    frame.back() = -c.lastMagnitude;
    ComputeSpectralSlope(h, frame.data());
    EXPECT_EQ(h.mPos, 6);  // the ring advances either way
    if (c.analysed)
    {
      EXPECT_EQ(h.mPeakPos, 1);
      EXPECT_EQ(h.mFramePeaks[0], 10.0f);
      EXPECT_GT(h.mValues[5], 0.0f);  // energy at the top of the band: rising slope
    }
    else
    {
      EXPECT_EQ(h.mValues[5], 0.0f);
      EXPECT_EQ(h.mPeakPos, 0);
      // A quiet frame leaves the frame-peak table at its cleared value of 32768.
      EXPECT_TRUE(std::all_of(std::begin(h.mFramePeaks), std::end(h.mFramePeaks), [](float p) { return p == 32768.0f; }));
    }
  }
}

// Three cycles per frame put the energy at the bottom of the band, so the stored slope is
// negative.
TEST(SpectralSlope, FallsForLowFrequencyContent)
{
  SpectralSlopeHistory h;
  ClearSlopeHistory(h);
  std::vector<float> frame(kSpeechSlopeFrameSamples);
  for (int i = 0; i < kSpeechSlopeFrameSamples; ++i)
    frame[i] = static_cast<float>(10000.0 * std::sin(kTwoPi * 3.0 * i / kSpeechSlopeFrameSamples));
  ComputeSpectralSlope(h, frame.data());
  EXPECT_LT(h.mValues[0], 0.0f);
}

// The sign of the last sample is carried across subframes, so an alternating subframe counts one
// more crossing when it enters after a negative sample (state 1) than with state 0.
TEST(ZeroCrossings, CountDependsOnTheCarriedSignState)
{
  struct Case { int32_t signOnEntry; float expected; };
  const Case kCases[] = {{0, 255.0f}, {1, 256.0f}};
  std::vector<float> alternating(kSpeechSubframeSamples);
  for (int i = 0; i < kSpeechSubframeSamples; ++i)
    alternating[i] = (i % 2 ? -1.0f : 1.0f);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "sign state " << c.signOnEntry);
    ZeroCrossingHistory h;
    ClearZeroCrossingHistory(h);
    h.mSignState = c.signOnEntry;
    CountZeroCrossings(h, alternating.data());
    EXPECT_EQ(h.mValues[0], c.expected);
    EXPECT_EQ(h.mSignState, 1);  // ended on a negative sample
    EXPECT_EQ(h.mPos, 1);
  }
  ZeroCrossingHistory h;  // zero samples change nothing
  ClearZeroCrossingHistory(h);
  const std::vector<float> zeros(kSpeechSubframeSamples, 0.0f);
  CountZeroCrossings(h, zeros.data());
  EXPECT_EQ(h.mValues[0], 0.0f);
  // Zero samples set no sign, so the carried state stays 0.
  EXPECT_EQ(h.mSignState, 0);
}

TEST(EnergyDipFeature, CountsOnlyStrictDropsAcrossAQuarterOfTheMean)
{
  struct Case { const char* name; std::vector<float> values; int32_t pos; float expected; };
  // Fills the first 2 x pairs slots with (even, odd) pairs and the rest with `rest`.
  auto pattern = [](float even, float odd, int pairs, float rest) {
    std::vector<float> v(EnergyDipHistory::kSize, rest);
    for (int j = 0; j < pairs; ++j)
    {
      v[2 * j] = even;
      v[2 * j + 1] = odd;
    }
    return v;
  };
  std::vector<float> wrap(EnergyDipHistory::kSize, 1.0f);  // mean 1, drop only across the wrap
  wrap[127] = 2.0f;
  wrap[0] = 0.0f;
  // Each case's mean sets the quarter; for example, 32 pairs of (0.25, 0) plus 64 values of 1.875
  // sum to 128, giving mean 1 and quarter 0.25. A drop counts only if the upper value is strictly
  // above the quarter and the lower strictly below it. In the wrap case the only drop runs from
  // slot 127 to slot 0, and it is expected not to count.
  const Case kCases[] = {
    {"alternating 1, 0: mean 0.5", pattern(1.0f, 0.0f, 64, 0.0f), 0, 64.0f},
    {"lower value exactly a quarter of the mean", pattern(1.75f, 0.25f, 64, 0.0f), 0, 0.0f},
    {"upper value exactly a quarter of the mean", pattern(0.25f, 0.0f, 32, 1.875f), 0, 0.0f},
    {"upper value just above a quarter", pattern(0.2500001f, 0.0f, 32, 1.875f), 0, 32.0f},
    {"drop across the ring's wrap", wrap, 5, 0.0f},
    {"all equal", std::vector<float>(EnergyDipHistory::kSize, 3.0f), 0, 0.0f},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    EnergyDipHistory h;
    std::copy(c.values.begin(), c.values.end(), h.mValues);
    h.mPos = c.pos;
    EXPECT_EQ(EnergyDipFeature(h), c.expected);
  }
}

TEST(ZeroCrossingStatistics, MedianRatioAndSkewnessOfKnownCounts)
{
  struct Case { const char* name; std::vector<float> counts; float median; float skewness; };
  std::vector<float> oneOutlier(ZeroCrossingHistory::kSize, 0.0f);
  oneOutlier[17] = 128.0f;  // mean 1, m2 = 127, m3 = 127 x 126: skewness 126 / sqrt(127)
  std::vector<float> ramp(ZeroCrossingHistory::kSize);
  for (int i = 0; i < ZeroCrossingHistory::kSize; ++i)
    ramp[i] = static_cast<float>(ZeroCrossingHistory::kSize - 1 - i);  // median 63.5 = mean
  // The median ratio is taken as 0 when all counts are 0, and the outlier case has median 0 over
  // mean 1.
  const Case kCases[] = {
    {"equal non-zero counts", std::vector<float>(ZeroCrossingHistory::kSize, 40.0f), 1.0f, 0.0f},
    {"all zero", std::vector<float>(ZeroCrossingHistory::kSize, 0.0f), 0.0f, 0.0f},
    {"one outlier", oneOutlier, 0.0f, static_cast<float>(126.0 / std::sqrt(127.0))},
    {"ramp", ramp, 1.0f, NAN},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    ZeroCrossingMedianHistory h;
    ClearZeroCrossingHistory(h);
    std::copy(c.counts.begin(), c.counts.end(), h.mValues);
    EXPECT_FLOAT_EQ(ZeroCrossingMedianRatio(h), c.median);
    // NaN marks a case whose skewness is not checked.
    if (!std::isnan(c.skewness))
    {
      EXPECT_NEAR(ZeroCrossingSkewness(h), c.skewness, 1e-5f * std::max(1.0f, std::fabs(c.skewness)));
    }
    EXPECT_TRUE(std::equal(c.counts.begin(), c.counts.end(), h.mValues));  // counts stay in ring order
  }
}

TEST(SpectralFlux, FirstInBandSineIsNormalisedAndARepeatHasNoFlux)
{
  // With no previous magnitudes, flux = 1024 x (share of the energy in bins 7 .. 499).
  SpectralFluxHistory h;
  ClearFluxHistory(h);
  std::vector<float> block(kSpeechBlockSamples);
  for (int i = 0; i < kSpeechBlockSamples; ++i)
    block[i] = static_cast<float>(5000.0 * std::sin(kTwoPi * 100.0 * i / kSpeechBlockSamples));
  ComputeSpectralFlux(h, block.data());
  EXPECT_NEAR(h.mValues[0], 1024.0f, 1.0f);
  ComputeSpectralFlux(h, block.data());
  // The same block again matches the stored magnitudes, so its flux is 0 and it fills the second
  // slot.
  EXPECT_NEAR(h.mValues[1], 0.0f, 1e-6f);
  EXPECT_EQ(h.mPos, 2);
}

TEST(RhythmFeatures, FlatOrSilentHistoriesGiveZeroAndKeepTheirState)
{
  VarianceRhythmHistory v;
  ClearVarianceHistory(v);
  v.mPrevAutocorr1[3] = 7.0f;
  EXPECT_EQ(VarianceRhythmFeature(v), 0.0f);  // mean variance 0: nothing changes
  EXPECT_EQ(v.mPrevAutocorr1[3], 7.0f);
  // With mean variance 0, neither stored autocorrelation is written.
  EXPECT_EQ(v.mPrevAutocorr2[3], 0.0f);

  EnergyRhythmHistory e;
  ClearEnergyHistory(e);
  std::fill(std::begin(e.mValues), std::end(e.mValues), 2.0f);
  std::fill(std::begin(e.mOlderEnergies), std::end(e.mOlderEnergies), 2.0f);
  EXPECT_EQ(EnergyRhythmFeature(e), 0.0f);  // no deviation from the mean: r[0] = 0
}

TEST(RhythmFeatures, APeriodicEnergyPatternShowsARhythm)
{
  // Syllable-like energy bursts every 40 subframes (0.64 s) against a flat history.
  EnergyRhythmHistory periodic;
  ClearEnergyHistory(periodic);
  for (int k = 0; k < EnergyRhythmHistory::kSize; ++k)
  {
    periodic.mValues[k] = (k % 40) < 10 ? 1.0f : 0.0f;
    // The older energies continue the same 40-subframe pattern as if they came kSize subframes
    // before the ring.
    periodic.mOlderEnergies[k] = ((k + EnergyRhythmHistory::kSize) % 40) < 10 ? 1.0f : 0.0f;
  }
  EXPECT_GT(EnergyRhythmFeature(periodic), 0.4f);
  // The oldest 32 ring values moved into the older energies.
  EXPECT_EQ(periodic.mOlderEnergies[EnergyRhythmHistory::kSize - 32], periodic.mValues[0]);

  VarianceRhythmHistory v;
  ClearVarianceHistory(v);
  for (int k = 0; k < VarianceRhythmHistory::kSize; ++k)
    v.mValues[k] = (k % 16) < 4 ? 1.0f : 0.1f;
  EXPECT_GT(VarianceRhythmFeature(v), 0.3f);
  EXPECT_NE(v.mPrevAutocorr1[0], 0.0f);  // the unsmoothed autocorrelation is kept
}

// The histories and block are set up before counting starts, so only one call of each measurement
// and feature is counted.
TEST(SpeechFeatures, MeasurementsAndFeaturesDoNotAllocate)
{
  SpectralSlopeHistory slope;
  SpectralFluxHistory flux;
  VarianceRhythmHistory variance;
  EnergyRhythmHistory energy;
  ZeroCrossingMedianHistory zc;
  ClearSlopeHistory(slope);
  ClearFluxHistory(flux);
  ClearVarianceHistory(variance);
  ClearEnergyHistory(energy);
  ClearZeroCrossingHistory(zc);
  std::vector<float> block(kSpeechBlockSamples);
  for (int i = 0; i < kSpeechBlockSamples; ++i)
    block[i] = static_cast<float>(3000.0 * std::sin(0.3 * i) + 500.0 * std::sin(0.05 * i));
  vantrel::test::ScopedAllocationCount count;
  ComputeSpectralSlope(slope, block.data());
  ComputeSpectralFlux(flux, block.data());
  AddSubframeVariance(variance, block.data());
  AddSubframeEnergy(energy, block.data());
  CountZeroCrossings(zc, block.data());
  SpectralSlopeFeature(slope);
  SpectralFluxFeature(flux);
  VarianceRhythmFeature(variance);
  EnergyRhythmFeature(energy);
  ZeroCrossingMedianRatio(zc);
  EXPECT_EQ(count.Count(), 0);
}
