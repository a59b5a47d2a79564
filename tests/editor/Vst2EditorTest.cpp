// The VST2 deliverable's editor, loaded as a host loads the module: effEditGetRect, effEditOpen
// with the host's X11 window, effEditIdle and effEditClose. The window part needs an X display
// (CI runs it on a virtual X server); without one the editor cannot open and the has-editor bit clears.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "tests/editor/HostWindow.h"
#include "tests/editor/NoDisplay.h"
#include "tests/vst2/Vst2TestHost.h"

namespace
{
using namespace vst2host;

constexpr int32_t kEffEditOpen = 14;
constexpr int32_t kEffEditClose = 15;
constexpr int32_t kEffEditIdle = 19;
constexpr int32_t kHasEditor = 1;
constexpr int kEditorWidth = 624;
constexpr int kEditorHeight = 500;

struct Rect
{
  int16_t top = 0, left = 0, bottom = 0, right = 0;
};

using edtest::HostWindow;

class Vst2Editor : public testing::Test
{
protected:
  void SetUp() override
  {
    Log().Reset();
    ASSERT_TRUE(mModule.Ok()) << mModule.Error();
    mPlug.mEffect = mModule.Instantiate();
    ASSERT_NE(mPlug.mEffect, nullptr);
    mPlug.Dispatch(effOpen);
  }
  void TearDown() override
  {
    if (mPlug.mEffect)
      mPlug.Dispatch(effClose);
  }
  Rect EditRect()
  {
    Rect* rect = nullptr;
    EXPECT_EQ(mPlug.Dispatch(effEditGetRect, 0, 0, &rect), 1);
    return rect ? *rect : Rect{};
  }

  Module mModule{VANTREL_VST2_MODULE_PATH};
  Plugin mPlug;
};
} // namespace

TEST_F(Vst2Editor, WithoutADisplayTheEditorCannotOpen)
{
  edtest::NoDisplay noDisplay;
  EXPECT_NE(mPlug.I32(kOffFlags) & kHasEditor, 0);
  constexpr uintptr_t kSomeWindow = 0x400001;  // any id: no display to look it up on
  EXPECT_EQ(mPlug.Dispatch(kEffEditOpen, 0, 0, reinterpret_cast<void*>(kSomeWindow)), 0);
  EXPECT_EQ(mPlug.Dispatch(kEffEditIdle), 0);
  EXPECT_EQ(mPlug.Dispatch(kEffEditClose), 0);
  EXPECT_EQ(mPlug.I32(kOffFlags) & kHasEditor, 0);  // cleared from the next call on
}

TEST_F(Vst2Editor, OpensInTheHostWindowAndClosesAgain)
{
  HostWindow host(kEditorWidth, kEditorHeight);
  if (!host.display)
    GTEST_SKIP() << "no X display";
  Rect rect = EditRect();
  EXPECT_EQ(rect.right - rect.left, kEditorWidth);
  EXPECT_EQ(rect.bottom - rect.top, kEditorHeight);
  EXPECT_EQ(mPlug.Dispatch(kEffEditOpen, 0, 0, nullptr), 0);  // no window to open in
  ASSERT_EQ(mPlug.Dispatch(kEffEditOpen, 0, 0, reinterpret_cast<void*>(host.window)), 1);
  EXPECT_EQ(host.Children(), 1);
  rect = EditRect();
  EXPECT_EQ(rect.right - rect.left, kEditorWidth);
  EXPECT_EQ(rect.bottom - rect.top, kEditorHeight);
  for (int i = 0; i < 5; ++i)
  {
    EXPECT_EQ(mPlug.Dispatch(kEffEditIdle), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(mPlug.Dispatch(kEffEditClose), 1);
  EXPECT_EQ(host.Children(), 0);
  EXPECT_EQ(mPlug.Dispatch(kEffEditIdle), 0);
  EXPECT_NE(mPlug.I32(kOffFlags) & kHasEditor, 0);
  // Opened again, and closed by the plug-in's own closing.
  ASSERT_EQ(mPlug.Dispatch(kEffEditOpen, 0, 0, reinterpret_cast<void*>(host.window)), 1);
  EXPECT_EQ(host.Children(), 1);
  mPlug.Dispatch(effClose);
  mPlug.mEffect = nullptr;
  EXPECT_EQ(host.Children(), 0);
}

// A session reload as a VST2 host does it: the program chunk, then the parameter values the host
// stored (as floats). Opening and closing the editor then tells the host nothing (no parameter, no
// display refresh, no latency), at a scale a float holds exactly and at one it does not.
TEST_F(Vst2Editor, OpeningAfterAReloadTellsTheHostNothing)
{
  HostWindow host(kEditorWidth, kEditorHeight);
  if (!host.display)
    GTEST_SKIP() << "no X display";
  constexpr int32_t kGUIScale = 0;
  constexpr int32_t kProgramChunk = 1;
  for (const double scale : {1.0, 1.37})
  {
    SCOPED_TRACE(scale);
    mPlug.SetParam(kGUIScale, static_cast<float>((scale - 0.5) / 2.5));
    const std::vector<unsigned char> chunk = mPlug.Chunk(kProgramChunk);
    ASSERT_FALSE(chunk.empty());
    std::vector<float> stored;
    for (int32_t i = 0; i < mPlug.I32(kOffNumParams); ++i)
      stored.push_back(mPlug.GetParam(i));

    Plugin reloaded;
    reloaded.mEffect = mModule.Instantiate();
    ASSERT_NE(reloaded.mEffect, nullptr);
    reloaded.Dispatch(effOpen);
    EXPECT_EQ(reloaded.SetChunk(kProgramChunk, chunk), 1);
    for (int32_t i = 0; i < static_cast<int32_t>(stored.size()); ++i)
      reloaded.SetParam(i, stored[static_cast<size_t>(i)]);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the idle timer's latency hand-over
    Log().mAutomate = 0;
    Log().mBeginEdit = 0;
    Log().mEndEdit = 0;
    Log().mUpdateDisplay = 0;
    Log().mIOChanged = 0;
    for (int cycle = 0; cycle < 3; ++cycle)
    {
      ASSERT_EQ(reloaded.Dispatch(kEffEditOpen, 0, 0, reinterpret_cast<void*>(host.window)), 1);
      Rect* rect = nullptr;
      reloaded.Dispatch(effEditGetRect, 0, 0, &rect);
      ASSERT_NE(rect, nullptr);
      EXPECT_NEAR(rect->right - rect->left, kEditorWidth * scale, 1.0);
      for (int i = 0; i < 3; ++i)
      {
        reloaded.Dispatch(kEffEditIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      EXPECT_EQ(reloaded.Dispatch(kEffEditClose), 1);
    }
    EXPECT_EQ(Log().mAutomate.load(), 0);
    EXPECT_EQ(Log().mBeginEdit.load(), 0);
    EXPECT_EQ(Log().mEndEdit.load(), 0);
    EXPECT_EQ(Log().mUpdateDisplay.load(), 0);
    EXPECT_EQ(Log().mIOChanged.load(), 0);
    reloaded.Dispatch(effClose);
  }
}
