// Cost of the offline host's whole-file meter per stereo frame, with and without the speech
// classifier. The host runs one beside its render loop for the input and one for the output,
// so each must stay well below the render loop's own cost per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "host/offline/FileMeter.h"

namespace
{
constexpr int kChunkFrames = 4096;  // the host's read size

void RunFileMeter(benchmark::State& state)
{
  const double rate = static_cast<double>(state.range(0));
  const bool dialog = state.range(1) != 0;
  // One second of programme: noise whose level swings over 20 dB, different on each channel.
  const size_t frames = static_cast<size_t>(rate);
  std::vector<double> left(frames), right(frames);
  uint32_t seed = 12345u;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed) / 4294967296.0 * 2.0 - 1.0;
  };
  for (size_t n = 0; n < frames; ++n)
  {
    const double gain = std::pow(10.0, (-25.0 + 10.0 * std::sin(2.0 * std::numbers::pi * 3.0 * n / rate)) / 20.0);
    left[n] = gain * noise();
    right[n] = gain * noise();
  }
  vantrel::offline::FileMeter meter(rate, 2, false, dialog);
  for (auto _ : state)
  {
    for (size_t done = 0; done < frames; done += kChunkFrames)
    {
      const double* channels[2] = {left.data() + done, right.data() + done};
      meter.Add(channels, static_cast<int64_t>(std::min<size_t>(kChunkFrames, frames - done)));
    }
  }
  benchmark::DoNotOptimize(meter.Finish());
  // Time per stereo frame (shown with an SI prefix: 9.7n is 9.7 ns).
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(frames),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(RunFileMeter)
  ->ArgNames({"rate", "dialog"})
  ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1}})
  ->Unit(benchmark::kMillisecond);
