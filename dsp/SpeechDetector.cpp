/*
 * Runs a speech / non-speech detector inside one block of caller memory: RequiredBytes sizes the
 * block, Init constructs the detector at its start and every history, buffer and the resampler
 * state at aligned offsets after it, and Process then takes the same memory. Process scales
 * incoming samples, queues them in a ring, and drains the ring in blocks of the size the resampler
 * asks for, feeding each resampled block to the feature histories. Every kBlocksPerDecision blocks
 * the features are computed and scored by a weighted sum of decision stumps, summed over a short
 * score history. RequiredBytes, Init and Process must agree on sampleRate and samplesPerCall,
 * since the layout depends on both.
 */
#include "dsp/SpeechDetector.h"

#include <algorithm>
#include <cmath>
#include <memory>

// Each stump compares one feature with its threshold, votes plus or minus one, and scales that
// vote by its polarity and weight; entries may repeat a feature with nearby thresholds.
const DecisionStump kDecisionStumpTable[kNumDecisionStumps] = {
  {kFeatureSpectralFlux, 5.694554f, 1.0f, 1.123807f},
  {kFeatureZeroCrossingSkewness, 1.44407f, 1.0f, 0.765697f},
  {kFeatureZeroCrossingMedianRatio, 0.844887f, -1.0f, 0.412701f},
  {kFeatureSpectralFlux, 5.807882f, 1.0f, 0.42657f},
  {kFeatureEnergyRhythm, 0.24544f, -1.0f, 0.458908f},
  {kFeatureVarianceRhythm, 0.200922f, -1.0f, 0.32631f},
  {kFeatureVarianceRhythm, 0.196127f, -1.0f, 0.292287f},
  {kFeatureSpectralFlux, 5.82425f, 1.0f, 0.306604f},
  {kFeatureZeroCrossingMedianRatio, 0.862523f, -1.0f, 0.262362f},
  {kFeatureSpectralSlope, -10.885657f, 1.0f, 0.14712f},
  {kFeatureEnergyDips, 6.042284f, 1.0f, 0.084314f},
  {kFeatureSpectralFlux, 5.820881f, 1.0f, 0.077929f},
  {kFeatureVarianceRhythm, 0.194203f, -1.0f, 0.046505f},
  {kFeatureEnergyDips, 5.974709f, 1.0f, 0.101153f},
  {kFeatureSpectralFlux, 5.818805f, 1.0f, 0.023984f},
  {kFeatureVarianceRhythm, 0.194148f, -1.0f, 0.014321f},
  {kFeatureZeroCrossingMedianRatio, 0.866923f, -1.0f, 0.045337f},
  {kFeatureVarianceRhythm, 0.194921f, -1.0f, 0.022334f},
  {kFeatureSpectralFlux, 5.820068f, 1.0f, 0.015777f},
  {kFeatureZeroCrossingMedianRatio, 0.868066f, -1.0f, 0.01912f},
};

// Example for the first stump: a flux feature of 6.0 gives d = 6.0 - 5.694554 > 0, vote +1, times
// polarity 1 and weight 1.123807 adds 1.123807. A feature exactly at its threshold votes +1. The
// new score replaces the oldest in the history, and the decision goes by the sign of the whole
// history's sum, a sum of exactly 0 counting as speech.
ESpeechDecision ClassifyFeatures(const float* features, ScoreHistory& scores)
{
  float score = 0.0f;
  for (const DecisionStump& stump : kDecisionStumpTable)
  {
    const float d = features[stump.mFeature] - stump.mThreshold;
    const float vote = d < 0.0f ? -1.0f : 1.0f;
    score += vote * stump.mPolarity * stump.mWeight;
  }
  scores.mScores[scores.mScorePos] = score;
  // The mask wraps the position correctly only because ScoreHistory::kSize is a power of two.
  scores.mScorePos = (scores.mScorePos + 1) & (ScoreHistory::kSize - 1);
  float total = 0.0f;
  for (float s : scores.mScores)
    total += s;
  return total < 0.0f ? kSpeechAbsent : kSpeechPresent;
}

