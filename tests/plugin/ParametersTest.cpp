/*
 * Checks the plug-in's parameter declarations against literal expectations, using a fresh instance
 * from the factory in each test or case. One test walks a table of all fourteen host-visible
 * parameters and compares each property, including default value, default display string and enum
 * texts. Another sets values plain or normalised and checks the stored value after rounding or
 * clamping, along with its display. The last checks the single editor-only parameter, which is
 * kept in a separate list from the host's.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/Vantrel3.h"

using iplug::IParam;
using vantrel::Vantrel3;

namespace
{
// static_cast is unchecked, so this relies on the factory creating a Vantrel3; the unique_ptr then
// owns the instance and deletes it when the test ends.
std::unique_ptr<Vantrel3> MakePlugin()
{
  return std::unique_ptr<Vantrel3>(static_cast<Vantrel3*>(vantrel::CreatePluginInstance()));
}
} // namespace

// The host-visible parameter table, field by field.
TEST(Vantrel3Parameters, HostParameterTable)
{
  // One expected parameter; texts holds the display text for each enum value starting at 0, and
  // stays empty for doubles and ints, which are then expected to have no display texts at all.
  struct Row
  {
    int index;
    const char* name;
    IParam::EParamType type;
    double min, max, step, defaultValue;
    const char* label;
    const char* group;
    bool automatable;
    const char* defaultDisplay;
    std::vector<const char*> texts;
  };
  // Rows are looked up by their index field, not by position, so GetParam(r.index) is what ties
  // each row to a parameter.
  const Row kRows[] = {
    {0, "GUI Scale", IParam::kTypeDouble, 0.5, 3.0, 0.01, 1.0, "", "GUI", false, "1.00", {}},
    {1, "Toggle Tooltips", IParam::kTypeEnum, 0, 1, 1, 1, "", "GUI", false, "On", {"Off", "On"}},
    {2, "Measurement Mode", IParam::kTypeEnum, 0, 4, 1, 0, "", "Analyzer", true, "EBU IL",
     {"EBU IL", "EBU SL Max", "RMS IL", "RMS SL Max", "Dialog"}},
    {3, "Sync Off/On", IParam::kTypeEnum, 0, 1, 1, 1, "", "DAW", true, "on", {"off", "on"}},
    {4, "Mono Off/On", IParam::kTypeEnum, 0, 1, 1, 0, "", "Processing", true, "off", {"off", "on"}},
    {5, "MatchMode relative/absolute", IParam::kTypeEnum, 0, 1, 1, 0, "", "Processing", true, "relative",
     {"relative", "absolute"}},
    {6, "Target Level", IParam::kTypeDouble, -72.0, 0.0, 0.1, -23.0, "LUFS", "Analyzer", true, "-23.0", {}},
    {7, "TP Ceiling", IParam::kTypeDouble, -24.0, 0.0, 0.1, -1.0, "dBTP", "Processing", true, "-1.0", {}},
    {8, "Match Gain", IParam::kTypeDouble, -60.0, 60.0, 0.1, 0.0, "LU", "Processing", true, "0.0", {}},
    {9, "Limiter off/on", IParam::kTypeEnum, 0, 1, 1, 1, "", "Processing", true, "on", {"off", "on"}},
    {10, "Bypass off/on", IParam::kTypeEnum, 0, 1, 1, 0, "", "Processing", true, "off", {"off", "on"}},
    {11, "Reset Meter", IParam::kTypeInt, 0, 1, 1, 0, "", "Analyzer", true, "0", {}},
    {12, "Gain Match", IParam::kTypeInt, 0, 1, 1, 0, "", "Analyzer", true, "0", {}},
    {13, "Online Update Check", IParam::kTypeEnum, 0, 1, 1, 1, "", "GUI", false, "On", {"Off", "On"}},
  };
  auto plugin = MakePlugin();
  // Both counts must be 14 so that each host parameter has exactly one row; the loop alone would
  // miss an extra parameter or a missing row.
  ASSERT_EQ(plugin->NParams(), 14);
  ASSERT_EQ(std::size(kRows), 14u);
  for (const Row& r : kRows)
  {
    SCOPED_TRACE(r.name);
    const IParam* p = plugin->GetParam(r.index);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetName(), r.name);
    EXPECT_EQ(p->Type(), r.type);
    EXPECT_EQ(p->GetMin(), r.min);
    EXPECT_EQ(p->GetMax(), r.max);
    EXPECT_EQ(p->GetStep(), r.step);
    EXPECT_EQ(p->GetDefault(), r.defaultValue);
    // Value equal to the default shows that a new instance starts at its defaults before anything
    // is set.
    EXPECT_EQ(p->Value(), r.defaultValue);
    EXPECT_STREQ(p->GetLabel(), r.label);
    EXPECT_STREQ(p->GetGroup(), r.group);
    EXPECT_EQ(p->GetCanAutomate(), r.automatable);
    EXPECT_EQ(p->GetStepped(), r.type != IParam::kTypeDouble) << "enum and int are stepped, doubles not";
    // The default display pins the formatting: GUI Scale 1.0 shows "1.00" with two decimals, the
    // level parameters one decimal, enums their text.
    EXPECT_EQ(p->GetDisplay(), r.defaultDisplay);
    // ASSERT so that a count mismatch stops before the loop below asks for texts the parameter may
    // not have.
    ASSERT_EQ(p->NDisplayTexts(), static_cast<int>(r.texts.size()));
    for (size_t v = 0; v < r.texts.size(); ++v)
      EXPECT_STREQ(p->GetDisplayText(static_cast<double>(v)), r.texts[v]) << "value " << v;
  }
}

TEST(Vantrel3Parameters, ValuesRoundClampAndDisplayAsDeclared)
{
  // normalized picks SetNormalized (0..1 mapped across min..max) or Set (plain value); expected is
  // the stored plain value once rounding or clamping has been applied.
  struct Case
  {
    const char* what;
    int index;
    bool normalized;
    double set;
    double expected;
    const char* display;
  };
  // Worked values: normalised 0.5 on the 0..4 mode enum is 0 + 0.5 * 4 = 2, "RMS IL"; normalised
  // 0.25 on Match Gain is -60 + 0.25 * 120 = -30. Doubles keep an off-step value such as -23.04
  // exactly, and only the display rounds it to "-23.0".
  const Case kCases[] = {
    {"normalised 0.5 selects RMS IL", vantrel::kMeasureMode, true, 0.5, 2.0, "RMS IL"},
    {"an enum between steps rounds", vantrel::kMeasureMode, false, 3.6, 4.0, "Dialog"},
    {"an int between steps rounds", vantrel::kGainMatch, false, 0.7, 1.0, "1"},
    {"target level keeps -23.04", vantrel::kTargetLevel, false, -23.04, -23.04, "-23.0"},
    {"target level clamps at the floor", vantrel::kTargetLevel, false, -100.0, -72.0, "-72.0"},
    {"match gain accepts +60", vantrel::kMatchGain, false, 60.0, 60.0, "60.0"},
    {"match gain clamps beyond +60", vantrel::kMatchGain, false, 75.0, 60.0, "60.0"},
    {"match gain normalised 0.25", vantrel::kMatchGain, true, 0.25, -30.0, "-30.0"},
    {"GUI scale shows two decimals", vantrel::kGUIScale, false, 1.5, 1.5, "1.50"},
    {"tooltips off", vantrel::kTooltips, false, 0.0, 0.0, "Off"},
    {"sync off", vantrel::kSync, false, 0.0, 0.0, "off"},
    {"ceiling normalised 1 is 0 dBTP", vantrel::kCeiling, true, 1.0, 0.0, "0.0"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    // A fresh plug-in per case so that one case's value cannot carry into the next.
    auto plugin = MakePlugin();
    IParam* p = plugin->GetParam(c.index);
    if (c.normalized)
      p->SetNormalized(c.set);
    else
      p->Set(c.set);
    // EXPECT_DOUBLE_EQ allows for rounding in the normalised-to-plain arithmetic.
    EXPECT_DOUBLE_EQ(p->Value(), c.expected);
    EXPECT_EQ(p->GetDisplay(), c.display);
  }
}

TEST(Vantrel3Parameters, FixedGUIScaleIsAUIOnlyEnum)
{
  auto plugin = MakePlugin();
  ASSERT_EQ(plugin->mExtraParams.size(), 1u);
  // Tag 27 is checked both as a literal and against kCmdFixedGUIScale, so the enum constant and
  // the tag cannot drift apart unnoticed.
  EXPECT_EQ(plugin->mFirstExtraParamTag, 27);
  EXPECT_EQ(plugin->mFirstExtraParamTag, vantrel::kCmdFixedGUIScale);
  const IParam& p = *plugin->mExtraParams[0];
  EXPECT_STREQ(p.GetName(), "Fixed GUI Scale");
  EXPECT_EQ(p.Type(), IParam::kTypeEnum);
  EXPECT_EQ(p.GetMin(), 0.0);
  EXPECT_EQ(p.GetMax(), 10.0);
  // Value 2 is the third of the eleven texts, "100%"; values 0..10 step by 25% from 50% to 300%.
  EXPECT_EQ(p.Value(), 2.0);
  EXPECT_EQ(p.GetDisplay(), "100%");
  EXPECT_STREQ(p.GetLabel(), "");
  EXPECT_STREQ(p.GetGroup(), "");
  const char* kTexts[] = {"50%", "75%", "100%", "125%", "150%", "175%", "200%", "225%", "250%", "275%", "300%"};
  ASSERT_EQ(p.NDisplayTexts(), 11);
  for (int v = 0; v < 11; ++v)
    EXPECT_STREQ(p.GetDisplayText(v), kTexts[v]) << "value " << v;
  // Scans each host parameter by name to show the editor-only one does not appear in the host
  // list.
  for (int i = 0; i < plugin->NParams(); ++i)
    EXPECT_STRNE(plugin->GetParam(i)->GetName(), "Fixed GUI Scale") << "never shown to the host";
}
