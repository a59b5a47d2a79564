// A VST3 host hands each press of "Gain Match" and "Reset Meter" to the plug-in twice, to the
// controller and in a process call, in either order and however far apart; one press must act
// once, and a second press again. Each case is a sequence of the host's deliveries to the
// plug-in in its VST3 wrapper under the test host; the acts are counted by the meter resets (a
// match resets the meters once) and, for Gain Match, by "Match Gain": the tone gets 10 dB
// louder after the first delivery, so a second match moves the gain by -10 dB.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/plugin/HostRig.h"

namespace
{
using hostrig::Rig;

constexpr int kPrepBlocks = 4;          // the tone measured after each delivery
constexpr double kQuietPeakDb = -22.0;  // reads -22.0 dB "RMS IL"
constexpr double kLoudPeakDb = -12.0;
constexpr double kTargetDb = -23.0;
// "Match Gain" after no, one and two matches: the first from the quiet tone, the second from
// the loud one at the first's gain.
constexpr double kGainAfter[] = {0.0, kTargetDb - kQuietPeakDb, kTargetDb - kQuietPeakDb - (kLoudPeakDb - kQuietPeakDb)};

// One delivery of the button's value:
//   C1 C0  the controller (the host's setParamNormalized)
//   U1 U0  the plug-in's own editor
//   P1 P0  a process call with one point at offset 0
//   P10    a process call with 1 at offset 0 and 0 at offset 256
//   P1010  a process call with 1, 0, 1, 0 at offsets 0, 128, 256, 384
void Deliver(Rig& rig, int param, const std::string& step)
{
  if (step[0] == 'C')
  {
    rig.SetController(param, step[1] == '1' ? 1.0 : 0.0);
    return;
  }
  if (step[0] == 'U')
  {
    rig.plugin->SendParameterValueFromUI(param, step[1] == '1' ? 1.0 : 0.0);
    return;
  }
  // The points spread evenly over the block.
  const int points = static_cast<int>(step.size()) - 1;
  testhost::ParamChanges changes;
  for (int k = 0; k < points; ++k)
    changes.Add(rig.host->ParamId(param), k * hostrig::kBlock / points, step[static_cast<size_t>(k) + 1] == '1' ? 1.0 : 0.0);
  rig.Process(&changes);
}
} // namespace

TEST(HostPress, OnePressActsOnceWhateverOrderItsCopiesComeIn)
{
  struct Case
  {
    const char* label;
    std::vector<std::string> steps;
    int acts;
  };
  const Case kCases[] = {
    {"processor first, the controller's echo after the release", {"P1", "P0", "C1", "C0"}, 1},
    {"controller first, the processor's copies in the next blocks", {"C1", "P1", "C0", "P0"}, 1},
    {"controller press and release before the processor's copies", {"C1", "C0", "P1", "P0"}, 1},
    {"both before either release, processor first", {"P1", "C1", "P0", "C0"}, 1},
    {"both before either release, controller first", {"C1", "P1", "P0", "C0"}, 1},
    {"press and release inside one process call", {"P10"}, 1},
    {"press and release inside one process call, the controller's echo after", {"P10", "C1", "C0"}, 1},
    {"controller press and release, then both copies in one process call", {"C1", "C0", "P10"}, 1},
    {"the editor's press, the processor's copies after", {"U1", "U0", "P1", "P0"}, 1},
    {"the editor's press, its copies in one process call", {"U1", "U0", "P10"}, 1},
    {"the controller alone (the processor not called)", {"C1", "C0"}, 1},
    {"a second press acts again", {"P1", "P0", "C1", "C0", "C1", "P1", "C0", "P0"}, 2},
    {"two presses by the processor alone", {"P1", "P0", "P1", "P0"}, 2},
    {"the controller's echo dropped to its release, then a second press", {"P1", "P0", "C0", "C1", "P1", "C0", "P0"}, 2},
    {"the processor's copies dropped to the last value, then a second press", {"C1", "C0", "P0", "P1", "P0", "C1", "C0"}, 2},
    {"two controller presses, their copies in one process call", {"C1", "C0", "C1", "C0", "P1010"}, 2},
    {"held over several blocks", {"P1", "C1", "P1", "P0", "C0"}, 1},
  };
  const int kButtons[] = {vantrel::kGainMatch, vantrel::kResetMeter};

  for (const int button : kButtons)
    for (const Case& c : kCases)
    {
      SCOPED_TRACE(std::string(button == vantrel::kGainMatch ? "Gain Match: " : "Reset Meter: ") + c.label);
      Rig rig;
      ASSERT_TRUE(rig.ok);
      vantrel::Vantrel3& p = *rig.plugin;
      rig.tonePeakDb = kQuietPeakDb;
      rig.SetBothWays(vantrel::kSync, 0.0);  // measure without a transport
      rig.SetBothWays(vantrel::kLimiter, 0.0);
      rig.SetBothWays(vantrel::kMeasureMode, vantrel::kMeasureRMSIL);
      rig.SetBothWays(vantrel::kTargetLevel, kTargetDb);
      for (int b = 0; b < kPrepBlocks; ++b)
        rig.ProcessTone();
      ASSERT_NEAR(p.GetMeterReadings().mRMSIntegratedDb, kQuietPeakDb, 0.05);

      const uint32_t resets = p.mMeterResets.load();
      for (const std::string& step : c.steps)
      {
        Deliver(rig, button, step);
        rig.tonePeakDb = kLoudPeakDb;
        for (int b = 0; b < kPrepBlocks; ++b)
          rig.ProcessTone();
      }
      EXPECT_EQ(static_cast<int>(p.mMeterResets.load() - resets), c.acts);
      if (button == vantrel::kGainMatch)
      {
        // Each match is 10 dB from the other; the second reads a meter only a few blocks old.
        EXPECT_NEAR(rig.Value(vantrel::kMatchGain), kGainAfter[c.acts], 0.5);
      }
      EXPECT_EQ(rig.Value(button), 0.0);
    }
}
