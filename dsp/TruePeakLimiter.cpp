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

// The final clamp of one output sample y: notes a clip over clipLevel and takes the clamp's
// share into the reduction. An unclamped sample would divide by exactly 1, so only a clamped
// one changes the reduction.
[[gnu::always_inline]] inline double ClampOutput(const SafetyClamp& clamp, double y,
                                                 double clipLevel, int& clip, double& reduction)
{
  if (std::abs(y) > clipLevel)
    clip = 1;
  const double clamped = clamp.Apply(y);
  if (std::abs(y) > 0.0 && clamped != y)
    reduction = reduction / (y / clamped);
  return clamped;
}

// Gain and final clamp of one channel over consecutive samples: ClampOutput of
// delayed[i] * gains[i] with reductions[i] coming in and going out, four samples at a time in
// vector lanes that take the same steps (SafetyClamp::Apply's std::max and std::min are spelt
// out), the rest one by one. over[i] notes whether the sample went beyond clipLevel.
[[gnu::always_inline]] inline void ClampChannel(const SafetyClamp& clamp, const double* delayed,
                                                const double* gains, double clipLevel,
                                                double* clamped, double* reductions,
                                                int64_t* over, int frames)
{
  const Double4 zero = {};
  const Double4 clip = zero + clipLevel;
  const Double4 inGain = zero + clamp.mInGain;
  const Double4 lowest = zero + clamp.mNegLevel;
  const Double4 highest = zero + clamp.mLevel;
  int i = 0;
  for (; i + 4 <= frames; i += 4)
  {
    Double4 x, gain, reduction;
    std::memcpy(&x, delayed + i, sizeof(x));
    std::memcpy(&gain, gains + i, sizeof(gain));
    std::memcpy(&reduction, reductions + i, sizeof(reduction));
    const Double4 y = x * gain;
    Int4 bits;
    std::memcpy(&bits, &y, sizeof(bits));
    bits &= INT64_MAX;
    Double4 magnitude;
    std::memcpy(&magnitude, &bits, sizeof(magnitude));
    const Int4 beyond = magnitude > clip;
    const Double4 v = y * inGain;
    const Double4 atLeast = v < lowest ? lowest : v;             // std::max(v, lowest)
    const Double4 atMost = highest < atLeast ? highest : atLeast; // std::min(atLeast, highest)
    const Double4 result = v != v ? zero : atMost;                // NaN leaves as silence
    const Int4 changed = (magnitude > zero) & (result != y);
    reduction = changed ? reduction / (y / result) : reduction;
    std::memcpy(clamped + i, &result, sizeof(result));
    std::memcpy(reductions + i, &reduction, sizeof(reduction));
    std::memcpy(over + i, &beyond, sizeof(beyond));
  }
  for (; i < frames; ++i)
  {
    int beyond = 0;
    clamped[i] = ClampOutput(clamp, delayed[i] * gains[i], clipLevel, beyond, reductions[i]);
    over[i] = beyond;
  }
}

// x with its magnitude limited to TruePeakLimiter::kLargestInput; NaN passes unchanged.
double LimitInput(double x)
{
  constexpr double kLargest = TruePeakLimiter::kLargestInput;
  return x > kLargest ? kLargest : (x < -kLargest ? -kLargest : x);
}

// Whether any of the samples is beyond TruePeakLimiter::kLargestInput: in vector lanes, each
// lane noting whether any of its samples was.
[[gnu::always_inline]] inline bool AnyBeyondLargestInput(const double* x, int frames)
{
  const Double4 largest = Double4{} + TruePeakLimiter::kLargestInput;
  Int4 beyond = {};
  int i = 0;
  for (; i + 4 <= frames; i += 4)
  {
    Double4 v;
    std::memcpy(&v, x + i, sizeof(v));
    Int4 bits;
    std::memcpy(&bits, &v, sizeof(bits));
    bits &= INT64_MAX;
    std::memcpy(&v, &bits, sizeof(v));
    beyond |= v > largest;
  }
  bool any = (beyond[0] | beyond[1] | beyond[2] | beyond[3]) != 0;
  for (; i < frames; ++i)
    any |= std::abs(x[i]) > TruePeakLimiter::kLargestInput;
  return any;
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
template <class Lanes>
struct MeterLanes
{
  static constexpr int kLanes = kLaneCount<Lanes>;
  static constexpr int kGroups = (kLimiterNumMeters + kLanes - 1) / kLanes;

  [[gnu::always_inline]] void Load(const PeakBallistics* meters, const HoldEnvelope* envelopes,
                                   const double* const* values)
  {
    static const double kIdle[TruePeakLimiter::kBlockChunk] = {};
    for (int g = 0; g < kGroups; ++g)
      for (int l = 0; l < kLanes; ++l)
      {
        const int slot = g * kLanes + l;
        sources[g][l] = kIdle;
        if (slot >= kLimiterNumMeters)
          continue;
        const PeakBallistics& m = meters[slot];
        const HoldEnvelope& e = envelopes[slot];
        const bool level = m.mMode == kBallisticsLevel;
        flip[g][l] = level ? 0.0 : -0.0;
        h[g][l] = level ? m.mHold : FlipSign(m.mHold);
        h2[g][l] = level ? m.mHold2 : FlipSign(m.mHold2);
        f1[g][l] = level ? m.mFollower1 : FlipSign(m.mFollower1);
        f2[g][l] = level ? m.mFollower2 : FlipSign(m.mFollower2);
        k1[g][l] = level ? m.mInvCoef1 : m.mCoef1;
        k2[g][l] = level ? m.mInvCoef2 : m.mCoef2;
        env[g][l] = e.mEnvelope;
        big[g][l] = e.mMax;
        att[g][l] = e.mAttack;
        rel[g][l] = e.mRelease;
        st[g][l] = e.mState;
        count[g][l] = e.mHoldCount;
        holdLimit[g][l] = e.mHoldSamples;
        onGain[g][l] = e.mMode == 1 ? 1.0 : 0.0;
        sources[g][l] = values[slot];
      }
    std::memcpy(flipBits, flip, sizeof(flipBits));
  }

  // Whether the next `frames` samples may take the quick step, Step<true>: no envelope is
  // releasing or can start to within them (a holding one counts at most `frames` more, and a
  // rise restarts the count), every attack coefficient is 0, and every envelope is at or above
  // the floor (or +0), as each step leaves it. Then an envelope either stays or takes a rising
  // input: with an attack of 0 the attack step v + (e - v) * 0 is v itself for finite e and v
  // (the product is a zero, and v is never -0), so the new envelope no longer waits for the
  // last one's arithmetic. An infinite input breaks that (its product is NaN): the quick step
  // notes one in SawInfinity, and the caller runs those samples again with the full step.
  bool CanStepQuickly(int frames) const
  {
    for (int slot = 0; slot < kLimiterNumMeters; ++slot)
    {
      const int g = slot / kLanes;
      const int l = slot % kLanes;
      const double e = env[g][l];
      const bool floored = std::bit_cast<uint64_t>(e) == std::bit_cast<uint64_t>(e < HoldEnvelope::kFloor ? 0.0 : e);
      const bool holding = st[g][l] == double{kEnvelopeHold};
      if (st[g][l] == double{kEnvelopeRelease} || (holding && count[g][l] + frames > holdLimit[g][l]) ||
          frames > holdLimit[g][l] || att[g][l] != 0.0 || !floored)
        return false;
    }
    return true;
  }

  bool SawInfinity() const
  {
    for (int g = 0; g < kGroups; ++g)
      for (int l = 0; l < kLanes; ++l)
        if (infinite[g][l])
          return true;
    return false;
  }

  // Sample i of every slot: the full step, or the quick one where CanStepQuickly allows.
  template <bool kQuick>
  [[gnu::always_inline]] void Step(int i)
  {
    using Int = typename LaneInt<Lanes>::Type;
    const Lanes zero = {};
    const Lanes one = zero + 1.0;
    const Lanes holdState = zero + double{kEnvelopeHold};
    const Lanes releaseState = zero + double{kEnvelopeRelease};
    const Lanes floor = zero + HoldEnvelope::kFloor;
    for (int g = 0; g < kGroups; ++g)
    {
      Lanes x;
      for (int l = 0; l < kLanes; ++l)
        x[l] = sources[g][l][i];
      Int bits;
      std::memcpy(&bits, &x, sizeof(bits));

      // Ballistics, on the negated value in the gain lanes.
      const Int flippedBits = bits ^ flipBits[g];
      Lanes signedX;
      std::memcpy(&signedX, &flippedBits, sizeof(signedX));
      h[g] = signedX > h[g] ? signedX : h[g];
      h2[g] = signedX > h2[g] ? signedX : h2[g];
      const Lanes moved1 = f1[g] * k1[g];
      const Lanes moved2 = f2[g] * k2[g];
      f2[g] = signedX > f1[g] ? signedX : moved2;
      f1[g] = signedX > f1[g] ? signedX : moved1;

      // Envelopes: a rise restarts the hold; otherwise a holding envelope counts, and past
      // the hold length releases.
      const Int magnitudeBits = bits & INT64_MAX;
      Lanes v;
      std::memcpy(&v, &magnitudeBits, sizeof(v));
      v = onGain[g] > zero ? one - (v < one ? v : one) : v;
      big[g] = v > big[g] ? v : big[g];
      const Lanes e = env[g];
      if constexpr (kQuick)
      {
        // As below with no release and an attack of 0; e is already at or above the floor.
        const Lanes infinity = zero + HUGE_VAL;
        infinite[g] |= v == infinity;
        count[g] = v > e ? zero : (st[g] == holdState ? count[g] + one : count[g]);
        st[g] = v > e ? holdState : st[g];
        env[g] = v > e ? (v < floor ? zero : v) : e;
        continue;
      }
      const Lanes attacked = v + (e - v) * att[g];
      const Lanes released = v + (e - v) * rel[g];
      const Lanes counted = count[g] + one;
      const Lanes s = st[g];
      const Lanes nextState =
          v > e ? holdState : (s == holdState ? (counted > holdLimit[g] ? releaseState : holdState) : s);
      count[g] = v > e ? zero : (s == holdState ? counted : count[g]);
      st[g] = nextState;
      const Lanes next = v > e ? attacked : (nextState == releaseState ? released : e);
      env[g] = next < floor ? zero : next;
    }
  }

  [[gnu::always_inline]] void Store(PeakBallistics* meters, HoldEnvelope* envelopes) const
  {
    for (int slot = 0; slot < kLimiterNumMeters; ++slot)
    {
      const int g = slot / kLanes;
      const int l = slot % kLanes;
      PeakBallistics& m = meters[slot];
      HoldEnvelope& e = envelopes[slot];
      const bool level = m.mMode == kBallisticsLevel;
      m.mHold = level ? h[g][l] : FlipSign(h[g][l]);
      m.mHold2 = level ? h2[g][l] : FlipSign(h2[g][l]);
      m.mFollower1 = level ? f1[g][l] : FlipSign(f1[g][l]);
      m.mFollower2 = level ? f2[g][l] : FlipSign(f2[g][l]);
      e.mEnvelope = env[g][l];
      e.mMax = big[g][l];
      e.mState = static_cast<int32_t>(st[g][l]);
      e.mHoldCount = static_cast<int32_t>(count[g][l]);
    }
  }

  // The envelopes' state, hold count and hold length ride in double lanes too (small whole
  // numbers, exact), so that every choice is one comparison of doubles.
  Lanes h[kGroups] = {}, h2[kGroups] = {}, f1[kGroups] = {}, f2[kGroups] = {};
  Lanes k1[kGroups] = {}, k2[kGroups] = {}, flip[kGroups] = {}, onGain[kGroups] = {};
  Lanes env[kGroups] = {}, big[kGroups] = {}, att[kGroups] = {}, rel[kGroups] = {};
  Lanes st[kGroups] = {}, count[kGroups] = {}, holdLimit[kGroups] = {};
  typename LaneInt<Lanes>::Type flipBits[kGroups] = {};
  typename LaneInt<Lanes>::Type infinite[kGroups] = {};  // a quick step met an infinite input
  const double* sources[kGroups][kLanes] = {};
};

// Whether every meter is in one of the two modes; a meter in neither mode keeps its state
// (none is set up so), and then the slots run one by one instead.
bool MetersCanRunInLanes(const PeakBallistics* meters)
{
  for (int slot = 0; slot < kLimiterNumMeters; ++slot)
    if (meters[slot].mMode != kBallisticsLevel && meters[slot].mMode != kBallisticsGain)
      return false;
  return true;
}

void RunMetersOneByOne(PeakBallistics* meters, HoldEnvelope* envelopes,
                       const double* const* values, int from, int to)
{
  for (int i = from; i < to; ++i)
    for (int s = 0; s < kLimiterNumMeters; ++s)
    {
      meters[s].Process(values[s][i]);
      envelopes[s].Process(values[s][i]);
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
  left = LimitInput(left);
  right = LimitInput(right);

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
  const double clampedL =
      ClampOutput(mClamps[0], delayedL * gainL, mClipLevel, mClipL, mGainReductionL);
  const double clampedR =
      ClampOutput(mClamps[1], delayedR * gainR, mClipLevel, mClipR, mGainReductionR);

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
    if (gAvx512Lanes)
      ProcessChunkWide(left + done, right + done, outLeft + done, outRight + done, n);
    else
      ProcessChunkNarrow(left + done, right + done, outLeft + done, outRight + done, n);
    done += n;
  }
}

// Each stage runs over the whole chunk before the next: every part's state is its own, so
// only the order within one part matters, and that stays the order of the samples.
template <class Lanes>
[[gnu::always_inline]] inline void TruePeakLimiter::ProcessChunkIn(const double* left,
                                                                   const double* right,
                                                                   double* outLeft,
                                                                   double* outRight, int frames)
{
  if (frames <= 0)
    return;
  Scratch& s = mScratch;
  mDelayedValue = mValueDelay.PushZeros(frames);
  mDelayedTag = mTagDelay.PushZeros(frames);
  if (AnyBeyondLargestInput(left, frames) || AnyBeyondLargestInput(right, frames))
  {
    for (int i = 0; i < frames; ++i)
    {
      s.mInL[i] = LimitInput(left[i]);
      s.mInR[i] = LimitInput(right[i]);
    }
    left = s.mInL;
    right = s.mInR;
  }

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

  // Gain and final clamp; the reported reduction includes the clamp's share. Then the clip
  // flags, sample by sample in their periods.
  std::copy(s.mReduction, s.mReduction + frames, s.mReductionL);
  std::copy(s.mReduction, s.mReduction + frames, s.mReductionR);
  ClampChannel(mClamps[0], s.mDelayedL, s.mGain, mClipLevel, s.mClampedL, s.mReductionL, s.mOverL,
               frames);
  ClampChannel(mClamps[1], s.mDelayedR, s.mGain, mClipLevel, s.mClampedR, s.mReductionR, s.mOverR,
               frames);
  for (int i = 0; i < frames; ++i)
  {
    if (++mClipCount >= mClipPeriod)
    {
      mClipCount = 0;
      mClipL = 0;
      mClipR = 0;
    }
    if (s.mOverL[i] != 0)
      mClipL = 1;
    if (s.mOverR[i] != 0)
      mClipR = 1;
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

  // Output peaks, then the meters and envelopes, each slot in sample order. The meters take
  // each group of eight samples as soon as the output detectors have finished it: their
  // chains of dependent steps then run beside the detectors' filters.
  // Audio from before the last meter reset is still leaving: the output meters see silence.
  const int waiting = std::max(std::min(mOutputMeterWait, frames), 0);
  mOutputMeterWait -= waiting;
  auto silenceWaiting = [&s, waiting](int from, int to) {
    for (int i = from; i < std::min(to, waiting); ++i)
    {
      s.mOutPeakL[i] = 0.0;
      s.mOutPeakR[i] = 0.0;
    }
  };
  const double* const values[kLimiterNumMeters] = {s.mPeakL,      s.mPeakR,    s.mReductionL,
                                                   s.mReductionR, s.mOutPeakL, s.mOutPeakR};
  if (!MetersCanRunInLanes(mMeters))
  {
    TruePeakDetector::ProcessPairBlock(mDetectors[2], mDetectors[3], outLeft, outRight,
                                       s.mOutPeakL, s.mOutPeakR, frames);
    silenceWaiting(0, frames);
    RunMetersOneByOne(mMeters, mEnvelopes, values, 0, frames);
    return;
  }
  MeterLanes<Lanes> lanes;
  lanes.Load(mMeters, mEnvelopes, values);
  const bool quick = lanes.CanStepQuickly(frames);
  auto step = [&lanes, quick](int from, int to) __attribute__((always_inline)) {
    if (quick)
      for (int i = from; i < to; ++i)
        lanes.template Step<true>(i);
    else
      for (int i = from; i < to; ++i)
        lanes.template Step<false>(i);
  };
  const int handed = TruePeakDetector::ProcessPairChunk<Lanes>(
      mDetectors[2], mDetectors[3], outLeft, outRight, s.mOutPeakL, s.mOutPeakR, frames,
      [&](int first) __attribute__((always_inline)) {
        silenceWaiting(first, first + kLaneCount<Lanes>);
        step(first, first + kLaneCount<Lanes>);
      });
  silenceWaiting(handed, frames);
  step(handed, frames);
  if (quick && lanes.SawInfinity())
  {
    // The meters and envelopes still hold the state from before the chunk: the whole chunk
    // again, with the full step.
    lanes = MeterLanes<Lanes>{};
    lanes.Load(mMeters, mEnvelopes, values);
    for (int i = 0; i < frames; ++i)
      lanes.template Step<false>(i);
  }
  lanes.Store(mMeters, mEnvelopes);
}

VANTREL_TARGET_AVX512 void TruePeakLimiter::ProcessChunkWide(const double* left,
                                                             const double* right,
                                                             double* outLeft, double* outRight,
                                                             int frames)
{
  ProcessChunkIn<Double8>(left, right, outLeft, outRight, frames);
}

VANTREL_CLONE_FOR_AVX2 void TruePeakLimiter::ProcessChunkNarrow(const double* left,
                                                                const double* right,
                                                                double* outLeft,
                                                                double* outRight, int frames)
{
  ProcessChunkIn<Double4>(left, right, outLeft, outRight, frames);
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
