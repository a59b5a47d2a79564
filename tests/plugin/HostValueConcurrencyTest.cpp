// A VST3 host hands each change of its own to the plug-in twice: to the controller
// (setParamNormalized, on its UI thread) and in a process call (on its audio thread), and the two
// may arrive at once. Each change must act once, whichever arrives first, and a value the
// plug-in has already handled must do nothing. The plug-in runs inside its VST3 wrapper, driven
// through the binary interface by the test host. Run under ThreadSanitizer in CI.
#include <barrier>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/Factory.h"
#include "plugin/Vantrel3.h"
#include "plugin/wrappers/Vantrel3VST3.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/vst3/TestHost.h"

namespace
{
using namespace hostabi;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
// 750 Hz fits four times into a block, so every block carries the same power and a steady
// reading; -12 dB peak in both channels reads -12.0 dB "RMS IL".
constexpr double kToneHz = 750.0;
constexpr double kTonePeakDb = -12.0;
constexpr int kPrepBlocks = 8;  // measured before each Gain Match press
constexpr int kRounds = 1000;
const double kTargets[] = {-20.0, -26.0};  // alternate, so every match moves "Match Gain"

// The plug-in in its VST3 wrapper under the test host, processing 64-bit stereo blocks. The
// plug-in object stays reachable for what the host cannot see.
struct Rig
{
  Rig()
  {
    std::unique_ptr<iplug::IPlugVST3> owned(vantrel::vst3::CreatePluginInstance());
    plugin = dynamic_cast<vantrel::Vantrel3*>(owned.get());
    auto* wrapper = new vantrel::Vantrel3VST3(std::move(owned), iplug::vst3::ClassDescription{});
    void* component = nullptr;
    wrapper->queryInterface(kComponent.Ptr(), &component);
    wrapper->release();
    host = std::make_unique<testhost::Instance>(component, "Qtractor");
    host->C().activateBus(host->mComponent, kAudio, kIn, 0, 1);
    host->C().activateBus(host->mComponent, kAudio, kOut, 0, 1);
    ok = plugin && host->Ok() && host->Setup(kSample64, kRate, kBlock) == kOk && host->Activate(true) == kOk;
  }
  ~Rig()
  {
    if (host && host->Ok())
      host->Activate(false);
  }

  double Normalized(int idx, double plain)
  {
    return host->E().plainParamToNormalized(host->mController, host->ParamId(idx), plain);
  }
  // The controller's side of a change.
  void SetController(int idx, double normalized)
  {
    host->E().setParamNormalized(host->mController, host->ParamId(idx), normalized);
  }
  // One block of the tone, with the changes the host has queued for it (none when idx < 0).
  void ProcessTone(int idx = -1, double normalized = 0.0)
  {
    std::vector<double> l = plugtest::Sine(kRate, kToneHz, plugtest::GainOfDb(kTonePeakDb), kBlock);
    std::vector<double> r = l;
    testhost::ParamChanges changes;
    if (idx >= 0)
      changes.Add(host->ParamId(idx), 0, normalized);
    host->Process(kSample64, l, r, idx >= 0 ? &changes : nullptr);
  }
  // Both of the host's ways, one after the other.
  void SetBothWays(int idx, double plain)
  {
    const double normalized = Normalized(idx, plain);
    SetController(idx, normalized);
    ProcessTone(idx, normalized);
  }
  double Value(int idx) const { return plugin->GetParam(idx)->Value(); }

  vantrel::Vantrel3* plugin = nullptr;
  std::unique_ptr<testhost::Instance> host;
  bool ok = false;
};
} // namespace

