#include "dsp/TruePeakLimiter.h"

#include <algorithm>
#include <bit>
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

// The value with its sign bit flipped (exact for every double, NaN included).
double FlipSign(double v)
{
  return std::bit_cast<double>(std::bit_cast<uint64_t>(v) ^ (uint64_t{1} << 63));
}

// The six meters and six envelopes of the limiter over consecutive samples, one vector lane
// per slot (the last two lanes idle): each slot's recursion is a chain of dependent steps, and
// running the slots side by side overlaps the chains. Every lane computes what
// PeakBallistics::Process and HoldEnvelope::Process compute for its slot, with the same
// roundings, in the same sample order. The gain slots' ballistics keep the smallest value and
// rise where the level slots keep the largest and fall; their lanes carry negated values and
// inputs instead (x < h exactly when -x > -h, and -(f k) is (-f) k), so every lane takes the
// same steps, and they are negated back at the end.
[[gnu::always_inline]] inline void RunMeterLanes(PeakBallistics* meters, HoldEnvelope* envelopes,
                                                 const double* const* values, int frames)
{
  constexpr int kLanes = 8;
  static_assert(kLimiterNumMeters <= kLanes, "a lane per slot");
  for (int slot = 0; slot < kLimiterNumMeters; ++slot)
  {
    const int32_t mode = meters[slot].mMode;
    if (mode != kBallisticsLevel && mode != kBallisticsGain)
    {
      // A meter in neither mode keeps its state (none is set up so): the slots run one by one.
      for (int i = 0; i < frames; ++i)
        for (int s = 0; s < kLimiterNumMeters; ++s)
        {
          meters[s].Process(values[s][i]);
          envelopes[s].Process(values[s][i]);
        }
      return;
    }
  }

  // The envelopes' state, hold count and hold length ride in double lanes too (small whole
  // numbers, exact), so that every choice below is one comparison of doubles.
  Double8 h = {}, h2 = {}, f1 = {}, f2 = {}, k1 = {}, k2 = {}, flip = {}, onGain = {};
  Double8 env = {}, big = {}, att = {}, rel = {}, st = {}, count = {}, holdLimit = {};
  static const double kIdle[TruePeakLimiter::kBlockChunk] = {};
  const double* sources[kLanes];
  for (int l = 0; l < kLanes; ++l)
  {
    sources[l] = kIdle;
    if (l >= kLimiterNumMeters)
      continue;
    const PeakBallistics& m = meters[l];
    const HoldEnvelope& e = envelopes[l];
    const bool level = m.mMode == kBallisticsLevel;
    flip[l] = level ? 0.0 : -0.0;
    h[l] = level ? m.mHold : FlipSign(m.mHold);
    h2[l] = level ? m.mHold2 : FlipSign(m.mHold2);
    f1[l] = level ? m.mFollower1 : FlipSign(m.mFollower1);
    f2[l] = level ? m.mFollower2 : FlipSign(m.mFollower2);
    k1[l] = level ? m.mInvCoef1 : m.mCoef1;
    k2[l] = level ? m.mInvCoef2 : m.mCoef2;
    env[l] = e.mEnvelope;
    big[l] = e.mMax;
    att[l] = e.mAttack;
    rel[l] = e.mRelease;
    st[l] = e.mState;
    count[l] = e.mHoldCount;
    holdLimit[l] = e.mHoldSamples;
    onGain[l] = e.mMode == 1 ? 1.0 : 0.0;
    sources[l] = values[l];
  }
  Int8 flipBits;
  std::memcpy(&flipBits, &flip, sizeof(flipBits));

  const Double8 zero = {};
  const Double8 one = zero + 1.0;
  const Double8 holdState = zero + double{kEnvelopeHold};
  const Double8 releaseState = zero + double{kEnvelopeRelease};
  const Double8 floor = zero + HoldEnvelope::kFloor;
  for (int i = 0; i < frames; ++i)
  {
    const Double8 x = {sources[0][i], sources[1][i], sources[2][i], sources[3][i],
                       sources[4][i], sources[5][i], sources[6][i], sources[7][i]};
    Int8 bits;
    std::memcpy(&bits, &x, sizeof(bits));

    // Ballistics, on the negated value in the gain lanes.
    const Int8 flippedBits = bits ^ flipBits;
    Double8 signedX;
    std::memcpy(&signedX, &flippedBits, sizeof(signedX));
    h = signedX > h ? signedX : h;
    h2 = signedX > h2 ? signedX : h2;
    const Double8 moved1 = f1 * k1;
    const Double8 moved2 = f2 * k2;
    f2 = signedX > f1 ? signedX : moved2;
    f1 = signedX > f1 ? signedX : moved1;

    // Envelopes: a rise restarts the hold; otherwise a holding envelope counts, and past the
    // hold length releases.
    const Int8 magnitudeBits = bits & INT64_MAX;
    Double8 v;
    std::memcpy(&v, &magnitudeBits, sizeof(v));
    v = onGain > zero ? one - (v < one ? v : one) : v;
    big = v > big ? v : big;
    const Double8 attacked = v + (env - v) * att;
    const Double8 released = v + (env - v) * rel;
    const Double8 counted = count + one;
    const Double8 nextState =
        v > env ? holdState : (st == holdState ? (counted > holdLimit ? releaseState : holdState) : st);
    count = v > env ? zero : (st == holdState ? counted : count);
    st = nextState;
    const Double8 next = v > env ? attacked : (st == releaseState ? released : env);
    env = next < floor ? zero : next;
  }

  for (int l = 0; l < kLimiterNumMeters; ++l)
  {
    PeakBallistics& m = meters[l];
    HoldEnvelope& e = envelopes[l];
    const bool level = m.mMode == kBallisticsLevel;
    m.mHold = level ? h[l] : FlipSign(h[l]);
    m.mHold2 = level ? h2[l] : FlipSign(h2[l]);
    m.mFollower1 = level ? f1[l] : FlipSign(f1[l]);
    m.mFollower2 = level ? f2[l] : FlipSign(f2[l]);
    e.mEnvelope = env[l];
    e.mMax = big[l];
    e.mState = static_cast<int32_t>(st[l]);
    e.mHoldCount = static_cast<int32_t>(count[l]);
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
VANTREL_CLONE_FOR_AVX512 void TruePeakLimiter::ProcessChunk(const double* left,
                                                          const double* right, double* outLeft,
                                                          double* outRight, int frames)
{
  if (frames <= 0)
    return;
  Scratch& s = mScratch;
  mDelayedValue = PushZeros(mValueDelay, frames);
  mDelayedTag = PushZeros(mTagDelay, frames);

  // Input peaks, then the followers and the linked gain computer.
  TruePeakDetector::ProcessPairBlock(mDetectors[0], mDetectors[1], left, right, s.mPeakL,
                                     s.mPeakR, frames);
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
  TruePeakDetector::ProcessPairBlock(mDetectors[2], mDetectors[3], outLeft, outRight,
                                     s.mOutPeakL, s.mOutPeakR, frames);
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
