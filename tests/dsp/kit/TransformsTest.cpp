/*
 * Tests ComplexFft, RealFft, Sinc and the polar/rectangular converters against hand-worked values
 * and against DirectDft, a transform built straight from its definition. Buffers hold interleaved
 * (real, imaginary) doubles. Sign +1 is the unscaled forward sum with e^(+2 pi i j k / n), and
 * sign -1 is the inverse scaled by 1/n, so one after the other returns the input. RealFft takes n
 * real samples in n + 2 doubles and writes bins 0..n/2 there. Refused arguments return false and
 * leave every double as it was.
 */
#include "dsp/kit/Transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

using namespace vantrel::kit;

namespace
{
constexpr double kPi = std::numbers::pi;
constexpr double kTight = 1e-12;       // against hand-worked values
constexpr double kRoundTrip = 1e-14;   // forward then inverse at n = 64
constexpr double kSentinel = 12345.0;  // fills buffers that must stay untouched

// Deterministic values in -1..1 (a small linear congruential generator).
std::vector<double> TestSignal(size_t count, uint32_t seed)
{
  std::vector<double> v(count);
  uint32_t state = seed;
  for (double& x : v)
  {
    // uint32_t arithmetic wraps modulo 2^32, so the sequence depends only on the seed and is the
    // same on every platform.
    state = state * 1664525u + 1013904223u;
    // Dividing by 2^31 maps the state range 0..2^32-1 onto [-1, 1).
    x = static_cast<double>(state) / 2147483648.0 - 1.0;
  }
  return v;
}

// The transform by its definition, O(n^2): X[k] = sum_j x[j] e^(sign 2 pi i j k / n).
std::vector<std::complex<double>> DirectDft(const std::vector<std::complex<double>>& x, int sign)
{
  const size_t n = x.size();
  std::vector<std::complex<double>> out(n);
  for (size_t k = 0; k < n; ++k)
    for (size_t j = 0; j < n; ++j)
      out[k] += x[j] * std::polar(1.0, sign * 2.0 * kPi * static_cast<double>((j * k) % n) / n);
  return out;
}
} // namespace

TEST(ComplexFft, ImpulseGivesAllOnes)
{
  for (int32_t n : {1, 2, 8, 64})
  {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    std::vector<double> buf(2 * n, 0.0);
    // With sign +1, a unit impulse at point 0 leaves one term in each bin's sum, e^0 = 1, so every
    // bin is 1 + 0i.
    buf[0] = 1.0;
    ASSERT_TRUE(ComplexFft(buf.data(), n, 1));
    for (int32_t k = 0; k < n; ++k)
    {
      EXPECT_NEAR(buf[2 * k], 1.0, kTight) << "bin " << k;
      EXPECT_NEAR(buf[2 * k + 1], 0.0, kTight) << "bin " << k;
    }
  }
}

TEST(ComplexFft, SingleExponentialLandsInOneBin)
{
  // x[j] = e^(i 2 pi m j / n). Sign +1 sums with e^(+...): all energy n in bin -m (mod n).
  // Sign -1 sums with e^(-...) and scales by 1/n: value 1 in bin m.
  struct Case { int32_t n; int32_t m; int32_t sign; int32_t bin; double value; };
  // Worked case n = 64, m = 5, sign +1: bin k sums e^(2 pi i (5 + k) j / 64). That is 64 when 5 +
  // k is a multiple of 64, so k = 59, and 0 otherwise.
  const Case kCases[] = {
    {8, 1, 1, 7, 8.0},     // e^(+2 pi i j / n): n in bin n - 1
    {8, -1, 1, 1, 8.0},    // e^(-2 pi i j / n): n in bin 1
    {64, 1, 1, 63, 64.0},
    {64, -1, 1, 1, 64.0},
    {64, 5, 1, 59, 64.0},
    {16, 3, -1, 3, 1.0},
    {16, -1, -1, 15, 1.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "n " << c.n << ", m " << c.m << ", sign " << c.sign);
    std::vector<double> buf(2 * c.n);
    for (int32_t j = 0; j < c.n; ++j)
    {
      buf[2 * j] = std::cos(2.0 * kPi * c.m * j / c.n);
      buf[2 * j + 1] = std::sin(2.0 * kPi * c.m * j / c.n);
    }
    ASSERT_TRUE(ComplexFft(buf.data(), c.n, c.sign));
    for (int32_t k = 0; k < c.n; ++k)
    {
      EXPECT_NEAR(buf[2 * k], k == c.bin ? c.value : 0.0, kTight) << "bin " << k;
      EXPECT_NEAR(buf[2 * k + 1], 0.0, kTight) << "bin " << k;
    }
  }
}