TEST(HostValueConcurrency, AChangeArrivingBothWaysAtOnceActsOnce)
{
  struct Step
  {
    const char* label;
    int param;
    double value;
    int meterResets;    // the one reset of a match, a meter reset or a mode change
    int limiterResets;  // a new ceiling, or the limiter switched back on
  };
  // The limiter is off while Gain Match measures (its look-ahead would mix two gains into the
  // reading) and on in between.
  const Step kSteps[] = {
    {"Gain Match pressed", vantrel::kGainMatch, 1.0, 1, 0},
    {"Gain Match released", vantrel::kGainMatch, 0.0, 0, 0},
    {"Gain Match released again", vantrel::kGainMatch, 0.0, 0, 0},
    {"Reset Meter pressed", vantrel::kResetMeter, 1.0, 1, 0},
    {"Reset Meter held", vantrel::kResetMeter, 1.0, 0, 0},
    {"Reset Meter released", vantrel::kResetMeter, 0.0, 0, 0},
    {"mode RMS SL Max", vantrel::kMeasureMode, vantrel::kMeasureRMSSLMax, 1, 0},
    {"mode RMS IL", vantrel::kMeasureMode, vantrel::kMeasureRMSIL, 1, 0},
    {"the same mode again", vantrel::kMeasureMode, vantrel::kMeasureRMSIL, 0, 0},
    {"limiter on", vantrel::kLimiter, 1.0, 0, 1},
    {"ceiling -3.0", vantrel::kCeiling, -3.0, 0, 1},
    {"the same ceiling again", vantrel::kCeiling, -3.0, 0, 0},
    {"ceiling -1.0", vantrel::kCeiling, -1.0, 0, 1},
    {"limiter off", vantrel::kLimiter, 0.0, 0, 0},
  };

  Rig rig;
  ASSERT_TRUE(rig.ok);
  vantrel::Vantrel3& p = *rig.plugin;
  rig.SetBothWays(vantrel::kSync, 0.0);  // measure without a transport
  rig.SetBothWays(vantrel::kLimiter, 0.0);
  rig.SetBothWays(vantrel::kMeasureMode, vantrel::kMeasureRMSIL);
  ASSERT_EQ(p.mMatchMode.load(), 0);  // relative: a second match would add its correction again

  // Four meeting points per step: prepared, go, delivered, checked.
  std::barrier<> meet(2);
  std::thread audio([&] {
    for (int round = 0; round < kRounds; ++round)
    {
      for (const Step& s : kSteps)
      {
        if (s.param == vantrel::kGainMatch && s.value == 1.0)
        {
          // A new target, then the meters measure the tone afresh at the current gain.
          rig.ProcessTone(vantrel::kTargetLevel, rig.Normalized(vantrel::kTargetLevel, kTargets[round % 2]));
          rig.ProcessTone(vantrel::kResetMeter, rig.Normalized(vantrel::kResetMeter, 1.0));
          rig.ProcessTone(vantrel::kResetMeter, rig.Normalized(vantrel::kResetMeter, 0.0));
          for (int b = 0; b < kPrepBlocks; ++b)
            rig.ProcessTone();
        }
        meet.arrive_and_wait();  // prepared
        const double normalized = rig.Normalized(s.param, s.value);
        meet.arrive_and_wait();  // go
        rig.ProcessTone(s.param, normalized);
        meet.arrive_and_wait();  // delivered
        meet.arrive_and_wait();  // checked
      }
    }
  });

  // Each kind of fault, with the first round it showed in and how often.
  std::map<std::string, std::pair<int, int>> faults;
  auto wrong = [&](int round, const Step& s, const std::string& what) {
    ++faults.try_emplace(std::string(s.label) + ": " + what, round, 0).first->second.second;
  };
  for (int round = 0; round < kRounds; ++round)
  {
    for (const Step& s : kSteps)
    {
      meet.arrive_and_wait();  // prepared
      const double normalized = rig.Normalized(s.param, s.value);
      const uint32_t meterResets = p.mMeterResets.load();
      const uint32_t limiterResets = p.mLimiterResets.load();
      const double measured = p.GetMeterReadings().mRMSIntegratedDb;
      const double gainBefore = rig.Value(vantrel::kMatchGain);
      meet.arrive_and_wait();  // go
      rig.SetController(s.param, normalized);
      meet.arrive_and_wait();  // delivered

      const int metered = static_cast<int>(p.mMeterResets.load() - meterResets);
      const int limited = static_cast<int>(p.mLimiterResets.load() - limiterResets);
      if (metered != s.meterResets)
        wrong(round, s, std::to_string(metered) + " meter resets, not " + std::to_string(s.meterResets));
      if (limited != s.limiterResets)
        wrong(round, s, std::to_string(limited) + " limiter resets, not " + std::to_string(s.limiterResets));
      if (s.param == vantrel::kGainMatch && s.value == 1.0)
      {
        // One correction, from the reading before the press, in relative mode.
        const double expected = kTargets[round % 2] - measured + gainBefore;
        if (std::abs(rig.Value(vantrel::kMatchGain) - expected) > 1e-9 ||
            p.mMatchGain.load() != rig.Value(vantrel::kMatchGain))
          wrong(round, s, "not one correction");
      }
      meet.arrive_and_wait();  // checked
    }
  }
  audio.join();
  for (const auto& [fault, seen] : faults)
    ADD_FAILURE() << fault << " (from round " << seen.first << ", " << seen.second << " of " << kRounds << " rounds)";

  // The values handled are the parameters' values, and the limiter runs at the last ceiling.
  EXPECT_EQ(p.mGainMatch.load(), 0);
  EXPECT_EQ(p.mResetMeter.load(), 0);
  EXPECT_EQ(p.mMeasureMode.load(), vantrel::kMeasureRMSIL);
  EXPECT_EQ(p.mCeiling.load(), rig.Value(vantrel::kCeiling));
  EXPECT_NEAR(p.mTruePeakLimiter.mClipLevel, plugtest::GainOfDb(-1.0 + 0.01), 1e-12);
}