namespace
{
// Samples below one step of the 16-bit scale across a whole block count as silence.
constexpr float kSilentBlockPeak = 1.0f;

// Rounds up to a multiple of the platform's largest fundamental alignment; with 16, 17 becomes 32
// and 32 stays 32.
size_t AlignUp(size_t bytes)
{
  constexpr size_t a = alignof(std::max_align_t);
  return (bytes + a - 1) / a * a;
}

// Byte offsets of the parts of the memory block, in layout order.
struct Layout
{
  size_t mSlope = 0, mScores = 0, mEnergy = 0, mDip = 0, mVariance = 0, mFlux = 0;
  size_t mZcMedian = 0, mZcSkew = 0, mResampler = 0, mScaledInput = 0, mBlock = 0;
  size_t mResampled = 0, mRing = 0, mRingSlots = 0, mTotal = 0;
  unsigned mInputPerBlock = 0;
  unsigned mRingCapacity = 0;
  bool mSupported = false;
};

// The detector itself sits at offset 0 and each part follows at the next aligned offset; mTotal is
// the end of the last part. A resampler size of 0 marks the rate as unsupported. The sample ring
// gets twice the larger of one input block and one call, e.g. 2 x max(4410, 512) = 8820 floats.
Layout ComputeLayout(int sampleRate, unsigned samplesPerCall)
{
  Layout l;
  const size_t resamplerBytes = PolyphaseResampler::QuerySize(sampleRate, l.mInputPerBlock);
  l.mSupported = resamplerBytes > 0;
  l.mRingCapacity = 2 * std::max(l.mInputPerBlock, samplesPerCall);
  size_t at = AlignUp(sizeof(SpeechDetector));
  auto place = [&at](size_t& offset, size_t bytes) {
    offset = at;
    at = AlignUp(at + bytes);
  };
  place(l.mSlope, sizeof(SpectralSlopeHistory));
  place(l.mScores, sizeof(ScoreHistory));
  place(l.mEnergy, sizeof(EnergyRhythmHistory));
  place(l.mDip, sizeof(EnergyDipHistory));
  place(l.mVariance, sizeof(VarianceRhythmHistory));
  place(l.mFlux, sizeof(SpectralFluxHistory));
  place(l.mZcMedian, sizeof(ZeroCrossingMedianHistory));
  place(l.mZcSkew, sizeof(ZeroCrossingHistory));
  place(l.mResampler, resamplerBytes);
  place(l.mScaledInput, sizeof(float) * samplesPerCall);
  place(l.mBlock, sizeof(float) * l.mInputPerBlock);
  place(l.mResampled, sizeof(float) * kSpeechBlockSamples);
  place(l.mRing, sizeof(SampleRing));
  place(l.mRingSlots, sizeof(float) * l.mRingCapacity);
  l.mTotal = at;
  return l;
}

template <typename T>
T* PlaceAt(void* memory, size_t offset)
{
  return std::construct_at(reinterpret_cast<T*>(static_cast<unsigned char*>(memory) + offset));
}

float* FloatsAt(void* memory, size_t offset)
{
  return reinterpret_cast<float*>(static_cast<unsigned char*>(memory) + offset);
}
} // namespace

size_t SpeechDetector::RequiredBytes(int sampleRate, unsigned samplesPerCall)
{
  const Layout l = ComputeLayout(sampleRate, samplesPerCall);
  return l.mSupported ? l.mTotal : 0;
}

// Returns -1 for null memory, an unsupported rate or a failed resampler init, and 0 otherwise. The
// offsets are aligned relative to the start only, so the memory itself must be aligned to
// max_align_t and hold at least RequiredBytes for the same arguments.
int SpeechDetector::Init(void* memory, int /*ignored*/, int sampleRate, unsigned samplesPerCall)
{
  const Layout l = ComputeLayout(sampleRate, samplesPerCall);
  if (!memory || !l.mSupported)
    return -1;
  SpeechDetector* d = std::construct_at(static_cast<SpeechDetector*>(memory));
  d->mSlopeHistory = PlaceAt<SpectralSlopeHistory>(memory, l.mSlope);
  d->mScores = PlaceAt<ScoreHistory>(memory, l.mScores);
  d->mEnergyRhythmHistory = PlaceAt<EnergyRhythmHistory>(memory, l.mEnergy);
  d->mDipHistory = PlaceAt<EnergyDipHistory>(memory, l.mDip);
  d->mVarianceHistory = PlaceAt<VarianceRhythmHistory>(memory, l.mVariance);
  d->mFluxHistory = PlaceAt<SpectralFluxHistory>(memory, l.mFlux);
  d->mZcMedianHistory = PlaceAt<ZeroCrossingMedianHistory>(memory, l.mZcMedian);
  d->mZcSkewHistory = PlaceAt<ZeroCrossingHistory>(memory, l.mZcSkew);
  d->mScaledInput = FloatsAt(memory, l.mScaledInput);
  d->mBlock = FloatsAt(memory, l.mBlock);
  d->mResampled = FloatsAt(memory, l.mResampled);
  d->mSampleRing = PlaceAt<SampleRing>(memory, l.mRing);
  d->mSamplesPerCall = samplesPerCall;

  ClearSlopeHistory(*d->mSlopeHistory);
  ClearEnergyHistory(*d->mEnergyRhythmHistory);
  ClearDipHistory(*d->mDipHistory);
  ClearVarianceHistory(*d->mVarianceHistory);
  ClearFluxHistory(*d->mFluxHistory);
  ClearZeroCrossingHistory(*d->mZcMedianHistory);
  ClearZeroCrossingHistory(*d->mZcSkewHistory);

  void* resamplerState = static_cast<unsigned char*>(memory) + l.mResampler;
  if (PolyphaseResampler::Init(resamplerState, kSpeechBlockSamples, sampleRate, kOutputRate) != 0)
    return -1;
  d->mResampler = static_cast<PolyphaseResampler*>(resamplerState);

  SampleRing& ring = *d->mSampleRing;
  ring.mData = FloatsAt(memory, l.mRingSlots);
  ring.mCapacity = static_cast<int32_t>(2 * std::max(PolyphaseResampler::InputNeeded(*d->mResampler), samplesPerCall));
  std::fill(ring.mData, ring.mData + ring.mCapacity, 0.0f);
  ring.mWritePos = 0;
  ring.mReadPos = 0;

  // Decisions fire when the post-incremented count hits kBlocksPerDecision - 1, so starting at
  // kStartBlockCount makes the first decision come after kBlocksPerDecision - kStartBlockCount
  // blocks; until then Process returns kSpeechUndecided.
  d->mBlockCount = kStartBlockCount;
  d->mDecision = kSpeechUndecided;
  return 0;
}

