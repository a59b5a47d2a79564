/*
 * Tests the bitmap controls: switch, push button, overlay, update icon, corner resizer and
 * measurement-mode menu. Each control is attached to a rig, then driven with synthetic mouse
 * clicks, double-clicks, hovers and wheel moves. PlugRig carries the vantrel plug-in with its
 * host, so the checks cover plug-in fields, the values the host received (HostValues) and the
 * commands sent. FakeRig's plug-in uses FakePlugin parameter indices and records its calls. Drawn
 * output is checked by ShowsFrame, which renders the same bitmap frame in a fresh IGraphics and
 * compares only the control's rectangle.
 */
#include <vector>

#include <gtest/gtest.h>

#include "editor/controls/BitmapControls.h"
#include "platform/igraphics/IPopupMenuControl.h"
#include "tests/editor/controls/ControlTestSupport.h"

using namespace controltest;
using vantrel::IBBitmapControlOv;
using vantrel::IBCornerResizerControlOv;
using vantrel::IBPopupMenuOv;
using vantrel::IBPushControlOv;
using vantrel::IBSwitchControlOv;
using vantrel::IBUpdateControlOv;

namespace
{
// Passed as the resizer's mode; per the mode test, mode 2 makes a plain press start Scale
// resizing.
constexpr int kScaleResizer = 2;

// Whether rig's image at rect shows exactly frame of bitmapName drawn at rect.
template <class RigT>
bool ShowsFrame(RigT& rig, const char* bitmapName, int nFrames, const ig::IRECT& rect, int frame)
{
  // A separate delegate and graphics of editor size, so the reference draws nothing but the one
  // frame; frames are numbered from 1 here, as the calls with frames 1 and 2 of a two-frame bitmap
  // show.
  iplug::IEditorDelegate referenceDelegate;
  ig::IGraphics reference(referenceDelegate, kEditorW, kEditorH);
  const ig::IBitmap bitmap = reference.LoadBitmap(bitmapName, nFrames);
  reference.AttachControl(new FrameReference(rect, bitmap, frame));
  return SameImage(*rig.mUI, reference, rect);
}
} // namespace

// The rect ends 64 points right and below the given origin, one frame of the two-frame bitmap.
// Each click flips the value, and the host must see each value in order.
TEST(BitmapSwitch, TwoFrameSwitchTogglesAndSendsEachValue)
{
  PlugRig rig;
  const ig::IBitmap bitmap = rig.mUI->LoadBitmap("bypass.png", 2);
  ASSERT_TRUE(bitmap.IsValid());
  auto* sw = rig.Attach(new IBSwitchControlOv(282.f, 161.f, bitmap, vantrel::kBypass));
  EXPECT_EQ(sw->GetRECT(), (ig::IRECT{282.f, 161.f, 346.f, 225.f}));
  rig.Click(300.f, 180.f);
  EXPECT_EQ(sw->GetValue(), 1.0);
  EXPECT_EQ(rig.mPlugin.mBypass.load(), 1);
  rig.Click(300.f, 180.f);
  EXPECT_EQ(sw->GetValue(), 0.0);
  EXPECT_EQ(rig.mPlugin.mBypass.load(), 0);
  EXPECT_EQ(HostValues(rig.mHost, vantrel::kBypass), (std::vector<double>{1.0, 0.0}));
}

// A double-click counts as two toggles, 1 and then 0, and the host sees both values.
TEST(BitmapSwitch, DoubleClickTogglesTwiceBackToWhereItWas)
{
  PlugRig rig;
  auto* sw = rig.Attach(new IBSwitchControlOv(282.f, 161.f, rig.mUI->LoadBitmap("bypass.png", 2), vantrel::kBypass));
  rig.DoubleClick(300.f, 180.f);
  EXPECT_EQ(sw->GetValue(), 0.0);
  EXPECT_EQ(rig.mPlugin.mBypass.load(), 0);
  EXPECT_EQ(HostValues(rig.mHost, vantrel::kBypass), (std::vector<double>{1.0, 0.0}));
}