TEST(ComplexFft, MatchesTheDefinitionAndRoundTrips)
{
  for (int32_t n : {1, 2, 4, 16, 64})
  {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    const std::vector<double> input = TestSignal(2 * n, 7u + n);
    std::vector<std::complex<double>> x(n);
    for (int32_t j = 0; j < n; ++j)
      x[j] = {input[2 * j], input[2 * j + 1]};
    const auto expected = DirectDft(x, +1);

    std::vector<double> buf = input;
    ASSERT_TRUE(ComplexFft(buf.data(), n, 1));
    for (int32_t k = 0; k < n; ++k)
    {
      EXPECT_NEAR(buf[2 * k], expected[k].real(), kTight) << "bin " << k;
      EXPECT_NEAR(buf[2 * k + 1], expected[k].imag(), kTight) << "bin " << k;
    }
    // Sign -1 undoes the forward pass, including the 1/n scale, so the round trip must land within
    // kRoundTrip of the input.
    ASSERT_TRUE(ComplexFft(buf.data(), n, -1));
    for (int32_t i = 0; i < 2 * n; ++i)
      ASSERT_NEAR(buf[i], input[i], kRoundTrip) << "double " << i;
    if (n == 1)
    {
      EXPECT_EQ(buf, input) << "one point is left exactly as it was";
    }
  }
}

TEST(RealFft, HandWorkedSpectra)
{
  // For the ramp 1..8 with e^(+...), X[k] = -4 - 4i cot(pi k / 8). So k = 1 gives -4 - 4(1 + sqrt
  // 2)i, and k = 3 gives -4 - 4(sqrt 2 - 1)i.
  const double k9 = 9.656854249492;  // 4 (1 + sqrt 2)
  const double k1 = 1.656854249492;  // 4 (sqrt 2 - 1)
  struct Case
  {
    std::vector<double> signal;
    std::vector<double> spectrum;
  };
  // Case n = 4: bin 1 is 1 + 2i - 3 - 4i = -2 - 2i. Bins 0 and n/2 are real, so their imaginary
  // doubles at indices 1 and n + 1 are 0.
  const Case kCases[] = {
    {{3.0, 5.0}, {8.0, 0.0, -2.0, 0.0}},  // n = 2: (a + b, 0, a - b, 0)
    {{1, 2, 3, 4}, {10, 0, -2, -2, -2, 0}},
    {{1, 2, 3, 4, 5, 6, 7, 8}, {36, 0, -4, -k9, -4, -4, -4, -k1, -4, 0}},
  };
  for (const Case& c : kCases)
  {
    const int32_t n = static_cast<int32_t>(c.signal.size());
    SCOPED_TRACE(testing::Message() << "n = " << n);
    std::vector<double> buf = c.signal;
    // n + 2 doubles hold bins 0..n/2 as pairs; the two extra doubles start as kSentinel, so the
    // test sees the forward pass write the Nyquist pair.
    buf.resize(n + 2, kSentinel);
    ASSERT_TRUE(RealFft(buf.data(), n, 1));
    for (int32_t i = 0; i < n + 2; ++i)
      EXPECT_NEAR(buf[i], c.spectrum[i], 1e-11) << "double " << i;
    ASSERT_TRUE(RealFft(buf.data(), n, -1));
    for (int32_t i = 0; i < n; ++i)
      EXPECT_NEAR(buf[i], c.signal[i], kTight) << "sample " << i;
    // After the inverse, the two doubles beyond the signal are set to 0 rather than keeping the
    // Nyquist bin.
    EXPECT_EQ(buf[n], 0.0);
    EXPECT_EQ(buf[n + 1], 0.0);
  }
}

