#include "dsp/kit/Windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace vantrel::kit;

namespace
{
constexpr double kTolerance = 1e-10;

// Values of the window as a vector; the array is released with delete[] as the caller must.
std::vector<double> Window(int32_t count, int32_t type, int32_t normalise = 0)
{
  std::unique_ptr<double[]> w(MakeWindow(count, type, normalise));
  if (!w)
    return {};
  return std::vector<double>(w.get(), w.get() + count);
}

// Hand-worked sums of the cosine series at x = 0, pi/2 and pi (the five points of N = 5).
constexpr double kBlackmanHarrisEnd = 0.358750287312166 - 0.4882901074726 + 0.141279712970519 - 0.011679892244715;
constexpr double kBlackmanHarrisQuarter = 0.358750287312166 - 0.141279712970519;
constexpr double kBlackmanHarris7End = 0.2712203605850388 - 0.4334446123274422 + 0.2180041228929303 -
                                       0.06578534329560609 + 0.01076186730534183 - 0.0007700127105808265 +
                                       0.00001368088305992921;
constexpr double kBlackmanHarris7Quarter =
  0.2712203605850388 - 0.2180041228929303 + 0.01076186730534183 - 0.00001368088305992921;
// Kaiser ends: I0(beta sqrt(0.75)) / I0(beta), worked out separately from the Bessel series.
constexpr double kKaiser4End = 0.6334317797559347;
constexpr double kKaiser5End = 0.5528517696991323;
constexpr double kKaiser6End = 0.4829556064106269;
constexpr double kKaiser8End = 0.3689727226;
// Sinc window at N = 5: sin(e) / e with e = (i - 2.5) / (4 pi).
constexpr double kSinc5[] = {0.9934166103502428, 0.9976269759663113, 0.9997361636363384, 0.9997361636363384,
                             0.9976269759663113};
} // namespace