// With three frames the value steps by 1/(3−1) = 0.5: 0.5, 1.0, then it wraps to 0.0 and on to
// 0.5. The plain value is twice that, a parameter ranging 0 to 2.
TEST(BitmapSwitch, ThreeFrameSwitchWalksAndWraps)
{
  FakeRig rig;
  const ig::IBitmap bitmap = rig.mUI->LoadBitmap("targetmode.png", 3);
  auto* sw = rig.Attach(new IBSwitchControlOv(11.f, 69.f, bitmap, FakePlugin::kThreeState));
  const float x = sw->GetRECT().MW();
  const float y = sw->GetRECT().MH();
  const double kExpected[] = {0.5, 1.0, 0.0, 0.5};
  for (double expected : kExpected)
  {
    rig.Click(x, y);
    EXPECT_DOUBLE_EQ(sw->GetValue(), expected);
    EXPECT_DOUBLE_EQ(rig.Plain(FakePlugin::kThreeState), 2.0 * expected);
  }
}

// The press modifiers are already set when the parameter change arrives during the press, and are
// cleared to none on release.
TEST(BitmapSwitch, KeepsThePressModifiersUntilTheRelease)
{
  FakeRig rig;
  auto* sw = rig.Attach(new IBSwitchControlOv(0.f, 0.f, rig.mUI->LoadBitmap("sync.png", 2), FakePlugin::kTooltipsParam));
  ig::IMouseMod seen;
  rig.mPlugin.mOnParamChange = [&](int) { seen = sw->GetPressMods(); };
  rig.mUI->OnMouseDown(5.f, 5.f, kShiftLeft);
  EXPECT_EQ(seen, kShiftLeft);
  EXPECT_EQ(sw->GetPressMods(), kShiftLeft);
  rig.mUI->OnMouseUp(5.f, 5.f, kShiftLeft);
  EXPECT_EQ(sw->GetPressMods(), ig::IMouseMod{});
}

// Frame 1 shows at rest and frame 2 while pressed; the comparison against frame 2 first proves the
// frames are told apart.
TEST(BitmapPush, SendsOneThenZeroAndShowsThePressedFrameWhileHeld)
{
  PlugRig rig;
  const ig::IRECT rect{264.f, 253.f, 364.f, 353.f};
  auto* button =
    rig.Attach(new IBPushControlOv(rect.L, rect.T, rig.mUI->LoadBitmap("matchtarget.png", 2), vantrel::kGainMatch));
  EXPECT_EQ(button->GetRECT(), rect);
  EXPECT_TRUE(ShowsFrame(rig, "matchtarget.png", 2, rect, 1));
  EXPECT_FALSE(ShowsFrame(rig, "matchtarget.png", 2, rect, 2)) << "the two frames differ";

  rig.mUI->OnMouseDown(rect.MW(), rect.MH(), kLeft);
  EXPECT_TRUE(button->IsPressed());
  EXPECT_TRUE(ShowsFrame(rig, "matchtarget.png", 2, rect, 2));
  rig.mUI->OnMouseUp(600.f, 10.f, kLeft);  // released outside: the press still ends
  EXPECT_FALSE(button->IsPressed());
  EXPECT_TRUE(ShowsFrame(rig, "matchtarget.png", 2, rect, 1));
  EXPECT_EQ(HostValues(rig.mHost, vantrel::kGainMatch), (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(rig.mPlugin.mGainMatch.load(), 0);
}

// The 1 sent on press carries the Shift modifiers, but they are cleared before the 0 of the
// release, so a handler reading them at 0 sees none.
TEST(BitmapPush, HandlerSeesThePressModifiersWithOneAndNoneWithZero)
{
  FakeRig rig;
  auto* button = rig.Attach(new IBPushControlOv(0.f, 0.f, rig.mUI->LoadBitmap("reset.png", 2), FakePlugin::kTooltipsParam));
  rig.SetParam(FakePlugin::kTooltipsParam, 0.0);
  std::vector<std::pair<double, ig::IMouseMod>> seen;
  rig.mPlugin.mOnParamChange = [&](int idx) { seen.emplace_back(rig.Plain(idx), button->GetPressMods()); };
  rig.Click(5.f, 5.f, kShiftLeft);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, 1.0);
  EXPECT_EQ(seen[0].second, kShiftLeft);
  EXPECT_EQ(seen[1].first, 0.0);
  EXPECT_EQ(seen[1].second, ig::IMouseMod{});
}

// A plain click on reset keeps the match gain at 6, while Shift plus left click zeroes it; both
// reset the meters.
TEST(BitmapPush, ShiftClickOnTheResetButtonAlsoZeroesTheMatchGain)
{
  struct Case
  {
    ig::IMouseMod mMod;
    double mMatchGainAfter;
  };
  const Case kCases[] = {{kLeft, 6.0}, {kShiftLeft, 0.0}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.mMod.S ? "Shift+click" : "plain click");
    PlugRig rig;
    auto* reset = rig.Attach(new IBPushControlOv(546.f, 54.f, rig.mUI->LoadBitmap("reset.png", 2), vantrel::kResetMeter),
                             vantrel::kCtrlTagResetButton);
    // The plug-in learns whether the click was a Shift click only through this query, which reads
    // the button's press modifiers.
    rig.mPlugin.mEditorQueries.mResetShiftClick = [reset] {
      return reset->GetPressMods().L && reset->GetPressMods().S;
    };
    rig.mHost.Setup(48000.0, 512);
    rig.mHost.SetTransport(120.0, true);
    const iplug::IParam* mode = rig.mPlugin.GetParam(vantrel::kMeasureMode);
    rig.mPlugin.SendParameterValueFromUI(vantrel::kMeasureMode, mode->ToNormalized(vantrel::kMeasureRMSIL));
    rig.SetParam(vantrel::kMatchGain, 6.0);
    rig.mPlugin.mMatchGain = 6.0;
    // One second of a constant 0.25 at 48 kHz, about −12 dB RMS, so a reading above −20 dB exists
    // for the reset to clear.
    std::vector<std::vector<double>> in(2, std::vector<double>(48000, 0.25)), out;
    rig.mHost.Run(in, out, 512);
    ASSERT_GT(rig.mPlugin.GetMeterReadings().mRMSIntegratedDb, -20.0);

    rig.Click(560.f, 60.f, c.mMod);
    EXPECT_EQ(rig.mPlugin.GetMeterReadings().mRMSIntegratedDb, kSilenceDb) << "the meters were reset";
    EXPECT_NEAR(rig.Plain(vantrel::kMatchGain), c.mMatchGainAfter, 1e-9);
    EXPECT_EQ(HostValues(rig.mHost, vantrel::kResetMeter), (std::vector<double>{1.0, 0.0}));
  }
}

