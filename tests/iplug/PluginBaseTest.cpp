/*
 * Drives TestPlugin inside a host Harness to check the base plug-in classes. The areas covered are
 * preset restore and rename, the reset pass over parameters, and how parameter changes travel
 * between plug-in, editor and host. Also covered are reporting only real changes past host
 * rounding, one-time host identification, the fixed API of each format base, and the order of
 * editor hooks. Each Fixture gives the plug-in to the harness and keeps a raw pointer for reading
 * TestPlugin's record fields. Harness logs (ValuesSent, ParamLog) show what the host heard.
 */
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/harness/Harness.h"
#include "platform/iplug/IPlugAAX.h"
#include "platform/iplug/IPlugVST2.h"
#include "tests/iplug/TestPlugin.h"

using vantrel::host::Harness;
using vantrel::test::TestPlugin;

namespace
{
// A harness around a fresh TestPlugin, with access to the plug-in's records.
struct Fixture
{
  // The raw pointer is taken before ownership moves into the Harness; it stays valid while the
  // harness holds the plug-in.
  explicit Fixture(int nPresets = 1)
  {
    auto owned = std::make_unique<TestPlugin>(nPresets);
    plugin = owned.get();
    harness = std::make_unique<Harness>(std::move(owned));
  }
  TestPlugin* plugin = nullptr;
  std::unique_ptr<Harness> harness;
};
} // namespace

TEST(IPluginBase, RestorePresetSucceedsOnlyForAPositionAboveZero)
{
  struct Case
  {
    int unserializeResult;
    bool success;
  };
  // UnserializeState returns a read position, and only a result above zero counts as success: -1
  // and 0 fail, 1 and 1124 succeed.
  const Case kCases[] = {{-1, false}, {0, false}, {1, true}, {1124, true}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.unserializeResult);
    Fixture f(2);
    // Marking slot 1 initialized makes RestorePreset read that slot instead of filling it.
    f.plugin->GetPreset(1)->mInitialized = true;
    f.plugin->mUnserializeResult = c.unserializeResult;
    EXPECT_EQ(f.plugin->RestorePreset(1), c.success);
    EXPECT_EQ(f.plugin->mUnserializeCalls, 1);
    EXPECT_EQ(f.plugin->GetCurrentPresetIdx(), c.success ? 1 : 0) << "only a success makes the slot current";
  }
}

TEST(IPluginBase, RestoringAnEmptySlotStoresTheCurrentState)
{
  Fixture f(2);
  ASSERT_FALSE(f.plugin->GetPreset(1)->mInitialized);
  // For a slot not yet initialized, RestorePreset serializes the current state into it and returns
  // true without calling UnserializeState.
  EXPECT_TRUE(f.plugin->RestorePreset(1));
  EXPECT_EQ(f.plugin->mUnserializeCalls, 0);
  EXPECT_TRUE(f.plugin->GetPreset(1)->mInitialized);
  EXPECT_GT(f.plugin->GetPreset(1)->mChunk.Size(), 0);
  // With two presets, only indices 0 and 1 exist.
  EXPECT_FALSE(f.plugin->RestorePreset(2)) << "no such slot";
  EXPECT_FALSE(f.plugin->RestorePreset(-1));
}

TEST(IPluginBase, ModifyCurrentPresetSerialisesFirstThenRenames)
{
  struct Case
  {
    const char* what;
    std::string newName;
    std::string expectedName;
  };
  // An empty name leaves the default "empty" in place; 300 bytes are cut to 255, as in
  // IPreset::SetName.
  const Case kCases[] = {
    {"renamed", "Night Mix", "Night Mix"},
    {"empty name keeps the old one", "", "empty"},
    {"a 300-byte name keeps 255 bytes", std::string(300, 'x'), std::string(255, 'x')},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.plugin->ModifyCurrentPreset(c.newName.c_str());
    ASSERT_EQ(f.plugin->mNamesSeenBySerialize.size(), 1u);
    // SerializeState records the slot name at the moment it writes, so seeing "empty" here and in
    // the stored chunk shows that the state was written before the rename.
    EXPECT_EQ(f.plugin->mNamesSeenBySerialize[0], "empty") << "the state was written before the rename";
    EXPECT_EQ(std::string(f.plugin->GetPresetName(0)), c.expectedName);
    std::string stored;
    EXPECT_GT(f.plugin->GetPreset(0)->mChunk.GetStr(stored, 0), 0);
    EXPECT_EQ(stored, "empty");
  }
  Fixture nullName;
  // A null name leaves the preset name unchanged.
  nullName.plugin->ModifyCurrentPreset(nullptr);
  EXPECT_STREQ(nullName.plugin->GetPresetName(0), "empty");
}

