#include "dsp/kit/Windows.h"

#include "dsp/kit/Transforms.h"

#include <cmath>
#include <cstddef>
#include <new>
#include <numbers>

namespace vantrel::kit
{
namespace
{
constexpr double kPi = std::numbers::pi;

// Cosine-sum coefficients a0, a1, a2, ...: w = a0 - a1 cos x + a2 cos 2x - a3 cos 3x ...
constexpr double kBlackman[] = {0.42, 0.5, 0.08};
constexpr double kHann[] = {0.5, 0.5};
constexpr double kHamming[] = {0.53836, 0.46164};
constexpr double kBlackmanHarris[] = {0.358750287312166, 0.4882901074726, 0.141279712970519,
                                      0.011679892244715};
constexpr double kFlatTop[] = {1.0, 1.93, 1.29, 0.388, 0.028};
constexpr double kBlackmanHarris7[] = {0.2712203605850388,  0.4334446123274422,   0.2180041228929303,
                                       0.06578534329560609, 0.01076186730534183,  0.0007700127105808265,
                                       0.00001368088305992921};

constexpr double kKaiserBeta4 = 4.0;
constexpr double kKaiserBeta5 = 5.0;
constexpr double kKaiserBeta6 = 6.0;
constexpr double kKaiserBeta8 = 8.0;

// The sinc window's argument: the offset from N / 2 divided by 4 pi.
constexpr double kSincWindowScale = 0.25 / kPi;

// The Bessel series stops when a term falls below this fraction of the sum; the term cap
// only matters for arguments so large (or not finite) that the series never settles.
constexpr double kBesselTolerance = 1e-21;
constexpr int kMaxBesselTerms = 1000;

template <size_t N>
double CosineSum(const double (&a)[N], double x)
{
  double value = a[0];
  double sign = -1.0;
  for (size_t k = 1; k < N; ++k, sign = -sign)
    value += sign * a[k] * std::cos(static_cast<double>(k) * x);
  return value;
}

// Modified Bessel function of the first kind, order 0, by its power series
// sum_k ((x/2)^k / k!)^2.
double BesselI0(double x)
{
  const double half = 0.5 * x;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k <= kMaxBesselTerms; ++k)
  {
    const double ratio = half / k;
    term *= ratio * ratio;
    sum += term;
    if (!(term >= kBesselTolerance * sum))
      break;
  }
  return sum;
}

void Normalise(double* values, int32_t count, double sum)
{
  if (sum == 0.0 || !std::isfinite(sum))
    return;
  const double scale = 1.0 / sum;
  for (int32_t i = 0; i < count; ++i)
    values[i] *= scale;
}

double WindowValue(int32_t type, int32_t i, int32_t count)
{
  const double span = static_cast<double>(count - 1);
  const double x = static_cast<double>(i) * 2.0 * kPi / span;
  switch (type)
  {
    case kWindowBlackman:
      return CosineSum(kBlackman, x);
    case kWindowRectangular:
      return 1.0;
    case kWindowHann:
      return CosineSum(kHann, x);
    case kWindowTriangular:
      return 1.0 - std::abs(static_cast<double>(i) - 0.5 * span) * 2.0 / span;
    case kWindowBlackmanHarris:
      return CosineSum(kBlackmanHarris, x);
    case kWindowFlatTop:
      return CosineSum(kFlatTop, x);
    case kWindowHannSquared:
    {
      const double hann = CosineSum(kHann, x);
      return hann * hann;
    }
    case kWindowSinc:
      return Sinc((static_cast<double>(i) - 0.5 * static_cast<double>(count)) * kSincWindowScale);
    case kWindowBlackmanHarris7:
      return CosineSum(kBlackmanHarris7, x);
    default:
      return CosineSum(kHamming, x);
  }
}
} // namespace

double* KaiserWindow(double* window, int32_t count, double beta, int32_t normalise)
{
  if (!window || count < 1)
    return window;
  if (count == 1)
  {
    window[0] = 1.0;  // the centre of any Kaiser window
    return window;
  }
  const double denominator = BesselI0(beta);
  const int32_t centre = count / 2;
  const double span = static_cast<double>(count - 1);
  double sum = 0.0;
  for (int32_t i = 0; i < count; ++i)
  {
    const double r = static_cast<double>(i - centre) / span;
    const double s = std::sqrt(1.0 - r * r);
    window[i] = BesselI0(beta * s) / denominator;
    sum += window[i];
  }
  if (normalise != 0)
    Normalise(window, count, sum);
  return window;
}

double* MakeWindow(int32_t count, int32_t type, int32_t normalise)
{
  if (count < 0)
    return nullptr;
  double* window = new (std::nothrow) double[static_cast<size_t>(count)];
  if (!window)
    return nullptr;

  switch (type)
  {
    case kWindowKaiser4:
      return KaiserWindow(window, count, kKaiserBeta4, normalise);
    case kWindowKaiser5:
      return KaiserWindow(window, count, kKaiserBeta5, normalise);
    case kWindowKaiser6:
      return KaiserWindow(window, count, kKaiserBeta6, normalise);
    case kWindowKaiser8:
      return KaiserWindow(window, count, kKaiserBeta8, normalise);
    default:
      break;
  }

  // The step 2 pi / (N - 1) is undefined for one point: every shape that uses it gives its
  // centre value 1.0 there. The sinc window does not use it and keeps its own value.
  const bool onePoint = count == 1 && type != kWindowSinc;
  double sum = 0.0;
  for (int32_t i = 0; i < count; ++i)
  {
    window[i] = onePoint ? 1.0 : WindowValue(type, i, count);
    sum += window[i];
  }
  if (normalise != 0)
    Normalise(window, count, sum);
  return window;
}
} // namespace vantrel::kit
