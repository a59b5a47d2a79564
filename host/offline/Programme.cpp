/*
 * Everything is synthesised from xorshift white noise in NoiseSource, shaped by PinkFilter, and
 * from sines. Simple test signals are built as Channels, and Append joins them. MakeProgramme
 * computes every frame from its time in a 22-second cycle of pad, groove, quiet pad and bass
 * sections over a pink bed. Its three noise generators advance once per frame, so the samples
 * depend only on the rate, the length and the channel count.
 */
#include "host/offline/Programme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vantrel::offline
{
namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// 1/20. Example: -6 dB gives 10^-0.3, about 0.501.
constexpr double kDbToGainPerDb = 0.05;  // gain = 10^(dB / 20)

double DbToAmplitude(double db)
{
  return std::pow(10.0, db * kDbToGainPerDb);
}

// Xorshift64 shifts and the scale of its top 53 bits onto [0, 1).
constexpr int kShiftA = 13;
constexpr int kShiftB = 7;
constexpr int kShiftC = 17;
constexpr int kMantissaShift = 11;
// 2^-53: it maps the top 53 bits, as an integer in [0, 2^53), onto [0, 1).
constexpr double kTwoPowMinus53 = 1.0 / 9007199254740992.0;

// Pink-noise filter: six one-pole sections and a direct path (a common economy design,
// accurate to about 0.05 dB above 9 Hz at 44.1 kHz).
constexpr std::array<double, 6> kPinkPoles = {0.99886, 0.99332, 0.96900, 0.86650, 0.55000, -0.7616};
constexpr std::array<double, 6> kPinkGains = {0.0555179, 0.0750759, 0.1538520, 0.3104856, 0.5329522, -0.0168980};
constexpr double kPinkDirect = 0.5362;
constexpr double kPinkDelayed = 0.115926;
constexpr double kPinkOutputScale = 0.11;  // brings the sum back to about unit level

// ---- The demonstration programme ----
constexpr double kTempoBeatSeconds = 0.5;     // 120 beats per minute
constexpr double kPadSeconds = 6.0;
constexpr double kGrooveSeconds = 6.0;
constexpr double kQuietSeconds = 4.0;
constexpr double kBassSeconds = 6.0;
// 6 + 6 + 4 + 6 = 22 seconds per cycle.
constexpr double kCycleSeconds = kPadSeconds + kGrooveSeconds + kQuietSeconds + kBassSeconds;

constexpr std::array<double, 4> kChordHz = {220.0, 277.18, 329.63, 440.0};  // A major with the octave
constexpr std::array<double, 4> kChordPan = {0.2, 0.8, 0.35, 0.65};          // 0 left .. 1 right
constexpr int kPadHarmonics = 3;
constexpr double kPadPeak = 0.025;
constexpr double kPadAttackSeconds = 0.5;
constexpr double kPadTremoloHz = 0.3;
constexpr double kPadTremoloDepth = 0.25;
constexpr double kQuietPadDb = -24.0;
constexpr double kBedDbfs = -50.0;            // RMS of the pink noise bed

constexpr double kKickStartHz = 150.0;
constexpr double kKickEndHz = 50.0;
constexpr double kKickSweepPerSecond = 30.0;
constexpr double kKickDecayPerSecond = 25.0;
constexpr double kKickPeak = 1.0;
constexpr double kSnareDecayPerSecond = 20.0;
constexpr double kSnareNoisePeak = 0.2;
constexpr double kSnareToneHz = 180.0;
constexpr double kSnareTonePeak = 0.12;
constexpr double kHatSeconds = 0.25;
constexpr double kHatDecayPerSecond = 60.0;
constexpr double kHatPeak = 0.1;
constexpr double kGroovePadDb = -6.0;

constexpr std::array<double, 4> kBassHz = {55.0, 73.42, 82.41, 65.41};  // A, D, E, C
constexpr double kBassNoteSeconds = 1.0;
constexpr int kBassHarmonics = 5;
constexpr double kBassPeak = 0.12;

constexpr double kProgrammeGainDb = -5.0;     // overall trim onto about -26 LUFS

double Pad(double t, double peak, bool left)
{
  double sum = 0.0;
  for (size_t n = 0; n < kChordHz.size(); ++n)
  {
    // Constant-power pan: the two gains' squares sum to 1. Example: pan 0.2 gives about 0.894 left
    // and 0.447 right.
    const double panGain = left ? std::sqrt(1.0 - kChordPan[n]) : std::sqrt(kChordPan[n]);
    for (int h = 1; h <= kPadHarmonics; ++h)
      sum += panGain * std::sin(kTwoPi * kChordHz[n] * h * t) / h;
  }
  return sum * peak;
}

double Attack(double secondsIn)
{
  // A linear ramp from 0 to 1 over 0.5 s. Example: 0.25 s in gives 0.5; anything past 0.5 s gives
  // 1.
  return std::min(secondsIn / kPadAttackSeconds, 1.0);
}
} // namespace

