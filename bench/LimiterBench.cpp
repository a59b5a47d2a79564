// Cost of the true-peak limiter per stereo sample, and the true peak of its output measured
// independently by libebur128's true-peak mode against the ceiling.
#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/Levels.h"
#include "dsp/TruePeakLimiter.h"

namespace
{
constexpr double kCeilingDb = -1.0;
constexpr double kLinked = 1.0;
constexpr double kSettleSeconds = 0.4;   // the delays reach their targets within about 150 ms
constexpr double kMeasureSeconds = 2.0;
constexpr int kChannels = 2;

void Start(TruePeakLimiter& limiter, double rate)
{
  limiter.Init(rate);
  limiter.SetParams(0.0, kCeilingDb, kCeilingDb, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
}

// Interleaved stereo test signal whose sample peak is overDb above the ceiling: freqHz > 0 a
// sine (the right channel phase-shifted), 0 white noise, -1 pink noise.
std::vector<double> MakeSignal(double rate, double freqHz, double overDb, int frames)
{
  std::vector<double> out(static_cast<size_t>(frames) * kChannels);
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> white(-1.0, 1.0);
  const double step = 2.0 * std::numbers::pi * freqHz / rate;
  double pink[kChannels][3] = {};
  for (int n = 0; n < frames; ++n)
    for (int ch = 0; ch < kChannels; ++ch)
    {
      double v = 0.0;
      if (freqHz > 0)
      {
        v = std::sin(step * n + (ch == 0 ? 0.3 : 1.4));
      }
      else if (freqHz == 0)
      {
        v = white(rng);
      }
      else // three one-pole sections approximating a -3 dB/octave slope
      {
        const double w = white(rng);
        double* p = pink[ch];
        p[0] = 0.99765 * p[0] + w * 0.0990460;
        p[1] = 0.96300 * p[1] + w * 0.2965164;
        p[2] = 0.57000 * p[2] + w * 1.0526913;
        v = p[0] + p[1] + p[2] + w * 0.1848;
      }
      out[static_cast<size_t>(n) * kChannels + ch] = v;
    }
  double peak = 0.0;
  for (double v : out)
    peak = std::max(peak, std::abs(v));
  const double scale = DbToGain(kCeilingDb + overDb) / peak;
  for (double& v : out)
    v *= scale;
  return out;
}

// Programme-like material for timing: a low tone, a mid tone and noise, peaking about 6 dB
// over the ceiling.
std::vector<double> MakeProgramme(double rate, int frames)
{
  std::vector<double> out = MakeSignal(rate, 0.0, 6.0 - 12.0, frames);
  const double low = DbToGain(kCeilingDb + 6.0) * 0.5;
  const double mid = DbToGain(kCeilingDb + 6.0) * 0.25;
  for (int n = 0; n < frames; ++n)
  {
    const double t = n / rate;
    const double tones = low * std::sin(2.0 * std::numbers::pi * 60.0 * t) +
                         mid * std::sin(2.0 * std::numbers::pi * 1000.0 * t);
    out[2 * n] += tones;
    out[2 * n + 1] += tones;
  }
  return out;
}

// ns per stereo sample of TruePeakLimiter::Process. Args: rate, signal (0 programme, 1 white
// noise 12 dB over, 2 sine 100 Hz 6 dB over).
void BM_TruePeakLimiterProcess(benchmark::State& state)
{
  const double rate = static_cast<double>(state.range(0));
  const int frames = static_cast<int>(rate); // one second, repeated
  std::vector<double> input;
  switch (state.range(1))
  {
    case 0: input = MakeProgramme(rate, frames); state.SetLabel("programme"); break;
    case 1: input = MakeSignal(rate, 0.0, 12.0, frames); state.SetLabel("noise +12 dB"); break;
    default: input = MakeSignal(rate, 100.0, 6.0, frames); state.SetLabel("sine 100 Hz +6 dB"); break;
  }
  TruePeakLimiter limiter;
  Start(limiter, rate);
  for (int n = 0; n < frames; ++n) // settle the delays outside the timed loop
    limiter.Process(input[2 * n], input[2 * n + 1], 0.0, 0, kLinked);
  for (auto _ : state)
  {
    for (int n = 0; n < frames; ++n)
      limiter.Process(input[2 * n], input[2 * n + 1], 0.0, 0, kLinked);
    benchmark::DoNotOptimize(limiter.mOutL);
    benchmark::DoNotOptimize(limiter.mOutR);
  }
  state.SetItemsProcessed(state.iterations() * frames);
  state.counters["ns_per_stereo_sample"] = benchmark::Counter(
      static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate |
                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_TruePeakLimiterProcess)
    ->ArgsProduct({{48000, 96000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// The output's true peak after the delays have settled, measured by libebur128, against the
// ceiling of -1 dBTP. Args: rate, frequency in Hz (0 white noise, -1 pink noise), dB of the
// sample peak over the ceiling.
// Counters: tp_dBTP (libebur128), over_dB (tp_dBTP - ceiling), readout_dBTP (the limiter's own
// output meter), max_sample_dB.
void BM_TruePeakLimiterOutputTruePeak(benchmark::State& state)
{
  const double rate = static_cast<double>(state.range(0));
  const double freq = static_cast<double>(state.range(1));
  const double overDb = static_cast<double>(state.range(2));
  const int settle = static_cast<int>(kSettleSeconds * rate);
  const int measured = static_cast<int>(kMeasureSeconds * rate);
  const std::vector<double> input = MakeSignal(rate, freq, overDb, settle + measured);
  std::vector<double> output(static_cast<size_t>(settle + measured) * kChannels);

  double tpDb = 0.0;
  double readOutDb = 0.0;
  double maxSampleDb = 0.0;
  for (auto _ : state)
  {
    TruePeakLimiter limiter;
    Start(limiter, rate);
    for (int n = 0; n < settle + measured; ++n)
    {
      if (n == settle)
        limiter.ResetMeters();
      limiter.Process(input[2 * n], input[2 * n + 1], 0.0, 0, kLinked);
      output[2 * n] = limiter.mOutL;
      output[2 * n + 1] = limiter.mOutR;
    }
    // The settling part goes in first so that the interpolator's history is the real output;
    // only the peaks of the measured part are taken.
    ebur128_state* meter =
        ebur128_init(kChannels, static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
    if (!meter)
    {
      state.SkipWithError("ebur128_init failed");
      return;
    }
    ebur128_add_frames_double(meter, output.data(), static_cast<size_t>(settle));
    ebur128_add_frames_double(meter, output.data() + static_cast<size_t>(settle) * kChannels,
                              static_cast<size_t>(measured));
    double tp = 0.0;
    for (unsigned int ch = 0; ch < kChannels; ++ch)
    {
      double channelTp = 0.0;
      ebur128_prev_true_peak(meter, ch, &channelTp);
      tp = std::max(tp, channelTp);
    }
    ebur128_destroy(&meter);

    double maxSample = 0.0;
    for (size_t i = static_cast<size_t>(settle) * kChannels; i < output.size(); ++i)
      maxSample = std::max(maxSample, std::abs(output[i]));
    tpDb = 20.0 * std::log10(tp);
    readOutDb = 20.0 * std::log10(std::max(limiter.mMeters[kLimiterMeterOutL].mHold,
                                           limiter.mMeters[kLimiterMeterOutR].mHold));
    maxSampleDb = 20.0 * std::log10(maxSample);
  }
  state.SetLabel(freq > 0 ? "sine" : freq == 0 ? "white noise" : "pink noise");
  state.counters["tp_dBTP"] = tpDb;
  state.counters["over_dB"] = tpDb - kCeilingDb;
  state.counters["readout_dBTP"] = readOutDb;
  state.counters["max_sample_dB"] = maxSampleDb;
}
BENCHMARK(BM_TruePeakLimiterOutputTruePeak)
    ->ArgsProduct({{44100, 48000, 96000},
                   {20, 50, 100, 440, 997, 3000, 5000, 8000, 10000, 12000, 15000, 18000, 20000},
                   {6, 12}})
    ->ArgsProduct({{44100, 48000, 96000}, {0, -1}, {-6, 0, 6, 12}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace
