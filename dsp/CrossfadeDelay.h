#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

// An integer delay line whose delay follows a smoothed target. The delay only changes at
// the start of a period (one period lasts as many calls as the delay chosen for it); every
// period the two read taps swap and cross-fade over min(fade length, delay) calls, so a
// change of delay does not click. After Init the smoothed target starts at 0, so the delay
// starts at 1 and approaches the target with a time constant of fadeLength / (2 pi) calls,
// unless the owner starts it at its target (StartAtTarget).
//
// Init allocates; StartAtTarget, ClearContents and Process never allocate, lock or throw.
struct CrossfadeDelay
{
  // Allocates a ring of `length` zeros (the longest delay) and resets taps and smoothing.
  // The target (mTarget) is kept: owners set it afterwards. Lengths and fades below one
  // sample are taken as one sample.
  void Init(int length, int fadeLength)
  {
    mLength = std::max(length, 1);
    mRing.assign(static_cast<size_t>(mLength), 0.0);
    mMaxDelay = mLength;
    mWritePos = 0;
    mTapValue = 0.0;
    mFadeLength = std::max(fadeLength, 1);
    mFadeNow = mFadeLength;
    mActiveTap = 1;
    mPeriodCount = 0;
    mPeriod = 0;
    mGainA = 0.0;
    mGainB = 1.0;
    mStepA = 0.0;
    mStepB = 0.0;
    mTapDelayA = 0;
    mTapDelayB = 0;
    mSmoothCoef = std::exp(-2.0 * std::numbers::pi / mFadeLength);
    mSmoothGain = 1.0 - mSmoothCoef;
    mSmoothed = 0.0;
    mFixedTarget = kNoTarget;
    mCycleUsedA.assign(2 * static_cast<size_t>(mLength) + kCycleStretch, 0.0);
    mCycleUsedB.assign(2 * static_cast<size_t>(mLength) + kCycleStretch, 0.0);
    mCycleLength = 0;
  }

  // Puts the delay at its target at once, as if it had run there for a long time: the
  // smoothed target stands at the target and both taps read it (a target of 0 as 1). Meant
  // for a delay that holds no audio yet (after Init or ClearContents), whose output is then
  // the input delayed by the target from the first call; a target changed later still glides.
  void StartAtTarget()
  {
    const int delay = std::max(mTarget, 1);
    mSmoothed = mTarget;
    mFixedTarget = kNoTarget;
    mTapDelayA = delay;
    mTapDelayB = delay;
  }

  // Silences the audio held in the ring; taps, period and smoothed target run on, so the
  // delay stays where it was.
  void ClearContents()
  {
    std::fill(mRing.begin(), mRing.end(), 0.0);
    mTapValue = 0.0;
  }

  // One sample in, the delayed sample out.
  double Process(double x)
  {
    if (mLength <= 0) // not initialised: nothing to delay with
      return x;
    const Taps taps = Advance();
    return Pass(taps, x);
  }

  // True when the two delays would take the same taps, gains and periods on every call from
  // now on: the same length, fade, target, smoothing and position in their periods. Only the
  // audio they hold may differ. The left and right delays of a stereo pair are in step.
  bool InStepWith(const CrossfadeDelay& other) const
  {
    return mLength == other.mLength && mWritePos == other.mWritePos &&
           mFadeNow == other.mFadeNow && mFadeLength == other.mFadeLength &&
           mActiveTap == other.mActiveTap && mPeriodCount == other.mPeriodCount &&
           mGainA == other.mGainA && mGainB == other.mGainB && mStepA == other.mStepA &&
           mStepB == other.mStepB && mTapDelayA == other.mTapDelayA &&
           mTapDelayB == other.mTapDelayB && mPeriod == other.mPeriod &&
           mTarget == other.mTarget && mSmoothCoef == other.mSmoothCoef &&
           mSmoothGain == other.mSmoothGain && mSmoothed == other.mSmoothed;
  }

