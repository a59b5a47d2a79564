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

  void Process(double left, double right)
  {
    mShelf[0].Process(left);
    mHighPass[0].Process(mShelf[0].mY0);
    mShelf[1].Process(right);
    mHighPass[1].Process(mShelf[1].mY0);
    // Slots 2 and 3 carry no signal; their filters' offsets still reach the power.
    mShelf[2].Process(0.0);
    mHighPass[2].Process(mShelf[2].mY0);
    mShelf[3].Process(0.0);
    mHighPass[3].Process(mShelf[3].mY0);
    mLayout = kLayoutPlain;
    const double power = MeanSquareWindow::WeightedPower(
      mHighPass[0].mY0, mHighPass[1].mY0, mHighPass[2].mY0, mHighPass[3].mY0, 0.0, 0.0, mLayout);
    mMomentary.AddPower(power);
    mShortTerm.AddPower(power);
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
};