TEST(MakeWindow, FivePointValues)
{
  struct Case
  {
    const char* name;
    int32_t type;
    std::vector<double> expected;
  };
  const Case kCases[] = {
    {"Hann", kWindowHann, {0.0, 0.5, 1.0, 0.5, 0.0}},
    {"Hamming", kWindowHamming, {0.07672, 0.53836, 1.0, 0.53836, 0.07672}},
    {"Triangular", kWindowTriangular, {0.0, 0.5, 1.0, 0.5, 0.0}},
    {"Rectangular", kWindowRectangular, {1.0, 1.0, 1.0, 1.0, 1.0}},
    {"Blackman", kWindowBlackman, {0.0, 0.34, 1.0, 0.34, 0.0}},
    {"Hann squared", kWindowHannSquared, {0.0, 0.25, 1.0, 0.25, 0.0}},
    {"Flat top", kWindowFlatTop, {0.0, -0.262, 4.636, -0.262, 0.0}},
    {"Blackman-Harris", kWindowBlackmanHarris,
     {kBlackmanHarrisEnd, kBlackmanHarrisQuarter, 1.0, kBlackmanHarrisQuarter, kBlackmanHarrisEnd}},
    {"Blackman-Harris 7", kWindowBlackmanHarris7,
     {kBlackmanHarris7End, kBlackmanHarris7Quarter, 1.0, kBlackmanHarris7Quarter, kBlackmanHarris7End}},
    {"Kaiser 4", kWindowKaiser4, {kKaiser4End, 0, 1.0, 0, kKaiser4End}},
    {"Kaiser 5", kWindowKaiser5, {kKaiser5End, 0, 1.0, 0, kKaiser5End}},
    {"Kaiser 6", kWindowKaiser6, {kKaiser6End, 0, 1.0, 0, kKaiser6End}},
    {"Kaiser 8", kWindowKaiser8, {kKaiser8End, 0, 1.0, 0, kKaiser8End}},
    {"Sinc", kWindowSinc, {kSinc5[0], kSinc5[1], kSinc5[2], kSinc5[3], kSinc5[4]}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const std::vector<double> w = Window(5, c.type);
    ASSERT_EQ(w.size(), 5u);
    const bool kaiser = c.type >= kWindowKaiser4 && c.type <= kWindowKaiser8;
    for (int i = 0; i < 5; ++i)
    {
      if (kaiser && (i == 1 || i == 3))
        continue;  // only the ends and the centre are worked by hand
      EXPECT_NEAR(w[i], c.expected[i], kTolerance) << "point " << i;
    }
  }
}

TEST(MakeWindow, OtherSelectorsGiveHamming)
{
  const std::vector<double> hamming = Window(9, kWindowHamming);
  for (int32_t type : {14, 99, -1, -100})
  {
    SCOPED_TRACE(testing::Message() << "type " << type);
    EXPECT_EQ(Window(9, type), hamming);
  }
}

TEST(MakeWindow, CosineWindowsAreSymmetricAndNormaliseToOne)
{
  const int32_t kTypes[] = {kWindowBlackman,    kWindowRectangular, kWindowHann,          kWindowTriangular,
                            kWindowBlackmanHarris, kWindowFlatTop,  kWindowHannSquared,   kWindowBlackmanHarris7,
                            kWindowHamming,     kWindowSinc,        kWindowKaiser4,       kWindowKaiser8};
  for (int32_t type : kTypes)
    for (int32_t n : {3, 8, 9, 64})
    {
      SCOPED_TRACE(testing::Message() << "type " << type << ", N " << n);
      const std::vector<double> w = Window(n, type);
      const std::vector<double> normalised = Window(n, type, 1);
      double sum = 0.0;
      for (double v : w)
        sum += v;
      double normalisedSum = 0.0;
      for (int32_t i = 0; i < n; ++i)
      {
        normalisedSum += normalised[i];
        EXPECT_NEAR(normalised[i], w[i] / sum, kTolerance) << "point " << i;
      }
      EXPECT_NEAR(normalisedSum, 1.0, kTolerance);
      const bool symmetric = type != kWindowSinc && type != kWindowKaiser4 && type != kWindowKaiser8;
      for (int32_t i = 0; symmetric && i < n / 2; ++i)
        EXPECT_NEAR(w[i], w[n - 1 - i], kTolerance) << "point " << i;
    }

  const std::vector<double> rect = Window(7, kWindowRectangular, 1);
  for (double v : rect)
    EXPECT_DOUBLE_EQ(v, 1.0 / 7.0);
}

TEST(MakeWindow, OffsetQuirksOfSincAndKaiser)
{
  // The sinc window centres on N / 2, not (N - 1) / 2: exactly 1 at i = N / 2 for even N, and the
  // two ends differ.
  const std::vector<double> sinc = Window(4, kWindowSinc);
  EXPECT_EQ(sinc[2], 1.0);
  EXPECT_GT(std::abs(sinc[0] - sinc[3]), 1e-4);

  // Kaiser centres on N div 2 and divides the offset by N - 1: for N = 9, beta 8 the ends are
  // about 0.3690 (not 1 / I0(8)) and the centre 1.
  std::vector<double> k9(9, -1.0);
  EXPECT_EQ(KaiserWindow(k9.data(), 9, 8.0, 0), k9.data());
  EXPECT_NEAR(k9[0], kKaiser8End, kTolerance);
  EXPECT_NEAR(k9[8], kKaiser8End, kTolerance);
  EXPECT_DOUBLE_EQ(k9[4], 1.0);
  EXPECT_EQ(Window(9, kWindowKaiser8), k9);

  // For even N the centre is at N / 2, and the first point has offset -1/2 x N / (N - 1).
  std::vector<double> k4(4, -1.0);
  KaiserWindow(k4.data(), 4, 8.0, 0);
  EXPECT_DOUBLE_EQ(k4[2], 1.0);
  EXPECT_GT(k4[3], k4[0]);
}

TEST(MakeWindow, DegenerateCounts)
{
  EXPECT_EQ(MakeWindow(-1, kWindowHann, 0), nullptr) << "negative counts are refused";
  double* empty = MakeWindow(0, kWindowHann, 1);
  EXPECT_NE(empty, nullptr) << "count 0 gives an empty array";
  delete[] empty;

  // One point: 1.0 for every shape that divides by N - 1 (normalised or not); the sinc window
  // keeps its own value sin(e) / e with e = -0.5 / (4 pi).
  constexpr double kSincOnePoint = 0.9997361636363384;
  for (int32_t type = 0; type <= kWindowBlackmanHarris7; ++type)
    for (int32_t normalise : {0, 1})
    {
      SCOPED_TRACE(testing::Message() << "type " << type << ", normalise " << normalise);
      const std::vector<double> w = Window(1, type, normalise);
      ASSERT_EQ(w.size(), 1u);
      const double expected = type == kWindowSinc && normalise == 0 ? kSincOnePoint : 1.0;
      EXPECT_NEAR(w[0], expected, kTolerance);
    }

  // A window that sums to 0 (Hann of two points) is left as it is instead of becoming NaN.
  EXPECT_EQ(Window(2, kWindowHann, 1), (std::vector<double>{0.0, 0.0}));

  double untouched[3] = {5.0, 5.0, 5.0};
  EXPECT_EQ(KaiserWindow(untouched, 0, 8.0, 0), untouched);
  EXPECT_EQ(KaiserWindow(nullptr, 3, 8.0, 0), nullptr);
  EXPECT_EQ(untouched[0], 5.0);
  // A beta whose Bessel series never settles still returns.
  EXPECT_EQ(KaiserWindow(untouched, 3, INFINITY, 0), untouched);
}