  // Two delays in step (see InStepWith): the same results as a.Process(xa) and b.Process(xb),
  // with the taps, gains and period worked out once, for a, and copied to b. Delays not in
  // step must not be passed here.
  [[gnu::always_inline]] static void ProcessPair(CrossfadeDelay& a, CrossfadeDelay& b,
                                                 double xa, double xb, double& outA,
                                                 double& outB)
  {
    if (a.mLength <= 0 || b.mLength <= 0)
    {
      outA = a.Process(xa);
      outB = b.Process(xb);
      return;
    }
    const Taps taps = a.Advance();
    b.FollowControlOf(a, taps.mNewPeriod);
    outA = a.Pass(taps, xa);
    outB = b.Pass(taps, xb);
  }

  // Consecutive samples: out[i] = Process(x[i]). out may not overlap x.
  void ProcessBlock(const double* x, double* out, int frames)
  {
    int i = 0;
    for (; i < frames && !Settled(); ++i)
      out[i] = Process(x[i]);
    if (i < frames && mLength > 0)
    {
      CrossfadeDelay* delays[1] = {this};
      const double* inputs[1] = {x + i};
      double* outputs[1] = {out + i};
      RunSettled<1>(delays, inputs, outputs, frames - i);
    }
  }

  // Two delays in step over consecutive samples: ProcessPair for each sample in turn.
  // Neither output may overlap an input.
  static void ProcessPairBlock(CrossfadeDelay& a, CrossfadeDelay& b, const double* xa,
                               const double* xb, double* outA, double* outB, int frames)
  {
    int i = 0;
    for (; i < frames && !a.Settled(); ++i)
      ProcessPair(a, b, xa[i], xb[i], outA[i], outB[i]);
    if (i < frames && a.mLength > 0 && b.mLength > 0)
    {
      CrossfadeDelay* delays[2] = {&a, &b};
      const double* inputs[2] = {xa + i, xb + i};
      double* outputs[2] = {outA + i, outB + i};
      RunSettled<2>(delays, inputs, outputs, frames - i);
      b.FollowControlOf(a, true);
    }
  }

  std::vector<double> mRing;  // mLength values, fixed after Init
  int mLength = 0;            // ring length = longest delay
  int mWritePos = 0;          // next write position
  double mTapValue = 0.0;     // the value read last by a tap
  int mMaxDelay = 0;          // = mLength; owners limit their targets to it
  int mFadeNow = 0;           // length of the current cross-fade, calls
  int mFadeLength = 0;        // cross-fade length, also the time base of the target smoothing
  int mActiveTap = 1;         // 0 tap A, 1 tap B
  int mPeriodCount = 0;       // calls into the current period
  double mGainA = 0.0;        // tap gains; they always sum to 1
  double mGainB = 1.0;
  double mStepA = 0.0;        // per-call gain changes
  double mStepB = 0.0;
  int mTapDelayA = 0;         // tap delays, samples
  int mTapDelayB = 0;
  int mPeriod = 0;            // length of the current period, calls
  int mTarget = 0;            // the delay the owner asks for, samples
  double mSmoothCoef = 0.0;   // exp(-2 pi / mFadeLength)
  double mSmoothGain = 1.0;   // 1 - mSmoothCoef
  double mSmoothed = 0.0;     // the smoothed target

private:
  int mStepFade = 0;          // the fade length mStep was worked out for (0: none yet)
  double mStep = 0.0;         // 1 / mStepFade
  // The target whose smoothing has reached its fixed point, and the delay it gives.
  static constexpr int kNoTarget = std::numeric_limits<int>::min();
  int mFixedTarget = kNoTarget;
  int mFixedDelay = 1;

  // A settled delay whose taps both sit at the delay repeats its tap gains every two periods
  // once they have converged. The gains of one such cycle, recorded from a period start with
  // the state below, let the calls of later cycles skip the gain recursion.
  static constexpr int kCycleStretch = 256;  // calls per stretch of a run from the cycle
  // Tap gains used by call j of the cycle, repeated for kCycleStretch calls past its end.
  std::vector<double> mCycleUsedA;
  std::vector<double> mCycleUsedB;
  int mCycleLength = 0;             // 2 x delay; 0: no cycle recorded
  int mCycleActiveTap = 0;          // the active tap before the cycle's first call
  int mCycleStepFade = 0;           // mStepFade and mStep once the cycle has begun
  double mCycleStep = 0.0;

