/*
 * Complex and real radix-2 FFTs, polar/rectangular pair conversion and sinc, all working in place
 * on caller buffers. ComplexFft and RealFft check their arguments and then share the unchecked
 * ComplexFftInPlace. RealFft wraps a half-length complex transform around an untangling pass: the
 * transform runs before the pass going forward and after it going back. The two conversions share
 * ConvertPairs, which picks the walk direction.
 */
#include "dsp/kit/Transforms.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace vantrel::kit
{
namespace
{
constexpr double kSincCutoff = 1e-14;  // below this abs(x) sinc is taken as exactly 1
constexpr double kPi = std::numbers::pi;

// n & (n - 1) clears the lowest set bit, so only a single bit gives 0: 8 & 7 = 0, but 12 & 11 = 8.
// Testing n > 0 first rules out 0 and negatives.
bool IsPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }
bool IsValidSign(int32_t sign) { return sign == 1 || sign == -1; }

// The unchecked transform; see ComplexFft. Indices below are 0-based doubles: the pair of
// complex value p sits at 2p (real) and 2p + 1 (imaginary).
void ComplexFftInPlace(double* data, int32_t n, int32_t sign)
{
  // Widened because 2n overflows int32 once n reaches 2^30.
  const int64_t size = 2 * static_cast<int64_t>(n);  // doubles in the buffer

  // Bit reversal, on 1-based odd positions i and j (pairs start at i - 1 and j - 1).
  int64_t j = 1;
  for (int64_t i = 1; i < size; i += 2)
  {
    // Swapping only when j > i handles each pair once. For n = 4 the walk gives j = 1, 5, 3, 7 for
    // i = 1, 3, 5, 7, so only pairs 1 and 2 (binary 01 and 10) swap.
    if (j > i)
    {
      std::swap(data[j - 1], data[i - 1]);
      std::swap(data[j], data[i]);
    }
    int64_t m = n;
    while (m > 1 && j > m)
    {
      j -= m;
      m /= 2;
    }
    j += m;
  }

  // Butterflies: the sines once per stage, the twiddle factors by recurrence.
  int64_t mmax = 2;
  while (size > mmax)
  {
    const int64_t istep = 2 * mmax;
    const double theta = sign * 2.0 * kPi / static_cast<double>(mmax);
    const double halfSine = std::sin(0.5 * theta);
    // cos(theta) - 1 is written as -2 sin^2(theta / 2), which stays accurate for the small angles
    // of the late stages. The recurrence below multiplies w by e^(i theta) once per step of m.
    const double wpr = -2.0 * halfSine * halfSine;
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    for (int64_t m = 1; m < mmax; m += 2)
    {
      for (int64_t i = m; i <= size; i += istep)
      {
        const int64_t k = i + mmax;
        const double tr = wr * data[k - 1] - wi * data[k];
        const double ti = wr * data[k] + wi * data[k - 1];
        data[k - 1] = data[i - 1] - tr;
        data[k] = data[i] - ti;
        data[i - 1] += tr;
        data[i] += ti;
      }
      const double oldWr = wr;
      wr += wr * wpr - wi * wpi;
      wi += wi * wpr + oldWr * wpi;
    }
    mmax = istep;
  }

  if (sign == -1)
  {
    const double scale = 1.0 / static_cast<double>(n);
    for (int64_t i = 0; i < size; ++i)
      data[i] *= scale;
  }
}

template <typename Convert>
void ConvertPairs(const double* source, int32_t sourceStart, double* destination,
                  int32_t destinationStart, int32_t count, Convert convert)
{
  if (!source || !destination || sourceStart < 0 || destinationStart < 0 || count < 2)
    return;
  const int32_t pairs = count / 2;
  auto convertPair = [&](int32_t p) {
    const double a = source[sourceStart + 2 * static_cast<int64_t>(p)];
    const double b = source[sourceStart + 2 * static_cast<int64_t>(p) + 1];
    const auto [x, y] = convert(a, b);
    destination[destinationStart + 2 * static_cast<int64_t>(p)] = x;
    destination[destinationStart + 2 * static_cast<int64_t>(p) + 1] = y;
  };
  // Walking down is needed only when, in one buffer, the destination lies above the source. In
  // every other case the forward walk already reads each pair before it is written.
  if (source == destination && sourceStart < destinationStart)
  {
    for (int32_t p = pairs - 1; p >= 0; --p)
      convertPair(p);
  }
  else
  {
    for (int32_t p = 0; p < pairs; ++p)
      convertPair(p);
  }
}
} // namespace

