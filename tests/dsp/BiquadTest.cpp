#include "dsp/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
struct Coefficients { double b0, b1, b2, a1, a2; };

// K-weighting coefficients at 48 kHz as printed in the loudness standard's tables.
constexpr Coefficients kStandardShelf48k{1.53512485958697, -2.69169618940638, 1.19839281085285,
                                         -1.69065929318241, 0.73248077421585};
constexpr Coefficients kStandardHighPass48k{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
constexpr double kPrintedDigits = 1e-14;

Coefficients Of(const Biquad& f) { return {f.mB0, f.mB1, f.mB2, f.mA1, f.mA2}; }

// Gain in dB of a sine of `freqHz` through the sections in order, from the output power of the
// last second of a two-second run.
double SineGainDb(std::vector<Biquad> sections, double freqHz, double sampleRate)
{
  const int settle = static_cast<int>(sampleRate);
  double outPower = 0.0, inPower = 0.0;
  for (int n = 0; n < 2 * settle; ++n)
  {
    const double x = std::sin(2.0 * std::numbers::pi * freqHz * n / sampleRate);
    double y = x;
    for (Biquad& s : sections)
    {
      s.Process(y);
      y = s.mY0;
    }
    if (n >= settle)
    {
      outPower += y * y;
      inPower += x * x;
    }
  }
  return 10.0 * std::log10(outPower / inPower);
}
} // namespace

TEST(Biquad, KWeightingAt48kHzReproducesTheStandardsCoefficients)
{
  struct Case { const char* stage; BiquadShape shape; Coefficients expected; };
  const Case kCases[] = {
    {"shelf", kKWeightingShelf, kStandardShelf48k},
    {"high-pass", kKWeightingHighPass, kStandardHighPass48k},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.stage);
    Biquad f;
    f.Design(c.shape, 48000.0);
    const Coefficients got = Of(f);
    EXPECT_NEAR(got.b0, c.expected.b0, kPrintedDigits);
    EXPECT_NEAR(got.b1, c.expected.b1, kPrintedDigits);
    EXPECT_NEAR(got.b2, c.expected.b2, kPrintedDigits);
    EXPECT_NEAR(got.a1, c.expected.a1, kPrintedDigits);
    EXPECT_NEAR(got.a2, c.expected.a2, kPrintedDigits);
    EXPECT_EQ(f.mNorm, 1.0);
  }
}

TEST(Biquad, HighPassB0At48kHzIsOneUpToTheDesignsRounding)
{
  // The high gain is a0 at 48 kHz cut to 15 digits, so b0 lands a few ulps above 1.
  Biquad f;
  f.Design(kKWeightingHighPass, 48000.0);
  EXPECT_EQ(f.mB0, 1.0000000000000016);
}

TEST(Biquad, OtherRatesAreRedesignedNotCopied)
{
  for (double rate : {32000.0, 44100.0, 96000.0, 192000.0})
  {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    Biquad shelf, shelf48k;
    shelf.Design(kKWeightingShelf, rate);
    shelf48k.Design(kKWeightingShelf, 48000.0);
    EXPECT_GT(std::fabs(shelf.mB0 - shelf48k.mB0), 1e-3);
    EXPECT_GT(std::fabs(shelf.mA1 - shelf48k.mA1), 1e-3);
  }
}

TEST(Biquad, KWeightingGainMatchesTheCurveAtEveryRate)
{
  // The K-weighting curve: about +0.69 dB at 997 Hz (why loudness subtracts 0.691), the shelf's
  // +4 dB plateau at 10 kHz, and the high-pass's loss at 20 Hz. Values read off the 48 kHz
  // curve; the bilinear design keeps them within a few hundredths of a dB up to 10 kHz.
  struct Case { double freqHz; double gainDb; double tolerance; };
  const Case kCases[] = {{997.0, 0.69, 0.03}, {10000.0, 4.0, 0.1}, {20.0, -13.0, 0.5}};
  for (double rate : {32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
    for (const Case& c : kCases)
    {
      SCOPED_TRACE(testing::Message() << rate << " Hz, sine " << c.freqHz << " Hz");
      std::vector<Biquad> kWeighting(2);
      kWeighting[0].Design(kKWeightingShelf, rate);
      kWeighting[1].Design(kKWeightingHighPass, rate);
      EXPECT_NEAR(SineGainDb(kWeighting, c.freqHz, rate), c.gainDb, c.tolerance);
    }
}

TEST(Biquad, SilenceSettlesOnTheOffsetNeverOnZero)
{
  // Fed silence, the output offset of 1e-25 per step is amplified by the recursion's DC gain
  // 1 / (1 + a1 + a2); the high-pass's poles near 1 lift it to about 4e-21.
  Biquad f;
  f.Design(kKWeightingHighPass, 48000.0);
  for (int n = 0; n < 10 * 48000; ++n)
    f.Process(0.0);
  const double recursionDcGain =
    1.0 / (1.0 + kStandardHighPass48k.a1 + kStandardHighPass48k.a2);
  EXPECT_NEAR(f.mY0, 1e-25 * recursionDcGain, 1e-23);
  EXPECT_TRUE(std::isnormal(f.mY0));
}

TEST(Biquad, ResetClearsTheStateButKeepsTheDesign)
{
  Biquad fresh, used;
  fresh.Design(kKWeightingShelf, 44100.0);
  used.Design(kKWeightingShelf, 44100.0);
  for (int n = 0; n < 100; ++n)
    used.Process(std::sin(0.1 * n));
  used.Reset();
  EXPECT_EQ(used.mX1, 0.0);
  EXPECT_EQ(used.mY2, 0.0);
  for (int n = 0; n < 64; ++n)
  {
    const double x = n == 0 ? 1.0 : 0.0;
    fresh.Process(x);
    used.Process(x);
    ASSERT_EQ(used.mY0, fresh.mY0) << "sample " << n;
  }
  EXPECT_EQ(used.mOut, used.mY0);
}