  // What one call reads: the ring positions of both taps, whether each is in range, and the
  // tap gains before this call's step; where it writes.
  struct Taps
  {
    size_t mIndexA = 0;
    size_t mIndexB = 0;
    size_t mWriteIndex = 0;
    double mGainA = 0.0;
    double mGainB = 0.0;
    bool mReadA = false;
    bool mReadB = false;
    bool mSame = false;    // both taps read the same position (then read once)
    bool mNewPeriod = false;
  };

  // out[m] = value * gainsA[m] + value * gainsB[m] for value = values[m]: both taps of a
  // settled delay read the same slot.
  static void MixTaps(const double* __restrict values, const double* __restrict gainsA,
                      const double* __restrict gainsB, double* __restrict out, int count)
  {
    for (int m = 0; m < count; ++m)
    {
      const double value = values[m];
      out[m] = value * gainsA[m] + value * gainsB[m];
    }
  }

  // The smoothed target has reached its fixed point: every call takes mFixedDelay.
  bool Settled() const { return mTarget == mFixedTarget; }

  // Advance and Pass for `frames` calls of settled delays (the first one's control drives
  // all; the others must be in step), with the control held in locals across the calls.
  // The same arithmetic, call by call, as the general path.
  template <int Count>
  static void RunSettled(CrossfadeDelay* const* delays, const double* const* x,
                         double* const* out, int frames)
  {
    CrossfadeDelay& c = *delays[0];
    const int delay = c.mFixedDelay;
    const int length = c.mLength;
    const int fadeLength = c.mFadeLength;
    int writePos = c.mWritePos;
    int fadeNow = c.mFadeNow;
    int activeTap = c.mActiveTap;
    int periodCount = c.mPeriodCount;
    int period = c.mPeriod;
    double gainA = c.mGainA;
    double gainB = c.mGainB;
    double stepA = c.mStepA;
    double stepB = c.mStepB;
    int tapDelayA = c.mTapDelayA;
    int tapDelayB = c.mTapDelayB;
    int stepFade = c.mStepFade;
    double step = c.mStep;
    double* rings[Count];
    double tapValues[Count];
    for (int k = 0; k < Count; ++k)
    {
      rings[k] = delays[k]->mRing.data();
      tapValues[k] = delays[k]->mTapValue;
    }
    auto inRange = [length](int tapDelay) {
      return static_cast<unsigned>(tapDelay) <= static_cast<unsigned>(length);
    };
    for (int i = 0; i < frames; ++i)
    {
      const int entry = tapDelayA == delay && tapDelayB == delay && inRange(delay)
                            ? c.CycleEntry(delay, periodCount, period, activeTap, gainA, gainB,
                                           stepA, stepB, stepFade, step)
                            : -1;
      if (entry >= 0)
      {
        // The rest of the block from the recorded cycle, in stretches: both taps read the same
        // slot, the value passed `delay` calls earlier. Those passed before this run come
        // from the ring, the others straight from the input; the ring then takes the
        // newest inputs as the calls would have written them.
        const int cycleLength = c.mCycleLength;
        const double* usedGainsA = c.mCycleUsedA.data();
        const double* usedGainsB = c.mCycleUsedB.data();
        int j = entry;
        while (i < frames)
        {
          const int n = std::min(frames - i, kCycleStretch);
          const double* ua = usedGainsA + j;  // the tables run on past the cycle's end
          const double* ub = usedGainsB + j;
          const int fromRing = std::min(n, delay);
          for (int k = 0; k < Count; ++k)
          {
            double* ring = rings[k];
            const double* in = x[k] + i;
            double* o = out[k] + i;
            int read = writePos - delay;
            if (read < 0)
              read += length;
            // From the ring in at most two runs (up to its end, then from its start), then
            // from the input.
            const int firstRun = std::min(fromRing, length - read);
            MixTaps(ring + read, ua, ub, o, firstRun);
            MixTaps(ring, ua + firstRun, ub + firstRun, o + firstRun, fromRing - firstRun);
            if (n > fromRing) // the calls past the delay read this run's own inputs
              MixTaps(in, ua + delay, ub + delay, o + delay, n - delay);
            const int lastRead = (read + fromRing - 1) % length;
            tapValues[k] = n > delay ? in[n - 1 - delay] : ring[lastRead];
            // The ring keeps the newest inputs, in at most two runs.
            const int kept = std::min(n, length);
            const int write = (writePos + n - kept) % length;
            const int firstWrite = std::min(kept, length - write);
            std::copy(in + n - kept, in + n - kept + firstWrite, ring + write);
            std::copy(in + n - kept + firstWrite, in + n, ring);
          }
          writePos = (writePos + n) % length;
          j = (j + n) % cycleLength;
          i += n;
        }
        // The control after the last call of the cycle's run: j calls into a cycle (0: a
        // whole number of cycles).
        const int last = (j == 0 ? cycleLength : j) - 1;  // the cycle's index of the last call
        gainA = usedGainsA[j];  // the gains before call j, the next one
        gainB = usedGainsB[j];
        activeTap = last < delay ? 1 - c.mCycleActiveTap : c.mCycleActiveTap;
        period = delay;
        periodCount = (last + 1) % delay;
        stepFade = c.mCycleStepFade;
        step = c.mCycleStep;
        stepA = activeTap == 0 ? step : -step;
        stepB = activeTap == 0 ? -step : step;
        fadeNow = last % delay == 0 ? stepFade : fadeLength;
        break;
      }
      fadeNow = fadeLength;
      if (periodCount == 0)
      {
        activeTap = 1 - activeTap;
        period = delay;
        if (fadeLength > delay)
          fadeNow = delay;
        if (fadeNow <= 0)
          fadeNow = 1;
        if (fadeNow != stepFade)
        {
          stepFade = fadeNow;
          step = 1.0 / fadeNow;
        }
        if (activeTap == 0)
        {
          tapDelayA = delay;
          stepA = step;
          stepB = -step;
        }
        else
        {
          tapDelayB = delay;
          stepB = step;
          stepA = -step;
        }
      }
      if (++periodCount >= period)
        periodCount = 0;
      const bool readA = inRange(tapDelayA);
      const bool readB = inRange(tapDelayB);
      const bool same = tapDelayA == tapDelayB && readA;
      const int rawA = writePos - tapDelayA;
      const int rawB = writePos - tapDelayB;
      const int indexA = rawA < 0 ? rawA + length : rawA;
      const int indexB = rawB < 0 ? rawB + length : rawB;
      const double usedA = gainA;
      const double usedB = gainB;
      gainA = std::min(std::max(gainA + stepA, 0.0), 1.0);
      gainB = std::min(std::max(gainB + stepB, 0.0), 1.0);
      for (int k = 0; k < Count; ++k)
      {
        double* ring = rings[k];
        double valueA = 0.0;
        double valueB = 0.0;
        if (same)
        {
          tapValues[k] = ring[indexA];
          valueA = tapValues[k];
          valueB = tapValues[k];
        }
        else
        {
          if (readA)
            tapValues[k] = ring[indexA];
          valueA = tapValues[k];
          if (readB)
            tapValues[k] = ring[indexB];
          valueB = tapValues[k];
        }
        out[k][i] = valueA * usedA + valueB * usedB;
        ring[writePos] = x[k][i];
      }
      if (++writePos >= length)
        writePos = 0;
    }
    c.mWritePos = writePos;
    c.mFadeNow = fadeNow;
    c.mActiveTap = activeTap;
    c.mPeriodCount = periodCount;
    c.mPeriod = period;
    c.mGainA = gainA;
    c.mGainB = gainB;
    c.mStepA = stepA;
    c.mStepB = stepB;
    c.mTapDelayA = tapDelayA;
    c.mTapDelayB = tapDelayB;
    c.mStepFade = stepFade;
    c.mStep = step;
    for (int k = 0; k < Count; ++k)
      delays[k]->mTapValue = tapValues[k];
  }

