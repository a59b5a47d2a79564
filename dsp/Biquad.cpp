/*
 * Designs the section by the bilinear transform with K = tan(pi f0 / fs), dividing every
 * coefficient by a0 so that Process uses them without a further division.
 */
#include "dsp/Biquad.h"

#include <cmath>
#include <numbers>

void Biquad::Design(double freqHz, double bandGain, double lowGain, double highGain, double q,
                    double sampleRate)
{
  mSampleRate = sampleRate;
  mFreq = freqHz;
  mBandGain = bandGain;
  mLowGain = lowGain;
  mHighGain = highGain;
  mQ = q;
  // Clears the sample history, so state left by the previous coefficients never feeds the new
  // ones.
  Reset();
  mNorm = 1.0;
  mK = std::tan(freqHz * std::numbers::pi / sampleRate);
  mK2 = mK * mK;
  const double kOverQ = mK / q;
  mA0 = kOverQ + mK2 + 1.0;
  mA1 = 2.0 * (mK2 - 1.0) / mA0;
  mA2 = (mK2 - kOverQ + 1.0) / mA0;
  mB0 = (mK2 * lowGain + kOverQ * bandGain + highGain) / mA0;
  mB1 = 2.0 * (mK2 * lowGain - highGain) / mA0;
  mB2 = (mK2 * lowGain - kOverQ * bandGain + highGain) / mA0;
}
