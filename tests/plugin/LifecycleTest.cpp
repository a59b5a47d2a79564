/*
 * Each test builds its own instance through the factory and checks one stage of its life. The
 * stages are what the framework reports, the defaults after construction, the copying of parameter
 * values into plain members when a host connects, the editor opening and closing, destruction with
 * a live idle timer, and construction from two threads. The instance is owned by a unique_ptr, so
 * no test sees another's state.
 */
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/igraphics/IGraphics.h"
#include "plugin/Vantrel3.h"

using vantrel::Vantrel3;

namespace
{
// Casts the factory's result to Vantrel3 and gives ownership to a unique_ptr, so each instance is
// destroyed when its test's scope ends.
std::unique_ptr<Vantrel3> MakePlugin()
{
  return std::unique_ptr<Vantrel3>(static_cast<Vantrel3*>(vantrel::CreatePluginInstance()));
}
} // namespace

TEST(Vantrel3Lifecycle, ConfigurationReachesTheFramework)
{
  auto plugin = MakePlugin();
  EXPECT_STREQ(plugin->GetPluginName(), "Vantrel3");
  EXPECT_STREQ(plugin->GetProductName(), "Vantrel3");
  EXPECT_STREQ(plugin->GetMfrName(), "Orvalis");
  EXPECT_EQ(plugin->GetPluginVersion(false), 0x00030017);
  EXPECT_EQ(plugin->GetPluginVersionStr(), "3.0.23");
  EXPECT_EQ(plugin->GetUniqueID(), ('O' << 24) | ('v' << 16) | ('5' << 8) | '3');
  EXPECT_EQ(plugin->GetMfrID(), ('O' << 24) | ('r' << 16) | ('v' << 8) | 'l');
  EXPECT_EQ(plugin->NPresets(), 1);
  EXPECT_TRUE(plugin->DoesStateChunks());
  EXPECT_TRUE(plugin->HasUI());
  // Mono in and out and stereo in and out are legal, but one input feeding two outputs is not.
  EXPECT_TRUE(plugin->LegalIO(1, 1));
  EXPECT_TRUE(plugin->LegalIO(2, 2));
  EXPECT_FALSE(plugin->LegalIO(1, 2));
  EXPECT_EQ(plugin->GetLatency(), 0);
  // The API check depends on which format profile the test binary is linked with, not on the
  // plug-in code.
  EXPECT_EQ(plugin->GetAPI(), iplug::kApiVST3) << "the test links the VST3 profile";
}

TEST(Vantrel3Lifecycle, ConstructionLeavesTheDeclaredDefaults)
{
  auto plugin = MakePlugin();
  EXPECT_EQ(plugin->GetHost(), iplug::kHostNotIdentified);
  EXPECT_EQ(plugin->mDspSampleRate, 44100.0);
  EXPECT_EQ(plugin->mDspBlockSize, 0);
  EXPECT_EQ(plugin->mGUIScale, 1.0);
  EXPECT_EQ(plugin->mTooltips, 1);
  EXPECT_EQ(plugin->mAutoUpdateCheck, 1);
  EXPECT_EQ(plugin->mMeasureMode, vantrel::kMeasureEBUIL);
  EXPECT_EQ(plugin->mTargetLevel, -23.0);
  EXPECT_EQ(plugin->mMatchGain, 0.0);
  EXPECT_EQ(plugin->mCeiling, -1.0);
  EXPECT_EQ(plugin->mShowAbsolute, 1);
  EXPECT_EQ(plugin->mSync, 1);
  EXPECT_EQ(plugin->mMono, 0);
  EXPECT_EQ(plugin->mMatchMode, 0);
  EXPECT_EQ(plugin->mLimiter, 1);
  EXPECT_EQ(plugin->mBypass, 0);
  EXPECT_EQ(plugin->mGainMatch, 0);
  EXPECT_EQ(plugin->mResetMeter, 0);
  // The meter interval is derived from the default rate: 44100 samples per second times 0.1 s
  // gives 4410.
  EXPECT_EQ(plugin->mMeterIntervalSamples, 4410) << "100 ms at 44.1 kHz";
  EXPECT_EQ(plugin->mPendingLatency, 0);
  EXPECT_FALSE(plugin->mUIOpen);
  EXPECT_FALSE(plugin->mGUIBuilt);
  EXPECT_FALSE(plugin->mResizePending);
  EXPECT_TRUE(plugin->mUseOwnPresetStore);
  EXPECT_EQ(plugin->mPresetParamList, vantrel::PresetParamList);
  EXPECT_EQ(plugin->mParamList, vantrel::PresetParamList);
  EXPECT_TRUE(plugin->mPartialPresets);
  EXPECT_TRUE(plugin->mAcceptForeignNames);
  EXPECT_STREQ(plugin->mAcceptedNames[0], "Vantrel2");
  EXPECT_EQ(plugin->mPlugin, plugin.get());
  EXPECT_FALSE(plugin->mPresets.mLoadingPreset);
  EXPECT_EQ(plugin->mReadoutText.mSize, 14.0);
  EXPECT_EQ(plugin->mReadoutText.mFont, "Roboto-Regular");
  // Every parameter must still hold its declared default, so construction applied nothing over the
  // defaults.
  for (int i = 0; i < vantrel::kNumParams; ++i)
    EXPECT_EQ(plugin->GetParam(i)->Value(), plugin->GetParam(i)->GetDefault()) << "parameter " << i;
}

TEST(Vantrel3Lifecycle, ConnectingBringsParameterValuesIntoThePlainMembers)
{
  // Values set without the handler (as a default preset does) reach the members when the host
  // connects and the reset pass runs.
  auto plugin = MakePlugin();
  plugin->GetParam(vantrel::kTargetLevel)->Set(-16.0);
  plugin->GetParam(vantrel::kMeasureMode)->Set(vantrel::kMeasureDialog);
  plugin->GetParam(vantrel::kSync)->Set(0.0);
  // The plain member still holds -23 here, which proves that Set alone does not copy the value and
  // that the copy happens in ConnectHost.
  EXPECT_EQ(plugin->mTargetLevel, -23.0);
  plugin->ConnectHost("Some Host", 0);
  EXPECT_EQ(plugin->mTargetLevel, -16.0);
  EXPECT_EQ(plugin->mMeasureMode, vantrel::kMeasureDialog);
  EXPECT_EQ(plugin->mSync, 0);
  EXPECT_NE(plugin->GetHost(), iplug::kHostNotIdentified);
}

TEST(Vantrel3Lifecycle, EditorOpenSendsEveryValueThenMarksItOpen)
{
  auto plugin = MakePlugin();
  plugin->GetParam(vantrel::kTargetLevel)->Set(-18.0);  // normalised 0.75
  std::vector<std::pair<int, double>> sent;
  bool openWhileSending = false;
  // Records every value sent and whether mUIOpen was already true during any send; the OR keeps a
  // single early true from being lost.
  plugin->SetControlValueFunc([&](int idx, double value, bool normalized) {
    EXPECT_TRUE(normalized);
    openWhileSending = openWhileSending || plugin->mUIOpen;
    sent.emplace_back(idx, value);
  });
  plugin->OnUIOpen();
  // Exactly one value per parameter, sent in index order.
  ASSERT_EQ(sent.size(), static_cast<size_t>(vantrel::kNumParams));
  for (int i = 0; i < vantrel::kNumParams; ++i)
    EXPECT_EQ(sent[static_cast<size_t>(i)].first, i);
  EXPECT_DOUBLE_EQ(sent[vantrel::kTargetLevel].second, 0.75);
  EXPECT_FALSE(openWhileSending) << "mUIOpen is set after the values went out";
  EXPECT_TRUE(plugin->mUIOpen);
  plugin->OnUIClose();
  EXPECT_FALSE(plugin->mUIOpen);
}

TEST(Vantrel3Lifecycle, UIOpenHoldsExactlyWhileTheEditorIsOpen)
{
  auto plugin = MakePlugin();
  EXPECT_FALSE(plugin->mUIOpen);
  std::unique_ptr<iplug::igraphics::IGraphics> editor(plugin->OpenEditor());  // offscreen
  ASSERT_NE(editor, nullptr);
  // GetUI must return the very context OpenEditor returned while it is open, and null after
  // CloseEditor.
  EXPECT_TRUE(plugin->mUIOpen) << "OnUIOpen runs once the context exists";
  EXPECT_EQ(plugin->GetUI(), editor.get());
  plugin->CloseEditor();
  EXPECT_FALSE(plugin->mUIOpen);
  EXPECT_EQ(plugin->GetUI(), nullptr);
}

TEST(Vantrel3Lifecycle, DestructionStopsARunningIdleTimer)
{
  // Three rounds each create an instance, start its idle timer and yield so the timer thread can
  // run before destruction; the test passes if every destructor returns without hanging or
  // crashing.
  for (int i = 0; i < 3; ++i)
  {
    auto plugin = MakePlugin();
    plugin->StartIdleTimer();
    std::this_thread::yield();
  }  // each destructor joins the timer before the members go
  SUCCEED();
}

TEST(Vantrel3Concurrency, InstancesConstructedFromTwoThreadsAreIndependent)
{
  // Both workers spin on go so they start constructing together; each fills only its own vector,
  // so no container is shared between the threads.
  constexpr int kPerThread = 8;
  std::vector<std::unique_ptr<Vantrel3>> made[2];
  std::atomic<bool> go{false};
  auto worker = [&](int t) {
    while (!go.load())
      std::this_thread::yield();
    for (int i = 0; i < kPerThread; ++i)
      made[t].push_back(MakePlugin());
  };
  std::thread a(worker, 0);
  std::thread b(worker, 1);
  go = true;
  a.join();
  b.join();
  // Eight instances from each of the two threads gives 16.
  ASSERT_EQ(made[0].size() + made[1].size(), 2u * kPerThread);
  // Setting -14 on one instance must leave the other thread's first instance at the default -23.
  made[0][0]->GetParam(vantrel::kTargetLevel)->Set(-14.0);
  EXPECT_EQ(made[1][0]->GetParam(vantrel::kTargetLevel)->Value(), -23.0) << "instances share no parameter";
  for (auto& list : made)
    for (auto& plugin : list)
      EXPECT_EQ(plugin->NParams(), vantrel::kNumParams);
}
