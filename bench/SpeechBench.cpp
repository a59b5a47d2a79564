// Cost of the RMS meter, the dialogue meter and the speech detector per second of
// 48 kHz stereo audio. "audio_s_per_s" is how many seconds of audio one core measures
// per second (the real-time factor). The speech detector's resampler is also timed alone
// at each rate it supports, per input sample.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "dsp/DialogLoudnessMeter.h"
#include "dsp/RMSMeter.h"
#include "dsp/SpeechDetector.h"
#include "dsp/SpeechFeatures.h"
#include "dsp/SpeechResampler.h"

namespace
{
constexpr int kRate = 48000;
constexpr int kBlockSamples = kRate / 10;

// One second of uncorrelated stereo noise with a syllable-like 4 Hz level pattern.
struct Programme
{
  Programme()
  {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int n = 0; n < kRate; ++n)
    {
      const float level = (n / (kRate / 8)) % 2 ? 0.3f : 0.05f;
      left[n] = level * u(rng);
      right[n] = level * u(rng);
      mid[n] = 0.5f * (left[n] + right[n]);
    }
  }
  std::vector<float> left = std::vector<float>(kRate);
  std::vector<float> right = std::vector<float>(kRate);
  std::vector<float> mid = std::vector<float>(kRate);
};

const Programme& TheProgramme()
{
  static const Programme p;
  return p;
}

void ReportSecondsOfAudio(benchmark::State& state)
{
  state.SetItemsProcessed(state.iterations() * kRate);
  state.counters["audio_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

void BM_RMSMeterOneSecond(benchmark::State& state)
{
  const Programme& p = TheProgramme();
  RMSMeter meter;
  meter.Init(100.0, 600.0, kRate);
  meter.SetWindowMs(600.0);
  for (auto _ : state)
  {
    for (int n = 0; n < kRate; ++n)
      meter.Process(p.left[n], p.right[n]);
    benchmark::DoNotOptimize(meter.mRunningMean);
  }
  ReportSecondsOfAudio(state);
}
BENCHMARK(BM_RMSMeterOneSecond)->Unit(benchmark::kMicrosecond);

// state.range(0) = 1: the two loudness ranges already hold a full hour of values, so
// every 100 ms rebuild walks the whole history (the steady state of a long session).
void BM_DialogLoudnessMeterOneSecond(benchmark::State& state)
{
  const Programme& p = TheProgramme();
  auto meter = std::make_unique<DialogLoudnessMeter>();
  meter->Init(kRate, 3000.0);
  if (state.range(0) == 1)
  {
    for (int i = 0; i < DialogLoudnessMeter::kHistoryBlocks; ++i)
    {
      const double power = 1e-3 * (1.0 + (i % 97) * 0.01);
      meter->mRange.AddShortTerm(power);
      meter->mDialogRange.AddShortTerm(power);
    }
  }
  for (auto _ : state)
  {
    for (int n = 0; n < kRate; ++n)
      meter->Process(p.left[n], p.right[n]);
    benchmark::DoNotOptimize(meter->mGate.mMean);
  }
  ReportSecondsOfAudio(state);
}
BENCHMARK(BM_DialogLoudnessMeterOneSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SpeechDetectorOneSecond(benchmark::State& state)
{
  const Programme& p = TheProgramme();
  const size_t bytes = SpeechDetector::RequiredBytes(kRate, kBlockSamples);
  std::unique_ptr<void, decltype(&std::free)> memory(std::malloc(bytes), &std::free);
  SpeechDetector::Init(memory.get(), 0, kRate, kBlockSamples);
  for (auto _ : state)
  {
    for (int i = 0; i < kRate; i += kBlockSamples)
      benchmark::DoNotOptimize(SpeechDetector::Process(memory.get(), p.mid.data() + i, kBlockSamples));
  }
  ReportSecondsOfAudio(state);
}
BENCHMARK(BM_SpeechDetectorOneSecond)->Unit(benchmark::kMicrosecond);

// One resampler block (1024 outputs at 16 kHz) per iteration, on the programme's mid signal.
void BM_SpeechResamplerBlock(benchmark::State& state)
{
  const int rate = static_cast<int>(state.range(0));
  const Programme& p = TheProgramme();
  unsigned inputPerBlock = 0;
  const size_t bytes = PolyphaseResampler::QuerySize(rate, inputPerBlock);
  std::unique_ptr<void, decltype(&std::free)> memory(std::malloc(bytes), &std::free);
  PolyphaseResampler::Init(memory.get(), kSpeechBlockSamples, rate, kSpeechRate);
  auto& resampler = *static_cast<PolyphaseResampler*>(memory.get());
  std::vector<float> out(kSpeechBlockSamples);
  size_t at = 0;
  int64_t inputs = 0;
  for (auto _ : state)
  {
    const unsigned need = PolyphaseResampler::InputNeeded(resampler);
    if (at + need > p.mid.size())
      at = 0;
    PolyphaseResampler::Process(resampler, need, p.mid.data() + at, out.data());
    benchmark::DoNotOptimize(out.data());
    at += need;
    inputs += need;
  }
  state.SetItemsProcessed(inputs);
  state.counters["ns_per_input"] = benchmark::Counter(static_cast<double>(inputs) / 1e9,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpeechResamplerBlock)->Arg(32000)->Arg(44100)->Arg(48000)->Unit(benchmark::kMicrosecond);
} // namespace