double NoiseSource::White()
{
  mState ^= mState << kShiftA;
  mState ^= mState >> kShiftB;
  mState ^= mState << kShiftC;
  // Shifting right by 11 keeps the top 53 bits. Scaled by 2^-53 they fall in [0, 1), and times 2
  // minus 1 in [-1, 1).
  return static_cast<double>(mState >> kMantissaShift) * kTwoPowMinus53 * 2.0 - 1.0;
}

double PinkFilter::Process(double white)
{
  // Pointers to the six section fields, so one loop updates them in pole order.
  double* const state[6] = {&mB0, &mB1, &mB2, &mB3, &mB4, &mB5};
  double sum = 0.0;
  for (size_t i = 0; i < kPinkPoles.size(); ++i)
  {
    *state[i] = kPinkPoles[i] * *state[i] + white * kPinkGains[i];
    sum += *state[i];
  }
  const double out = sum + mB6 + white * kPinkDirect;
  // Saved for the next call, so this term reaches the output one sample late.
  mB6 = white * kPinkDelayed;
  return out * kPinkOutputScale;
}

Channels MakeSine(double sampleRate, double seconds, double frequencyHz, double peakDbfs, int numChannels)
{
  // The length is rounded to whole frames; zero or negative seconds give none.
  const size_t frames = static_cast<size_t>(std::max(0.0, std::round(seconds * sampleRate)));
  const double amplitude = DbToAmplitude(peakDbfs);
  std::vector<double> one(frames);
  for (size_t i = 0; i < frames; ++i)
    one[i] = amplitude * std::sin(kTwoPi * frequencyHz * static_cast<double>(i) / sampleRate);
  // Every channel is a copy of the same samples; a negative channel count gives none.
  return Channels(static_cast<size_t>(std::max(numChannels, 0)), one);
}

Channels MakePinkNoise(double sampleRate, double seconds, double rmsDbfs, int numChannels, uint64_t seed)
{
  const size_t frames = static_cast<size_t>(std::max(0.0, std::round(seconds * sampleRate)));
  Channels out(static_cast<size_t>(std::max(numChannels, 0)), std::vector<double>(frames));
  for (size_t c = 0; c < out.size(); ++c)
  {
    // seed + c gives each channel its own sequence. A seed of 0 for channel 0 falls back to the
    // default seed.
    NoiseSource noise(seed + c);
    PinkFilter pink;
    double sumSquares = 0.0;
    for (double& s : out[c])
    {
      s = pink.Process(noise.White());
      sumSquares += s * s;
    }
    const double rms = frames > 0 ? std::sqrt(sumSquares / static_cast<double>(frames)) : 0.0;
    // Scales the measured RMS onto the target. Example: -20 dBFS targets 0.1, so a measured 0.05
    // gives a scale of 2. No frames or an all-zero result gives 0, leaving silence.
    const double scale = rms > 0.0 ? DbToAmplitude(rmsDbfs) / rms : 0.0;
    for (double& s : out[c])
      s *= scale;
  }
  return out;
}

Channels MakeSilence(double sampleRate, double seconds, int numChannels)
{
  const size_t frames = static_cast<size_t>(std::max(0.0, std::round(seconds * sampleRate)));
  return Channels(static_cast<size_t>(std::max(numChannels, 0)), std::vector<double>(frames, 0.0));
}

void Append(Channels& a, const Channels& b)
{
  // An empty a takes b whole; otherwise only the channels both have are extended.
  if (a.empty())
  {
    a = b;
    return;
  }
  for (size_t c = 0; c < a.size() && c < b.size(); ++c)
    a[c].insert(a[c].end(), b[c].begin(), b[c].end());
}

