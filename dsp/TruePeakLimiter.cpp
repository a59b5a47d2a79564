#include "dsp/TruePeakLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// Passes `frames` zeros through a value or tag delay line, as that many Process(0) calls do,
// and returns what the last call gives back (0 for no calls). Runs of the ring are read and
// cleared at once: each call reads its slot before clearing it, so the last call reads the
// last slot of the last run before that run is cleared (a slot cleared by an earlier lap of
// the same batch reads 0, as it would one call at a time).
template <typename T>
T PushZeros(BasicValueDelayLine<T>& line, int frames)
{
  if (line.mLength <= 0 || frames <= 0)
    return T{};
  T* const buffer = line.mBuffer.data();
  const int32_t length = line.mLength;
  int32_t pos = line.mPos;
  T last{};
  for (int done = 0; done < frames;)
  {
    // A position left past a shortened length takes one call, then wraps to 0.
    const int run = std::min(frames - done, std::max(length - pos, 1));
    last = buffer[pos + run - 1];
    std::fill(buffer + pos, buffer + pos + run, T{});
    pos += run;
    if (pos >= length)
      pos = 0;
    done += run;
  }
  line.mPos = pos;
  return last;
}

typedef int64_t Int4 __attribute__((vector_size(4 * sizeof(int64_t))));