TEST(IPlugAPIBase, OnParamResetVisitsEveryParameterInIndexOrder)
{
  // Both sources must reach OnParamChange once per parameter, in index order, with sample offset
  // -1.
  for (iplug::ParamSource source : {iplug::kSourceReset, iplug::kSourcePreset})
  {
    SCOPED_TRACE(source);
    Fixture f;
    f.plugin->OnParamReset(source);
    ASSERT_EQ(f.plugin->mParamCalls.size(), static_cast<size_t>(TestPlugin::kNumTestParams));
    for (int i = 0; i < TestPlugin::kNumTestParams; ++i)
    {
      EXPECT_EQ(f.plugin->mParamCalls[static_cast<size_t>(i)].mParamIdx, i);
      EXPECT_EQ(f.plugin->mParamCalls[static_cast<size_t>(i)].mSource, source);
      EXPECT_EQ(f.plugin->mParamCalls[static_cast<size_t>(i)].mSampleOffset, -1);
    }
  }
}

TEST(IPlugAPIBase, ParameterTrafficReachesTheRightSide)
{
  // Mode is an enum 0..2: the normalised 0.4 rounds to 1, which is 0.5 normalised.
  constexpr int kMode = 1;
  struct Case
  {
    const char* what;
    int route;  // 0 SetParameterValue, 1 from the UI, 2 from the host
    bool hostInformed;
    bool handlerCalled;
    iplug::ParamSource source;
  };
  // Mode has values 0..2, so normalised 0.4 gives 0.8, which rounds to 1 and normalises back to
  // 0.5. Only host automation carries a sample offset; values set by the plug-in or the editor are
  // sent to the host, while host automation is not echoed back, and only editor and host changes
  // reach the handler.
  const Case kCases[] = {
    {"plug-in sets a value", 0, true, false, iplug::kSourceReset},
    {"editor edit", 1, true, true, iplug::kSourceUI},
    {"host automation", 2, false, true, iplug::kSourceHost},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    Fixture f;
    if (c.route == 0)
      f.plugin->SetParameterValue(kMode, 0.4);
    else if (c.route == 1)
      f.plugin->SendParameterValueFromUI(kMode, 0.4);
    else
      f.harness->Automate(kMode, 0.4, 17);
    EXPECT_EQ(f.plugin->GetParam(kMode)->Value(), 1.0);
    const auto sent = f.harness->ValuesSent();
    if (c.hostInformed)
    {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].first, kMode);
      EXPECT_DOUBLE_EQ(sent[0].second, 0.5) << "the host hears the value the parameter holds";
    }
    else
    {
      EXPECT_TRUE(sent.empty());
    }
    ASSERT_EQ(f.plugin->mParamCalls.size(), c.handlerCalled ? 1u : 0u);
    if (c.handlerCalled)
    {
      EXPECT_EQ(f.plugin->mParamCalls[0].mSource, c.source);
      // 17 is the offset passed to Automate; the other routes report -1.
      EXPECT_EQ(f.plugin->mParamCalls[0].mSampleOffset, c.route == 2 ? 17 : -1);
    }
  }
}

