#include "dsp/TruePeakLimiter.h"

#include <algorithm>
#include <cmath>

#include "dsp/Levels.h"

namespace
{
// Envelope modes: follow |x| (levels), or follow 1 - |x| and report 1 - envelope (gains).
constexpr int32_t kEnvelopeOnLevel = 0;
constexpr int32_t kEnvelopeOnGain = 1;
constexpr double kPercent = 100.0;

bool IsGainSlot(int slot)
{
  return slot == kLimiterMeterGainL || slot == kLimiterMeterGainR;
}
} // namespace

void TruePeakLimiter::Init(double sampleRate)
{
  mSampleRate = sampleRate;
  mFactor = 1;
  for (LimiterStage& stage : mStages)
    stage.Init(sampleRate);
  for (TruePeakDetector& detector : mDetectors)
    detector.Init(sampleRate);

  mDetectorDelay = kDetectorDelayLength;
  const int fade = static_cast<int>(kDelayFadeSeconds * sampleRate);
  for (CrossfadeDelay& delay : mDetectorDelays)
    delay.Init(kDetectorDelayLength, fade);

  mBaseWindow = kLimiterLookAhead;
  mValueDelay.Allocate(mDetectorDelay + mBaseWindow);
  mTagDelay.Allocate(mDetectorDelay + mBaseWindow);

  for (int slot = 0; slot < kLimiterNumMeters; ++slot)
  {
    mMeters[slot].Init(kMeterSeconds, kMeterSeconds,
                       IsGainSlot(slot) ? kBallisticsGain : kBallisticsLevel, sampleRate);
    mEnvelopes[slot].Setup(0.0, kEnvelopeReleaseSeconds, kEnvelopeHoldSeconds,
                           IsGainSlot(slot) ? kEnvelopeOnGain : kEnvelopeOnLevel, sampleRate);
  }

  mClipCount = 0;
  mClipPeriod = static_cast<int>(kClipPeriodSeconds * sampleRate);
  Reset();
}

void TruePeakLimiter::SetParams(double driveDb, double ceilingDb, double outputDb,
                                double inputReleasePct, double releaseMs, double, double, double,
                                double, double releaseScaleExp)
{
  mWindow = mFactor * kLimiterLookAhead;
  for (LimiterStage& stage : mStages)
    stage.SetParams(driveDb, ceilingDb, outputDb, releaseMs, releaseScaleExp);

  mInputReleasePct = inputReleasePct;
  mDetectMode = kDetectTruePeak;

  const double clampDb = ceilingDb + kClampMarginDb;
  mClipLevel = DbToGain(clampDb);
  mNegClipLevel = -mClipLevel;
  for (SafetyClamp& clamp : mClamps)
  {
    clamp.mScale = SafetyClamp::kDefaultScale;
    clamp.Init(0.0, clampDb, clampDb - kClampLowerDb);
  }

  mDetectorDelay =
      (mDetectMode == kDetectSamplePeak || mDetectMode == kDetectTruePeak) ? kTruePeakDelay : 0;
  for (CrossfadeDelay& delay : mDetectorDelays)
    delay.mTarget = std::min(delay.mMaxDelay, mDetectorDelay);

  // A release of 0 % makes the followers take every rise at once (10^-infinity = 0).
  const double releaseSamples = mWindow * mInputReleasePct / kPercent;
  mInputCoef = releaseSamples > 0.0 ? std::pow(10.0, -1.0 / releaseSamples) : 0.0;

  const int total = mBaseWindow * mFactor + mDetectorDelay;
  mValueDelay.SetLength(total);
  mTagDelay.SetLength(total);
}