// The six meters and six envelopes of the limiter over consecutive samples, one vector lane
// per slot (two groups of four, the last two lanes idle): each slot's recursion is a chain
// of dependent steps, and running the slots side by side overlaps the chains. Every lane
// computes what PeakBallistics::Process and HoldEnvelope::Process compute for its slot, with
// the same roundings, in the same sample order.
[[gnu::always_inline]] inline void RunMeterLanes(PeakBallistics* meters, HoldEnvelope* envelopes,
                                                 const double* const* values, int frames)
{
  constexpr int kGroups = 2;
  constexpr int kLanes = 4;
  double hold[kGroups][kLanes] = {}, hold2[kGroups][kLanes] = {};
  double follower1[kGroups][kLanes] = {}, follower2[kGroups][kLanes] = {};
  double factor1[kGroups][kLanes] = {}, factor2[kGroups][kLanes] = {};
  int64_t levelMode[kGroups][kLanes] = {};
  double envelope[kGroups][kLanes] = {}, largest[kGroups][kLanes] = {};
  double attack[kGroups][kLanes] = {}, release[kGroups][kLanes] = {};
  int64_t state[kGroups][kLanes] = {}, holdCount[kGroups][kLanes] = {};
  int64_t holdSamples[kGroups][kLanes] = {}, onGain[kGroups][kLanes] = {};
  const double* sources[kGroups][kLanes] = {};
  static const double kIdle = 0.0;
  for (int g = 0; g < kGroups; ++g)
    for (int l = 0; l < kLanes; ++l)
    {
      const int slot = g * kLanes + l;
      if (slot >= kLimiterNumMeters)
      {
        sources[g][l] = &kIdle;
        continue;
      }
      const PeakBallistics& m = meters[slot];
      const HoldEnvelope& e = envelopes[slot];
      hold[g][l] = m.mHold;
      hold2[g][l] = m.mHold2;
      follower1[g][l] = m.mFollower1;
      follower2[g][l] = m.mFollower2;
      // A meter in neither mode stays as it is: it is marked as neither and left out below.
      levelMode[g][l] = m.mMode == kBallisticsLevel ? 1 : (m.mMode == kBallisticsGain ? 0 : 2);
      factor1[g][l] = m.mMode == kBallisticsLevel ? m.mInvCoef1 : m.mCoef1;
      factor2[g][l] = m.mMode == kBallisticsLevel ? m.mInvCoef2 : m.mCoef2;
      envelope[g][l] = e.mEnvelope;
      largest[g][l] = e.mMax;
      attack[g][l] = e.mAttack;
      release[g][l] = e.mRelease;
      state[g][l] = e.mState;
      holdCount[g][l] = e.mHoldCount;
      holdSamples[g][l] = e.mHoldSamples;
      onGain[g][l] = e.mMode == 1 ? -1 : 0;
      sources[g][l] = values[slot];
    }

  // Both groups advance in the same loop, so that their chains overlap too.
  struct Group
  {
    Double4 h, h2, f1, f2, k1, k2, env, big, att, rel;
    Int4 isLevel, isGain, st, count, holdLimit, gainMode;
    const double* src[kLanes];
    int stride[kLanes];
  };
  Group groups[kGroups];
  for (int g = 0; g < kGroups; ++g)
  {
    Group& q = groups[g];
    Int4 level;
    std::memcpy(&q.h, hold[g], sizeof(q.h));
    std::memcpy(&q.h2, hold2[g], sizeof(q.h2));
    std::memcpy(&q.f1, follower1[g], sizeof(q.f1));
    std::memcpy(&q.f2, follower2[g], sizeof(q.f2));
    std::memcpy(&q.k1, factor1[g], sizeof(q.k1));
    std::memcpy(&q.k2, factor2[g], sizeof(q.k2));
    std::memcpy(&level, levelMode[g], sizeof(level));
    std::memcpy(&q.env, envelope[g], sizeof(q.env));
    std::memcpy(&q.big, largest[g], sizeof(q.big));
    std::memcpy(&q.att, attack[g], sizeof(q.att));
    std::memcpy(&q.rel, release[g], sizeof(q.rel));
    std::memcpy(&q.st, state[g], sizeof(q.st));
    std::memcpy(&q.count, holdCount[g], sizeof(q.count));
    std::memcpy(&q.holdLimit, holdSamples[g], sizeof(q.holdLimit));
    std::memcpy(&q.gainMode, onGain[g], sizeof(q.gainMode));
    q.isLevel = level == 1;
    q.isGain = level == 0;
    for (int l = 0; l < kLanes; ++l)
    {
      q.src[l] = sources[g][l];
      q.stride[l] = sources[g][l] == &kIdle ? 0 : 1;
    }
  }
  const Int4 zeroInt = {};
  const Int4 oneInt = zeroInt + 1;
  const Int4 holdState = zeroInt + int64_t{kEnvelopeHold};
  const Int4 releaseState = zeroInt + int64_t{kEnvelopeRelease};
  const Double4 zero = {};
  const Double4 one = zero + 1.0;
  const Double4 floor = zero + HoldEnvelope::kFloor;
  auto step = [&](Group& q, int i) {
    const Double4 x = {q.src[0][i * q.stride[0]], q.src[1][i * q.stride[1]],
                       q.src[2][i * q.stride[2]], q.src[3][i * q.stride[3]]};
    // Ballistics: level lanes keep the largest value and fall, gain lanes the smallest and
    // rise; lanes in neither mode keep their state.
    const Int4 takeHold = q.isLevel ? (Int4)(x > q.h) : (q.isGain ? (Int4)(x < q.h) : zeroInt);
    const Int4 takeHold2 = q.isLevel ? (Int4)(x > q.h2) : (q.isGain ? (Int4)(x < q.h2) : zeroInt);
    q.h = takeHold ? x : q.h;
    q.h2 = takeHold2 ? x : q.h2;
    const Int4 take = q.isLevel ? (x > q.f1) : (x < q.f1);
    const Double4 moved1 = q.f1 * q.k1;
    const Double4 moved2 = q.f2 * q.k2;
    const Int4 active = q.isLevel | q.isGain;
    q.f1 = active ? (take ? x : moved1) : q.f1;
    q.f2 = active ? (take ? x : moved2) : q.f2;

    // Envelopes.
    Int4 bits;
    std::memcpy(&bits, &x, sizeof(bits));
    bits &= INT64_MAX;
    Double4 v;
    std::memcpy(&v, &bits, sizeof(v));
    v = q.gainMode ? one - (v < one ? v : one) : v;
    q.big = v > q.big ? v : q.big;
    const Int4 rising = v > q.env;
    const Double4 attacked = v + (q.env - v) * q.att;
    const Double4 released = v + (q.env - v) * q.rel;
    const Int4 holding = ~rising & (q.st == holdState);
    const Int4 counted = q.count + oneInt;
    q.count = rising ? zeroInt : (holding ? counted : q.count);
    q.st = rising ? holdState : ((holding & (counted > q.holdLimit)) ? releaseState : q.st);
    const Double4 env = rising ? attacked : (q.st == releaseState ? released : q.env);
    q.env = env < floor ? zero : env;
  };
  for (int i = 0; i < frames; ++i)
  {
    step(groups[0], i);
    step(groups[1], i);
  }
  for (int g = 0; g < kGroups; ++g)
  {
    const Group& q = groups[g];
    std::memcpy(hold[g], &q.h, sizeof(q.h));
    std::memcpy(hold2[g], &q.h2, sizeof(q.h2));
    std::memcpy(follower1[g], &q.f1, sizeof(q.f1));
    std::memcpy(follower2[g], &q.f2, sizeof(q.f2));
    std::memcpy(envelope[g], &q.env, sizeof(q.env));
    std::memcpy(largest[g], &q.big, sizeof(q.big));
    std::memcpy(state[g], &q.st, sizeof(q.st));
    std::memcpy(holdCount[g], &q.count, sizeof(q.count));
  }

  for (int slot = 0; slot < kLimiterNumMeters; ++slot)
  {
    const int g = slot / kLanes;
    const int l = slot % kLanes;
    PeakBallistics& m = meters[slot];
    HoldEnvelope& e = envelopes[slot];
    m.mHold = hold[g][l];
    m.mHold2 = hold2[g][l];
    m.mFollower1 = follower1[g][l];
    m.mFollower2 = follower2[g][l];
    e.mEnvelope = envelope[g][l];
    e.mMax = largest[g][l];
    e.mState = static_cast<int32_t>(state[g][l]);
    e.mHoldCount = static_cast<int32_t>(holdCount[g][l]);
  }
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

void TruePeakLimiter::ProcessBlock(const double* left, const double* right, double* outLeft,
                                   double* outRight, int frames)
{
  if (mDetectMode != kDetectTruePeak)
  {
    for (int i = 0; i < frames; ++i)
    {
      Process(left[i], right[i], 0.0, 0, 1.0);
      outLeft[i] = mOutL;
      outRight[i] = mOutR;
    }
    return;
  }
  for (int done = 0; done < frames;)
  {
    const int n = std::min(frames - done, kBlockChunk);
    ProcessChunk(left + done, right + done, outLeft + done, outRight + done, n);
    done += n;
  }
}

// Each stage runs over the whole chunk before the next: every part's state is its own, so
// only the order within one part matters, and that stays the order of the samples.
VANTREL_CLONE_FOR_AVX2 void TruePeakLimiter::ProcessChunk(const double* left,
                                                          const double* right, double* outLeft,
                                                          double* outRight, int frames)
{
  if (frames <= 0)
    return;
  Scratch& s = mScratch;
  mDelayedValue = PushZeros(mValueDelay, frames);
  mDelayedTag = PushZeros(mTagDelay, frames);

  // Input peaks, then the followers and the linked gain computer.
  mDetectors[0].ProcessBlock(left, s.mPeakL, frames);
  mDetectors[1].ProcessBlock(right, s.mPeakR, frames);
  double followL = mPeakFollowers[0];
  double followR = mPeakFollowers[1];
  const double inputCoef = mInputCoef;
  LimiterStage& stage = mStages[0];
  // With a coefficient of 0 (the plug-in's setting) a rising follower takes
  // (follow - peak) * 0 + peak, which is peak + 0 whenever both are finite and neither is
  // below 0 (peaks never are): the same double without waiting for the follower's previous
  // value.
  bool finite = inputCoef == 0.0 && std::isfinite(followL) && std::isfinite(followR) &&
                !(followL < 0.0) && !(followR < 0.0);
  for (int i = 0; i < frames && finite; ++i)
    finite = std::isfinite(s.mPeakL[i]) && std::isfinite(s.mPeakR[i]);
  if (finite)
  {
    // Finite peaks are never below 0 (a magnitude times a positive norm; -0 at most), so the
    // follower is the peak itself, except that a rise taken as peak + 0 turns a -0 peak into
    // +0: that happens exactly when the follower was zero, that is when the previous peak
    // (or the follower before the chunk) was zero. No step waits for the one before.
    const double* const peaksL = s.mPeakL;
    const double* const peaksR = s.mPeakR;
    double* const linked = s.mLinked;
    auto follow = [](double peak, double before) {
      return peak == 0.0 && before == 0.0 ? 0.0 : peak;
    };
    followL = follow(peaksL[0], followL);
    followR = follow(peaksR[0], followR);
    linked[0] = std::max(followL, followR);
    for (int i = 1; i < frames; ++i)
    {
      const double l = follow(peaksL[i], peaksL[i - 1]);
      const double r = follow(peaksR[i], peaksR[i - 1]);
      linked[i] = l < r ? r : l;  // std::max(l, r)
    }
    if (frames > 1)
    {
      followL = follow(peaksL[frames - 1], peaksL[frames - 2]);
      followR = follow(peaksR[frames - 1], peaksR[frames - 2]);
    }
    mLinkedPeak = s.mLinked[frames - 1];
    stage.ProcessBlock(s.mLinked, s.mGain, s.mReduction, frames);
  }
  for (int i = 0; i < frames && !finite; ++i)
  {
    const double peakL = s.mPeakL[i];
    const double peakR = s.mPeakR[i];
    const double risingL = (followL - peakL) * inputCoef + peakL;
    const double risingR = (followR - peakR) * inputCoef + peakR;
    followL = peakL >= followL ? risingL : peakL;
    followR = peakR >= followR ? risingR : peakR;
    mLinkedPeak = std::max(followL, followR);
    stage.Process(mLinkedPeak);
    s.mGain[i] = stage.mGain;
    s.mReduction[i] = stage.mGainReduction;
  }
  mPeakFollowers[0] = followL;
  mPeakFollowers[1] = followR;

  // Audio delays: the look-ahead (121) and the detector's delay (5).
  CrossfadeDelay& lookAheadL = mStages[0].mDelayA;
  CrossfadeDelay& lookAheadR = mStages[1].mDelayA;
  CrossfadeDelay& postClampL = mStages[0].mDelayB;
  CrossfadeDelay& postClampR = mStages[1].mDelayB;
  const bool pairs = mDelaysInStep && lookAheadL.mTarget == lookAheadR.mTarget &&
                     mDetectorDelays[0].mTarget == mDetectorDelays[1].mTarget &&
                     postClampL.mTarget == postClampR.mTarget;
  if (pairs)
  {
    CrossfadeDelay::ProcessPairBlock(lookAheadL, lookAheadR, left, right, s.mLookedL,
                                     s.mLookedR, frames);
    CrossfadeDelay::ProcessPairBlock(mDetectorDelays[0], mDetectorDelays[1], s.mLookedL,
                                     s.mLookedR, s.mDelayedL, s.mDelayedR, frames);
  }
  else
  {
    lookAheadL.ProcessBlock(left, s.mLookedL, frames);
    mDetectorDelays[0].ProcessBlock(s.mLookedL, s.mDelayedL, frames);
    lookAheadR.ProcessBlock(right, s.mLookedR, frames);
    mDetectorDelays[1].ProcessBlock(s.mLookedR, s.mDelayedR, frames);
  }

  // Gain, clip flags, final clamp; the reported reduction includes the clamp's share.
  for (int i = 0; i < frames; ++i)
  {
    if (++mClipCount >= mClipPeriod)
    {
      mClipCount = 0;
      mClipL = 0;
      mClipR = 0;
    }
    const double gain = s.mGain[i];
    double reductionL = s.mReduction[i];
    double reductionR = reductionL;
    const double yL = s.mDelayedL[i] * gain;
    const double yR = s.mDelayedR[i] * gain;
    if (std::abs(yL) > mClipLevel)
      mClipL = 1;
    if (std::abs(yR) > mClipLevel)
      mClipR = 1;
    const double clampedL = mClamps[0].Apply(yL);
    const double clampedR = mClamps[1].Apply(yR);
    if (std::abs(yL) > 0.0 && clampedL != yL)
      reductionL = reductionL / (yL / clampedL);
    if (std::abs(yR) > 0.0 && clampedR != yR)
      reductionR = reductionR / (yR / clampedR);
    s.mClampedL[i] = clampedL;
    s.mClampedR[i] = clampedR;
    s.mReductionL[i] = reductionL;
    s.mReductionR[i] = reductionR;
  }
  mGains[0] = s.mGain[frames - 1];
  mGains[1] = s.mGain[frames - 1];
  mGainReductionL = s.mReductionL[frames - 1];
  mGainReductionR = s.mReductionR[frames - 1];

  if (pairs)
  {
    CrossfadeDelay::ProcessPairBlock(postClampL, postClampR, s.mClampedL, s.mClampedR, outLeft,
                                     outRight, frames);
  }
  else
  {
    postClampL.ProcessBlock(s.mClampedL, outLeft, frames);
    postClampR.ProcessBlock(s.mClampedR, outRight, frames);
    mDelaysInStep = false; // they may have parted; CheckDelaysInStep finds out
  }
  mOutL = outLeft[frames - 1];
  mOutR = outRight[frames - 1];

  // Output peaks, then the meters and envelopes, each slot in sample order.
  mDetectors[2].ProcessBlock(outLeft, s.mOutPeakL, frames);
  mDetectors[3].ProcessBlock(outRight, s.mOutPeakR, frames);
  // Audio from before the last meter reset is still leaving: the output meters see silence.
  const int waiting = std::min(mOutputMeterWait, frames);
  for (int i = 0; i < waiting; ++i)
  {
    s.mOutPeakL[i] = 0.0;
    s.mOutPeakR[i] = 0.0;
  }
  mOutputMeterWait -= waiting > 0 ? waiting : 0;
  const double* const values[kLimiterNumMeters] = {s.mPeakL,      s.mPeakR,    s.mReductionL,
                                                   s.mReductionR, s.mOutPeakL, s.mOutPeakR};
  RunMeterLanes(mMeters, mEnvelopes, values, frames);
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