TEST(IPlugAPIBase, InformHostOfAllParamsSendsEveryValueThenAllChanged)
{
  Fixture f;
  f.plugin->GetParam(0)->Set(5.0);
  f.plugin->InformHostOfAllParams();
  const auto log = f.harness->ParamLog();
  // The log holds one value event per parameter, in index order, then a single all-changed event.
  ASSERT_EQ(log.size(), static_cast<size_t>(TestPlugin::kNumTestParams) + 1);
  const double kExpected[] = {0.75, 0.0, 0.125};  // (5+10)/20, Mode 0 of 0..2, Count 1 of 0..8
  for (int i = 0; i < TestPlugin::kNumTestParams; ++i)
  {
    EXPECT_EQ(log[static_cast<size_t>(i)].mParamIdx, i);
    EXPECT_DOUBLE_EQ(log[static_cast<size_t>(i)].mNormalized, kExpected[i]);
  }
  EXPECT_EQ(log.back().mKind, Harness::ParamEvent::kAllChanged);
}

// A host stores a normalised value as text with 6 significant digits and hands it back as a
// 32-bit float: a value that differs from the one before only by that rounding is no edit to
// report; a real change is one.
TEST(IPlugAPIBase, InformHostOfChangedParamsPassesOverTheHostsRounding)
{
  // Models how a host stores a value as "%.6g" text and reads it back, for example 0.6666666…
  // becomes 0.666667.
  const auto sixDigits = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return std::strtod(text, nullptr);
  };
  // Rounds through a 32-bit float, as a host handing back a float would.
  const auto asFloat = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  struct Case
  {
    const char* what;
    double levelNow;          // Level, plain (-10 .. 10)
    double normalizedBefore;  // what the parameter held before, as the host gave it
    bool reported;
  };
  const double kThird = (10.0 / 3.0 + 10.0) / 20.0;  // Level 10/3: 0.6666666...
  const double kSmall = (-9.9999 + 10.0) / 20.0;      // Level -9.9999: 5e-06
  // The 6-digit rounding of kThird moves it by about 3.3e-7 and is not reported, while 0.66668
  // (about 1.3e-5 off) and 0.666669 (about 2.3e-6 off) are reported. One 0.1 step of Level changes
  // the normalised value by 0.005, and 0 to 5e-06 is reported while 0 to 0 is not.
  const Case kCases[] = {
    {"stored to 6 digits", 10.0 / 3.0, sixDigits(kThird), false},
    {"stored to 6 digits, then a float", 10.0 / 3.0, asFloat(sixDigits(kThird)), false},
    {"a float of the value", 10.0 / 3.0, asFloat(kThird), false},
    {"the same value", 10.0 / 3.0, kThird, false},
    {"a small value stored to 6 digits", -9.9999, asFloat(sixDigits(kSmall)), false},
    {"both zero", -10.0, 0.0, false},
    {"one step of the parameter", 10.0 / 3.0 + 0.1, kThird, true},
    {"off in the 5th digit", 10.0 / 3.0, 0.66668, true},
    {"off by 2 in the 6th digit", 10.0 / 3.0, 0.666669, true},
    {"from zero to a small value", -9.9999, 0.0, true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.plugin->GetParam(0)->Set(c.levelNow);
    // The list starts from the current normalised values, so only parameter 0 differs; ClearLogs
    // drops the events from the Set above.
    std::vector<double> before = f.plugin->GetNormalizedParams();
    before[0] = c.normalizedBefore;
    f.harness->ClearLogs();
    f.plugin->InformHostOfChangedParams(before);
    const auto log = f.harness->ParamLog();
    if (!c.reported)
    {
      EXPECT_TRUE(log.empty()) << log.size() << " events";
      continue;
    }
    // A reported change arrives as begin, value, end for parameter 0, carrying the value the
    // parameter now holds.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].mKind, Harness::ParamEvent::kBegin);
    EXPECT_EQ(log[1].mKind, Harness::ParamEvent::kValue);
    EXPECT_DOUBLE_EQ(log[1].mNormalized, f.plugin->GetParam(0)->GetNormalized());
    EXPECT_EQ(log[2].mKind, Harness::ParamEvent::kEnd);
    for (const auto& event : log)
      EXPECT_EQ(event.mParamIdx, 0);
  }
}

