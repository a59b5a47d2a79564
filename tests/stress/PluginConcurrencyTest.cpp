// The audio thread processes without pause while a host thread automates every parameter and
// restores saved state chunks, the editor's thread fires "Gain Match" and "Reset Meter" and
// reads the published meter values, and the idle timer runs. Built to run under
// ThreadSanitizer; in every build the output stays finite throughout and the plug-in ends in
// the state the last restore gave it.
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/stress/PluginStress.h"

using namespace stresstest;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 128;
constexpr int kControlRounds = 400;   // each round automates all 14 parameters
constexpr int kRestoreEvery = 10;     // rounds between state restores
constexpr int kMinBlocks = 2000;      // the audio thread runs at least this long
constexpr double kAmplitude = 0.9;
constexpr double kBurstGain = 3.0;

struct SavedState
{
  iplug::IByteChunk mChunk;
  int mMode = 0;
  bool mLimiter = true;
};

SavedState Save(vantrel::host::Harness& h, int mode, bool limiter, double ceilingDb, double matchGainDb)
{
  SetParam(h, vantrel::kMeasureMode, mode);
  SetParam(h, vantrel::kLimiter, limiter ? 1.0 : 0.0);
  SetParam(h, vantrel::kCeiling, ceilingDb);
  SetParam(h, vantrel::kMatchGain, matchGainDb);
  SetParam(h, vantrel::kBypass, 0.0);
  SavedState s;
  s.mMode = mode;
  s.mLimiter = limiter;
  EXPECT_TRUE(h.SaveState(s.mChunk));
  return s;
}
} // namespace

TEST(StressConcurrency, ProcessingWhileEveryParameterStateAndCommandChanges)
{
  vantrel::host::Harness h(vantrel::host::Format::kVST3);
  h.Connect("Stress Host");
  h.Setup(kRate, kBlock);
  h.SetTransport(kTempo, true);
  const SavedState states[] = {Save(h, vantrel::kMeasureRMSIL, false, -3.0, 3.0),
                               Save(h, vantrel::kMeasureDialog, true, -6.0, -2.0),
                               Save(h, vantrel::kMeasureEBUIL, true, -1.0, 0.0)};

  const Stereo programme = MakeProgramme(kAmplitude, kRate, 64 * kBlock);
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::atomic<int> nonFinite{0};

  std::thread audio([&] {
    Stereo in = MakeProgramme(kAmplitude, kRate, kBlock);
    Stereo out = SizedLike(in);
    double* ins[2] = {in.mL.data(), in.mR.data()};
    double* outs[2] = {out.mL.data(), out.mR.data()};
    for (int b = 0; !stop.load() || b < kMinBlocks; ++b)
    {
      const size_t offset = static_cast<size_t>(b % 64) * kBlock;
      const double gain = b % 9 == 0 ? kBurstGain : 1.0;
      for (int i = 0; i < kBlock; ++i)
      {
        in.mL[static_cast<size_t>(i)] = gain * programme.mL[offset + static_cast<size_t>(i)];
        in.mR[static_cast<size_t>(i)] = gain * programme.mR[offset + static_cast<size_t>(i)];
      }
      h.ProcessBlock(ins, 2, outs, 2, kBlock);
      for (int i = 0; i < kBlock; ++i)
        if (!std::isfinite(out.mL[static_cast<size_t>(i)]) || !std::isfinite(out.mR[static_cast<size_t>(i)]))
          nonFinite.fetch_add(1);
      blocks.fetch_add(1);
    }
  });

  std::atomic<bool> editorStop{false};
  std::atomic<int> nonFiniteReadings{0};
  std::thread editor([&] {
    iplug::IPlugCore& plugin = h.Plugin();
    for (int k = 0; !editorStop.load(); ++k)
    {
      const int param = k % 2 == 0 ? vantrel::kGainMatch : vantrel::kResetMeter;
      plugin.SendParameterValueFromUI(param, 1.0);
      plugin.SendParameterValueFromUI(param, 0.0);
      h.TickIdle();
      const vantrel::MeterSnapshot s = Plug(h).GetMeterReadings();
      if (!std::isfinite(s.mEBUIntegratedLufs) || !std::isfinite(s.mRMSIntegratedDb) || !std::isfinite(s.mDialogLufs) ||
          !std::isfinite(s.mTruePeakHoldL))
        nonFiniteReadings.fetch_add(1);
      std::this_thread::yield();
    }
  });

  // The host thread: every parameter to a random value, and now and then a saved state.
  std::mt19937 rng(2026);
  std::uniform_real_distribution<double> normalized(0.0, 1.0);
  for (int round = 0; round < kControlRounds; ++round)
  {
    for (int param = 0; param < vantrel::kNumParams; ++param)
      h.Automate(param, normalized(rng));
    if (round % kRestoreEvery == kRestoreEvery - 1)
      h.RestoreState(states[static_cast<size_t>(round / kRestoreEvery) % std::size(states)].mChunk);
    std::this_thread::yield();
  }
  const SavedState& last = states[std::size(states) - 1];
  h.RestoreState(last.mChunk);
  stop = true;
  audio.join();
  editorStop = true;
  editor.join();

  EXPECT_GE(blocks.load(), kMinBlocks);
  EXPECT_EQ(nonFinite.load(), 0);
  EXPECT_EQ(nonFiniteReadings.load(), 0);
  // The editor's last Gain Match may have moved "Match Gain"; mode and limiter are the restore's.
  h.TickIdle();
  EXPECT_EQ(Plug(h).mMeasureMode.load(), last.mMode);
  EXPECT_EQ(Plug(h).mLimiter.load(), last.mLimiter ? 1 : 0);
  EXPECT_EQ(h.Plugin().GetLatency(), last.mLimiter ? kPluginLatency : 0);
}
