#pragma once
// Speech / non-speech classifier behind the "Dialog" measurement.
//
// The detector works entirely inside one block of memory that the caller sizes with
// RequiredBytes, allocates (aligned for std::max_align_t, uninitialised is fine) and
// frees; it never allocates itself. The caller feeds chunks of single-precision samples
// (at 32, 44.1 or 48 kHz); the detector scales them to the 16-bit range, queues them,
// resamples every 64 ms of signal to 1024 samples at 16 kHz and analyses it. Every
// eighth block (512 ms) it evaluates seven features, classifies them with 20 weighted
// decision stumps and decides from the last four scores (2.048 s).
//
// Process never allocates, locks or throws. One thread at a time per detector; the
// constant tables are shared read-only by all detectors.
#include <cstddef>
#include <cstdint>

#include "dsp/SpeechFeatures.h"
#include "dsp/SpeechResampler.h"
#include "dsp/SpeechSampleRing.h"

enum ESpeechDecision : int32_t
{
  kSpeechUndecided = -1,
  kSpeechAbsent = 0,
  kSpeechPresent = 1
};

struct DecisionStump
{
  int32_t mFeature = 0;
  float mThreshold = 0.0f;
  float mPolarity = 1.0f;  // +1: votes for speech at or above the threshold; -1: below it
  float mWeight = 0.0f;
};

inline constexpr int kNumDecisionStumps = 20;
extern const DecisionStump kDecisionStumpTable[kNumDecisionStumps];

struct ScoreHistory
{
  static constexpr int kSize = 4;
  float mScores[kSize] = {};
  int32_t mScorePos = 0;
};

// Scores the feature vector, stores the score and decides from the last four scores.
ESpeechDecision ClassifyFeatures(const float* features, ScoreHistory& scores);

// The header at the start of the caller's block; every pointer points into the block.
struct SpeechDetector
{
  static constexpr int kOutputRate = kSpeechRate;
  static constexpr int kBlocksPerDecision = 8;
  static constexpr int32_t kStartBlockCount = -24;  // first decision on the 32nd block
  static constexpr float kInputScale = 32768.0f;    // full scale to the 16-bit range

  SpectralSlopeHistory* mSlopeHistory = nullptr;
  EnergyRhythmHistory* mEnergyRhythmHistory = nullptr;
  EnergyDipHistory* mDipHistory = nullptr;
  VarianceRhythmHistory* mVarianceHistory = nullptr;
  SpectralFluxHistory* mFluxHistory = nullptr;
  ZeroCrossingMedianHistory* mZcMedianHistory = nullptr;
  ZeroCrossingHistory* mZcSkewHistory = nullptr;
  SampleRing* mSampleRing = nullptr;
  ScoreHistory* mScores = nullptr;
  PolyphaseResampler* mResampler = nullptr;
  float mFeatures[kNumSpeechFeatures] = {};
  float* mBlock = nullptr;      // one block of queued input
  float* mResampled = nullptr;  // 1024 samples at 16 kHz
  int32_t mBlockCount = kStartBlockCount;
  float* mScaledInput = nullptr;  // the current call's input times 32768
  int32_t mDecision = kSpeechUndecided;
  uint32_t mSamplesPerCall = 0;

  // Bytes of memory for the rate and call size; every part of the block is aligned
  // for std::max_align_t and the padding is counted. 0 at an unsupported rate.
  static size_t RequiredBytes(int sampleRate, unsigned samplesPerCall);
  // Lays out and initialises everything in memory (RequiredBytes of it). 0, or -1 at a
  // rate other than 32000, 44100 or 48000 Hz (the block must then not be used).
  static int Init(void* memory, int ignored, int sampleRate, unsigned samplesPerCall);
  // Queues count samples, analyses every complete block and returns the latest
  // ESpeechDecision. A count above samplesPerCall is taken in pieces.
  static ESpeechDecision Process(void* memory, const float* samples, unsigned count);

private:
  void AnalyseBlock();
  void Decide();
};
