#pragma once
// Window-function generator: thirteen shapes plus Hamming for every other selector.
#include <cstdint>

namespace vantrel::kit
{
enum EWindowType : int32_t
{
  kWindowHamming = 0,  // also what every value not listed below selects
  kWindowBlackman = 1,
  kWindowKaiser4 = 2,
  kWindowKaiser5 = 3,
  kWindowKaiser6 = 4,
  kWindowKaiser8 = 5,
  kWindowRectangular = 6,
  kWindowHann = 7,
  kWindowTriangular = 8,
  kWindowBlackmanHarris = 9,
  kWindowFlatTop = 10,
  kWindowHannSquared = 11,
  kWindowSinc = 12,
  kWindowBlackmanHarris7 = 13,
};

// Returns a new array of `count` window values (release with delete[]), or null for a negative
// count or when the memory cannot be had; count 0 gives an empty array. With x = i 2 pi / (N - 1)
// the cosine windows are symmetric. Two shapes keep their historical offsets: the Kaiser
// shapes centre on N div 2 and divide the offset by N - 1 (see KaiserWindow), and the sinc
// window is sin(e) / e with e = (i - N / 2) / (4 pi). A one-point window is 1.0 for every
// type but the sinc window, which keeps its own value there. When `normalise` is not 0 the values are scaled to sum to 1 (left as they are when they sum
// to 0 or the sum is not finite).
double* MakeWindow(int32_t count, int32_t type, int32_t normalise);

// Fills `window` with `count` Kaiser values I0(beta s) / I0(beta), s = sqrt(1 - r^2),
// r = (i - N div 2) / (N - 1): r stays within about -0.5..0.5, so the ends are
// I0(beta sqrt(0.75)) / I0(beta), not 1 / I0(beta). Normalises like MakeWindow. Returns
// `window`; a null array or a count below 1 is left untouched, a single point is 1.0.
double* KaiserWindow(double* window, int32_t count, double beta, int32_t normalise);
} // namespace vantrel::kit