  // Where the control state before a call (both taps at `delay`) lies on the recorded cycle,
  // or -1. At a period start with no match, the cycle from this state is recorded first, if
  // two periods of the gain recursion run from it come back to it bit for bit: from then on
  // the same state always gives the same two periods again.
  int CycleEntry(int delay, int periodCount, int period, int activeTap, double gainA,
                 double gainB, double stepA, double stepB, int stepFade, double step)
  {
    const auto same = [](double a, double b) {
      return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
    };
    if (mCycleLength == 2 * delay && (period == delay || periodCount == 0))
    {
      // Call j of the cycle: j % delay calls into its period; the active tap flips at calls
      // 0 and delay, so it is the cycle's starting one before call 0 and during the second
      // period, the other before call delay and during the first.
      const bool startTap = activeTap == mCycleActiveTap;
      const int j = periodCount == 0 ? (startTap ? 0 : delay)
                                     : (startTap ? delay + periodCount : periodCount);
      // Within a period the steps are those its start set, from the cycle's step.
      const double activeStep = mCycleStep;
      const bool stepsMatch = periodCount == 0 ||
                              (same(stepA, activeTap == 0 ? activeStep : -activeStep) &&
                               same(stepB, activeTap == 0 ? -activeStep : activeStep));
      if (j < mCycleLength && stepsMatch && same(gainA, mCycleUsedA[static_cast<size_t>(j)]) &&
          same(gainB, mCycleUsedB[static_cast<size_t>(j)]))
        return j;
    }
    if (periodCount != 0)
      return -1;
    const int cycleLength = 2 * delay;
    if (static_cast<size_t>(cycleLength) + kCycleStretch > mCycleUsedA.size())
      return -1;
    // Two periods of Advance's gain steps, both taps at `delay`.
    int tap = activeTap;
    double a = gainA;
    double b = gainB;
    double upA = 0.0;
    double upB = 0.0;
    for (int j = 0; j < cycleLength; ++j)
    {
      if (j % delay == 0)
      {
        tap = 1 - tap;
        int fade = mFadeLength > delay ? delay : mFadeLength;
        if (fade <= 0)
          fade = 1;
        if (fade != stepFade)
        {
          stepFade = fade;
          step = 1.0 / fade;
        }
        upA = tap == 0 ? step : -step;
        upB = tap == 0 ? -step : step;
      }
      mCycleUsedA[static_cast<size_t>(j)] = a;
      mCycleUsedB[static_cast<size_t>(j)] = b;
      a = std::min(std::max(a + upA, 0.0), 1.0);
      b = std::min(std::max(b + upB, 0.0), 1.0);
    }
    const bool closed = tap == activeTap && same(a, gainA) && same(b, gainB);
    for (size_t j = static_cast<size_t>(cycleLength); j < mCycleUsedA.size(); ++j)
    {
      mCycleUsedA[j] = mCycleUsedA[j - static_cast<size_t>(cycleLength)];
      mCycleUsedB[j] = mCycleUsedB[j - static_cast<size_t>(cycleLength)];
    }
    mCycleLength = closed ? cycleLength : 0;
    mCycleActiveTap = activeTap;
    mCycleStepFade = stepFade;
    mCycleStep = step;
    return closed ? 0 : -1;
  }

