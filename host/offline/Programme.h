#pragma once
// Deterministic test signals and the bundled demonstration programme. Everything is
// synthesised from fixed seeds, so the same call always gives the same samples; no recording
// is involved.
#include <cstdint>
#include <vector>

namespace vantrel::offline
{
// One vector of samples per channel, all of the same length.
using Channels = std::vector<std::vector<double>>;

// White noise in [-1, 1) from a 64-bit xorshift generator.
struct NoiseSource
{
  explicit NoiseSource(uint64_t seed = kDefaultSeed) : mState(seed ? seed : kDefaultSeed) {}
  double White();

  static constexpr uint64_t kDefaultSeed = 0x9E3779B97F4A7C15ull;
  uint64_t mState = kDefaultSeed;
};

// Turns white noise into noise falling by about 3 dB per octave (pink-like), unit gain at
// about 1 kHz.
struct PinkFilter
{
  double Process(double white);

  double mB0 = 0.0;
  double mB1 = 0.0;
  double mB2 = 0.0;
  double mB3 = 0.0;
  double mB4 = 0.0;
  double mB5 = 0.0;
  double mB6 = 0.0;
};

// A sine of the given peak level in every channel.
Channels MakeSine(double sampleRate, double seconds, double frequencyHz, double peakDbfs, int numChannels);
// Independent pink-like noise per channel, scaled to the given RMS level.
Channels MakePinkNoise(double sampleRate, double seconds, double rmsDbfs, int numChannels, uint64_t seed);
// Silence.
Channels MakeSilence(double sampleRate, double seconds, int numChannels);
// Appends b after a (both must have the same channel count; an empty a takes b's).
void Append(Channels& a, const Channels& b);

// The demonstration programme: a repeating sequence of a chord pad over a noise bed, a drum
// groove with transients near full scale, a quiet passage and a bass line, about -26 LUFS
// integrated. Any length and rate; numChannels 1 or 2.
Channels MakeProgramme(double sampleRate, double seconds, int numChannels);
} // namespace vantrel::offline
