/*
 * Drives the plug-in through the in-process harness to check its audio path: when each host and
 * format receives the latency, bypass and limiter-off output, mono and stereo metering,
 * transport-synced measuring, the 100 ms meter flag, what a reset keeps, rejected sample rates,
 * and that processing blocks allocate nothing. Most tests set up at 48 kHz in 64-frame blocks
 * through Start, feed a sine or seeded noise through RunSignal, and compare output samples or
 * MeterSnapshot fields with exact expected values. A new harness is built per test or case, so no
 * state carries over.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/PluginTestSupport.h"
#include "tests/support/AllocationCounter.h"

using vantrel::host::Format;
using vantrel::host::Harness;
using namespace plugtest;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
// Both the delay of the limited output and the latency handed to the host are checked against this
// value.
constexpr int kLimiterLatency = 127;  // look-ahead 122 + true-peak detector 5

// The limiter's delays glide to their length after set-up; after this many samples at 48 kHz
// the output is the input exactly 127 samples later.
constexpr size_t kSettleFrames = 24000;

// Set-up at 48 kHz in 64-frame blocks, a host that gets the latency from the idle handler, and
// a running transport (with "Sync" on, measuring follows it).
void Start(Harness& h, double rate = kRate)
{
  h.Setup(rate, kBlock);
  h.Connect("REAPER");
  // The transport must be running because Sync is on by default, and with Sync on a stopped
  // transport measures nothing.
  h.SetTransport(120.0, true);
}

// Processes one block of silence (stereo).
void SilentBlock(Harness& h, int frames = kBlock)
{
  std::vector<double> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
  std::vector<double> ol(l.size()), orr(l.size());
  double* in[2] = {l.data(), r.data()};
  double* out[2] = {ol.data(), orr.data()};
  h.ProcessBlock(in, 2, out, 2, frames);
}

// Compares every snapshot field exactly, has-data flags included, so any change to the meters at
// all makes the check fail.
void ExpectSameReadings(const vantrel::MeterSnapshot& a, const vantrel::MeterSnapshot& b)
{
  EXPECT_EQ(a.mEBUIntegratedLufs, b.mEBUIntegratedLufs);
  EXPECT_EQ(a.mEBUHasData, b.mEBUHasData);
  EXPECT_EQ(a.mEBUShortTermMaxLufs, b.mEBUShortTermMaxLufs);
  EXPECT_EQ(a.mEBUShortTermHasBlock, b.mEBUShortTermHasBlock);
  EXPECT_EQ(a.mRMSIntegratedDb, b.mRMSIntegratedDb);
  EXPECT_EQ(a.mRMSShortTermMaxDb, b.mRMSShortTermMaxDb);
  EXPECT_EQ(a.mDialogLufs, b.mDialogLufs);
  EXPECT_EQ(a.mDialogHasData, b.mDialogHasData);
  EXPECT_EQ(a.mTruePeakHoldL, b.mTruePeakHoldL);
  EXPECT_EQ(a.mTruePeakHoldR, b.mTruePeakHoldR);
}

// A 1 kHz sine of amplitude a reads 20 log10(a / sqrt 2) dB on one channel.
constexpr double kSineAmp = 0.5;
// Readings are compared to this with EXPECT_EQ, so the meters are expected to report the rounded
// -9.0 and not -9.03.
constexpr double kSineOneChannelDb = -9.0;  // 20 log10(0.5 / sqrt 2) = -9.03, rounded
}  // namespace

// LatencyLog records each hand-over to the host; checking it right after the change, after one
// block and after idle ticks tells kAtOnce, kNextBlock and kIdleTick apart, while kNever hosts
// never receive a value.
TEST(ProcessingLatency, EachHostGetsTheLatencyAtItsHandOverPoint)
{
  enum When
  {
    kAtOnce,     // during the parameter change
    kNextBlock,  // at the start of the next audio block
    kIdleTick,   // at the next idle tick
    kNever,
  };
  struct Case
  {
    const char* label;
    Format format;
    const char* hostName;  // null: no host ever identifies itself
    When when;
  };
  const Case kCases[] = {
    {"FL Studio VST3", Format::kVST3, "Fruity Wrapper", kAtOnce},
    {"FL Studio VST2", Format::kVST2, "Fruity Wrapper", kAtOnce},
    {"Logic", Format::kVST3, "Logic Pro X", kAtOnce},
    {"Studio One", Format::kVST3, "PreSonus Studio One", kAtOnce},
    {"Ableton Live VST2", Format::kVST2, "Live", kAtOnce},
    {"Ableton Live VST3", Format::kVST3, "Ableton Live 11", kIdleTick},
    {"Reaper VST3", Format::kVST3, "REAPER", kIdleTick},
    {"Reaper VST2", Format::kVST2, "REAPER", kIdleTick},
    {"Cubase", Format::kVST3, "Cubase", kIdleTick},
    {"Ardour", Format::kVST3, "Ardour", kIdleTick},
    {"unknown name", Format::kVST3, "Some Host", kIdleTick},
    {"Pro Tools AAX", Format::kAAX, "any", kNextBlock},
    {"unidentified VST3", Format::kVST3, nullptr, kNever},
    {"unidentified VST2", Format::kVST2, nullptr, kNever},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.label);
    Harness h(c.format);
    h.Setup(kRate, kBlock);  // no host yet: nothing is handed over
    EXPECT_TRUE(h.LatencyLog().empty());

    // The host connects: the reset pass computes 127.
    if (c.hostName)
      h.Connect(c.hostName);
    else
      h.Plugin().OnParamReset(iplug::kSourceReset);
    using Log = std::vector<int>;
    const Log one{kLimiterLatency};
    // For example, a kIdleTick host such as REAPER sees an empty log here and after the block, and
    // {127} only after the idle ticks.
    EXPECT_EQ(h.LatencyLog(), c.when == kAtOnce ? one : Log{});
    SilentBlock(h);
    EXPECT_EQ(h.LatencyLog(), c.when == kAtOnce || c.when == kNextBlock ? one : Log{});
    h.TickIdle(3);
    EXPECT_EQ(h.LatencyLog(), c.when == kNever ? Log{} : one);
    SilentBlock(h);
    // GetLatency follows the hand-over, so it stays 0 for hosts that never identify themselves.
    EXPECT_EQ(h.Plugin().GetLatency(), c.when == kNever ? 0 : kLimiterLatency);

    // "Limiter off/on" 0 from host automation: 0 is handed over by the same rule.
    h.ClearLogs();
    SetFromHost(h, vantrel::kLimiter, 0.0);
    const Log zero{0};
    EXPECT_EQ(h.LatencyLog(), c.when == kAtOnce ? zero : Log{});
    SilentBlock(h);
    EXPECT_EQ(h.LatencyLog(), c.when == kAtOnce || c.when == kNextBlock ? zero : Log{});
    h.TickIdle(3);
    EXPECT_EQ(h.LatencyLog(), c.when == kNever ? Log{} : zero);
    EXPECT_EQ(h.Plugin().GetLatency(), 0);
  }
}

// Here Connect comes before Setup, so Setup acts as a re-initialisation and the latency goes over
// at once for VST3 and AAX alike; repeated Setups add no entry because the value is still 127.
TEST(ProcessingLatency, ResetWithANewRateHandsTheLatencyToEveryIdentifiedHost)
{
  for (Format f : {Format::kVST3, Format::kAAX})
  {
    SCOPED_TRACE(vantrel::host::FormatName(f));
    Harness h(f);
    h.Connect("REAPER");
    EXPECT_TRUE(h.LatencyLog().empty());
    h.Setup(kRate, kBlock);  // re-initialisation: handed over at once, whatever the host
    EXPECT_EQ(h.LatencyLog(), std::vector<int>{kLimiterLatency});
    h.Setup(kRate, kBlock);  // unchanged: nothing
    h.Setup(44100.0, kBlock);  // new rate, latency already current: nothing
    EXPECT_EQ(h.LatencyLog(), std::vector<int>{kLimiterLatency});
  }
}

TEST(Processing, BypassWithLimiterOnDelaysTheInputBy127AndFreezesTheMeters)
{
  Harness h(Format::kVST3);
  Start(h);
  // The switch point of 48000 frames is 750 blocks of 64, so bypass turns on exactly at a block
  // boundary.
  constexpr size_t kFrames = 60000;
  constexpr size_t kSwitch = 48000;  // a whole number of blocks
  const Signal in = {Noise(0.3, kFrames, 1), Noise(0.3, kFrames, 2)};
  const Signal first = {{in[0].begin(), in[0].begin() + kSwitch}, {in[1].begin(), in[1].begin() + kSwitch}};
  const Signal second = {{in[0].begin() + kSwitch, in[0].end()}, {in[1].begin() + kSwitch, in[1].end()}};

  const Signal outFirst = RunSignal(h, first, kBlock);
  const vantrel::MeterSnapshot before = Plug(h).GetMeterReadings();
  EXPECT_TRUE(before.mEBUHasData);
  SetFromUI(h, vantrel::kBypass, 1.0);
  const Signal outSecond = RunSignal(h, second, kBlock);

  for (int c = 0; c < 2; ++c)
  {
    SCOPED_TRACE(c);
    // Below the ceiling the limited output is the input 127 samples later ...
    for (size_t n = kSettleFrames; n < kSwitch; ++n)
      ASSERT_NEAR(outFirst[c][n], in[c][n - kLimiterLatency], 1e-12) << n;
    // ... and the bypass carries on with exactly that delay, without a gap.
    for (size_t n = 0; n < second[c].size(); ++n)
      ASSERT_EQ(outSecond[c][n], in[c][kSwitch + n - kLimiterLatency]) << n;
  }
  // The bypassed second part feeds nothing into the meters, so the snapshot still equals the one
  // taken before bypass was switched on.
  ExpectSameReadings(Plug(h).GetMeterReadings(), before);
  h.TickIdle();
  // With the limiter on, bypass keeps the 127-sample delay, so the reported latency stays
  // unchanged.
  EXPECT_EQ(h.Plugin().GetLatency(), kLimiterLatency);
}

// With the limiter off and bypass on, the output must equal the input bit for bit in 100-frame
// blocks, with no delay and no 12 dB match gain; the meters receive nothing, so there is no EBU
// data and the true-peak hold stays 0.
TEST(Processing, BypassWithLimiterOffPassesTheInputUnchanged)
{
  Harness h(Format::kVST3);
  Start(h);
  SetFromUI(h, vantrel::kLimiter, 0.0);
  SetFromUI(h, vantrel::kMatchGain, 12.0);  // bypassed: not applied
  SetFromUI(h, vantrel::kBypass, 1.0);
  const Signal in = {Noise(0.9, 5000, 3), Noise(0.9, 5000, 4)};
  const Signal out = RunSignal(h, in, 100);
  EXPECT_EQ(out, in);
  h.TickIdle();
  EXPECT_EQ(h.Plugin().GetLatency(), 0);
  const vantrel::MeterSnapshot s = Plug(h).GetMeterReadings();
  EXPECT_FALSE(s.mEBUHasData);
  EXPECT_EQ(s.mTruePeakHoldL, 0.0);
}

// With the limiter off, each output sample is the input times 10^(dB/20) from the first sample,
// e.g. 6 dB gives a factor of about 1.995. The amplitude of 0.001 keeps even +60 dB (factor 1000)
// within plus or minus 1, and the tolerance scales with each sample.
TEST(Processing, LimiterOffAppliesTheMatchGainFactorWithoutDelay)
{
  const double kGainsDb[] = {0.0, 6.0, -12.5, 24.3, -60.0, 60.0};
  for (double db : kGainsDb)
  {
    SCOPED_TRACE(db);
    Harness h(Format::kVST3);
    Start(h);
    SetFromUI(h, vantrel::kLimiter, 0.0);
    SetFromUI(h, vantrel::kMatchGain, db);
    const double set = h.Plugin().GetParam(vantrel::kMatchGain)->Value();
    // The stored value keeps the requested dB, so the reference factor can be computed from it.
    ASSERT_NEAR(set, db, 1e-12);
    const double factor = GainOfDb(set);
    const Signal in = {Noise(0.001, 3000, 5), Noise(0.001, 3000, 6)};
    const Signal out = RunSignal(h, in, kBlock);
    for (int c = 0; c < 2; ++c)
      for (size_t n = 0; n < in[c].size(); ++n)
        ASSERT_NEAR(out[c][n], in[c][n] * factor, 1e-14 * std::fabs(in[c][n] * factor)) << c << " " << n;
    h.TickIdle();
    EXPECT_EQ(h.Plugin().GetLatency(), 0);
  }
}

// Left is a 1 kHz sine and right is noise; with Mono on only the left is measured and reads the
// exact one-channel sine level, while with Mono off the noise raises the reading by more than 1
// dB. The output is the same in both runs and equals the input, because the limiter is off and the
// gain is 0.
TEST(Processing, MonoChangesOnlyWhatTheMetersSee)
{
  const size_t frames = static_cast<size_t>(kRate) * 2;
  const Signal in = {Sine(kRate, 1000.0, kSineAmp, frames), Noise(0.5, frames, 7)};
  Signal outs[2];
  double rms[2] = {};
  for (int mono = 0; mono < 2; ++mono)
  {
    Harness h(Format::kVST3);
    Start(h);
    SetFromUI(h, vantrel::kLimiter, 0.0);
    SetFromUI(h, vantrel::kMeasureMode, vantrel::kMeasureRMSIL);
    SetFromUI(h, vantrel::kMono, mono);
    outs[mono] = RunSignal(h, in, kBlock);
    rms[mono] = Plug(h).GetMeterReadings().mRMSIntegratedDb;
  }
  EXPECT_EQ(outs[0], outs[1]);
  EXPECT_EQ(outs[1], in);
  EXPECT_EQ(rms[1], kSineOneChannelDb);  // left only
  EXPECT_GT(rms[0], kSineOneChannelDb + 1.0);
}

TEST(Processing, AMonoTrackFeedsTheSignalAndSilenceToLimiterAndMeters)
{
  const size_t frames = static_cast<size_t>(kRate) * 2;
  const std::vector<double> x = Sine(kRate, 1000.0, kSineAmp, frames);
  Harness mono(Format::kVST3);
  Harness stereo(Format::kVST3);
  for (Harness* h : {&mono, &stereo})
  {
    Start(*h);
    SetFromUI(*h, vantrel::kMeasureMode, vantrel::kMeasureRMSSLMax);
  }
  const Signal monoOut = RunSignal(mono, {x}, kBlock);
  const Signal stereoOut = RunSignal(stereo, {x, std::vector<double>(frames, 0.0)}, kBlock);
  // A one-channel track yields a single output channel, which must equal the left output of a
  // stereo run whose right channel is silent.
  ASSERT_EQ(monoOut.size(), 1u);
  EXPECT_EQ(monoOut[0], stereoOut[0]);
  for (size_t n = kSettleFrames; n < frames; ++n)
    ASSERT_NEAR(monoOut[0][n], x[n - kLimiterLatency], 1e-12) << n;
  const vantrel::MeterSnapshot a = Plug(mono).GetMeterReadings();
  const vantrel::MeterSnapshot b = Plug(stereo).GetMeterReadings();
  EXPECT_EQ(a.mRMSShortTermMaxDb, kSineOneChannelDb);
  ExpectSameReadings(a, b);
  // The absent right channel acts as silence, so its true-peak hold stays 0.
  EXPECT_EQ(a.mTruePeakHoldR, 0.0);
}

TEST(Processing, SyncMeasuresWhileTheTransportRunsAndRestartsOnEachStart)
{
  const size_t second = static_cast<size_t>(kRate);
  const std::vector<double> loud = Sine(kRate, 1000.0, kSineAmp, second);
  constexpr double kQuietAmp = 0.05;
  constexpr double kQuietDb = -29.0;  // 20 log10(0.05 / sqrt 2) = -29.03, rounded
  const std::vector<double> quiet = Sine(kRate, 1000.0, kQuietAmp, second);
  const std::vector<double> silence(second, 0.0);

  Harness h(Format::kVST3);
  h.Setup(kRate, kBlock);
  h.Connect("REAPER");
  SetFromUI(h, vantrel::kMeasureMode, vantrel::kMeasureRMSIL);
  // Sync starts at 1 here, which makes measuring follow the transport.
  ASSERT_EQ(Plug(h).mSync.load(), 1);

  // Stopped: gained and limited, but nothing measured. (The limiter runs, so its own
  // true-peak holds follow the output.)
  h.SetTransport(120.0, false);
  const Signal stoppedOut = RunSignal(h, {loud, silence}, kBlock);
  // Even while stopped the limiter delay applies: the last output sample is the input from 127
  // samples earlier.
  EXPECT_NEAR(stoppedOut[0][second - 1], loud[second - 1 - kLimiterLatency], 1e-12);
  vantrel::MeterSnapshot s = Plug(h).GetMeterReadings();
  // kSilenceDb is the RMS reading with nothing counted, the same value that appears after a reset
  // clears mCount.
  EXPECT_EQ(s.mRMSIntegratedDb, kSilenceDb);
  EXPECT_FALSE(s.mEBUHasData);

  // Started: measured from the first sample.
  h.SetTransport(120.0, true);
  RunSignal(h, {loud, silence}, kBlock);
  const vantrel::MeterSnapshot running = Plug(h).GetMeterReadings();
  EXPECT_EQ(running.mRMSIntegratedDb, kSineOneChannelDb);
  EXPECT_NEAR(running.mTruePeakHoldL, kSineAmp, 0.01);

  // Stopped again: the meters hold their values.
  h.SetTransport(120.0, false);
  RunSignal(h, {quiet, silence}, kBlock);
  s = Plug(h).GetMeterReadings();
  EXPECT_EQ(s.mRMSIntegratedDb, running.mRMSIntegratedDb);
  EXPECT_EQ(s.mRMSShortTermMaxDb, running.mRMSShortTermMaxDb);
  EXPECT_EQ(s.mTruePeakHoldL, running.mTruePeakHoldL);  // the quiet signal cannot raise it

  // The next start resets the meters and the true-peak holds.
  h.SetTransport(120.0, true);
  RunSignal(h, {quiet, silence}, kBlock);
  s = Plug(h).GetMeterReadings();
  // Only the quiet second counts after the restart, so the reading is -29 and is not mixed with
  // the earlier loud run.
  EXPECT_EQ(s.mRMSIntegratedDb, kQuietDb);
  EXPECT_NEAR(s.mTruePeakHoldL, kQuietAmp, 0.001);

  // A tempo of exactly -1 or "Sync" off: measuring always runs.
  struct Case
  {
    const char* label;
    double tempo;
    int sync;
  };
  // A tempo of exactly -1 with the transport stopped still measures, and so does Sync 0 at any
  // tempo.
  const Case kCases[] = {{"tempo -1", -1.0, 1}, {"sync off", 120.0, 0}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.label);
    Harness g(Format::kVST3);
    g.Setup(kRate, kBlock);
    g.Connect("REAPER");
    SetFromUI(g, vantrel::kMeasureMode, vantrel::kMeasureRMSIL);
    SetFromUI(g, vantrel::kSync, c.sync);
    g.SetTransport(c.tempo, false);
    RunSignal(g, {loud, silence}, kBlock);
    EXPECT_EQ(Plug(g).GetMeterReadings().mRMSIntegratedDb, kSineOneChannelDb);
  }
}

// At 44.1 kHz the interval is 4410 samples; with 64-frame blocks the flag must rise on the block
// whose end first passes a multiple of 4410. The first is block 69 (frames 4352 to 4415), and over
// 700 blocks (44800 frames) it rises 10 times.
TEST(Processing, MeterFlagRisesOnTheBlockThatCrossesEach100Ms)
{
  constexpr double kRate441 = 44100.0;
  constexpr int kInterval = 4410;  // 100 ms at 44.1 kHz
  constexpr int kBlocks = 700;
  Harness h(Format::kVST3);
  h.Setup(kRate441, kBlock);
  h.Connect("REAPER");
  EXPECT_EQ(Plug(h).mMeterIntervalSamples, kInterval);
  // Cleared first so that a flag raised during set-up is not counted; exchange then reads and
  // clears it once per block.
  Plug(h).mMeterDirty = false;
  int raised = 0;
  for (int k = 1; k <= kBlocks; ++k)
  {
    SilentBlock(h);
    const bool expected = (k * kBlock) / kInterval > ((k - 1) * kBlock) / kInterval;
    const bool flag = Plug(h).mMeterDirty.exchange(false);
    ASSERT_EQ(flag, expected) << "block " << k;
    raised += flag ? 1 : 0;
  }
  EXPECT_EQ(raised, kBlocks * kBlock / kInterval);
}

TEST(Processing, ResetKeepsTheMetersUnlessRateOrBlockSizeChange)
{
  Harness h(Format::kVST3);
  Start(h);
  h.TickIdle();
  SetFromUI(h, vantrel::kMeasureMode, vantrel::kMeasureRMSIL);
  const size_t second = static_cast<size_t>(kRate);
  const Signal in = {Sine(kRate, 1000.0, kSineAmp, second), std::vector<double>(second, 0.0)};
  RunSignal(h, in, kBlock);
  const vantrel::MeterSnapshot s = Plug(h).GetMeterReadings();
  // mCount is the number of samples the RMS meter has taken in; a Setup with unchanged rate and
  // block size must keep it, so one more second adds exactly 48000.
  const int64_t counted = Plug(h).mRMSMeter.mCount;
  h.ClearLogs();

  h.Setup(kRate, kBlock);
  ExpectSameReadings(Plug(h).GetMeterReadings(), s);
  RunSignal(h, in, kBlock);
  EXPECT_EQ(Plug(h).mRMSMeter.mCount, counted + static_cast<int64_t>(second));
  EXPECT_TRUE(h.LatencyLog().empty());

  struct Case
  {
    const char* label;
    double rate;
    int block;
  };
  const Case kCases[] = {{"new block size", kRate, 2 * kBlock}, {"new rate", 44100.0, 2 * kBlock}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.label);
    // Each case first measures another second, so the reset has data to clear.
    RunSignal(h, in, kBlock);
    h.Setup(c.rate, c.block);
    EXPECT_EQ(Plug(h).GetMeterReadings().mRMSIntegratedDb, kSilenceDb);
    EXPECT_EQ(Plug(h).mRMSMeter.mCount, 0);
  }
  EXPECT_TRUE(h.LatencyLog().empty());  // the latency the host has is still right
}

// Rates from 8000 to 768000 inclusive are accepted; NaN, infinity, negatives, zero and anything
// outside that range are rejected. A rejected Setup must leave the rate at 48000 and the meter
// interval as it was, and must allocate nothing while the counter is in scope.
TEST(Processing, RatesOutsideTheSupportedRangeChangeNothingAndAllocateNothing)
{
  struct Case
  {
    double rate;
    bool accepted;
  };
  const Case kCases[] = {
    {std::numeric_limits<double>::quiet_NaN(), false},
    {std::numeric_limits<double>::infinity(), false},
    {-48000.0, false},
    {0.0, false},
    {2.0, false},
    {100.0, false},
    {7999.0, false},
    {8000.0, true},
    {768000.0, true},
    {768001.0, false},
    {16e6, false},
    {2147483647.0, false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.rate);
    Harness h(Format::kVST3);
    h.Connect("REAPER");
    ASSERT_TRUE(h.Setup(48000.0, kBlock));
    const int interval = Plug(h).mMeterIntervalSamples;
    bool accepted = false;
    {
      vantrel::test::ScopedAllocationCount count;
      accepted = h.Setup(c.rate, kBlock);
      if (!c.accepted)
      {
        EXPECT_EQ(count.Count(), 0);
      }
    }
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(h.Plugin().GetSampleRate(), c.accepted ? c.rate : 48000.0);
    if (!c.accepted)
    {
      EXPECT_EQ(Plug(h).mMeterIntervalSamples, interval);
    }
    // Whatever the rate, the interval stays at least 1, and a block is processed afterwards in
    // every case.
    EXPECT_GE(Plug(h).mMeterIntervalSamples, 1);
    SilentBlock(h);
  }
}

// The first block after each mode change runs before the counter starts, so only the steady blocks
// that follow are held to zero allocations; the transport stops every 50th block, which makes the
// meters reset inside a block.
TEST(Processing, BlocksAllocateNothingInAnyMode)
{
  Harness h(Format::kVST3);
  Start(h);
  h.TickIdle();
  const std::vector<double> x = Noise(0.5, kBlock, 8);
  std::vector<double> ol(kBlock), orr(kBlock);
  // The same noise buffer feeds both inputs; const_cast is needed only to fit the double* array
  // type.
  double* in[2] = {const_cast<double*>(x.data()), const_cast<double*>(x.data())};
  double* out[2] = {ol.data(), orr.data()};
  for (int mode = 0; mode < vantrel::kNumMeasureModes; ++mode)
  {
    SCOPED_TRACE(mode);
    SetFromUI(h, vantrel::kMeasureMode, mode);
    h.ProcessBlock(in, 2, out, 2, kBlock);  // first block after the change
    vantrel::test::ScopedAllocationCount c;
    for (int b = 0; b < 200; ++b)
    {
      h.SetTransport(120.0, b % 50 != 0);  // stops and starts: the meters reset in the block
      h.ProcessBlock(in, 2, out, 2, kBlock);
    }
    EXPECT_EQ(c.Count(), 0);
  }
  SetFromUI(h, vantrel::kBypass, 1.0);
  vantrel::test::ScopedAllocationCount c;
  for (int b = 0; b < 20; ++b)
    h.ProcessBlock(in, 2, out, 2, kBlock);
  EXPECT_EQ(c.Count(), 0);
}
