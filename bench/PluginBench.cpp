// Cost of each meter, the limiter (per sample and block by block) and the whole plug-in's
// ProcessBlock per stereo sample at 44.1, 48 and 96 kHz with blocks of 512 frames, on the
// synthesised demonstration programme.
// Counters: ns per stereo sample, and the share of one core that real-time processing takes.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dsp/DialogLoudnessMeter.h"
#include "dsp/EBULoudnessMeter.h"
#include "dsp/RMSMeter.h"
#include "dsp/TruePeakLimiter.h"
#include "host/harness/Harness.h"
#include "host/offline/Programme.h"
#include "plugin/Params.h"

namespace
{
// The one block size for the block paths and for the harness setup; it also fixes how SignalAt
// trims the signal.
constexpr int kBlockFrames = 512;
constexpr double kSignalSeconds = 4.0;  // repeated; long enough to cover every programme part type
// Passed as both ceiling arguments of SetParams in every limiter set-up below.
constexpr double kCeilingDb = -1.0;
constexpr double kRMSWindowMs = 600.0;
constexpr double kRMSMinMs = 100.0;
constexpr double kDialogWindowMs = 3000.0;
constexpr double kLinked = 1.0;
constexpr double kNsPerSecond = 1e9;
constexpr double kPercent = 100.0;
// Tempo handed to SetTransport before the plug-in's timed loop.
constexpr double kExportTempoBpm = 120.0;

struct Signal
{
  std::vector<double> mLeft;
  std::vector<double> mRight;
  // Whole blocks only: can be shorter than the vectors, and every loop stops here.
  int mFrames = 0;
};

// One cached signal per rate slot, made on first use and kept for the process: below 45 kHz is
// slot 0, below 90 kHz slot 1, otherwise slot 2, so 44.1, 48 and 96 kHz each get their own.
const Signal& SignalAt(double rate)
{
  static std::unique_ptr<Signal> cache[3];
  const int slot = rate < 45000.0 ? 0 : rate < 90000.0 ? 1 : 2;
  if (!cache[slot])
  {
    // Start in the groove: the programme's busiest part.
    const auto full = vantrel::offline::MakeProgramme(rate, 6.0 + kSignalSeconds, 2);
    const size_t skip = static_cast<size_t>(6.0 * rate);
    auto s = std::make_unique<Signal>();
    s->mLeft.assign(full[0].begin() + static_cast<long>(skip), full[0].end());
    s->mRight.assign(full[1].begin() + static_cast<long>(skip), full[1].end());
    // Rounds down to whole blocks: at 44.1 kHz, 176400 frames become 344 × 512 = 176128; at 48
    // kHz, 192000 is already 375 blocks.
    s->mFrames = static_cast<int>(s->mLeft.size()) / kBlockFrames * kBlockFrames;
    cache[slot] = std::move(s);
  }
  return *cache[slot];
}

void Report(benchmark::State& state, double rate, int framesPerIteration)
{
  state.SetItemsProcessed(state.iterations() * framesPerIteration);
  // The value is frames / 1e9 per iteration; the rate flag divides by time and kInvert flips it,
  // giving ns per frame; e.g. 192000 frames in 2 ms gives about 10.4 ns.
  state.counters["ns_per_sample"] = benchmark::Counter(
    static_cast<double>(framesPerIteration) / kNsPerSecond,
    benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // Seconds of CPU per second of audio, in percent of one core.
  state.counters["core_pct"] = benchmark::Counter(
    static_cast<double>(framesPerIteration) / rate / kPercent,
    benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs process(left, right) over the signal once per iteration.
template <class ProcessFn>
void RunPerSample(benchmark::State& state, double rate, ProcessFn&& process)
{
  const Signal& s = SignalAt(rate);
  for (auto _ : state)
  {
    for (int n = 0; n < s.mFrames; ++n)
      process(s.mLeft[static_cast<size_t>(n)], s.mRight[static_cast<size_t>(n)]);
    // Forces the meters' writes to memory so the loop body is not dropped.
    benchmark::ClobberMemory();
  }
  Report(state, rate, s.mFrames);
}

void BM_EBULoudnessMeter(benchmark::State& state)
{
  const double rate = static_cast<double>(state.range(0));
  // Meters keep their state between iterations; they are never reset.
  auto meter = std::make_unique<EBULoudnessMeter>();
  meter->Init(rate);
  RunPerSample(state, rate, [&](double l, double r) { meter->Process(l, r); });
  benchmark::DoNotOptimize(meter.get());
}

void BM_RMSMeter(benchmark::State& state)
{
  const double rate = static_cast<double>(state.range(0));
  auto meter = std::make_unique<RMSMeter>();
  meter->Init(kRMSMinMs, kRMSWindowMs, rate);
  meter->SetWindowMs(kRMSWindowMs);
  RunPerSample(state, rate, [&](double l, double r) { benchmark::DoNotOptimize(meter->Process(l, r)); });
}

void BM_DialogLoudnessMeter(benchmark::State& state)
{
  const double rate = static_cast<double>(state.range(0));
  auto meter = std::make_unique<DialogLoudnessMeter>();
  meter->Init(rate, kDialogWindowMs);
  RunPerSample(state, rate, [&](double l, double r) { meter->Process(l, r); });
  benchmark::DoNotOptimize(meter.get());
}

void BM_TruePeakLimiter(benchmark::State& state)
{
  const double rate = static_cast<double>(state.range(0));
  auto limiter = std::make_unique<TruePeakLimiter>();
  limiter->Init(rate);
  limiter->SetParams(0.0, kCeilingDb, kCeilingDb, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  RunPerSample(state, rate, [&](double l, double r) {
    limiter->Process(l, r, 0.0, 0, kLinked);
    benchmark::DoNotOptimize(limiter->mOutL);
  });
}

// The limiter's block path, as the plug-in runs it: blocks of 512 frames, linked.
void BM_TruePeakLimiterBlock(benchmark::State& state)
{
  const double rate = static_cast<double>(state.range(0));
  const Signal& s = SignalAt(rate);
  auto limiter = std::make_unique<TruePeakLimiter>();
  limiter->Init(rate);
  limiter->SetParams(0.0, kCeilingDb, kCeilingDb, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  // Each block overwrites these buffers, so only the last block's output remains after a pass.
  std::vector<double> outL(kBlockFrames), outR(kBlockFrames);
  for (auto _ : state)
  {
    // Steps of kBlockFrames up to mFrames, a whole number of blocks, so every call gets a full
    // block.
    for (int offset = 0; offset < s.mFrames; offset += kBlockFrames)
      limiter->ProcessBlock(s.mLeft.data() + offset, s.mRight.data() + offset, outL.data(),
                            outR.data(), kBlockFrames);
    benchmark::DoNotOptimize(outL.data());
    benchmark::ClobberMemory();
  }
  Report(state, rate, s.mFrames);
}

// The EBU meter's block path, blocks of 512 frames.
void BM_EBULoudnessMeterBlock(benchmark::State& state)
{
  const double rate = static_cast<double>(state.range(0));
  const Signal& s = SignalAt(rate);
  auto meter = std::make_unique<EBULoudnessMeter>();
  meter->Init(rate);
  for (auto _ : state)
  {
    for (int offset = 0; offset < s.mFrames; offset += kBlockFrames)
      meter->ProcessBlock(s.mLeft.data() + offset, s.mRight.data() + offset, kBlockFrames);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(meter.get());
  Report(state, rate, s.mFrames);
}

// The dialogue meter's block path, blocks of 512 frames.
void BM_DialogLoudnessMeterBlock(benchmark::State& state)
{
  const double rate = static_cast<double>(state.range(0));
  const Signal& s = SignalAt(rate);
  auto meter = std::make_unique<DialogLoudnessMeter>();
  meter->Init(rate, kDialogWindowMs);
  for (auto _ : state)
  {
    for (int offset = 0; offset < s.mFrames; offset += kBlockFrames)
      meter->ProcessBlock(s.mLeft.data() + offset, s.mRight.data() + offset, kBlockFrames);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(meter.get());
  Report(state, rate, s.mFrames);
}

// The whole plug-in through the framework, as a host calls it: "EBU IL" with the limiter on
// (the defaults), or another measurement mode (range 1: mode index, 5 = EBU IL, limiter off).
void BM_ProcessBlock(benchmark::State& state)
{
  const double rate = static_cast<double>(state.range(0));
  const int variant = static_cast<int>(state.range(1));
  const Signal& s = SignalAt(rate);
  vantrel::host::Harness harness(vantrel::host::Format::kVST3);
  iplug::IPlugCore& plugin = harness.Plugin();
  harness.Connect("Benchmark Host");
  harness.Setup(rate, kBlockFrames);
  // One past the last mode index, so it can never clash with a real mode; on this path the measure
  // mode stays at its default.
  constexpr int kLimiterOffVariant = vantrel::kNumMeasureModes;
  if (variant == kLimiterOffVariant)
  {
    harness.Automate(vantrel::kLimiter, 0.0);
    state.SetLabel("EBU IL, limiter off");
  }
  else
  {
    const iplug::IParam& mode = *plugin.GetParam(vantrel::kMeasureMode);
    // Automate takes a normalized value, so the mode index is converted through the parameter
    // first.
    harness.Automate(vantrel::kMeasureMode, mode.ToNormalized(variant));
    state.SetLabel(mode.GetDisplay() + ", limiter on");
  }
  // Runs once, after the automation and before any block is processed.
  harness.TickIdle();
  harness.SetTransport(kExportTempoBpm, true);
  // Non-const copies, because the harness takes double* inputs and the cached signal is const.
  std::vector<double> in[2] = {s.mLeft, s.mRight};
  std::vector<double> out[2] = {std::vector<double>(kBlockFrames), std::vector<double>(kBlockFrames)};
  // Every block writes into the same two 512-frame buffers.
  double* outPtrs[2] = {out[0].data(), out[1].data()};
  for (auto _ : state)
  {
    for (int offset = 0; offset < s.mFrames; offset += kBlockFrames)
    {
      double* inPtrs[2] = {in[0].data() + offset, in[1].data() + offset};
      harness.ProcessBlock(inPtrs, 2, outPtrs, 2, kBlockFrames);
    }
    benchmark::ClobberMemory();
  }
  Report(state, rate, s.mFrames);
}

void Rates(benchmark::internal::Benchmark* b)
{
  for (int rate : {44100, 48000, 96000})
    b->Arg(rate);
}

void RatesAndVariants(benchmark::internal::Benchmark* b)
{
  // The full rate sweep is only for EBU IL with the limiter on and for the limiter-off variant.
  for (int rate : {44100, 48000, 96000})
    for (int variant : {vantrel::kMeasureEBUIL, vantrel::kNumMeasureModes})
      b->Args({rate, variant});
  // The other three modes run only at 48 kHz, for nine ProcessBlock runs in all.
  for (int variant : {vantrel::kMeasureEBUSLMax, vantrel::kMeasureRMSIL, vantrel::kMeasureDialog})
    b->Args({48000, variant});
}
} // namespace

BENCHMARK(BM_EBULoudnessMeter)->Apply(Rates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RMSMeter)->Apply(Rates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogLoudnessMeter)->Apply(Rates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TruePeakLimiter)->Apply(Rates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TruePeakLimiterBlock)->Apply(Rates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EBULoudnessMeterBlock)->Apply(Rates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogLoudnessMeterBlock)->Apply(Rates)->Unit(benchmark::kMillisecond);
// Both helpers pass their runs through Apply; ProcessBlock gets the two-argument set, rate and
// variant.
BENCHMARK(BM_ProcessBlock)->Apply(RatesAndVariants)->Unit(benchmark::kMillisecond);
