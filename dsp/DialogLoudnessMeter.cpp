#include "dsp/DialogLoudnessMeter.h"

#include <algorithm>

#include "dsp/Levels.h"

void DialogLoudnessMeter::Init(double sampleRate, double windowMs)
{
  for (Biquad& b : mShelf)
    b.Design(kKWeightingShelf, sampleRate);
  for (Biquad& b : mHighPass)
    b.Design(kKWeightingHighPass, sampleRate);
  for (TruePeakDetector& d : mDetectors)
    d.Init(sampleRate);
  mMomentary.Init(kMomentaryMs, kMomentaryOverlap, sampleRate);
  mSpeechBlock.Init(sampleRate);
  const double ms = std::max(windowMs, kBlockMs);
  mWindow.Init(ms, 1.0 - kBlockMs / ms, sampleRate);
  mShortTerm.Init(kShortTermMs, kShortTermOverlap, sampleRate);
  mIntegrator.Init(kHistoryBlocks);
  mGate.Init(kHistoryBlocks, sampleRate, mSpeechBlock.mCapacity);
  mRange.Init(kHistoryBlocks, kAbsoluteGateLufs, kRangeRelGateLu, kRangeLowPercent, kRangeHighPercent);
  mDialogRange.Init(kHistoryBlocks, kAbsoluteGateLufs, kNoRelGateLu, kRangeLowPercent, kRangeHighPercent);
  for (PeakBallistics& b : mBallistics)
    b.Init(kBallisticsFastSeconds, kBallisticsSlowSeconds, kBallisticsLevel, sampleRate);
  for (HoldEnvelope& e : mEnvelopes)
    e.Setup(0.0, kEnvelopeReleaseSeconds, kEnvelopeHoldSeconds, 0, sampleRate);
  Reset();
}

void DialogLoudnessMeter::Reset()
{
  for (TruePeakDetector& d : mDetectors)
    d.Reset();
  for (PeakBallistics& b : mBallistics)
    b.Reset();
  for (HoldEnvelope& e : mEnvelopes)
    e.Reset();
  ResetMeasurement();
}

void DialogLoudnessMeter::ResetMeasurement()
{
  for (Biquad& b : mShelf)
    b.Reset();
  for (Biquad& b : mHighPass)
    b.Reset();
  mMomentary.Reset();
  mWindow.Reset();
  mShortTerm.Reset();
  mSpeechBlock.Reset();
  mIntegrator.Reset();
  mGate.ResetMeasurement();
  mRange.Reset();
  mDialogRange.Reset();
}

double DialogLoudnessMeter::GetDialogLoudness() const
{
  return RoundToTenth(PowerToLufs(mGate.mMean.load(std::memory_order_relaxed)));
}
