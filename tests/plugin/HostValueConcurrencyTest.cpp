// A VST3 host hands each change of its own to the plug-in twice: to the controller
// (setParamNormalized, on its UI thread) and in a process call (on its audio thread), and the two
// may arrive at once. Each change must act once, whichever arrives first, and a value the
// plug-in has already handled must do nothing. The plug-in runs inside its VST3 wrapper, driven
// through the binary interface by the test host. Run under ThreadSanitizer in CI.
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/plugin/HostRig.h"

namespace
{
using hostrig::Rig;

constexpr int kPrepBlocks = 8;  // measured before each Gain Match press
constexpr int kRounds = 1000;
const double kTargets[] = {-20.0, -26.0};  // alternate, so every match moves "Match Gain"
constexpr int kSettingRounds = 3000;      // per setting
constexpr int kSettingFrames = 64;        // a short block: the race is in the parameter changes
constexpr int kSpinSteps = 1500;          // the controller's start, in steps of a short spin
constexpr int kSpinStep = 16;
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

// The settings the plug-in keeps a plain copy of: the controller sets one value while a process
// call brings another, at once. Whichever the parameter ends with, the plug-in follows it: its
// copy is the parameter's value after every round, and with the limiter so is the latency.
TEST(HostValueConcurrency, EverySettingEndsAsItsParameterWhicheverPathWritesLast)
{
  struct Setting
  {
    const char* label;
    int param;
    double a;  // the controller sends a while the process call brings b, then the other way round
    double b;
  };
  const Setting kSettings[] = {
    {"Sync", vantrel::kSync, 0.0, 1.0},
    {"Mono", vantrel::kMono, 0.0, 1.0},
    {"Match Mode", vantrel::kMatchMode, 0.0, 1.0},
    {"Limiter", vantrel::kLimiter, 0.0, 1.0},
    {"Bypass", vantrel::kBypass, 0.0, 1.0},
    {"Target Level", vantrel::kTargetLevel, -30.0, -16.0},
    {"Match Gain", vantrel::kMatchGain, -6.0, 4.5},
  };

  Rig rig;
  ASSERT_TRUE(rig.ok);
  vantrel::Vantrel3& p = *rig.plugin;
  auto copy = [&p](int param) -> double {
    switch (param)
    {
      case vantrel::kSync: return p.mSync.load();
      case vantrel::kMono: return p.mMono.load();
      case vantrel::kMatchMode: return p.mMatchMode.load();
      case vantrel::kLimiter: return p.mLimiter.load();
      case vantrel::kBypass: return p.mBypass.load();
      case vantrel::kTargetLevel: return p.mTargetLevel.load();
      case vantrel::kMatchGain: return p.mMatchGain.load();
      default: return std::nan("");
    }
  };

  std::barrier<> meet(2);
  std::thread audio([&] {
    for (const Setting& s : kSettings)
      for (int round = 0; round < kSettingRounds; ++round)
      {
        const double mine = rig.Normalized(s.param, round % 2 == 0 ? s.b : s.a);
        meet.arrive_and_wait();  // go
        rig.ProcessTone(s.param, mine, kSettingFrames);
        meet.arrive_and_wait();  // delivered
        meet.arrive_and_wait();  // checked
      }
  });

  std::map<std::string, std::pair<int, int>> faults;  // first round, count
  for (const Setting& s : kSettings)
    for (int round = 0; round < kSettingRounds; ++round)
    {
      const double mine = rig.Normalized(s.param, round % 2 == 0 ? s.a : s.b);
      meet.arrive_and_wait();  // go
      // The process call does more before it reaches the plug-in: the controller's call starts a
      // little later each round, so the two meet at every point of each other's way.
      std::atomic<int> spin{(round / 2) % kSpinSteps * kSpinStep};
      while (spin.fetch_sub(1, std::memory_order_relaxed) > 0)
      {
      }
      rig.SetController(s.param, mine);
      meet.arrive_and_wait();  // delivered
      const double value = rig.Value(s.param);
      std::string what;
      if (copy(s.param) != value)
        what = "the plug-in holds the other value";
      if (s.param == vantrel::kLimiter)
      {
        const int32_t latency = value == 1.0 ? p.mLimiterLatency.load() : 0;
        if (p.mLatency.load() != latency || p.mPendingLatency.load() != latency)
          what += " the latency is the other value's";
      }
      if (!what.empty())
        ++faults.try_emplace(std::string(s.label) + ": " + what, round, 0).first->second.second;
      meet.arrive_and_wait();  // checked
    }
  audio.join();
  for (const auto& [fault, seen] : faults)
    ADD_FAILURE() << fault << " (from round " << seen.first << ", " << seen.second << " of " << kSettingRounds
                  << " rounds)";
}