TEST(IPlugAPIBase, SetHostIdentifiesOnceWithABoundedName)
{
  Fixture f;
  EXPECT_EQ(f.plugin->GetHost(), iplug::kHostNotIdentified);
  // The mapping returns id 1 for any name containing "reaper" and 0 otherwise.
  f.plugin->SetHostIdFunction([](const char* name) { return std::string(name).find("reaper") != std::string::npos ? 1 : 0; });
  const std::string longName = "reaper" + std::string(300, 'r');
  EXPECT_TRUE(f.plugin->SetHost(longName.c_str(), 7));
  EXPECT_EQ(f.plugin->GetHost(), 1);
  // The host name is kept to 255 bytes, and the version is stored as given.
  EXPECT_EQ(std::string(f.plugin->GetHostName()), longName.substr(0, 255));
  EXPECT_EQ(f.plugin->GetHostVersion(), 7);
  // A second SetHost returns false and leaves the first id in place.
  EXPECT_FALSE(f.plugin->SetHost("other", 0)) << "the id is set once";
  EXPECT_EQ(f.plugin->GetHost(), 1);

  Fixture unknown;
  // Connecting with a null name and no mapping gives id 0; connecting also runs OnParamReset for
  // every parameter.
  unknown.harness->Connect(nullptr);
  EXPECT_EQ(unknown.plugin->GetHost(), 0) << "no mapping installed: unknown host";
  EXPECT_EQ(unknown.plugin->mParamCalls.size(), static_cast<size_t>(TestPlugin::kNumTestParams))
    << "connecting runs the reset pass";
}

TEST(IPlugAPIBase, FormatBasesFixTheirApiAndName)
{
  // All three format bases are built from the same config, and each one reports its own API id and
  // name.
  const iplug::Config config = TestPlugin::MakeTestConfig(1);
  iplug::IPlugVST3 vst3(config);
  iplug::IPlugVST2 vst2(config);
  iplug::IPlugAAX aax(config);
  EXPECT_EQ(vst3.GetAPI(), iplug::kApiVST3);
  EXPECT_STREQ(vst3.GetAPIStr(), "VST3");
  EXPECT_EQ(vst2.GetAPI(), iplug::kApiVST2);
  EXPECT_STREQ(vst2.GetAPIStr(), "VST2");
  EXPECT_EQ(aax.GetAPI(), iplug::kApiAAX);
  EXPECT_STREQ(aax.GetAPIStr(), "AAX");
  aax.SetHostIdFunction([](const char* name) { return std::string(name) == "ProTools" ? 2 : 0; });
  // The AAX base reports "ProTools" whatever name ConnectHost gets, and the mapping turns that
  // into id 2.
  aax.ConnectHost("Some DAW", 3);
  EXPECT_STREQ(aax.GetHostName(), "ProTools");
  EXPECT_EQ(aax.GetHost(), 2);
  // vendorVersion 0x00010203 is returned as it is, and shown as "1.2.3".
  EXPECT_EQ(vst3.GetPluginVersion(false), 0x00010203);
  EXPECT_EQ(vst3.GetPluginVersionStr(), "1.2.3");
}

TEST(IEditorDelegate, EditorHooksRunInOrderAndOnlyWithAContext)
{
  Fixture f;
  std::string order;
  int fakeContext = 0;
  // The address of a local int serves only as a non-null context, compared by identity.
  auto* context = reinterpret_cast<iplug::igraphics::IGraphics*>(&fakeContext);
  f.plugin->mMakeGraphicsFunc = [&]() -> iplug::igraphics::IGraphics* { order += "make,"; return nullptr; };
  f.plugin->mLayoutFunc = [&](iplug::igraphics::IGraphics*) { order += "layout,"; };
  // When the make hook returns null, the layout hook is skipped and GetUI stays null.
  EXPECT_EQ(f.plugin->OpenEditor(), nullptr);
  EXPECT_EQ(order, "make,") << "no context: no layout";
  EXPECT_EQ(f.plugin->GetUI(), nullptr);

  order.clear();
  f.plugin->mMakeGraphicsFunc = [&]() { order += "make,"; return context; };
  EXPECT_EQ(f.plugin->OpenEditor(), context);
  EXPECT_EQ(order, "make,layout,");
  EXPECT_EQ(f.plugin->GetUI(), context);
  // CloseEditor clears the stored context.
  f.plugin->CloseEditor();
  EXPECT_EQ(f.plugin->GetUI(), nullptr);
}
