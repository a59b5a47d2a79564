/*
 * Checks the audio side of the plug-in through the Harness. The tests cover processor defaults
 * before Setup, passing latency to the host, and wrapper bypass that outputs input delayed by the
 * last reported latency. They also cover zero input for channels that are not connected and
 * leaving unconnected outputs alone, long blocks processed in pieces, transport values reaching
 * ProcessBlock, processing without allocating, and idle ticks that never overlap. TestPlugin's
 * ProcessBlock multiplies input by kGain, so every expected output comes from the input ramp.
 * Harness::Setup is called before processing where the sample rate and block size matter.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/harness/Harness.h"
#include "tests/iplug/TestPlugin.h"
#include "tests/support/AllocationCounter.h"

using vantrel::host::Harness;
using vantrel::test::TestPlugin;

namespace
{
struct Fixture
{
  Fixture()
  {
    auto owned = std::make_unique<TestPlugin>();
    plugin = owned.get();
    harness = std::make_unique<Harness>(std::move(owned));
  }
  TestPlugin* plugin = nullptr;
  std::unique_ptr<Harness> harness;
};

// A ramp 1, 2, 3, ... per channel, the second channel negated.
std::vector<std::vector<double>> Ramp(int nChans, int nFrames)
{
  // Each channel gets nFrames samples; channel 0 holds 1, 2, 3, …, and every later channel holds
  // the negated ramp.
  std::vector<std::vector<double>> x(static_cast<size_t>(nChans), std::vector<double>(static_cast<size_t>(nFrames)));
  for (int c = 0; c < nChans; ++c)
    for (int i = 0; i < nFrames; ++i)
      x[static_cast<size_t>(c)][static_cast<size_t>(i)] = (c == 0 ? 1.0 : -1.0) * (i + 1);
  return x;
}
} // namespace

TEST(IPlugProcessor, DefaultsBeforeSetUp)
{
  Fixture f;
  // Before Setup the rate is 44100 and the block size is 0. The config's "1-1 2-2" allows mono and
  // stereo pairs but not 1-2, with at most 2 channels each way.
  EXPECT_EQ(f.plugin->GetSampleRate(), 44100.0);
  EXPECT_EQ(f.plugin->GetBlockSize(), 0);
  EXPECT_EQ(f.plugin->GetLatency(), 0);
  EXPECT_EQ(f.plugin->MaxNChannels(iplug::kInput), 2);
  EXPECT_EQ(f.plugin->MaxNChannels(iplug::kOutput), 2);
  EXPECT_TRUE(f.plugin->LegalIO(1, 1));
  EXPECT_TRUE(f.plugin->LegalIO(2, 2));
  EXPECT_FALSE(f.plugin->LegalIO(1, 2));
  EXPECT_EQ(f.plugin->GetGainReductionDb(), 0.0);
}

TEST(IPlugProcessor, SetLatencyReachesTheHostInOrder)
{
  Fixture f;
  f.plugin->SetLatency(127);
  f.plugin->SetLatency(0);
  f.plugin->SetLatency(127);
  // Every SetLatency call reaches the host in call order, including a repeated value.
  EXPECT_EQ(f.harness->LatencyLog(), (std::vector<int>{127, 0, 127}));
  EXPECT_EQ(f.plugin->GetLatency(), 127);
}

// While the wrapper's bypass is on, output = input delayed by the latency last handed to the
// host; the delay line is fed while processing too, so the switch is seamless.
TEST(IPlugProcessor, WrapperBypassDelaysByTheReportedLatency)
{
  struct Case
  {
    int latency;
    int blockSize;
    int nChans;
  };
  // A 20000-frame block is longer than the delay ring; 9000 is above kMaxBypassDelayFrames, so the
  // expected delay is clamped.
  const Case kCases[] = {{0, 64, 2}, {127, 64, 2}, {127, 1, 2}, {127, 1000, 1}, {5, 7, 2},
                         {127, 20000, 2},  // blocks longer than the delay ring
                         {9000, 256, 2}};  // beyond the longest delay: clamped
  constexpr int kFrames = 3000;
  constexpr int kSwitchBlock = 2;  // bypass goes on at the start of this block
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "latency " << c.latency << ", block " << c.blockSize << ", chans " << c.nChans);
    Fixture f;
    f.harness->Setup(48000.0, c.blockSize);
    f.plugin->SetLatency(c.latency);
    const int delay = std::min(c.latency, iplug::IPlugProcessor::kMaxBypassDelayFrames);
    const auto input = Ramp(c.nChans, kFrames);
    std::vector<std::vector<double>> output(input.size(), std::vector<double>(kFrames, 0.0));
    std::vector<double*> in(input.size());
    std::vector<double*> out(input.size());
    // With block 64, bypass starts at frame 128; with block 20000 the switch point is min(40000,
    // 3000) = 3000, so bypass never starts.
    const int switchFrame = std::min(kSwitchBlock * c.blockSize, kFrames);
    std::vector<std::vector<double>> inCopy = input;
    for (int offset = 0; offset < kFrames; offset += c.blockSize)
    {
      // Bypass changes only between blocks, at the first block whose offset reaches switchFrame.
      f.harness->SetBypass(offset >= switchFrame);
      const int n = std::min(c.blockSize, kFrames - offset);
      for (size_t ch = 0; ch < input.size(); ++ch)
      {
        in[ch] = inCopy[ch].data() + offset;
        out[ch] = output[ch].data() + offset;
      }
      f.harness->ProcessBlock(in.data(), c.nChans, out.data(), c.nChans, n);
    }
    for (int ch = 0; ch < c.nChans; ++ch)
    {
      for (int i = 0; i < kFrames; ++i)
      {
        const double x = input[static_cast<size_t>(ch)][static_cast<size_t>(i)];
        // Before the switch the output is kGain × x. After it, the output is the input from
        // `delay` frames earlier, or 0 while i < delay; for latency 127 and block 64, output[128]
        // equals input[1], which is 2 on channel 0. This holds only because the delay line is fed
        // while the plug-in processes.
        const double expected = i < switchFrame ? TestPlugin::kGain * x
                                : i >= delay    ? input[static_cast<size_t>(ch)][static_cast<size_t>(i - delay)]
                                                : 0.0;
        ASSERT_EQ(output[static_cast<size_t>(ch)][static_cast<size_t>(i)], expected) << "channel " << ch << ", frame " << i;
      }
    }
  }
}

TEST(IPlugProcessor, UnconnectedChannelsReadZerosAndAreDiscarded)
{
  struct Case
  {
    int nIn;
    int nOut;
    int nFrames;
  };
  // Blocks beyond the scratch size are processed in pieces.
  const Case kCases[] = {{1, 1, 64}, {1, 1, 5000}, {2, 2, 64}, {0, 2, 64}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.nIn << "-" << c.nOut << ", " << c.nFrames << " frames");
    Fixture f;
    f.harness->Setup(44100.0, 512);
    auto input = Ramp(2, c.nFrames);
    // Output starts as -7, so channels that are not connected show as untouched.
    std::vector<std::vector<double>> output(2, std::vector<double>(static_cast<size_t>(c.nFrames), -7.0));
    double* in[2] = {input[0].data(), input[1].data()};
    double* out[2] = {output[0].data(), output[1].data()};
    f.harness->ProcessBlock(in, c.nIn, out, c.nOut, c.nFrames);
    EXPECT_EQ(f.plugin->NInChansConnected(), c.nIn);
    EXPECT_EQ(f.plugin->NOutChansConnected(), c.nOut);
    // TestPlugin always reads inputs[1]; with fewer than two inputs connected, the framework must
    // hand it zeros.
    EXPECT_EQ(f.plugin->mSecondInputWasZero, c.nIn < 2);
    for (int ch = 0; ch < 2; ++ch)
    {
      for (int i = 0; i < c.nFrames; ++i)
      {
        // Connected outputs without a matching input give 0 (kGain × 0). The 5000-frame case,
        // longer than the 512 set up, must still match every frame.
        const double expected = ch >= c.nOut ? -7.0  // not connected: untouched
                                : ch >= c.nIn ? 0.0
                                              : TestPlugin::kGain * input[static_cast<size_t>(ch)][static_cast<size_t>(i)];
        ASSERT_EQ(output[static_cast<size_t>(ch)][static_cast<size_t>(i)], expected) << "channel " << ch << ", frame " << i;
      }
    }
  }
}

TEST(IPlugProcessor, TransportFromTheHostReachesTheBlock)
{
  Fixture f;
  f.harness->Setup(44100.0, 32);
  std::vector<std::vector<double>> out;
  // A tempo of -1 is passed through as it is, not replaced.
  f.harness->SetTransport(-1.0, true);
  f.harness->Run(Ramp(2, 32), out, 32);
  EXPECT_EQ(f.plugin->mLastTempo, -1.0);
  EXPECT_TRUE(f.plugin->mLastRunning);
  f.harness->SetTransport(96.0, false);
  f.harness->Run(Ramp(2, 32), out, 32);
  EXPECT_EQ(f.plugin->mLastTempo, 96.0);
  EXPECT_FALSE(f.plugin->mLastRunning);
}

TEST(IPlugProcessor, ProcessingNeverAllocates)
{
  Fixture f;
  f.harness->Setup(44100.0, 256);
  // A nonzero latency makes the bypass path use its delay line.
  f.plugin->SetLatency(127);
  auto input = Ramp(2, 4096);
  std::vector<std::vector<double>> output(2, std::vector<double>(4096, 0.0));
  double* in[2] = {input[0].data(), input[1].data()};
  double* out[2] = {output[0].data(), output[1].data()};
  for (bool bypassed : {false, true})
  {
    for (int nChans : {1, 2})
    {
      SCOPED_TRACE(testing::Message() << "bypassed " << bypassed << ", channels " << nChans);
      f.harness->SetBypass(bypassed);
      // The counter covers both calls, including a 4096-frame block that is longer than the 256
      // set up; neither may allocate.
      vantrel::test::ScopedAllocationCount count;
      f.plugin->ProcessBuffers(in, nChans, out, nChans, 256);
      f.plugin->ProcessBuffers(in, nChans, out, nChans, 4096);  // longer than set up for
      EXPECT_EQ(count.Count(), 0);
    }
  }
}

TEST(IdleTimerConcurrency, TimerThreadTicksAndNeverOverlapsAnotherTick)
{
  // A plug-in whose OnIdle notices when two ticks overlap.
  class OverlapPlugin : public TestPlugin
  {
  public:
    // fetch_add returns the earlier count, so a nonzero result means another tick is still inside
    // OnIdle; the 200 µs sleep widens that window.
    void OnIdle() override
    {
      if (mInside.fetch_add(1) != 0)
        mOverlaps.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      mInside.fetch_sub(1);
      mTicks.fetch_add(1);
    }
    std::atomic<int> mInside{0};
    std::atomic<int> mOverlaps{0};
    std::atomic<int> mTicks{0};
  };
  OverlapPlugin plugin;
  plugin.StartIdleTimer();
  EXPECT_TRUE(plugin.IdleTimerRunning());
  constexpr int kManualTicks = 300;
  // These ticks run on the test thread while the timer thread ticks too, so any overlap would be
  // counted.
  for (int i = 0; i < kManualTicks; ++i)
    plugin.TickIdle();
  // Wait (bounded) until the timer thread has ticked on its own.
  for (int i = 0; i < 500 && plugin.mTicks.load() <= kManualTicks; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait stops once mTicks passes kManualTicks, which takes at least one timer-thread tick, or
  // after 500 × 10 ms.
  plugin.StopIdleTimer();
  EXPECT_FALSE(plugin.IdleTimerRunning());
  EXPECT_GT(plugin.mTicks.load(), kManualTicks) << "the timer thread ticked";
  EXPECT_EQ(plugin.mOverlaps.load(), 0);
}
