#pragma once
// Loudness meter after the BS.1770-4 / R128 measures: per stereo sample both channels are
// K-weighted (shelf, then high-pass) and their summed power feeds a momentary window (400 ms,
// a block every 100 ms) and a short-term window (3 s, a block about every 100 ms). Momentary
// blocks, the first three zero-padded ones included, go to the gated integrator over the last
// 36000 stored blocks; full short-term blocks go to the loudness range. The read-outs are
// mIntegrator.mIntegratedLufs (valid once mIntegrator.HasData()) and GetShortTermMax() (valid
// once mShortTerm.mHasBlock). All memory is taken in Init; Process and Reset never allocate.
#include <cstdint>

#include "dsp/Biquad.h"
#include "dsp/GatedIntegrator.h"
#include "dsp/Levels.h"
#include "dsp/LoudnessRangeMeter.h"
#include "dsp/MeanSquareWindow.h"
#include "dsp/PeakBallistics.h"
#include "dsp/TruePeakDetector.h"

struct EBULoudnessMeter
{
  static constexpr int kChannelSlots = 6;  // slot 0 left, 1 right; 2 and 3 run on silence
  static constexpr double kMomentaryMs = 400.0;
  static constexpr double kMomentaryOverlap = 0.75;
  static constexpr double kShortTermMs = 3000.0;
  static constexpr double kShortTermOverlap = 0.9666666666666667;
  static constexpr double kRangeRelGateLu = -20.0;
  static constexpr double kRangeLowPercent = 10.0;
  static constexpr double kRangeHighPercent = 95.0;
  static constexpr double kBallisticsFastSeconds = 0.5;
  static constexpr double kBallisticsSlowSeconds = 1.0;
  static constexpr double kEnvelopeReleaseSeconds = 0.3;
  static constexpr double kEnvelopeHoldSeconds = 1.0;

  // Designs the filters and sizes every part for the rate, then resets.
  void Init(double sampleRate);
  // Resets the (unfed) detectors, ballistics and envelopes, then the measurement.
  void Reset();
  // Clears the filter states, both windows, the integrator and the loudness range.
  void ResetMeasurement();

  // One stereo sample. Out of line: built for AVX2 where the processor has it.
  void Process(double left, double right);
  // Consecutive stereo samples: the same as Process for each in turn, with the filter state
  // kept in registers across the block.
  void ProcessBlock(const double* left, const double* right, int frames);

  // Hands a block the last sample completed on: a momentary one to the integrator, a full
  // short-term one to the loudness range.
  void TakeBlocks()
  {
    if (mMomentary.mBlockReady)
      mIntegrator.AddBlock(mMomentary.mBlockMean);
    if (mShortTerm.mFilled && mShortTerm.mBlockReady)
      mRange.AddShortTerm(mShortTerm.mBlockMean);
  }

  // Largest short-term loudness since reset, rounded to 0.1 LU. Before the short-term window
  // has filled this is the latest zero-padded block, so it rises during the first 3 s.
  double GetShortTermMax() const { return RoundToTenth(PowerToLufs(mShortTerm.mMaxBlock)); }

  TruePeakDetector mDetectors[kChannelSlots];  // initialised and reset, never fed
  Biquad mShelf[kChannelSlots];                // K-weighting stage 1 per slot
  Biquad mHighPass[kChannelSlots];             // K-weighting stage 2 per slot
  MeanSquareWindow mMomentary;
  MeanSquareWindow mShortTerm;
  GatedIntegrator mIntegrator;
  LoudnessRangeMeter mRange;
  PeakBallistics mBallistics[kChannelSlots];   // never fed
  int32_t mLayout = kLayoutPlain;
  HoldEnvelope mEnvelopes[kChannelSlots];      // never fed

  // The K-weighting of slots 0-3 runs with one vector lane per slot. Its running state lives
  // here, in lanes, rather than in the Biquad members, which hold the designs (the lanes use
  // each slot's own coefficients, copied in Init). Every lane is rounded exactly as
  // Biquad::Process rounds.
  static constexpr int kFilteredSlots = 4;
  struct alignas(32) LaneFilter
  {
    double b0[kFilteredSlots] = {}, b1[kFilteredSlots] = {}, b2[kFilteredSlots] = {};
    double a1[kFilteredSlots] = {}, a2[kFilteredSlots] = {};
    double x1[kFilteredSlots] = {}, x2[kFilteredSlots] = {};  // previous inputs, offset included
    double y1[kFilteredSlots] = {}, y2[kFilteredSlots] = {};  // previous outputs
  };
  LaneFilter mShelfLanes;
  LaneFilter mHighPassLanes;
};
