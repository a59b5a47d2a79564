// Block times of the whole plug-in under subnormal input against normal input: a steady
// programme, a stream of the smallest subnormals, and a programme that fades into the
// subnormal range and then to digital silence (where recursive filters decay through
// subnormals). Each iteration runs every stream through its own instance in host-sized blocks
// and times each block; the counters give the worst and mean block time per stream and the
// worst subnormal block relative to the worst normal block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "host/harness/Harness.h"
#include "plugin/Params.h"

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kSeconds = 10.0;
constexpr double kTempo = 120.0;
constexpr double kAmplitude = 0.3;
constexpr double kToneHz = 1000.0;
constexpr double kFadeDbPerSecond = 400.0;  // below the smallest normal after about 1.8 s
constexpr double kMicrosecondsPerSecond = 1e6;

enum Stream
{
  kNormal,
  kSubnormal,
  kFadeToSilence,
  kNumStreams
};

std::vector<double> MakeStream(Stream kind, size_t frames)
{
  std::vector<double> x(frames);
  for (size_t n = 0; n < frames; ++n)
  {
    const double t = static_cast<double>(n) / kRate;
    const double tone = kAmplitude * std::sin(2.0 * std::numbers::pi * kToneHz * t);
    switch (kind)
    {
      case kNormal: x[n] = tone; break;
      case kSubnormal:
        x[n] = (n % 2 == 0 ? 1.0 : -1.0) * std::numeric_limits<double>::denorm_min() * static_cast<double>(1 + n % 1000);
        break;
      case kFadeToSilence: x[n] = tone * std::pow(10.0, -kFadeDbPerSecond * t / 20.0); break;
      default: break;
    }
  }
  return x;
}

std::unique_ptr<vantrel::host::Harness> MakePlugin(int mode, bool limiter)
{
  auto h = std::make_unique<vantrel::host::Harness>(vantrel::host::Format::kVST3);
  h->Connect("Bench Host");
  h->Setup(kRate, kBlock);
  h->SetTransport(kTempo, true);
  auto set = [&](int idx, double plain) { h->Automate(idx, h->Plugin().GetParam(idx)->ToNormalized(plain)); };
  set(vantrel::kMeasureMode, mode);
  set(vantrel::kLimiter, limiter ? 1.0 : 0.0);
  h->TickIdle();
  return h;
}

constexpr int kWarmUpBlocks = 16;  // the first blocks after set-up touch every buffer once
constexpr double kPercentile = 0.99;

struct BlockTimes
{
  std::vector<double> mUs;  // every block after the warm-up, every iteration

  double Worst() const { return mUs.empty() ? 0.0 : *std::max_element(mUs.begin(), mUs.end()); }
  double Mean() const
  {
    double sum = 0.0;
    for (double us : mUs)
      sum += us;
    return mUs.empty() ? 0.0 : sum / static_cast<double>(mUs.size());
  }
  double Percentile(double p) const
  {
    if (mUs.empty())
      return 0.0;
    std::vector<double> sorted = mUs;
    std::sort(sorted.begin(), sorted.end());
    return sorted[static_cast<size_t>(p * static_cast<double>(sorted.size() - 1))];
  }
};

void TimeStream(vantrel::host::Harness& h, const std::vector<double>& in, std::vector<double>& outL,
                std::vector<double>& outR, BlockTimes& times)
{
  using Clock = std::chrono::steady_clock;
  int block = 0;
  for (size_t pos = 0; pos + kBlock <= in.size(); pos += kBlock, ++block)
  {
    double* ins[2] = {const_cast<double*>(in.data()) + pos, const_cast<double*>(in.data()) + pos};
    double* outs[2] = {outL.data() + pos, outR.data() + pos};
    const Clock::time_point start = Clock::now();
    h.ProcessBlock(ins, 2, outs, 2, kBlock);
    const double us = std::chrono::duration<double>(Clock::now() - start).count() * kMicrosecondsPerSecond;
    if (block >= kWarmUpBlocks)
      times.mUs.push_back(us);
  }
}

// Arguments: measurement mode, limiter (0/1).
void BM_PluginBlockTimeUnderSubnormals(benchmark::State& state)
{
  const int mode = static_cast<int>(state.range(0));
  const bool limiter = state.range(1) != 0;
  const size_t frames = static_cast<size_t>(kSeconds * kRate);
  std::vector<std::vector<double>> streams;
  for (int k = 0; k < kNumStreams; ++k)
    streams.push_back(MakeStream(static_cast<Stream>(k), frames));
  std::vector<double> outL(frames), outR(frames);
  BlockTimes times[kNumStreams];
  for (BlockTimes& t : times)
    t.mUs.reserve(static_cast<size_t>(state.max_iterations) * frames / kBlock);
  for (auto _ : state)
  {
    for (int k = 0; k < kNumStreams; ++k)
    {
      state.PauseTiming();
      auto h = MakePlugin(mode, limiter);
      state.ResumeTiming();
      TimeStream(*h, streams[static_cast<size_t>(k)], outL, outR, times[k]);
      benchmark::DoNotOptimize(outL.data());
      state.PauseTiming();
      h.reset();
      state.ResumeTiming();
    }
  }
  const char* names[kNumStreams] = {"normal", "subnormal", "fade"};
  for (int k = 0; k < kNumStreams; ++k)
  {
    state.counters[std::string("worst_us_") + names[k]] = times[k].Worst();
    state.counters[std::string("p99_us_") + names[k]] = times[k].Percentile(kPercentile);
    state.counters[std::string("mean_us_") + names[k]] = times[k].Mean();
  }
  const double tiny = 1e-9;
  for (int k : {kSubnormal, kFadeToSilence})
  {
    state.counters[std::string("worst_ratio_") + names[k]] = times[k].Worst() / std::max(times[kNormal].Worst(), tiny);
    state.counters[std::string("p99_ratio_") + names[k]] =
      times[k].Percentile(kPercentile) / std::max(times[kNormal].Percentile(kPercentile), tiny);
    state.counters[std::string("mean_ratio_") + names[k]] = times[k].Mean() / std::max(times[kNormal].Mean(), tiny);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNumStreams * static_cast<int64_t>(frames));
}
BENCHMARK(BM_PluginBlockTimeUnderSubnormals)
  ->ArgsProduct({{vantrel::kMeasureEBUIL, vantrel::kMeasureRMSIL, vantrel::kMeasureDialog}, {0, 1}})
  ->Unit(benchmark::kMillisecond)
  ->Iterations(3);
} // namespace