  // The control of one call: the delay, the period and its taps, the gains and the positions.
  [[gnu::always_inline]] Taps Advance()
  {
    // The delay of this call follows the smoothed target; within one sample of the target
    // it snaps to it, and 0 is used as 1.
    const int delay = NextDelay();

    Taps taps;
    mFadeNow = mFadeLength;
    taps.mNewPeriod = mPeriodCount == 0;
    if (taps.mNewPeriod)
    {
      // A new period: the other tap takes the new delay and fades in.
      mActiveTap = 1 - mActiveTap;
      mPeriod = delay;
      if (mFadeLength > delay)
        mFadeNow = delay;
      if (mFadeNow <= 0)
        mFadeNow = 1;
      if (mFadeNow != mStepFade) // a settled delay starts every period with the same fade
      {
        mStepFade = mFadeNow;
        mStep = 1.0 / mFadeNow;
      }
      const double step = mStep;
      if (mActiveTap == 0)
      {
        mTapDelayA = delay;
        mStepA = step;
        mStepB = -step;
      }
      else
      {
        mTapDelayB = delay;
        mStepB = step;
        mStepA = -step;
      }
    }
    if (++mPeriodCount >= mPeriod)
      mPeriodCount = 0;

    // Read before write: a tap delay of d returns the value passed d calls earlier. A tap
    // whose delay is out of range keeps the value read last.
    taps.mReadA = InRange(mTapDelayA);
    taps.mReadB = InRange(mTapDelayB);
    taps.mSame = mTapDelayA == mTapDelayB && taps.mReadA;
    taps.mIndexA = ReadIndex(mTapDelayA);
    taps.mIndexB = taps.mSame ? taps.mIndexA : ReadIndex(mTapDelayB);
    taps.mGainA = mGainA;
    taps.mGainB = mGainB;
    mGainA = std::min(std::max(mGainA + mStepA, 0.0), 1.0);
    mGainB = std::min(std::max(mGainB + mStepB, 0.0), 1.0);

    taps.mWriteIndex = static_cast<size_t>(mWritePos);
    if (++mWritePos >= mLength)
      mWritePos = 0;
    return taps;
  }