// Overlays swallow left, double and right clicks without sending anything or opening a text entry
// or menu.
TEST(BitmapOverlay, PressesAndDoubleClicksDoNothing)
{
  FakeRig rig;
  auto* background = rig.Attach(new IBBitmapControlOv(rig.mUI->LoadBitmap("background.png", 1)));
  rig.Attach(new IBBitmapControlOv(rig.mUI->LoadBitmap("text_EBU_IL.png", 1)));
  // With no position given, the background covers the whole 624 × 500 editor.
  EXPECT_EQ(background->GetRECT(), (ig::IRECT{0.f, 0.f, 624.f, 500.f}));
  rig.Click(300.f, 300.f);
  rig.DoubleClick(300.f, 300.f);
  rig.Click(300.f, 300.f, {.R = true});
  EXPECT_TRUE(rig.mPlugin.mCalls.empty());
  EXPECT_EQ(rig.mUI->GetTextEntryControl(), nullptr);
  EXPECT_EQ(rig.mUI->GetPopupMenuControl(), nullptr);
}

// Hovering shows frame 2 and moving away restores frame 1. SetValue(1.0) is ignored, the value
// stays 0, and a double-click still sends one command.
TEST(BitmapUpdateIcon, HoverShowsFrameTwoAndAClickSendsItsCommandOnce)
{
  FakeRig rig;
  const ig::IRECT rect{208.f, 7.f, 220.f, 31.f};
  auto* icon =
    rig.Attach(new IBUpdateControlOv(rect.L, rect.T, rig.mUI->LoadBitmap("iconupdateavailable.png", 2), vantrel::kCmdCheckForUpdate));
  EXPECT_EQ(icon->GetRECT(), rect);
  EXPECT_TRUE(ShowsFrame(rig, "iconupdateavailable.png", 2, rect, 1));
  EXPECT_FALSE(ShowsFrame(rig, "iconupdateavailable.png", 2, rect, 2)) << "the two frames differ";
  rig.mUI->OnMouseOver(rect.MW(), rect.MH(), {});
  EXPECT_TRUE(ShowsFrame(rig, "iconupdateavailable.png", 2, rect, 2));
  rig.mUI->OnMouseOver(400.f, 400.f, {});
  EXPECT_TRUE(ShowsFrame(rig, "iconupdateavailable.png", 2, rect, 1));

  icon->SetValue(1.0, 0);  // as the idle handler would
  EXPECT_EQ(icon->GetValue(), 0.0);
  EXPECT_TRUE(ShowsFrame(rig, "iconupdateavailable.png", 2, rect, 1));

  rig.Click(rect.MW(), rect.MH());
  EXPECT_EQ(rig.mPlugin.Commands(), (std::vector<int>{vantrel::kCmdCheckForUpdate}));
  rig.mPlugin.mCalls.clear();
  rig.DoubleClick(rect.MW(), rect.MH());
  EXPECT_EQ(rig.mPlugin.Commands(), (std::vector<int>{vantrel::kCmdCheckForUpdate}));
  EXPECT_EQ(rig.mPlugin.mCalls[0].mSource, iplug::kSourceUI);
}

