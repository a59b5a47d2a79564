#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/PluginTestSupport.h"

using vantrel::host::Format;
using vantrel::host::Harness;
using namespace plugtest;

// One thread processes audio (with host automation between blocks, as a VST3 host sends it)
// while the editor's thread changes the mode and the ceiling, resets the meters, fires Gain
// Match and reads the published meter values. Run under ThreadSanitizer in CI.
TEST(ProcessingConcurrency, EditorChangesWhileAudioRunsStayUnderTheCeiling)
{
  constexpr double kRate = 48000.0;
  constexpr int kBlock = 64;
  constexpr int kBlocks = 3000;  // 4 s of audio at least
  // The audio goes on until the editor thread has been through all its actions a few times, however
  // quickly the blocks run on a given machine (bounded, so a stuck editor thread still ends the test).
  constexpr int kMinEditorSteps = 4 * 6;
  constexpr int kMaxBlocks = 100 * kBlocks;
  const double kCeilings[] = {-1.0, -3.0, -6.0, -2.5, -12.0};
  constexpr double kHighestCeiling = -1.0;
  const double clampLevel = GainOfDb(kHighestCeiling + 0.01);

  Harness h(Format::kVST3);
  h.Setup(kRate, kBlock);
  h.Connect("REAPER");
  h.SetTransport(120.0, true);

  // Loud noise with bursts well above full scale.
  const std::vector<double> noiseL = Noise(1.0, kBlock * 50, 11);
  const std::vector<double> noiseR = Noise(1.0, kBlock * 50, 12);

  std::atomic<bool> audioDone{false};
  std::atomic<int> editorSteps{0};
  std::atomic<int> nonFinite{0};
  std::atomic<int> overCeiling{0};
  std::thread audio([&] {
    std::vector<double> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    double* in[2] = {inL.data(), inR.data()};
    double* out[2] = {outL.data(), outR.data()};
    for (int b = 0; b < kMaxBlocks && (b < kBlocks || editorSteps.load() < kMinEditorSteps); ++b)
    {
      const size_t offset = static_cast<size_t>(b % 50) * kBlock;
      const double burst = b % 7 == 0 ? 4.0 : 1.0;
      for (int i = 0; i < kBlock; ++i)
      {
        inL[static_cast<size_t>(i)] = burst * noiseL[offset + static_cast<size_t>(i)];
        inR[static_cast<size_t>(i)] = burst * noiseR[offset + static_cast<size_t>(i)];
      }
      if (b % 97 == 0)
        SetFromHost(h, vantrel::kMono, (b / 97) % 2);
      if (b % 131 == 0)
        SetFromHost(h, vantrel::kGainMatch, (b / 131) % 2);
      h.ProcessBlock(in, 2, out, 2, kBlock);
      for (int i = 0; i < kBlock; ++i)
      {
        for (double x : {outL[static_cast<size_t>(i)], outR[static_cast<size_t>(i)]})
        {
          if (!std::isfinite(x))
            nonFinite.fetch_add(1);
          else if (std::fabs(x) > clampLevel + 1e-12)
            overCeiling.fetch_add(1);
        }
      }
    }
    audioDone = true;
  });

  vantrel::Vantrel3& p = Plug(h);
  int step = 0;
  int badReadings = 0;
  while (!audioDone.load())
  {
    switch (step % 6)
    {
      case 0: SetFromUI(h, vantrel::kMeasureMode, step / 6 % vantrel::kNumMeasureModes); break;
      case 1: SetFromUI(h, vantrel::kCeiling, kCeilings[static_cast<size_t>(step / 6) % std::size(kCeilings)]); break;
      case 2: Press(h, vantrel::kResetMeter); break;
      case 3: Press(h, vantrel::kGainMatch); break;
      case 4: SetFromUI(h, vantrel::kMatchMode, step / 6 % 2); break;
      default: h.TickIdle(); break;
    }
    const vantrel::MeterSnapshot s = p.GetMeterReadings();
    for (double v : {s.mRMSIntegratedDb, s.mRMSShortTermMaxDb, s.mEBUShortTermMaxLufs, s.mDialogLufs,
                     s.mTruePeakHoldL, s.mTruePeakHoldR})
      badReadings += std::isnan(v) ? 1 : 0;
    editorSteps.store(++step);
    std::this_thread::yield();
  }
  audio.join();

  EXPECT_EQ(nonFinite.load(), 0);
  EXPECT_EQ(overCeiling.load(), 0);
  EXPECT_EQ(badReadings, 0);
  EXPECT_GE(step, kMinEditorSteps);  // the editor thread did run alongside
  const double gain = h.Plugin().GetParam(vantrel::kMatchGain)->Value();
  EXPECT_TRUE(gain >= -60.0 && gain <= 60.0);
}
