#pragma once
#include <algorithm>
#include <cmath>

#include "dsp/Levels.h"

// The final hard limit of the limiter's output: clamps each sample to plus or minus the
// clamp level. Every member holds a usable value from construction (unity input gain,
// level 1.0), so Apply is well defined even before Init.
struct SafetyClamp
{
  // The owner's scale for the input gain exponent (dB over this scale).
  static constexpr double kDefaultScale = 8.6562;

  // Stores the three levels and derives the input gain exp(kneeDb / mScale) and the clamp
  // level DbToGain(levelDb). lowerDb is kept for reference; the clamp does not use it.
  void Init(double kneeDb, double levelDb, double lowerDb)
  {
    mKneeDb = kneeDb;
    mLevelDb = levelDb;
    mLowerDb = lowerDb;
    mInGain = std::exp(mKneeDb / mScale);
    mLevel = DbToGain(mLevelDb);
    mNegLevel = -mLevel;
  }

  // A NaN compares false with both levels and would pass the clamp unchanged; it leaves as
  // silence instead, so no non-finite sample ever leaves the limiter.
  double Apply(double y) const
  {
    const double v = y * mInGain;
    return std::isnan(v) ? 0.0 : std::min(std::max(v, mNegLevel), mLevel);
  }

  double mScale = kDefaultScale; // set by the owner before Init
  double mKneeDb = 0.0;
  double mLevelDb = 0.0;
  double mLowerDb = 0.0;
  double mInGain = 1.0;   // exp(mKneeDb / mScale)
  double mLevel = 1.0;    // DbToGain(mLevelDb)
  double mNegLevel = -1.0;
};
