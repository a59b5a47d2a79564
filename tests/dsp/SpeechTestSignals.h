#pragma once
// Test signals for the speech detector and the dialogue meter: the spoken fixture
// (generated with espeak-ng at build time, 22050 Hz) brought to 44.1 kHz, and plain
// non-speech signals.
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#ifdef VANTREL_SPEECH_FIXTURE
#include <sndfile.h>
#endif

namespace speechtest
{
inline constexpr int kFixtureRate = 44100;

// Reads the fixture and doubles its rate with a windowed-sinc half-band interpolator.
// Empty when the fixture was not generated.
inline std::vector<float> LoadSpokenFixture()
{
#ifdef VANTREL_SPEECH_FIXTURE
  SF_INFO info{};
  SNDFILE* file = sf_open(VANTREL_SPEECH_FIXTURE, SFM_READ, &info);
  if (!file)
    return {};
  std::vector<float> frames(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  std::vector<float> x(static_cast<size_t>(info.frames));
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = frames[i * static_cast<size_t>(info.channels)];
  constexpr int kHalfTaps = 16;
  std::vector<double> taps(2 * kHalfTaps);
  for (int k = 0; k < 2 * kHalfTaps; ++k)
  {
    const double t = k - kHalfTaps + 0.5;  // half-sample offsets
    const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * t / kHalfTaps);
    taps[k] = std::sin(std::numbers::pi * t) / (std::numbers::pi * t) * window;
  }
  std::vector<float> y(2 * x.size());
  for (size_t n = 0; n < x.size(); ++n)
  {
    y[2 * n] = x[n];
    double acc = 0.0;
    for (int k = 0; k < 2 * kHalfTaps; ++k)
    {
      const long idx = static_cast<long>(n) + k - kHalfTaps + 1;
      if (idx >= 0 && idx < static_cast<long>(x.size()))
        acc += taps[k] * x[static_cast<size_t>(idx)];
    }
    y[2 * n + 1] = static_cast<float>(acc);
  }
  return y;
#else
  return {};
#endif
}

inline std::vector<float> Tone(int rate, double freq, double amplitude, size_t count)
{
  std::vector<float> x(count);
  for (size_t n = 0; n < count; ++n)
    x[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * freq * n / rate));
  return x;
}

inline std::vector<float> WhiteNoise(double amplitude, size_t count, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> x(count);
  for (float& v : x)
    v = static_cast<float>(amplitude) * u(rng);
  return x;
}
} // namespace speechtest