ESpeechDecision SpeechDetector::Process(void* memory, const float* samples, unsigned count)
{
  SpeechDetector& d = *static_cast<SpeechDetector*>(memory);
  while (count > 0 && d.mSamplesPerCall > 0)
  {
    // Input is handled in chunks of at most mSamplesPerCall because mScaledInput holds no more;
    // 1000 samples with 512 per call go in as 512 then 488. A zero mSamplesPerCall skips the loop
    // instead of spinning.
    const unsigned take = std::min(count, d.mSamplesPerCall);
    for (unsigned i = 0; i < take; ++i)
      d.mScaledInput[i] = samples[i] * kInputScale;
    d.mSampleRing->Write(d.mScaledInput, static_cast<int32_t>(take));
    samples += take;
    count -= take;

    unsigned need = PolyphaseResampler::InputNeeded(*d.mResampler);
    // Drains every complete block the ring holds; the requirement is asked again after each block
    // rather than assumed constant.
    while (static_cast<unsigned>(d.mSampleRing->Filled()) >= need)
    {
      d.mSampleRing->Read(d.mBlock, static_cast<int32_t>(need));
      const float peak = PeakMagnitude(d.mBlock, static_cast<int>(need));
      // Blocks whose scaled peak stays below one step are replaced by exact zeros before
      // resampling, so near-silence reaches the features as silence.
      if (peak < kSilentBlockPeak)
        std::fill(d.mBlock, d.mBlock + need, 0.0f);
      PolyphaseResampler::Process(*d.mResampler, need, d.mBlock, d.mResampled);
      d.AnalyseBlock();
      if (d.mBlockCount++ == kBlocksPerDecision - 1)
      {
        d.Decide();
        d.mBlockCount = 0;
      }
      need = PolyphaseResampler::InputNeeded(*d.mResampler);
    }
  }
  // The last decision persists across calls, so a call that completes no decision returns the
  // previous one.
  return static_cast<ESpeechDecision>(d.mDecision);
}

void SpeechDetector::AnalyseBlock()
{
  // The energy-rhythm and dip histories receive the same subframe energies but are kept
  // separately, each with its own state.
  const float* x = mResampled;
  for (int f = 0; f < kSpeechBlockSamples; f += kSpeechSlopeFrameSamples)
    ComputeSpectralSlope(*mSlopeHistory, x + f);
  for (int s = 0; s < kSpeechBlockSamples; s += kSpeechSubframeSamples)
    AddSubframeEnergy(*mEnergyRhythmHistory, x + s);
  for (int s = 0; s < kSpeechBlockSamples; s += kSpeechSubframeSamples)
    AddSubframeEnergy(*mDipHistory, x + s);
  for (int s = 0; s < kSpeechBlockSamples; s += kSpeechSubframeSamples)
    AddSubframeVariance(*mVarianceHistory, x + s);
  ComputeSpectralFlux(*mFluxHistory, x);
  for (int s = 0; s < kSpeechBlockSamples; s += kSpeechSubframeSamples)
    CountZeroCrossings(*mZcMedianHistory, x + s);
  for (int s = 0; s < kSpeechBlockSamples; s += kSpeechSubframeSamples)
    CountZeroCrossings(*mZcSkewHistory, x + s);
}

void SpeechDetector::Decide()
{
  // The features are evaluated in this order (the two rhythm features keep state).
  mFeatures[kFeatureSpectralSlope] = SpectralSlopeFeature(*mSlopeHistory);
  mFeatures[kFeatureEnergyRhythm] = EnergyRhythmFeature(*mEnergyRhythmHistory);
  mFeatures[kFeatureEnergyDips] = EnergyDipFeature(*mDipHistory);
  mFeatures[kFeatureVarianceRhythm] = VarianceRhythmFeature(*mVarianceHistory);
  mFeatures[kFeatureSpectralFlux] = SpectralFluxFeature(*mFluxHistory);
  mFeatures[kFeatureZeroCrossingMedianRatio] = ZeroCrossingMedianRatio(*mZcMedianHistory);
  mFeatures[kFeatureZeroCrossingSkewness] = ZeroCrossingSkewness(*mZcSkewHistory);
  mDecision = ClassifyFeatures(mFeatures, *mScores);
}
