#pragma once
// The analysis half of the speech detector: a radix-2 FFT, two Hamming windows, the
// short histories of per-frame measurements taken from each 64 ms block at 16 kHz,
// and the seven features computed from them every 512 ms.
//
// Samples here are on the 16-bit scale (full scale = 32768). Every history is a
// plain record of floats and 32-bit integers that lives inside the detector's one
// memory block; nothing here allocates, locks or throws. The window and twiddle
// tables are constant data shared by every detector.
#include <cstdint>

// Time scales at 16 kHz.
inline constexpr int kSpeechBlockSamples = 1024;    // one analysed block, 64 ms
inline constexpr int kSpeechSlopeFrameSamples = 512; // two slope frames per block
inline constexpr int kSpeechSubframeSamples = 256;   // four subframes per block, 16 ms
inline constexpr int kEnergyRhythmFftSize = 512;      // 256 subframe energies, zero-padded
inline constexpr int kVarianceRhythmFftSize = 256;    // 128 subframe variances, zero-padded

// Index of each feature in the feature vector.
enum ESpeechFeature : int32_t
{
  kFeatureSpectralFlux = 0,
  kFeatureSpectralSlope = 1,
  kFeatureEnergyDips = 2,
  kFeatureZeroCrossingSkewness = 3,
  kFeatureZeroCrossingMedianRatio = 4,
  kFeatureVarianceRhythm = 5,
  kFeatureEnergyRhythm = 6,
  kNumSpeechFeatures = 7
};

// In-place forward complex DFT without scaling, X[k] = sum x[t] e^(-2 pi i k t / n).
// Returns 0, or -1 (arrays untouched) for any n other than 256, 512 or 1024. re and im are
// separate arrays.
int FftRadix2(float* re, float* im, int n);

// The largest |x[i]| of n values, at least 0 (NaNs are passed over).
float PeakMagnitude(const float* x, int n);

// w[i] = 0.54 - 0.46 cos(2 pi (i + 0.5) / N), computed in double and held as floats.
const float* HammingWindow512();
const float* HammingWindow1024();

struct SpectralSlopeHistory
{
  static constexpr int kSize = 64;
  static constexpr int kPeaks = 16;
  float mValues[kSize] = {};              // slopes in dB per bin
  int32_t mPos = 0;
  float mFramePeaks[kPeaks] = {};         // largest |x| of the last analysed frames
  int32_t mPeakPos = 0;
  float mFftRe[kSpeechSlopeFrameSamples] = {};  // scratch
  float mFftIm[kSpeechSlopeFrameSamples] = {};
};

struct EnergyRhythmHistory
{
  static constexpr int kSize = 128;
  float mValues[kSize] = {};              // subframe mean squares
  int32_t mPos = 0;
  float mOlderEnergies[kSize] = {};       // the 128 subframes before the ring
  float mFftRe[kEnergyRhythmFftSize] = {};  // scratch
  float mFftIm[kEnergyRhythmFftSize] = {};
};

struct EnergyDipHistory
{
  static constexpr int kSize = 128;
  float mValues[kSize] = {};
  int32_t mPos = 0;
};

struct VarianceRhythmHistory
{
  static constexpr int kSize = 128;
  float mValues[kSize] = {};              // subframe variances
  int32_t mPos = 0;
  float mPrevAutocorr1[kSize] = {};       // the last two unsmoothed autocorrelations
  float mPrevAutocorr2[kSize] = {};
  float mFftRe[kVarianceRhythmFftSize] = {};  // scratch
  float mFftIm[kVarianceRhythmFftSize] = {};
};

struct SpectralFluxHistory
{
  static constexpr int kSize = 32;
  float mValues[kSize] = {};
  int32_t mPos = 0;
  float mPrevMagnitudes[kSpeechBlockSamples / 2] = {};
  float mFftRe[kSpeechBlockSamples] = {};  // scratch
  float mFftIm[kSpeechBlockSamples] = {};
};

struct ZeroCrossingHistory
{
  static constexpr int kSize = 128;
  float mValues[kSize] = {};  // crossings per subframe
  int32_t mPos = 0;
  int32_t mSignState = 0;     // 1 after a negative sample, 0 after a positive one
};

// The instance that computes the median carries a sort buffer after its counts.
struct ZeroCrossingMedianHistory : ZeroCrossingHistory
{
  float mSortBuffer[kSize] = {};
};

void ClearSlopeHistory(SpectralSlopeHistory& h);
void ClearEnergyHistory(EnergyRhythmHistory& h);
void ClearDipHistory(EnergyDipHistory& h);
void ClearVarianceHistory(VarianceRhythmHistory& h);
void ClearFluxHistory(SpectralFluxHistory& h);
void ClearZeroCrossingHistory(ZeroCrossingHistory& h);

// Per-block measurements; frame has 512 samples, subframe 256, block 1024.
int ComputeSpectralSlope(SpectralSlopeHistory& h, const float* frame);
void AddSubframeEnergy(EnergyRhythmHistory& h, const float* subframe);
void AddSubframeEnergy(EnergyDipHistory& h, const float* subframe);
void AddSubframeVariance(VarianceRhythmHistory& h, const float* subframe);
int ComputeSpectralFlux(SpectralFluxHistory& h, const float* block);
void CountZeroCrossings(ZeroCrossingHistory& h, const float* subframe);

// The seven features. The two rhythm features also update their kept state.
float SpectralFluxFeature(const SpectralFluxHistory& h);
float SpectralSlopeFeature(const SpectralSlopeHistory& h);
float EnergyDipFeature(const EnergyDipHistory& h);
float ZeroCrossingSkewness(const ZeroCrossingHistory& h);
float ZeroCrossingMedianRatio(ZeroCrossingMedianHistory& h);
float VarianceRhythmFeature(VarianceRhythmHistory& h);
float EnergyRhythmFeature(EnergyRhythmHistory& h);