double Sinc(double x) { return std::abs(x) < kSincCutoff ? 1.0 : std::sin(x) / x; }

bool ComplexFft(double* buffer, int32_t n, int32_t sign)
{
  if (!buffer || !IsPowerOfTwo(n) || !IsValidSign(sign))
    return false;
  ComplexFftInPlace(buffer, n, sign);
  return true;
}

bool RealFft(double* buffer, int32_t n, int32_t sign)
{
  if (!buffer || n < 2 || !IsPowerOfTwo(n) || !IsValidSign(sign))
    return false;

  const int32_t half = n / 2;
  const double theta = sign * kPi / static_cast<double>(half);
  const double c2 = -0.5 * sign;
  const double halfSine = std::sin(0.5 * theta);
  const double wpr = -2.0 * halfSine * halfSine;
  const double wpi = std::sin(theta);
  double wr = 1.0 + wpr;
  double wi = wpi;

  if (sign == 1)
    ComplexFftInPlace(buffer, half, 1);

  // Untangle the spectra of the even and odd samples, a pair and its mirror at a time.
  for (int32_t k = 1; 2 * k < half; ++k)
  {
    double& aRe = buffer[2 * k];
    double& aIm = buffer[2 * k + 1];
    double& bRe = buffer[n - 2 * k];
    double& bIm = buffer[n - 2 * k + 1];
    const double h1r = 0.5 * (aRe + bRe);
    const double h1i = 0.5 * (aIm - bIm);
    const double h2r = -c2 * (aIm + bIm);
    const double h2i = c2 * (aRe - bRe);
    aRe = h1r + wr * h2r - wi * h2i;
    aIm = h1i + wr * h2i + wi * h2r;
    bRe = h1r - wr * h2r + wi * h2i;
    bIm = -h1i + wr * h2i + wi * h2r;
    const double oldWr = wr;
    wr += wr * wpr - wi * wpi;
    wi += wi * wpr + oldWr * wpi;
  }

  const double r0 = buffer[0];
  if (sign == 1)
  {
    const double i0 = buffer[1];
    buffer[0] = r0 + i0;  // DC
    // The Nyquist bin goes to double n, past the n samples, which is why the buffer holds n + 2
    // doubles.
    buffer[n] = r0 - i0;  // Nyquist
    buffer[1] = 0.0;
    buffer[n + 1] = 0.0;
  }
  else
  {
    const double nyquist = buffer[n];
    // Going back, pair 0 is rebuilt from DC and Nyquist before the inverse half-length transform
    // runs.
    buffer[0] = 0.5 * (r0 + nyquist);
    buffer[1] = 0.5 * (r0 - nyquist);
    buffer[n] = 0.0;
    buffer[n + 1] = 0.0;
    ComplexFftInPlace(buffer, half, -1);
  }
  return true;
}

void PolarToRect(const double* source, int32_t sourceStart, double* destination,
                 int32_t destinationStart, int32_t count)
{
  ConvertPairs(source, sourceStart, destination, destinationStart, count, [](double magnitude, double phase) {
    return std::pair{magnitude * std::cos(phase), magnitude * std::sin(phase)};
  });
}

void RectToPolar(const double* source, int32_t sourceStart, double* destination,
                 int32_t destinationStart, int32_t count)
{
  ConvertPairs(source, sourceStart, destination, destinationStart, count, [](double re, double im) {
    return std::pair{std::sqrt(re * re + im * im), std::atan2(im, re)};
  });
}
} // namespace vantrel::kit
