/*
 * Sets up, resizes and clears the RMS meter and its unfed members, and turns the two atomics the
 * audio thread publishes into dB read-outs. Init must run before Process: it sizes the ring for
 * the longest window, so SetWindowMs can later pick any length up to that without allocating the
 * ring again. Each read-out takes the square root of a mean power, converts it to dB, rounds to a
 * tenth, then adds the offset.
 */
#include "dsp/RMSMeter.h"

#include <algorithm>
#include <cmath>

#include "dsp/Levels.h"

namespace
{
constexpr double kSecondsPerMs = 0.001;
constexpr double kDecade = 10.0;
} // namespace

void LevelWindow::Init(double windowMs, double /*ignored*/, double sampleRate)
{
  // A negative window gives a negative product; max keeps the size at 0 rather than letting a
  // negative count reach size_t.
  const int32_t length = std::max(0, static_cast<int32_t>(windowMs * kSecondsPerMs * sampleRate));
  MakeZeros(mRing, static_cast<size_t>(length), 0);  // nothing writes the ring
  // int(0.1 x fs) samples, e.g. 4800 at 48 kHz.
  mHop = static_cast<int32_t>(kHopSeconds * sampleRate);
  Reset();
}

void LevelWindow::Reset()
{
  // The ring holds the zeros it was made with: nothing feeds it.
  mPos = 0;
  mLevelDb = kSilenceDb;
  mPower = 0.0;
}

void LevelHistory::Init(int32_t capacity)
{
  MakeZeros(mValues, static_cast<size_t>(std::max(capacity, 0)), 0);  // nothing writes them
  Reset();
}

void LevelHistory::Reset()
{
  // The values are the zeros they were made with: nothing feeds the history.
  mPos = 0;
}

void ReleaseSmoother::Setup(double sampleRate)
{
  mAttack = 0.0;
  mRelease = std::pow(kDecade, -1.0 / (kReleaseSeconds * sampleRate));
  mValue = 0.0;
}

int32_t RMSMeter::SamplesFor(double ms) const
{
  // A window holds at least one sample and never more than the ring.
  const int32_t n = static_cast<int32_t>(ms * kSecondsPerMs * mSampleRate);
  // Example: 600 ms at 48 kHz gives 28800 samples, then clamped to the ring capacity; max(..., 1)
  // keeps the upper bound at least the lower one, as std::clamp requires, even while the capacity
  // is still 0.
  return std::clamp(n, 1, std::max(mRingCapacity, 1));
}

void RMSMeter::Init(double minMs, double maxMs, double sampleRate)
{
  mMaxMs = maxMs;
  mSampleRate = sampleRate;
  mMinMs = minMs;
  // The capacity is set before SamplesFor runs, since SamplesFor clamps to it; WrittenCount on the
  // next line still sees the previous measurement's mPos and mFilled, which are zeroed only
  // afterwards.
  mRingCapacity = std::max(1, static_cast<int32_t>(maxMs * kSecondsPerMs * sampleRate));
  MakeZeros(mRing, static_cast<size_t>(mRingCapacity), WrittenCount());
  mPos = 0;
  mFilled = 0;
  mWindowMs = minMs;
  mWindowSamples = SamplesFor(minMs);
  mSharedFraction = kSharedFraction;
  for (TruePeakDetector& d : mDetectors)
    d.Init(sampleRate);
  for (PeakBallistics& b : mBallistics)
    b.Init(kBallisticsFastSeconds, kBallisticsSlowSeconds, kBallisticsLevel, sampleRate);
  for (HoldEnvelope& e : mEnvelopes)
    e.Setup(0.0, kEnvelopeReleaseSeconds, kEnvelopeHoldSeconds, 0, sampleRate);
  mSmoother.Setup(sampleRate);
  mShortLevelWindow.Init(kShortLevelWindowMs, 0.0, sampleRate);
  mLongLevelWindow.Init(kLongLevelWindowMs, 0.0, sampleRate);
  mLevelHistory.Init(kLevelHistoryValues);
  mOffsetDb = 0.0;
  Reset();
}

void RMSMeter::SetWindowMs(double ms)
{
  // Compared exactly, so only the very same double is skipped; an accepted ms is at most mMaxMs,
  // so its sample count fits the existing ring.
  if (ms == mWindowMs || ms < mMinMs || ms > mMaxMs)
    return;
  mWindowMs = ms;
  mWindowSamples = SamplesFor(ms);
  mSharedFraction = kSharedFraction;
  mLongLevelWindow.Init(ms, 0.0, mSampleRate);
  Reset();
}

void RMSMeter::Reset()
{
  // Clears only the written entries before mPos and mFilled are zeroed; in the other order
  // WrittenCount would be 0 and old powers would stay in the ring.
  std::fill(mRing.begin(), mRing.begin() + static_cast<std::ptrdiff_t>(WrittenCount()), 0.0);
  mPos = 0;
  mFilled = 0;
  mHopCount = 0;
  mCount = 0;
  mSum = 0.0;
  mRemoved = 0.0;
  mBlockMean = 0.0;
  mMaxBlock.store(0.0, std::memory_order_relaxed);
  mTotal = 0.0;
  mRunningMean.store(0.0, std::memory_order_relaxed);
  mShortLevelWindow.Reset();
  mLongLevelWindow.Reset();
  mLevelHistory.Reset();
  for (TruePeakDetector& d : mDetectors)
    d.Reset();
  for (PeakBallistics& b : mBallistics)
    b.Reset();
  for (HoldEnvelope& e : mEnvelopes)
    e.Reset();
  mSmoother.Reset();
}

double RMSMeter::GetShortTermMax() const
{
  return RoundToTenth(AmplitudeToDb(std::sqrt(mMaxBlock.load(std::memory_order_relaxed)))) + mOffsetDb;
}

double RMSMeter::GetIntegrated() const
{
  return RoundToTenth(AmplitudeToDb(std::sqrt(mRunningMean.load(std::memory_order_relaxed)))) + mOffsetDb;
}
