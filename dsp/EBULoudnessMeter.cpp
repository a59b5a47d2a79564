#include "dsp/EBULoudnessMeter.h"

void EBULoudnessMeter::Init(double sampleRate)
{
  for (Biquad& shelf : mShelf)
    shelf.Design(kKWeightingShelf, sampleRate);
  for (Biquad& highPass : mHighPass)
    highPass.Design(kKWeightingHighPass, sampleRate);
  for (TruePeakDetector& detector : mDetectors)
    detector.Init(sampleRate);
  mMomentary.Init(kMomentaryMs, kMomentaryOverlap, sampleRate);
  mShortTerm.Init(kShortTermMs, kShortTermOverlap, sampleRate);
  mIntegrator.Init(kHistoryBlocks);
  mRange.Init(kHistoryBlocks, kAbsoluteGateLufs, kRangeRelGateLu, kRangeLowPercent,
              kRangeHighPercent);
  for (PeakBallistics& ballistics : mBallistics)
    ballistics.Init(kBallisticsFastSeconds, kBallisticsSlowSeconds, kBallisticsLevel, sampleRate);
  for (HoldEnvelope& envelope : mEnvelopes)
    envelope.Setup(0.0, kEnvelopeReleaseSeconds, kEnvelopeHoldSeconds, 0, sampleRate);
  Reset();
}

void EBULoudnessMeter::Reset()
{
  for (TruePeakDetector& detector : mDetectors)
    detector.Reset();
  for (PeakBallistics& ballistics : mBallistics)
    ballistics.Reset();
  for (HoldEnvelope& envelope : mEnvelopes)
    envelope.Reset();
  ResetMeasurement();
}

void EBULoudnessMeter::ResetMeasurement()
{
  for (Biquad& shelf : mShelf)
    shelf.Reset();
  for (Biquad& highPass : mHighPass)
    highPass.Reset();
  mMomentary.Reset();
  mShortTerm.Reset();
  mIntegrator.Reset();
  mRange.Reset();
}
