#pragma once
// Display ballistics for peak values: PeakBallistics keeps two holds and two followers that
// fall (or, for gain factors, rise) by a factor of 10 in a set time; HoldEnvelope is an
// attack / hold / release follower. Neither allocates.
#include <cmath>
#include <cstdint>

enum EBallisticsMode : int32_t
{
  kBallisticsLevel = 0,  // peak levels: holds keep the largest value, followers fall
  kBallisticsGain = 1,   // gain factors: holds keep the smallest value, followers rise
};

struct PeakBallistics
{
  static constexpr double kDecadeFactor = 10.0;  // followers move 20 dB per time constant

  // t1, t2: seconds in which the followers move by a factor of 10.
  void Init(double t1Seconds, double t2Seconds, int32_t mode, double sampleRate)
  {
    mTime1 = t1Seconds;
    mTime2 = t2Seconds;
    mCoef1 = std::pow(kDecadeFactor, 1.0 / (t1Seconds * sampleRate));
    mCoef2 = std::pow(kDecadeFactor, 1.0 / (t2Seconds * sampleRate));
    mMode = mode;
    mInvCoef1 = 1.0 / mCoef1;
    mInvCoef2 = 1.0 / mCoef2;
    Reset();
  }

  void Reset()
  {
    if (mMode == kBallisticsLevel)
      mHold = mHold2 = mFollower1 = mFollower2 = 0.0;
    else if (mMode == kBallisticsGain)
      mHold = mHold2 = mFollower1 = mFollower2 = 1.0;
  }

  void Process(double x)
  {
    if (mMode == kBallisticsLevel)
    {
      mHold = x > mHold ? x : mHold;
      mHold2 = x > mHold2 ? x : mHold2;
      if (x > mFollower1)
      {
        mFollower1 = x;
        mFollower2 = x;
      }
      else
      {
        mFollower1 *= mInvCoef1;
        mFollower2 *= mInvCoef2;
      }
    }
    else if (mMode == kBallisticsGain)
    {
      mHold = x < mHold ? x : mHold;
      mHold2 = x < mHold2 ? x : mHold2;
      if (x < mFollower1)
      {
        mFollower1 = x;
        mFollower2 = x;
      }
      else
      {
        mFollower1 *= mCoef1;
        mFollower2 *= mCoef2;
      }
    }
  }

  int32_t mMode = kBallisticsLevel;
  double mHold = 0.0;       // largest value since reset (smallest in gain mode)
  double mHold2 = 0.0;
  double mFollower1 = 0.0;
  double mFollower2 = 0.0;
  double mTime1 = 0.0;      // seconds per factor of 10
  double mCoef1 = 1.0;      // 10^(1 / (mTime1 fs))
  double mTime2 = 0.0;
  double mCoef2 = 1.0;
  double mInvCoef1 = 1.0;
  double mInvCoef2 = 1.0;
};

enum EEnvelopeState : int32_t
{
  kEnvelopeIdle = 0,
  kEnvelopeHold = 1,
  kEnvelopeRelease = 4,
};

struct HoldEnvelope
{
  static constexpr double kDbScale = 8.685889638065037;  // 20 / ln 10
  static constexpr double kFloor = 1e-8;                 // envelopes below this snap to 0
  static constexpr double kDecadeFactor = 10.0;

  // Times in seconds; an attack time of 0 makes the envelope jump to a rising input.
  // Mode 0 follows abs(x); mode 1 follows 1 - min(abs(x), 1) and returns 1 - envelope.
  void Setup(double attackSeconds, double releaseSeconds, double holdSeconds, int32_t mode,
             double sampleRate)
  {
    mDbScale = kDbScale;
    mAttack = std::pow(kDecadeFactor, -1.0 / (sampleRate * attackSeconds));
    mRelease = std::pow(kDecadeFactor, -1.0 / (sampleRate * releaseSeconds));
    mHoldSamples = static_cast<int32_t>(sampleRate * holdSeconds);
    mMode = mode;
    mEnvelope = 0.0;
    mMax = 0.0;
    mState = kEnvelopeIdle;
  }

  void Reset()
  {
    mEnvelope = 0.0;
    mMax = 0.0;
    mState = kEnvelopeIdle;
  }

  double Process(double x)
  {
    double v = std::fabs(x);
    if (mMode == 1)
      v = 1.0 - (v < 1.0 ? v : 1.0);
    mMax = v > mMax ? v : mMax;
    if (v > mEnvelope)
    {
      mHoldCount = 0;
      mState = kEnvelopeHold;
      mEnvelope = v + (mEnvelope - v) * mAttack;
    }
    else
    {
      if (mState == kEnvelopeHold && ++mHoldCount > mHoldSamples)
        mState = kEnvelopeRelease;
      if (mState == kEnvelopeRelease)
        mEnvelope = v + (mEnvelope - v) * mRelease;
    }
    if (mEnvelope < kFloor)
      mEnvelope = 0.0;
    return mMode == 0 ? mEnvelope : 1.0 - mEnvelope;
  }

  double mDbScale = kDbScale;  // set, not read
  double mAttack = 0.0;
  double mRelease = 0.0;
  int32_t mHoldSamples = 0;
  int32_t mHoldCount = 0;
  double mEnvelope = 0.0;
  double mMax = 0.0;           // largest transformed input since reset
  int32_t mState = kEnvelopeIdle;
  int32_t mMode = 0;
};