TEST(RealFft, ForwardIsTheHalfSpectrumAndInverseReturnsTheSignal)
{
  for (int32_t n : {2, 4, 8, 32, 64, 1024})
  {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    const std::vector<double> signal = TestSignal(n, 3u * n);
    std::vector<std::complex<double>> x(signal.begin(), signal.end());
    const auto expected = DirectDft(x, +1);

    std::vector<double> buf = signal;
    buf.resize(n + 2, kSentinel);
    ASSERT_TRUE(RealFft(buf.data(), n, 1));
    // The tolerance grows linearly with n, so n = 1024 allows about 1e-9 per double.
    const double tolerance = 1e-12 * n;
    for (int32_t k = 0; k <= n / 2; ++k)
    {
      EXPECT_NEAR(buf[2 * k], expected[k].real(), tolerance) << "bin " << k;
      EXPECT_NEAR(buf[2 * k + 1], expected[k].imag(), tolerance) << "bin " << k;
    }
    // DC and Nyquist of a real signal are real, so their imaginary doubles must be exactly 0, not
    // merely near it.
    EXPECT_EQ(buf[1], 0.0);
    EXPECT_EQ(buf[n + 1], 0.0);

    // The inverse does not read the imaginary parts of DC and Nyquist.
    buf[1] = kSentinel;
    buf[n + 1] = kSentinel;
    ASSERT_TRUE(RealFft(buf.data(), n, -1));
    for (int32_t i = 0; i < n; ++i)
      ASSERT_NEAR(buf[i], signal[i], 1e-13) << "sample " << i;
    EXPECT_EQ(buf[n], 0.0);
    EXPECT_EQ(buf[n + 1], 0.0);
  }
}

TEST(Transforms, BadSizesAndSignsLeaveTheBufferUntouched)
{
  struct Case
  {
    bool real;
    int32_t n;
    int32_t sign;
  };
  // Refused cases: n that is zero, negative or not a power of two; a sign other than +1 or -1;
  // and, for RealFft, also n = 1.
  const Case kCases[] = {
    {false, 0, 1}, {false, -4, 1}, {false, 3, 1}, {false, 6, -1}, {false, 12, 1}, {false, 8, 0},
    {false, 8, 2}, {true, 1, 1},   {true, 0, -1}, {true, -8, 1},  {true, 6, 1},   {true, 8, 0},
  };
  constexpr size_t kBufferSize = 32;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << (c.real ? "RealFft" : "ComplexFft") << " n " << c.n << " sign " << c.sign);
    std::vector<double> buf(kBufferSize, kSentinel);
    EXPECT_FALSE(c.real ? RealFft(buf.data(), c.n, c.sign) : ComplexFft(buf.data(), c.n, c.sign));
    EXPECT_EQ(buf, std::vector<double>(kBufferSize, kSentinel));
  }
  EXPECT_FALSE(ComplexFft(nullptr, 8, 1));
  EXPECT_FALSE(RealFft(nullptr, 8, 1));
}

TEST(Sinc, IsOneAtZeroAndSinOverXElsewhere)
{
  struct Case { double x; double expected; };
  const Case kCases[] = {
    {0.0, 1.0},
    {1e-15, 1.0},
    {-9e-15, 1.0},
    {kPi / 2, 2.0 / kPi},
    {-kPi / 2, 2.0 / kPi},
    {kPi, 0.0},
    {3.0 * kPi / 2, -2.0 / (3.0 * kPi)},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "x = " << c.x);
    // Covers 0 and tiny |x| beside it, where sin(x)/x would be 0/0 at zero, plus mirrored points
    // showing the function is even.
    EXPECT_NEAR(Sinc(c.x), c.expected, 1e-15);
  }
  EXPECT_EQ(Sinc(1e-15), 1.0) << "exactly one below the cut-off";
}

TEST(PolarRect, ConvertsPairs)
{
  // Polar pairs are (magnitude, angle in radians) and become (real, imaginary), e.g. (2, pi/2) ->
  // (0, 2).
  const double polar[] = {2.0, kPi / 2, 1.0, kPi, 3.0, 0.0, 2.0, -kPi / 2};
  const double rect[] = {0.0, 2.0, -1.0, 0.0, 3.0, 0.0, 0.0, -2.0};
  double out[8] = {};
  PolarToRect(polar, 0, out, 0, 8);
  for (int i = 0; i < 8; ++i)
    EXPECT_NEAR(out[i], rect[i], 1e-15) << "double " << i;

  const double rect2[] = {3.0, 4.0, -1.0, 0.0, 0.0, -2.0, -1.0, -1.0};
  // Angles come back in (-pi, pi] with the quadrant kept: (-1, 0) gives pi, and (-1, -1) gives -3
  // pi / 4.
  const double polar2[] = {5.0, std::atan(4.0 / 3.0), 1.0, kPi, 2.0, -kPi / 2, std::sqrt(2.0), -3.0 * kPi / 4};
  RectToPolar(rect2, 0, out, 0, 8);
  for (int i = 0; i < 8; ++i)
    EXPECT_NEAR(out[i], polar2[i], 1e-15) << "double " << i;

  // Starts and an odd last double: source from 1, destination from 2, count 5 = two pairs.
  double src[] = {9.0, 3.0, 4.0, 0.0, 1.0, 9.0};
  double dst[] = {7.0, 7.0, 7.0, 7.0, 7.0, 7.0, 7.0};
  // The count is in doubles: 5 covers (3, 4) -> (5, atan(4/3)) and (0, 1) -> (1, pi/2). The odd
  // src[5] is ignored, and dst[0..1] and dst[6] keep 7.
  RectToPolar(src, 1, dst, 2, 5);
  const double expected[] = {7.0, 7.0, 5.0, std::atan(4.0 / 3.0), 1.0, kPi / 2, 7.0};
  for (int i = 0; i < 7; ++i)
    EXPECT_NEAR(dst[i], expected[i], 1e-15) << "double " << i;
}

TEST(PolarRect, OverlappingMovesReadEveryPairBeforeWritingIt)
{
  // Two polar pairs (2, pi/2) and (1, pi) in the same buffer; their rectangular forms are
  // (0, 2) and (-1, 0) wherever they are written.
  struct Case { int32_t sourceStart; int32_t destinationStart; };
  // Shifts of one pair or one double in each direction, plus moves onto themselves, must each give
  // the same two rectangular pairs.
  const Case kCases[] = {{0, 2}, {2, 0}, {0, 1}, {1, 0}, {0, 0}, {2, 2}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "source " << c.sourceStart << ", destination " << c.destinationStart);
    std::vector<double> buf(8, kSentinel);
    buf[c.sourceStart] = 2.0;
    buf[c.sourceStart + 1] = kPi / 2;
    buf[c.sourceStart + 2] = 1.0;
    buf[c.sourceStart + 3] = kPi;
    PolarToRect(buf.data(), c.sourceStart, buf.data(), c.destinationStart, 4);
    const double expected[] = {0.0, 2.0, -1.0, 0.0};
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(buf[c.destinationStart + i], expected[i], 1e-15) << "double " << i;
  }
}

TEST(PolarRect, RoundTripAndRefusals)
{
  const std::vector<double> rect = TestSignal(64, 11u);
  std::vector<double> buf = rect;
  RectToPolar(buf.data(), 0, buf.data(), 0, 64);
  for (size_t i = 1; i < buf.size(); i += 2)
    ASSERT_LE(std::abs(buf[i]), kPi);
  PolarToRect(buf.data(), 0, buf.data(), 0, 64);
  for (size_t i = 0; i < buf.size(); ++i)
    ASSERT_NEAR(buf[i], rect[i], 1e-15) << "double " << i;

  std::vector<double> out(8, kSentinel);
  // A null source, a negative start on either side and a negative count are each refused without
  // writing to out.
  PolarToRect(nullptr, 0, out.data(), 0, 4);
  PolarToRect(rect.data(), -2, out.data(), 0, 4);
  RectToPolar(rect.data(), 0, out.data(), -2, 4);
  RectToPolar(rect.data(), 0, out.data(), 0, -4);
  EXPECT_EQ(out, std::vector<double>(8, kSentinel));
}
