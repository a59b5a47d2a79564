// Cost of the loudness measurement core at 48 kHz, beside libebur128 on the same samples.
#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/EBULoudnessMeter.h"
#include "dsp/GatedIntegrator.h"
#include "dsp/LoudnessRangeMeter.h"
#include "dsp/TruePeakDetector.h"

namespace
{
// Every benchmark in this file runs at this one rate, so kFrames and kBlockFrames below are in 48
// kHz frames.
constexpr double kRate = 48000.0;
constexpr int kSeconds = 10;
// 10 × 48000 = 480000 frames per channel, which is exactly 100 chunks of kBlockFrames, so the
// chunked libebur128 loop never reads past the end.
constexpr int kFrames = kSeconds * static_cast<int>(kRate);
constexpr int kBlockFrames = 4800;  // 100 ms, the gating block hop

// Ten seconds of interleaved stereo programme: noise with a slow level swing between about
// -35 and -15 dBFS, so that gates and histograms see varied blocks.
const std::vector<double>& Programme()
{
  // Built once, on the first call, and shared by every benchmark; each benchmark calls Programme()
  // before its timed loop, so generation cost is never timed.
  static const std::vector<double> samples = [] {
    std::vector<double> s(2 * static_cast<size_t>(kFrames));
    // Fixed seed: the same samples on every run, so results can be compared between runs.
    uint32_t state = 12345u;
    auto noise = [&state] {
      // Multiply-add on a uint32_t wraps modulo 2^32; dividing by 2^32 maps the state to [0, 1),
      // then to [-1, 1).
      state = state * 1664525u + 1013904223u;
      return static_cast<double>(state) / 4294967296.0 * 2.0 - 1.0;
    };
    for (int n = 0; n < kFrames; ++n)
    {
      // A ±10 dB swing around -25 dB at 0.37 Hz, about 2.7 s per cycle, so the 10 s hold about 3.7
      // swings.
      const double levelDb = -25.0 + 10.0 * std::sin(2.0 * std::numbers::pi * 0.37 * n / kRate);
      const double gain = std::pow(10.0, levelDb / 20.0);
      // Interleaved: frame n is at 2n (left) and 2n+1 (right), each with its own noise draw.
      s[2 * n] = gain * noise();
      s[2 * n + 1] = gain * noise();
    }
    return s;
  }();
  return samples;
}

// (i × 7919) % 300 gives 0..299 for non-negative i, a level from -40 to -10.1 dB in 0.1 dB steps,
// returned as a power ratio; e.g. i = 1 gives 119, so -28.1 dB, about 0.00155.
double VariedBlockPower(int i) { return std::pow(10.0, (-40.0 + (i * 7919 % 300) * 0.1) / 10.0); }

// The meter with a full hour of history in its integrator and loudness range.
void FillHistory(EBULoudnessMeter& meter)
{
  // Blocks go straight into the integrator and range meter, skipping Process, so no filtering is
  // run to build the history; the range gets the value one index ahead.
  for (int i = 0; i < kHistoryBlocks; ++i)
  {
    meter.mIntegrator.AddBlock(VariedBlockPower(i));
    meter.mRange.AddShortTerm(VariedBlockPower(i + 1));
  }
}

// The same meter runs on across iterations, so its history keeps growing after any prefill.
void RunMeter(benchmark::State& state, bool fullHistory)
{
  const std::vector<double>& in = Programme();
  auto meter = std::make_unique<EBULoudnessMeter>();
  meter->Init(kRate);
  if (fullHistory)
    FillHistory(*meter);
  for (auto _ : state)
  {
    for (int n = 0; n < kFrames; ++n)
      meter->Process(in[2 * n], in[2 * n + 1]);
    benchmark::DoNotOptimize(meter->mIntegrator.mIntegratedLufs);
  }
  // kIsRate divides frames by elapsed seconds and kInvert turns that into seconds per frame; e.g.
  // 480000 frames in 20 ms shows as about 41.7 ns.
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["ns_per_stereo_sample"] = benchmark::Counter(
    static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The two meter runs differ only in whether the history is prefilled.
void BM_EBULoudnessMeter_Process(benchmark::State& state) { RunMeter(state, false); }
void BM_EBULoudnessMeter_Process_FullHourHistory(benchmark::State& state) { RunMeter(state, true); }

void BM_GatedIntegrator_AddBlock_FullHour(benchmark::State& state)
{
  GatedIntegrator g;
  // Sized and filled to kHistoryBlocks, so each timed AddBlock adds one block to a full history.
  g.Init(kHistoryBlocks);
  for (int i = 0; i < kHistoryBlocks; ++i)
    g.AddBlock(VariedBlockPower(i));
  int i = 0;
  for (auto _ : state)
  {
    // i restarts at 0, so the timed blocks repeat the prefill's powers in the same order.
    g.AddBlock(VariedBlockPower(i++));
    benchmark::DoNotOptimize(g.mIntegratedLufs);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LoudnessRangeMeter_AddShortTerm_FullHour(benchmark::State& state)
{
  LoudnessRangeMeter r;
  r.Init(kHistoryBlocks, kAbsoluteGateLufs, -20.0, 10.0, 95.0);
  for (int i = 0; i < kHistoryBlocks; ++i)
    r.AddShortTerm(VariedBlockPower(i));
  int i = 0;
  for (auto _ : state)
  {
    r.AddShortTerm(VariedBlockPower(i++));
    benchmark::DoNotOptimize(r.mRangeLu);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TruePeakDetector_Process_4x_Stereo(benchmark::State& state)
{
  const std::vector<double>& in = Programme();
  // One detector per channel; summing their values keeps both sets of work live.
  TruePeakDetector left, right;
  left.Init(kRate);
  right.Init(kRate);
  for (auto _ : state)
  {
    for (int n = 0; n < kFrames; ++n)
    {
      left.Process(in[2 * n]);
      right.Process(in[2 * n + 1]);
    }
    benchmark::DoNotOptimize(left.mMax1 + right.mMax1);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["ns_per_stereo_sample"] = benchmark::Counter(
    static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// libebur128 on the same samples, fed in 100 ms chunks. With queryEveryBlock it also computes
// the integrated loudness (and the range, when measured) after every chunk, which is what the
// meter above keeps up to date.
void RunLibebur128(benchmark::State& state, int mode, bool queryEveryBlock)
{
  const std::vector<double>& in = Programme();
  for (auto _ : state)
  {
    // Creating and destroying the state is left out of the timing; only adding frames and the
    // queries are timed, always on a fresh state.
    state.PauseTiming();
    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(kRate), mode);
    state.ResumeTiming();
    double value = 0.0;
    for (int n = 0; n < kFrames; n += kBlockFrames)
    {
      ebur128_add_frames_double(st, in.data() + 2 * static_cast<size_t>(n), kBlockFrames);
      if (queryEveryBlock)
      {
        ebur128_loudness_global(st, &value);
        // Masking out the EBUR128_MODE_S bits leaves only what the range mode adds, so this holds
        // when the state measures range; every mode passed here includes kModeILra.
        if (mode & EBUR128_MODE_LRA & ~EBUR128_MODE_S)
          ebur128_loudness_range(st, &value);
      }
    }
    // Stays 0.0 unless the queries ran.
    benchmark::DoNotOptimize(value);
    state.PauseTiming();
    ebur128_destroy(&st);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["ns_per_stereo_sample"] = benchmark::Counter(
    static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

constexpr int kModeILra = EBUR128_MODE_I | EBUR128_MODE_LRA;
constexpr int kModeILraTp = kModeILra | EBUR128_MODE_TRUE_PEAK;

void BM_Libebur128_I_LRA(benchmark::State& state) { RunLibebur128(state, kModeILra, false); }
void BM_Libebur128_I_LRA_QueryEvery100ms(benchmark::State& state)
{
  RunLibebur128(state, kModeILra, true);
}
void BM_Libebur128_I_LRA_Histogram_QueryEvery100ms(benchmark::State& state)
{
  RunLibebur128(state, kModeILra | EBUR128_MODE_HISTOGRAM, true);
}
void BM_Libebur128_I_LRA_TP(benchmark::State& state) { RunLibebur128(state, kModeILraTp, false); }
} // namespace

BENCHMARK(BM_EBULoudnessMeter_Process)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EBULoudnessMeter_Process_FullHourHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GatedIntegrator_AddBlock_FullHour)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoudnessRangeMeter_AddShortTerm_FullHour)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TruePeakDetector_Process_4x_Stereo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libebur128_I_LRA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libebur128_I_LRA_QueryEvery100ms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libebur128_I_LRA_Histogram_QueryEvery100ms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libebur128_I_LRA_TP)->Unit(benchmark::kMillisecond);