TEST(BitmapCornerResizer, PlacesItselfInTheCornerAndSendsTheScaleModeCommands)
{
  FakeRig rig;
  const ig::IBitmap bitmap = rig.mUI->LoadBitmap("button_resize.png", 2);
  // Placed with its own width taken from the bitmap: 624 − 16 = 608 and 500 − 16 = 484 give the
  // bottom-right corner.
  auto* resizer = new IBCornerResizerControlOv(rig.mUI->GetBounds(), static_cast<float>(bitmap.W()), bitmap, -1, -1,
                                               vantrel::kCmdStoreWindowScale, vantrel::kCmdResetGUIScale, kScaleResizer);
  rig.mUI->AttachCornerResizer(resizer, ig::EUIResizerMode::Scale, true);
  EXPECT_EQ(resizer->GetRECT(), (ig::IRECT{608.f, 484.f, 624.f, 500.f}));
  EXPECT_EQ(resizer->GetTargetRECT(), resizer->GetRECT());
  // Attaching sends the store-scale command once; a scale change sends it again, while a plain
  // press does not.
  EXPECT_EQ(rig.mPlugin.Commands(), (std::vector<int>{vantrel::kCmdStoreWindowScale})) << "sent once on attaching";

  rig.mPlugin.mCalls.clear();
  rig.mUI->OnMouseDblClick(616.f, 492.f, kLeft);
  rig.mUI->OnMouseUp(616.f, 492.f, kLeft);
  rig.mUI->OnMouseDblClick(616.f, 492.f, kCtrlLeft);
  rig.mUI->OnMouseUp(616.f, 492.f, kCtrlLeft);
  // In mode 2, a double-click with or without Ctrl sends the scale double-click command.
  EXPECT_EQ(rig.mPlugin.Commands(), (std::vector<int>{vantrel::kCmdResetGUIScale, vantrel::kCmdResetGUIScale}));

  rig.mPlugin.mCalls.clear();
  rig.mUI->Resize(kEditorW, kEditorH, 1.5f);
  EXPECT_EQ(rig.mPlugin.Commands(), (std::vector<int>{vantrel::kCmdStoreWindowScale})) << "after a change of scale";
  // The rect is in points, so scaling by 1.5 does not move or grow it.
  EXPECT_EQ(resizer->GetRECT(), (ig::IRECT{608.f, 484.f, 624.f, 500.f})) << "in points, whatever the scale";
}