Channels MakeProgramme(double sampleRate, double seconds, int numChannels)
{
  // Any request becomes mono or stereo.
  const int channels = std::clamp(numChannels, 1, 2);
  const size_t frames = static_cast<size_t>(std::max(0.0, std::round(seconds * sampleRate)));
  Channels out(static_cast<size_t>(channels), std::vector<double>(frames));
  NoiseSource noise;
  NoiseSource bedNoiseL(NoiseSource::kDefaultSeed + 1);
  // The drums use the default seed and the two bed channels use seeds +1 and +2, so all three
  // sequences differ.
  NoiseSource bedNoiseR(NoiseSource::kDefaultSeed + 2);
  PinkFilter bedL;
  PinkFilter bedR;
  const double bedGain = DbToAmplitude(kBedDbfs);
  const double gain = DbToAmplitude(kProgrammeGainDb);
  double previousWhite = 0.0;
  for (size_t i = 0; i < frames; ++i)
  {
    const double t = static_cast<double>(i) / sampleRate;
    // Example: t = 30 s gives 8 s into the cycle, 2 s into the groove section.
    const double inCycle = std::fmod(t, kCycleSeconds);
    // Swings between 1 and 0.75 at 0.3 Hz.
    const double tremolo = 1.0 - kPadTremoloDepth * (0.5 + 0.5 * std::sin(kTwoPi * kPadTremoloHz * t));
    double l = bedGain * bedL.Process(bedNoiseL.White());
    double r = bedGain * bedR.Process(bedNoiseR.White());
    const double white = noise.White();
    const double hiss = white - previousWhite;  // first difference: a bright noise for the hi-hat
    previousWhite = white;

    auto addGroove = [&](double sectionTime) {
      const double beatTime = std::fmod(sectionTime, 2.0 * kTempoBeatSeconds);
      // Hits fall on every full second and sound for half a second. Kicks take the first second of
      // each two and snares the second. Example: section time 1.3 s gives beat time 0.3 and a
      // snare.
      const bool kickBeat = std::fmod(sectionTime, 4.0 * kTempoBeatSeconds) < 2.0 * kTempoBeatSeconds;
      double drums = 0.0;
      if (beatTime < kTempoBeatSeconds)
      {
        if (kickBeat)
        {
          // The phase of a sine whose frequency falls exponentially from start to end.
          const double phase = kTwoPi * (kKickEndHz * beatTime +
                                         (kKickStartHz - kKickEndHz) * (1.0 - std::exp(-beatTime * kKickSweepPerSecond)) /
                                           kKickSweepPerSecond);
          drums += kKickPeak * std::exp(-beatTime * kKickDecayPerSecond) * std::sin(phase);
        }
        else
        {
          const double env = std::exp(-beatTime * kSnareDecayPerSecond);
          // The snare mixes the frame's white noise with an 180 Hz tone under one decay.
          drums += env * (kSnareNoisePeak * white + kSnareTonePeak * std::sin(kTwoPi * kSnareToneHz * beatTime));
        }
      }
      const double hatTime = std::fmod(sectionTime, kHatSeconds);
      // A hat every 0.25 s, made from the differenced noise and decaying quickly.
      const double hat = kHatPeak * std::exp(-hatTime * kHatDecayPerSecond) * hiss;
      l += drums + hat;
      r += drums + hat;
    };

    if (inCycle < kPadSeconds)
    {
      const double s = inCycle;
      // s counts from the start of the section, so the pad fades in once per cycle.
      l += Attack(s) * tremolo * Pad(t, kPadPeak, true);
      r += Attack(s) * tremolo * Pad(t, kPadPeak, false);
    }
    else if (inCycle < kPadSeconds + kGrooveSeconds)
    {
      const double s = inCycle - kPadSeconds;
      // 6 dB lower under the groove, and without a fade-in, because it carries on from the pad
      // section.
      const double padPeak = kPadPeak * DbToAmplitude(kGroovePadDb);
      l += tremolo * Pad(t, padPeak, true);
      r += tremolo * Pad(t, padPeak, false);
      addGroove(s);
    }
    else if (inCycle < kPadSeconds + kGrooveSeconds + kQuietSeconds)
    {
      const double s = inCycle - kPadSeconds - kGrooveSeconds;
      // 24 dB down; the fade-in restarts with this section.
      const double padPeak = kPadPeak * DbToAmplitude(kQuietPadDb);
      l += Attack(s) * Pad(t, padPeak, true);
      r += Attack(s) * Pad(t, padPeak, false);
    }
    else
    {
      const double s = inCycle - kPadSeconds - kGrooveSeconds - kQuietSeconds;
      // Example: s = 2.5 gives note 2 (82.41 Hz) at 0.5 s into the note. Six 1-second notes cycle
      // through four pitches: 0, 1, 2, 3, 0, 1.
      const size_t note = static_cast<size_t>(s / kBassNoteSeconds) % kBassHz.size();
      const double noteTime = std::fmod(s, kBassNoteSeconds);
      double bass = 0.0;
      for (int h = 1; h <= kBassHarmonics; ++h)
        bass += std::sin(kTwoPi * kBassHz[note] * h * noteTime) / h;
      // noteTime times 5 makes each note's ramp last 0.1 s.
      bass *= kBassPeak * Attack(noteTime * kBassHarmonics);
      l += bass;
      r += bass;
      addGroove(s);
    }
    // Mono is the average of left and right; stereo keeps them apart. Both are trimmed by -5 dB.
    out[0][i] = gain * (channels == 1 ? 0.5 * (l + r) : l);
    if (channels == 2)
      out[1][i] = gain * r;
  }
  return out;
}
} // namespace vantrel::offline
