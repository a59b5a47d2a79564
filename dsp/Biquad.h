#pragma once
// Second-order IIR section in direct form I, designed by the bilinear transform (pre-warped at
// f0) of (highGain s^2 + bandGain s/Q + lowGain) / (s^2 + s/Q + 1), s normalised to 2 pi f0.
// A tiny offset is added to input and output so that the recursion never enters denormals: a
// section fed silence settles at small non-zero outputs, never at 0.

// The analogue shape of a section; designed for a sample rate by Biquad::Design.
struct BiquadShape
{
  double freqHz = 0.0;
  double bandGain = 0.0;
  double lowGain = 0.0;
  double highGain = 0.0;
  double q = 0.0;
};

// The two K-weighting stages of the loudness meters. At 48000 Hz they give the coefficients of
// the K-weighting tables of the loudness standard; at every other rate they are recomputed. The
// owner decides the order in which it runs them.
inline constexpr BiquadShape kKWeightingShelf{1681.974450955532, 1.25872093023256, 1.0,
                                              1.58486470113086, 0.70717523695542};
// highGain is the section's a0 at 48000 Hz, so that b0 is 1 there.
inline constexpr BiquadShape kKWeightingHighPass{38.13547087611304, 0.0, 0.0, 1.00499489871469,
                                                 0.50032703732504};

struct Biquad
{
  static constexpr double kDenormalOffset = 1e-25;

  void Design(double freqHz, double bandGain, double lowGain, double highGain, double q,
              double sampleRate);
  void Design(const BiquadShape& shape, double sampleRate)
  {
    Design(shape.freqHz, shape.bandGain, shape.lowGain, shape.highGain, shape.q, sampleRate);
  }

  // One step; the output is mY0. mNorm is always 1, so the sum is not divided by it.
  void Process(double x)
  {
    const double xo = x + kDenormalOffset;
    const double y = mB0 * xo + mB1 * mX1 + mB2 * mX2 - mA1 * mY1 - mA2 * mY2 + kDenormalOffset;
    mX2 = mX1;
    mX1 = xo;
    mX0 = xo;
    mY2 = mY1;
    mY1 = y;
    mY0 = y;
    mOut = y;
  }

  void Reset()
  {
    mX1 = mX2 = mX0 = 0.0;
    mY1 = mY2 = mY0 = 0.0;
  }

  double mX1 = 0.0;  // previous inputs, offset included
  double mX2 = 0.0;
  double mX0 = 0.0;  // current input, offset included
  double mY1 = 0.0;  // previous outputs
  double mY2 = 0.0;
  double mY0 = 0.0;  // current output
  double mSampleRate = 0.0;
  double mFreq = 0.0;      // f0 in Hz
  double mBandGain = 0.0;  // gain of the K/Q term
  double mLowGain = 0.0;   // gain at 0 Hz
  double mHighGain = 0.0;  // gain at fs/2
  double mQ = 0.0;
  double mK = 0.0;   // tan(pi f0 / fs)
  double mK2 = 0.0;  // K^2
  double mA0 = 0.0;  // 1 + K/Q + K^2; every coefficient below is divided by it
  double mNorm = 1.0;
  double mA1 = 0.0;
  double mA2 = 0.0;
  double mB0 = 0.0;
  double mB1 = 0.0;
  double mB2 = 0.0;
  double mOut = 0.0;  // copy of the last output
};
