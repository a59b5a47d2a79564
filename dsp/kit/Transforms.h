#pragma once
// Double-precision discrete Fourier transforms, polar/rectangular conversion and sinc.
// Plain functions without state; the transforms work in place and never allocate.
#include <cstdint>

namespace vantrel::kit
{
// sin(x) / x, and exactly 1.0 when abs(x) < 1e-14.
double Sinc(double x);

// In-place radix-2 transform of n complex values interleaved as 2n doubles (real part first).
// sign +1: X[k] = sum_j x[j] e^(+2 pi i j k / n), unscaled.
// sign -1: X[k] = (1/n) sum_j x[j] e^(-2 pi i j k / n), so +1 then -1 returns the input.
// Returns false without touching the buffer when it is null, n is not a power of two
// (at least 1) or sign is neither +1 nor -1.
bool ComplexFft(double* buffer, int32_t n, int32_t sign);

// In-place transform of n real samples through a complex transform of n/2 points. The buffer
// holds n + 2 doubles. Forward (sign +1) leaves bins 0..n/2 of ComplexFft(+1) of the signal as
// (real, imaginary) pairs, the imaginary parts of DC and Nyquist 0. Inverse (sign -1) takes
// that layout (those two imaginary parts unread) and returns the n samples, so forward then
// inverse returns the input; the doubles at n and n + 1 are 0 afterwards.
// Returns false without touching the buffer when it is null, n is not a power of two
// (at least 2) or sign is neither +1 nor -1.
bool RealFft(double* buffer, int32_t n, int32_t sign);

// Convert `count` doubles ((magnitude, phase) or (real, imaginary) pairs) from source[sourceStart]
// on, writing from destination[destinationStart] on. Each pair is read before it is written;
// when source and destination are the same buffer and the source start is the lower one, the
// pairs run from last to first so that an overlapping move upwards reads every pair before it
// is overwritten. Phases are in radians; RectToPolar gives them in -pi..pi.
// Null buffers or negative starts are refused (nothing written); an odd last double is ignored.
void PolarToRect(const double* source, int32_t sourceStart, double* destination,
                 int32_t destinationStart, int32_t count);
void RectToPolar(const double* source, int32_t sourceStart, double* destination,
                 int32_t destinationStart, int32_t count);
} // namespace vantrel::kit
