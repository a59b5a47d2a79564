#include "dsp/TruePeakLimiter.h"

#include <algorithm>
#include <cmath>

#include "dsp/LaneMath.h"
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

// The audio delay that lets the gain meet the peak the detector of this oversampling factor
// found for it.
int TruePeakDelayFor(int factor)
{
  return factor == 2 ? TruePeakLimiter::kTruePeakDelay2x : TruePeakLimiter::kTruePeakDelay;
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

  // The detector delays' rings hold the longest delay the rate's detector asks for.
  mDetectorDelay = std::max(kDetectorDelayLength, TruePeakDelayFor(mDetectors[0].mFactor) + 1);
  const int fade = static_cast<int>(kDelayFadeSeconds * sampleRate);
  for (CrossfadeDelay& delay : mDetectorDelays)
    delay.Init(mDetectorDelay, fade);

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
  // The delays hold nothing yet: the SetParams that follows starts them at their targets.
  mDelaysAwaitTargets = true;
  Reset();
  mOutputMeterWait = 0; // the silence in the delays is the start of the output
  CheckDelaysInStep();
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

  mDetectorDelay = mDetectMode == kDetectTruePeak    ? TruePeakDelayFor(mDetectors[0].mFactor)
                   : mDetectMode == kDetectSamplePeak ? kTruePeakDelay
                                                      : 0;
  for (CrossfadeDelay& delay : mDetectorDelays)
    delay.mTarget = std::min(delay.mMaxDelay, mDetectorDelay);

  // A release of 0 % makes the followers take every rise at once (10^-infinity = 0).
  const double releaseSamples = mWindow * mInputReleasePct / kPercent;
  mInputCoef = releaseSamples > 0.0 ? std::pow(10.0, -1.0 / releaseSamples) : 0.0;

  const int total = mBaseWindow * mFactor + mDetectorDelay;
  mValueDelay.SetLength(total);
  mTagDelay.SetLength(total);
  if (mDelaysAwaitTargets)
  {
    StartDelaysAtTargets();
    mDelaysAwaitTargets = false;
  }
  CheckDelaysInStep();
}

VANTREL_CLONE_FOR_AVX2 void TruePeakLimiter::Process(double left, double right,
                                                     double meterValue, uint64_t meterTag,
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
    TruePeakDetector::ProcessPair(mDetectors[0], mDetectors[1], left, right);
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
  // Both forms are worked out and one is picked, which costs less than a mispredicted
  // branch on noise-like peaks.
  const double risingL = (mPeakFollowers[0] - peakL) * mInputCoef + peakL;
  const double risingR = (mPeakFollowers[1] - peakR) * mInputCoef + peakR;
  const double followL = peakL >= mPeakFollowers[0] ? risingL : peakL;
  const double followR = peakR >= mPeakFollowers[1] ? risingR : peakR;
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
  CrossfadeDelay& lookAheadL = mStages[0].mDelayA;
  CrossfadeDelay& lookAheadR = mStages[1].mDelayA;
  CrossfadeDelay& postClampL = mStages[0].mDelayB;
  CrossfadeDelay& postClampR = mStages[1].mDelayB;
  const bool pairs = mDelaysInStep && lookAheadL.mTarget == lookAheadR.mTarget &&
                     mDetectorDelays[0].mTarget == mDetectorDelays[1].mTarget &&
                     postClampL.mTarget == postClampR.mTarget;
  double delayedL = 0.0;
  double delayedR = 0.0;
  if (pairs)
  {
    double lookedL = 0.0;
    double lookedR = 0.0;
    CrossfadeDelay::ProcessPair(lookAheadL, lookAheadR, left, right, lookedL, lookedR);
    CrossfadeDelay::ProcessPair(mDetectorDelays[0], mDetectorDelays[1], lookedL, lookedR,
                                delayedL, delayedR);
  }
  else
  {
    delayedL = mDetectorDelays[0].Process(lookAheadL.Process(left));
    delayedR = mDetectorDelays[1].Process(lookAheadR.Process(right));
  }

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
  // An unclamped sample divides by exactly 1: only a clamped one changes the reduction.
  if (std::abs(yL) > 0.0 && clampedL != yL)
    mGainReductionL = mGainReductionL / (yL / clampedL);
  if (std::abs(yR) > 0.0 && clampedR != yR)
    mGainReductionR = mGainReductionR / (yR / clampedR);

  if (pairs)
  {
    CrossfadeDelay::ProcessPair(postClampL, postClampR, clampedL, clampedR, mOutL, mOutR);
  }
  else
  {
    mOutL = postClampL.Process(clampedL);
    mOutR = postClampR.Process(clampedR);
    mDelaysInStep = false; // they may have parted; CheckDelaysInStep finds out
  }

  // Output peaks.
  double outPeakL = 0.0;
  double outPeakR = 0.0;
  if (mDetectMode == kDetectTruePeak)
  {
    TruePeakDetector::ProcessPair(mDetectors[2], mDetectors[3], mOutL, mOutR);
    outPeakL = mDetectors[2].mPeak;
    outPeakR = mDetectors[3].mPeak;
  }
  else if (mDetectMode == kDetectSamplePeak)
  {
    outPeakL = std::abs(mOutL);
    outPeakR = std::abs(mOutR);
  }
  if (mOutputMeterWait > 0)
  {
    // Audio from before the last meter reset is still leaving: the output meters see silence.
    --mOutputMeterWait;
    outPeakL = 0.0;
    outPeakR = 0.0;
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
  // The audio in the delays entered before the reset, and the output detectors' filters hold
  // the last of it a little longer: the output meters take no peak until both have passed.
  const int factor = mDetectors[2].mFactor;
  const int filterHistory = factor > 1 ? TruePeakDetector::kTaps / factor : 1;
  mOutputMeterWait = GetLatency() + filterHistory - 1;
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
  StartDelaysAtTargets();
  Reset();
  mOutputMeterWait = 0; // nothing from before is left in the delays
  CheckDelaysInStep();
}

void TruePeakLimiter::StartDelaysAtTargets()
{
  for (LimiterStage& stage : mStages)
  {
    stage.mDelayA.StartAtTarget();
    stage.mDelayB.StartAtTarget();
  }
  for (CrossfadeDelay& delay : mDetectorDelays)
    delay.StartAtTarget();
}

void TruePeakLimiter::CheckDelaysInStep()
{
  mDelaysInStep = mStages[0].mDelayA.InStepWith(mStages[1].mDelayA) &&
                  mDetectorDelays[0].InStepWith(mDetectorDelays[1]) &&
                  mStages[0].mDelayB.InStepWith(mStages[1].mDelayB);
}