void TruePeakLimiter::Process(double left, double right, double meterValue, uint64_t meterTag,
                              double link)
{
  mDelayedValue = mValueDelay.Process(meterValue);
  mDelayedTag = mTagDelay.Process(meterTag);

  if (++mClipCount >= mClipPeriod)
  {
    mClipCount = 0;
    mClipL = 0;
    mClipR = 0;
  }

  const bool linked = link == 1.0;

  // Input peaks.
  double peakL = 0.0;
  double peakR = 0.0;
  if (mDetectMode == kDetectTruePeak)
  {
    mDetectors[0].Process(left);
    mDetectors[1].Process(right);
    peakL = mDetectors[0].mPeak;
    peakR = mDetectors[1].mPeak;
  }
  else if (mDetectMode == kDetectSamplePeak)
  {
    peakL = std::abs(left);
    peakR = std::abs(right);
  }
  else
  {
    peakL = link;
    peakR = link;
  }

  // Followers: a falling peak is taken at once, a rising one with the coefficient.
  const double followL = peakL >= mPeakFollowers[0]
                             ? (mPeakFollowers[0] - peakL) * mInputCoef + peakL
                             : peakL;
  const double followR = peakR >= mPeakFollowers[1]
                             ? (mPeakFollowers[1] - peakR) * mInputCoef + peakR
                             : peakR;
  mPeakFollowers[0] = followL;
  mPeakFollowers[1] = followR;

  // Gain computation.
  if (linked)
  {
    mLinkedPeak = std::max(followL, followR);
    mStages[0].Process(mLinkedPeak);
  }
  else
  {
    mStages[0].Process(followL);
    mStages[1].Process(followR);
  }

  // Audio delays: the look-ahead (121) and the detector's delay (5).
  const double delayedL = mDetectorDelays[0].Process(mStages[0].mDelayA.Process(left));
  const double delayedR = mDetectorDelays[1].Process(mStages[1].mDelayA.Process(right));

  // Gains.
  double gainL = mStages[0].mGain;
  double gainR = gainL;
  double reductionL = mStages[0].mGainReduction;
  double reductionR = reductionL;
  if (!linked)
  {
    const double smallestGain = std::min(mStages[0].mGain, mStages[1].mGain);
    const double smallestReduction =
        std::min(mStages[0].mGainReduction, mStages[1].mGainReduction);
    gainL = mStages[0].mGain * (1.0 - link) + smallestGain * link;
    gainR = mStages[1].mGain * (1.0 - link) + smallestGain * link;
    reductionL = mStages[0].mGainReduction * (1.0 - link) + smallestReduction * link;
    reductionR = mStages[1].mGainReduction * (1.0 - link) + smallestReduction * link;
  }
  mGains[0] = gainL;
  mGains[1] = gainR;
  mGainReductionL = reductionL;
  mGainReductionR = reductionR;

  // Gain, clip flags, final clamp; the reported reduction includes the clamp's share.
  const double yL = delayedL * gainL;
  const double yR = delayedR * gainR;
  if (std::abs(yL) > mClipLevel)
    mClipL = 1;
  if (std::abs(yR) > mClipLevel)
    mClipR = 1;
  const double clampedL = mClamps[0].Apply(yL);
  const double clampedR = mClamps[1].Apply(yR);
  if (std::abs(yL) > 0.0)
    mGainReductionL = mGainReductionL / (yL / clampedL);
  if (std::abs(yR) > 0.0)
    mGainReductionR = mGainReductionR / (yR / clampedR);

  mOutL = mStages[0].mDelayB.Process(clampedL);
  mOutR = mStages[1].mDelayB.Process(clampedR);

  // Output peaks.
  double outPeakL = 0.0;
  double outPeakR = 0.0;
  if (mDetectMode == kDetectTruePeak)
  {
    mDetectors[2].Process(mOutL);
    mDetectors[3].Process(mOutR);
    outPeakL = mDetectors[2].mPeak;
    outPeakR = mDetectors[3].mPeak;
  }
  else if (mDetectMode == kDetectSamplePeak)
  {
    outPeakL = std::abs(mOutL);
    outPeakR = std::abs(mOutR);
  }

  const double values[kLimiterNumMeters] = {peakL,           peakR,    mGainReductionL,
                                            mGainReductionR, outPeakL, outPeakR};
  for (int slot = 0; slot < kLimiterNumMeters; ++slot)
    mMeters[slot].Process(values[slot]);
  for (int slot = 0; slot < kLimiterNumMeters; ++slot)
    mEnvelopes[slot].Process(values[slot]);
}

void TruePeakLimiter::Reset()
{
  for (LimiterStage& stage : mStages)
    stage.Reset();
  mPeakFollowers[0] = 0.0;
  mPeakFollowers[1] = 0.0;
  mLinkedPeak = 0.0;
  // A new ceiling or a new rate restarts the detectors from an empty history.
  for (TruePeakDetector& detector : mDetectors)
    detector.Reset();
  ResetMeters();
}

void TruePeakLimiter::ResetMeters()
{
  for (TruePeakDetector& detector : mDetectors)
  {
    detector.mPeak = 0.0;
    detector.mMax1 = 0.0;
    detector.mMax2 = 0.0;
  }
  for (PeakBallistics& meter : mMeters)
    meter.Reset();
  for (HoldEnvelope& envelope : mEnvelopes)
    envelope.Reset();
}

void TruePeakLimiter::ClearState()
{
  for (LimiterStage& stage : mStages)
  {
    stage.mDelayA.ClearContents();
    stage.mDelayB.ClearContents();
  }
  for (CrossfadeDelay& delay : mDetectorDelays)
    delay.ClearContents();
  std::fill(mValueDelay.mBuffer.begin(), mValueDelay.mBuffer.end(), 0.0);
  std::fill(mTagDelay.mBuffer.begin(), mTagDelay.mBuffer.end(), uint64_t{0});
  mClipCount = 0;
  mClipL = 0;
  mClipR = 0;
  Reset();
}
