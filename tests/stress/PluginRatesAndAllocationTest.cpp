// The plug-in across every rate a host may choose, in every format profile: set up, process,
// reset the meters and switch rates again and again (the ASan build's leak check runs at
// exit); the latency the host holds is the limiter's at each rate (127, or 134 above 48 kHz up
// to 96 kHz) with the limiter on and 0 with it off. And no heap allocation in ProcessBlock once set up, in every measurement mode with the
// limiter on and off (bypass on and off too), in each profile, whatever the audio and the
// transport do.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tests/stress/PluginStress.h"
#include "tests/support/AllocationCounter.h"

using namespace stresstest;
using vantrel::host::Format;

namespace
{
constexpr double kRates[] = {8000.0, 22050.0, 32000.0, 44100.0, 48000.0,
                             88200.0, 96000.0, 176400.0, 192000.0, 384000.0};
constexpr int kBlock = 512;
constexpr double kSegmentSeconds = 0.2;
constexpr double kProgrammeAmplitude = 0.3;
constexpr int kSwitchRounds = 3;

// The latency the host last received (0 before any hand-over).
int HostLatency(const vantrel::host::Harness& h)
{
  const std::vector<int> log = h.LatencyLog();
  return log.empty() ? 0 : log.back();
}

int CountNonFinite(const Stereo& s)
{
  int bad = 0;
  for (size_t n = 0; n < s.Size(); ++n)
    if (!std::isfinite(s.mL[n]) || !std::isfinite(s.mR[n]))
      ++bad;
  return bad;
}
} // namespace

TEST(StressPluginRates, SwitchingBetweenEveryRateKeepsTheLatencyAndTheAudioSound)
{
  for (Format format : {Format::kVST3, Format::kVST2, Format::kAAX})
  {
    SCOPED_TRACE(vantrel::host::FormatName(format));
    auto h = MakePlugin(kRates[0], kBlock, vantrel::kMeasureEBUIL, true, format);
    for (int round = 0; round < kSwitchRounds; ++round)
    {
      for (size_t i = 0; i < std::size(kRates); ++i)
      {
        // Up the list, down it, then alternately from both ends.
        const size_t last = std::size(kRates) - 1;
        const size_t k = round == 0 ? i : round == 1 ? last - i : (i % 2 == 0 ? i / 2 : last - i / 2);
        const double rate = kRates[k];
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << rate << " Hz");
        h->Setup(rate, kBlock);
        const Stereo in = MakeProgramme(kProgrammeAmplitude, rate, Frames(2 * kSegmentSeconds, rate));
        Stereo out = SizedLike(in);
        ProcessInBlocks(*h, in, out, {kBlock}, 0, in.Size() / 2);
        PressResetMeter(*h);
        ProcessInBlocks(*h, in, out, {kBlock}, in.Size() / 2);
        h->TickIdle();
        EXPECT_EQ(CountNonFinite(out), 0);
        EXPECT_EQ(h->Plugin().GetLatency(), PluginLatencyAt(rate));
        EXPECT_EQ(HostLatency(*h), PluginLatencyAt(rate));
        if (format == Format::kVST3)  // the test sees the VST3 profile's class
        {
          EXPECT_EQ(Plug(*h).mLatency.load(), PluginLatencyAt(rate));
          EXPECT_EQ(Plug(*h).mMeterIntervalSamples, static_cast<int32_t>(rate / 10.0)) << "100 ms of samples";
        }
      }
    }
    // The limiter off and on again at the extreme rates.
    for (double rate : {kRates[0], kRates[std::size(kRates) - 1]})
    {
      SCOPED_TRACE(testing::Message() << rate << " Hz, limiter off and on");
      h->Setup(rate, kBlock);
      const Stereo in = MakeProgramme(kProgrammeAmplitude, rate, 4 * kBlock);
      Stereo out = SizedLike(in);
      SetParam(*h, vantrel::kLimiter, 0.0);
      ProcessInBlocks(*h, in, out, {kBlock}, 0, 2 * kBlock);
      h->TickIdle();
      EXPECT_EQ(HostLatency(*h), 0);
      SetParam(*h, vantrel::kLimiter, 1.0);
      ProcessInBlocks(*h, in, out, {kBlock}, 2 * kBlock);
      h->TickIdle();
      EXPECT_EQ(HostLatency(*h), PluginLatencyAt(rate));
      EXPECT_EQ(CountNonFinite(out), 0);
    }
  }
}

TEST(StressPluginAllocation, ProcessBlockNeverAllocatesInAnyModeWithOrWithoutTheLimiter)
{
  constexpr double kRate = 48000.0;
  constexpr double kSeconds = 1.0;
  const size_t frames = Frames(kSeconds, kRate);
  // Programme, a NaN stretch, full-scale squares and a fade into subnormals, back to back.
  Stereo in = MakeProgramme(kProgrammeAmplitude, kRate, 4 * frames);
  Splice(in, MakeHostile(Hostile::kNaN, kRate, frames / 4), frames);
  Splice(in, MakeHostile(Hostile::kSquareFullScale, kRate, frames), 2 * frames);
  Splice(in, MakeHostile(Hostile::kFadeToDenormal, kRate, frames), 3 * frames);
  const std::vector<int> kSizes = {kBlock, 0, 1, 17, kBlock, 4096};
  const std::vector<int> kSteady = {kBlock};
  for (Format format : {Format::kVST3, Format::kVST2, Format::kAAX})
  {
    for (int mode = 0; mode < vantrel::kNumMeasureModes; ++mode)
    {
      for (bool limiter : {true, false})
      {
        for (bool bypass : {false, true})
        {
          SCOPED_TRACE(testing::Message() << vantrel::host::FormatName(format) << ", mode " << mode << ", limiter "
                                          << limiter << ", bypass " << bypass);
          auto h = MakePlugin(kRate, kBlock, mode, limiter, format);
          SetParam(*h, vantrel::kBypass, bypass ? 1.0 : 0.0);
          Stereo out = SizedLike(in);
          ProcessInBlocks(*h, in, out, {kBlock}, 0, kBlock);  // the first block after set-up
          long count = 0;
          {
            vantrel::test::ScopedAllocationCount counter;
            ProcessInBlocks(*h, in, out, kSizes, kBlock, 2 * frames);
            // The transport stops and starts again: the audio thread resets every meter.
            h->SetTransport(kTempo, false);
            ProcessInBlocks(*h, in, out, kSteady, 2 * frames, 2 * frames + 4 * kBlock);
            h->SetTransport(kTempo, true);
            ProcessInBlocks(*h, in, out, kSizes, 2 * frames + 4 * kBlock);
            count = counter.Count();
          }
          EXPECT_EQ(count, 0);
          EXPECT_EQ(CountNonFinite(out), 0);
        }
      }
    }
  }
}