  // The audio of one call through this delay's ring.
  [[gnu::always_inline]] double Pass(const Taps& taps, double x)
  {
    double valueA = 0.0;
    double valueB = 0.0;
    if (taps.mSame)
    {
      mTapValue = mRing[taps.mIndexA];
      valueA = mTapValue;
      valueB = mTapValue;
    }
    else
    {
      if (taps.mReadA)
        mTapValue = mRing[taps.mIndexA];
      valueA = mTapValue;
      if (taps.mReadB)
        mTapValue = mRing[taps.mIndexB];
      valueB = mTapValue;
    }
    const double out = valueA * taps.mGainA + valueB * taps.mGainB;
    mRing[taps.mWriteIndex] = x;
    return out;
  }

  // Takes the control state that `leader` reached in this call (it was in step before).
  [[gnu::always_inline]] void FollowControlOf(const CrossfadeDelay& leader, bool newPeriod)
  {
    mWritePos = leader.mWritePos;
    mFadeNow = leader.mFadeNow;
    mPeriodCount = leader.mPeriodCount;
    mGainA = leader.mGainA;
    mGainB = leader.mGainB;
    mSmoothed = leader.mSmoothed;
    mFixedTarget = leader.mFixedTarget;
    mFixedDelay = leader.mFixedDelay;
    if (newPeriod)
    {
      mActiveTap = leader.mActiveTap;
      mPeriod = leader.mPeriod;
      mTapDelayA = leader.mTapDelayA;
      mTapDelayB = leader.mTapDelayB;
      mStepA = leader.mStepA;
      mStepB = leader.mStepB;
      mStepFade = leader.mStepFade;
      mStep = leader.mStep;
    }
  }

  // The delay of this call. Within about a second of a new target the smoothed target stops
  // changing (the update gives back the same double); from then on, as long as the target
  // stays, the update and the choice of delay are taken from the last call.
  int NextDelay()
  {
    if (mTarget == mFixedTarget)
      return mFixedDelay;
    const double smoothed = mTarget * mSmoothGain + mSmoothCoef * mSmoothed;
    int delay = static_cast<int>(smoothed);
    if (std::abs(delay - mTarget) <= 1)
      delay = mTarget;
    if (delay == 0)
      delay = 1;
    mFixedTarget = smoothed == mSmoothed ? mTarget : kNoTarget;
    mFixedDelay = delay;
    mSmoothed = smoothed;
    return delay;
  }

  bool InRange(int tapDelay) const
  {
    return static_cast<unsigned>(tapDelay) <= static_cast<unsigned>(mLength);
  }

  size_t ReadIndex(int tapDelay) const
  {
    const int index = mWritePos - tapDelay;
    return static_cast<size_t>(index < 0 ? index + mLength : index);
  }
};