TEST(BitmapCornerResizer, ResizerModeDecidesWhatThePressStarts)
{
  struct Case
  {
    int mResizerMode;
    ig::IMouseMod mMod;
    ig::EUIResizerMode mExpected;
    int mExpectedDblClickCmd;
  };
  // Command ids chosen by the test, so each case can tell which double-click command fired.
  constexpr int kSizeDbl = 91;
  constexpr int kScaleDbl = 92;
  // Mode 0: plain press sizes, Ctrl press scales. Mode 1: sizes even with Ctrl. Mode 2: a plain
  // press scales. The double-click command follows whichever mode the press chose.
  const Case kCases[] = {
    {0, kLeft, ig::EUIResizerMode::Size, kSizeDbl},
    {0, kCtrlLeft, ig::EUIResizerMode::Scale, kScaleDbl},
    {1, kCtrlLeft, ig::EUIResizerMode::Size, kSizeDbl},
    {2, kLeft, ig::EUIResizerMode::Scale, kScaleDbl},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "mode " << c.mResizerMode << ", Ctrl " << c.mMod.C);
    FakeRig rig;
    const ig::IBitmap bitmap = rig.mUI->LoadBitmap("button_resize.png", 2);
    rig.mUI->AttachCornerResizer(new IBCornerResizerControlOv(rig.mUI->GetBounds(), 16.f, bitmap, -1, kSizeDbl, -1,
                                                              kScaleDbl, c.mResizerMode),
                                 ig::EUIResizerMode::Scale, true);
    rig.mUI->OnMouseDown(616.f, 492.f, c.mMod);
    EXPECT_EQ(rig.mUI->GetResizerMode(), c.mExpected);
    EXPECT_TRUE(rig.mUI->GetResizingInProcess());
    rig.mUI->OnMouseUp(616.f, 492.f, c.mMod);
    EXPECT_TRUE(rig.mPlugin.Commands().empty()) << "a press sends nothing";
    rig.mUI->OnMouseDblClick(616.f, 492.f, c.mMod);
    EXPECT_EQ(rig.mPlugin.Commands(), (std::vector<int>{c.mExpectedDblClickCmd}));
  }
}

TEST(BitmapModeSelector, ShowsTheModesFrameAndOffersTheModesAsAMenu)
{
  PlugRig rig;
  const ig::IBitmap bitmap = rig.mUI->LoadBitmap("targetmode.png", 5);
  rig.SetParam(vantrel::kMeasureMode, vantrel::kMeasureRMSIL);
  auto* selector = rig.Attach(new IBPopupMenuOv(bitmap));
  const ig::IRECT rect{11.f, 69.f, 93.f, 91.f};
  EXPECT_EQ(selector->GetRECT(), rect);
  EXPECT_EQ(selector->GetParamIdx(), vantrel::kMeasureMode);
  // Frame = mode index + 1: RMS IL, item 2, shows frame 3, and after choosing Dialog, item 4,
  // frame 5 shows.
  EXPECT_TRUE(ShowsFrame(rig, "targetmode.png", 5, rect, 3));
  EXPECT_FALSE(ShowsFrame(rig, "targetmode.png", 5, rect, 2));

  // The wheel is ignored with and without Ctrl, so only the menu changes the mode.
  rig.mUI->OnMouseWheel(rect.MW(), rect.MH(), {}, 1.f);
  rig.mUI->OnMouseWheel(rect.MW(), rect.MH(), {.C = true}, -3.f);
  EXPECT_EQ(rig.Plain(vantrel::kMeasureMode), vantrel::kMeasureRMSIL) << "the wheel changes nothing";

  rig.Click(rect.MW(), rect.MH());
  ig::IPopupMenuControl* popup = rig.mUI->GetPopupMenuControl();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->IsOpen());
  ig::IPopupMenu* menu = popup->GetMenu();
  EXPECT_STREQ(menu->GetRootTitle(), "Measurement Mode");
  const char* kModes[] = {"EBU IL", "EBU SL Max", "RMS IL", "RMS SL Max", "Dialog"};
  ASSERT_EQ(menu->NItems(), 5);
  for (int i = 0; i < 5; ++i)
  {
    EXPECT_STREQ(menu->GetItemText(i), kModes[i]);
    EXPECT_EQ(menu->IsItemChecked(i), i == vantrel::kMeasureRMSIL) << kModes[i];
  }
  ASSERT_TRUE(popup->ChooseItem(*menu, vantrel::kMeasureDialog));
  EXPECT_EQ(rig.Plain(vantrel::kMeasureMode), vantrel::kMeasureDialog);
  EXPECT_EQ(rig.mPlugin.mMeasureMode.load(), vantrel::kMeasureDialog);
  EXPECT_TRUE(ShowsFrame(rig, "targetmode.png", 5, rect, 5));
}
