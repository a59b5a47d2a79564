/*
 * Tests for the editor's numeric boxes, the hidden parameter control and the text readout. The box
 * tests attach IVParameterControlOv at the layout's places on the real plug-in, or on FakePlugin
 * when a stepped, free or missing parameter is needed. They drive it with the rig's mouse gestures
 * and read back plain values, normalised control values and what the host was sent. With the drag
 * gearing of 4, a drag of four times the box height spans the whole range.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "editor/controls/ParameterControls.h"
#include "platform/igraphics/ITextEntryControl.h"
#include "tests/editor/controls/ControlTestSupport.h"

using namespace controltest;
using vantrel::IVParameterControlHiddenOv;
using vantrel::IVParameterControlOv;
using vantrel::IVTextControlOv;

namespace
{
// Passed to every box. With it a drag of 4 x the box height covers the full range, for example 84
// points for a 21-point box or 244 for a 61-point one.
constexpr double kGearing = 4.0;
constexpr double kTolerance = 1e-9;

// The three boxes of the editor with their places.
struct BoxCase
{
  const char* mName;
  int mParamIdx;
  ig::IRECT mRect;
  double mDefault;
  double mMin;
  double mMax;
};

const BoxCase kBoxes[] = {
  {"Match Gain", vantrel::kMatchGain, {116.f, 69.f, 159.f, 90.f}, 0.0, -60.0, 60.0},
  {"Target Level", vantrel::kTargetLevel, {437.f, 193.f, 564.f, 254.f}, -23.0, -72.0, 0.0},
  {"TP Ceiling", vantrel::kCeiling, {437.f, 352.f, 564.f, 413.f}, -1.0, -24.0, 0.0},
};

// Bold 40-point text in red 244 at full alpha, right-aligned and centred vertically. The
// disabled-box test relies on that red.
ig::IText BoxText()
{
  ig::IText text;
  text.mFont = "Verdana Bold";
  text.mSize = 40.f;
  text.mColor = {255, 244, 189, 47};
  text.mAlign = ig::EAlign::kFar;
  text.mVAlign = ig::EVAlign::kMiddle;
  return text;
}

// Attaches a box for one BoxCase with the editor's text and gearing. It returns the control so
// tests can read its mouse state and value.
IVParameterControlOv* AttachBox(PlugRig& rig, const BoxCase& box)
{
  return rig.Attach(new IVParameterControlOv(box.mRect, box.mParamIdx, BoxText(), kGearing));
}
} // namespace

// A Ctrl press alone resets the box to its default, and a Ctrl drag that follows changes nothing,
// for all three boxes.
TEST(ParameterBox, CtrlClickSetsTheDefaultAndCtrlDragChangesNothing)
{
  for (const BoxCase& box : kBoxes)
  {
    SCOPED_TRACE(box.mName);
    PlugRig rig;
    AttachBox(rig, box);
    // A quarter of the range above the minimum, for example -60 + 0.25 x 120 = -30 for Match Gain,
    // so the reset to the default is visible.
    const double away = box.mMin + 0.25 * (box.mMax - box.mMin);
    rig.SetParam(box.mParamIdx, away);

    // The value is checked right after the press, before any drag or release.
    rig.mUI->OnMouseDown(box.mRect.MW(), box.mRect.MH(), kCtrlLeft);
    EXPECT_NEAR(rig.Plain(box.mParamIdx), box.mDefault, kTolerance);
    rig.DragBy(box.mRect.MW(), box.mRect.MH(), -40.f, kCtrlLeft);
    EXPECT_NEAR(rig.Plain(box.mParamIdx), box.mDefault, kTolerance) << "a Ctrl drag never moves the value";
    rig.mUI->OnMouseUp(box.mRect.MW(), box.mRect.MH(), kCtrlLeft);
  }
}

TEST(ParameterBox, DragOfGearingTimesHeightCoversTheRange)
{
  struct Case
  {
    const BoxCase& mBox;
    float mDragPoints;
    ig::IMouseMod mMod;
    double mExpected;
  };
  // 84 points for the 21-point gain box, 244 for the 61-point boxes; Shift is ten times finer.
  const Case kCases[] = {
    {kBoxes[0], -84.f, kLeft, 60.0},
    {kBoxes[0], -84.f, kShiftLeft, -48.0},
    {kBoxes[1], -244.f, kLeft, 0.0},
    {kBoxes[1], -122.f, kLeft, -36.0},
    {kBoxes[2], -244.f, kLeft, 0.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.mBox.mName << ", drag " << c.mDragPoints << (c.mMod.S ? " with Shift" : ""));
    PlugRig rig;
    auto* ctrl = AttachBox(rig, c.mBox);
    // Each drag starts at the minimum. Match Gain: -60 + 84/84 x 120 = 60, and with Shift only a
    // tenth, 12 dB, giving -48. Target Level: -72 + 122/244 x 72 = -36.
    rig.SetParam(c.mBox.mParamIdx, c.mBox.mMin);
    rig.PressAndDrag(c.mBox.mRect.MW(), c.mBox.mRect.MH(), c.mDragPoints, c.mMod);
    // Still pressed, since PressAndDrag never releases. That is why the cursor is checked before
    // OnMouseUp.
    EXPECT_TRUE(ctrl->GetMouseDown());
    EXPECT_TRUE(rig.mUI->CursorHidden()) << "the cursor hides while the button is down";
    rig.mUI->OnMouseUp(c.mBox.mRect.MW(), c.mBox.mRect.MH(), c.mMod);
    EXPECT_FALSE(ctrl->GetMouseDown());
    EXPECT_FALSE(rig.mUI->CursorHidden());
    EXPECT_NEAR(rig.Plain(c.mBox.mParamIdx), c.mExpected, 1e-6);
  }
}

// Shows that the value stops at the end of the range instead of running on past it.
TEST(ParameterBox, DraggingPastTheEndAndBackMovesBackAtOnce)
{
  PlugRig rig;
  const BoxCase& box = kBoxes[0];
  AttachBox(rig, box);
  rig.SetParam(box.mParamIdx, 0.0);
  // y is passed by reference, so each DragAlong continues where the last one ended.
  float y = box.mRect.MH();
  rig.mUI->OnMouseDown(box.mRect.MW(), y, kLeft);
  rig.DragAlong(box.mRect.MW(), y, 200.f);  // far below the bottom of the range
  EXPECT_NEAR(rig.Plain(box.mParamIdx), -60.0, 1e-6);
  rig.DragAlong(box.mRect.MW(), y, -21.f);  // a quarter of the range back up
  // Unclamped, 200 points down from 0 would give about -286. The value stopped at -60, so the 21
  // points back up, a quarter of 84, give -60 + 30 = -30 at once.
  EXPECT_NEAR(rig.Plain(box.mParamIdx), -30.0, 1e-6);
  rig.mUI->OnMouseUp(box.mRect.MW(), y, kLeft);
}

TEST(ParameterBox, WheelMovesTheTargetLevelByItsNotchSize)
{
  struct Case
  {
    double mStart;
    float mNotches;
    ig::IMouseMod mMod;
    double mExpected;
  };
  // One notch is 1 % of the 72 dB range: 0.72; Shift 0.072; Ctrl (also with Shift) 7.2.
  const Case kCases[] = {
    {-23.0, 1.f, {}, -22.28},
    {-23.0, 1.f, {.S = true}, -22.928},
    {-23.0, 1.f, {.C = true}, -15.8},
    {-23.0, 1.f, {.S = true, .C = true}, -15.8},
    {-23.0, -2.f, {}, -24.44},
    {-0.5, 1.f, {}, 0.0},
    {-71.9, -1.f, {}, -72.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "start " << c.mStart << ", notches " << c.mNotches << ", Shift " << c.mMod.S
                                    << ", Ctrl " << c.mMod.C);
    PlugRig rig;
    const BoxCase& box = kBoxes[1];
    AttachBox(rig, box);
    // The last two cases clamp: -0.5 + 0.72 stops at 0, and -71.9 - 0.72 stops at -72.
    rig.SetParam(box.mParamIdx, c.mStart);
    rig.mUI->OnMouseWheel(box.mRect.MW(), box.mRect.MH(), c.mMod, c.mNotches);
    EXPECT_NEAR(rig.Plain(box.mParamIdx), c.mExpected, 1e-9);
    EXPECT_NEAR(rig.mPlugin.mTargetLevel.load(), c.mExpected, 1e-9) << "the edit reached the parameter handler";
  }
}

// On a stepped parameter one wheel event moves one step of 0.5, whatever the notch count or
// modifiers. Three Ctrl notches from 0 give 0.5, and five Shift notches down give -0.5. The ends
// clamp: 2 stays at 2, and -0.5 - 0.5 = -1 stops at -0.75.
TEST(ParameterBox, SteppedParameterMovesOneStepPerWheelEventAndSnapsDragsTowardZero)
{
  // "Stepped" runs -0.75 .. 2.0 in steps of 0.5 (range 2.75).
  const ig::IRECT rect{10.f, 10.f, 60.f, 31.f};
  struct WheelCase
  {
    double mStart;
    float mNotches;
    ig::IMouseMod mMod;
    double mExpected;
  };
  const WheelCase kWheel[] = {
    {0.0, 1.f, {}, 0.5},
    {0.0, 3.f, {.C = true}, 0.5},
    {0.0, -5.f, {.S = true}, -0.5},
    {2.0, 1.f, {}, 2.0},
    {-0.5, -1.f, {}, -0.75},
  };
  for (const WheelCase& c : kWheel)
  {
    SCOPED_TRACE(testing::Message() << "wheel from " << c.mStart << " by " << c.mNotches);
    FakeRig rig;
    auto* ctrl = rig.Attach(new IVParameterControlOv(rect, FakePlugin::kStepped, BoxText(), kGearing));
    rig.SetParam(FakePlugin::kStepped, c.mStart);
    rig.mUI->OnMouseWheel(rect.MW(), rect.MH(), c.mMod, c.mNotches);
    const iplug::IParam* p = rig.mPlugin.GetParam(FakePlugin::kStepped);
    // The control's normalised value, converted back to plain, shows what the box itself holds.
    EXPECT_NEAR(p->FromNormalized(ctrl->GetValue()), c.mExpected, 1e-9);
  }

  // A drag accumulates unsnapped and sends multiples of the step counted from 0, truncated
  // toward zero: -0.75 + 2.75 x (drag / (4 x 21)).
  struct DragCase
  {
    float mDragPoints;
    double mExpected;
  };
  const DragCase kDrag[] = {
    {-41.f, 0.5},   // plain 0.592...
    {-20.f, -0.0},  // plain -0.095...: towards zero
    {-10.f, -0.0},  // -0.422...
    {-2.f, -0.5},   // -0.684...
  };
  for (const DragCase& c : kDrag)
  {
    SCOPED_TRACE(testing::Message() << "drag " << c.mDragPoints);
    FakeRig rig;
    auto* ctrl = rig.Attach(new IVParameterControlOv(rect, FakePlugin::kStepped, BoxText(), kGearing));
    // Starting from the minimum, -41 points give -0.75 + 2.75 x 41/84 = 0.592, which truncates to
    // 0.5. -2 points give -0.684, which truncates toward zero to -0.5.
    rig.SetParam(FakePlugin::kStepped, -0.75);
    rig.PressAndDrag(rect.MW(), rect.MH(), c.mDragPoints);
    const iplug::IParam* p = rig.mPlugin.GetParam(FakePlugin::kStepped);
    EXPECT_NEAR(p->FromNormalized(ctrl->GetValue()), c.mExpected, 1e-9);
    EXPECT_NEAR(ctrl->GetMouseDragValue(), -c.mDragPoints / (kGearing * rect.H()), 1e-6) << "the drag value is not snapped";
    rig.mUI->OnMouseUp(rect.MW(), rect.MH(), kLeft);
  }
}

// The entry shows the plain value with one decimal and no unit, laid over the whole box.
// Committing it unedited notifies nobody. A typed -16.5 is set, reaches the handler, and is sent
// to the host exactly once.
TEST(ParameterBox, DoubleClickOpensTheTextEntryAndOnlyAChangedValueIsSent)
{
  PlugRig rig;
  const BoxCase& box = kBoxes[1];
  AttachBox(rig, box);
  rig.SetParam(box.mParamIdx, -23.0);
  // Cleared after SetParam, so only what the entry sends is counted.
  rig.mHost.ClearLogs();

  rig.mUI->OnMouseDblClick(box.mRect.MW(), box.mRect.MH(), kLeft);
  rig.mUI->OnMouseUp(box.mRect.MW(), box.mRect.MH(), kLeft);
  const ig::ITextEntryControl* entry = rig.mUI->GetTextEntryControl();
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->IsActive());
  EXPECT_EQ(entry->GetEditText(), "-23.0") << "the value without its unit";
  EXPECT_EQ(entry->GetRECT(), box.mRect) << "the entry covers the whole box";

  rig.mUI->GetTextEntryControl()->CommitEdit();
  EXPECT_TRUE(HostValues(rig.mHost, box.mParamIdx).empty()) << "an unchanged value sends nothing";

  rig.mUI->OnMouseDblClick(box.mRect.MW(), box.mRect.MH(), kLeft);
  rig.mUI->GetTextEntryControl()->SetEditText("-16.5");
  rig.mUI->GetTextEntryControl()->CommitEdit();
  EXPECT_NEAR(rig.Plain(box.mParamIdx), -16.5, 1e-9);
  EXPECT_NEAR(rig.mPlugin.mTargetLevel.load(), -16.5, 1e-9);
  EXPECT_EQ(HostValues(rig.mHost, box.mParamIdx).size(), 1u);
}

// The box's index 0 comes from the mouse-over before the double-click. The mouse then leaves while
// the entry is open.
TEST(ParameterBox, TypedValueIsAppliedWithTheMouseOverIndexOfTheDoubleClick)
{
  FakeRig rig;
  const ig::IRECT rect{10.f, 10.f, 60.f, 31.f};
  auto* ctrl = rig.Attach(new IVParameterControlOv(rect, FakePlugin::kFree, BoxText(), kGearing));
  rig.mUI->OnMouseOver(rect.MW(), rect.MH(), {});
  ASSERT_EQ(rig.mUI->GetMouseOverIdx(), 0);
  int indexSeenByHandler = -2;
  // Records the mouse-over index in effect when the typed value reaches the handler. -2 marks that
  // no call has happened yet.
  rig.mPlugin.mOnParamChange = [&](int) { indexSeenByHandler = rig.mUI->GetMouseOverIdx(); };

  rig.mUI->OnMouseDblClick(rect.MW(), rect.MH(), kLeft);
  rig.mUI->OnMouseOut();  // the mouse leaves while the entry is open
  rig.mUI->GetTextEntryControl()->SetEditText("7.5");
  rig.mUI->GetTextEntryControl()->CommitEdit();
  // The handler saw index 0, the box's index at the double-click, although the mouse had already
  // left.
  EXPECT_EQ(indexSeenByHandler, 0);
  EXPECT_EQ(rig.mUI->GetMouseOverIdx(), -1) << "the index is put back afterwards";
  EXPECT_NEAR(rig.Plain(FakePlugin::kFree), 7.5, 1e-9);
  (void)ctrl;
}

TEST(ParameterBox, DisabledBoxDrawsItsTextAtHalfAlpha)
{
  // The brightest red of the text over the empty (black) image scales with the text's alpha.
  auto brightestRed = [](bool disabled) {
    PlugRig rig;
    const BoxCase& box = kBoxes[1];
    auto* ctrl = AttachBox(rig, box);
    rig.SetParam(box.mParamIdx, -8.0);
    ctrl->SetDisabled(disabled);
    rig.mUI->DrawAll();
    int best = 0;
    // Scans the box pixel by pixel. Red weighted by alpha, R x A / 255, follows the text's
    // opacity.
    for (int py = static_cast<int>(box.mRect.T); py < static_cast<int>(box.mRect.B); ++py)
      for (int px = static_cast<int>(box.mRect.L); px < static_cast<int>(box.mRect.R); ++px)
      {
        ig::IColor c;
        if (rig.mUI->GetPixel(px, py, c))
          best = std::max(best, c.R * c.A / 255);
      }
    return best;
  };
  const int enabled = brightestRed(false);
  const int disabled = brightestRed(true);
  ASSERT_GT(enabled, 200) << "the text is drawn in its colour (red 244)";
  // Half alpha is 127 of 255, so the disabled peak should be near enabled x 127 / 255, for example
  // 244 gives 121, within 3.
  EXPECT_NEAR(disabled, enabled * 127 / 255, 3);
}

// A box bound to kNoParameter takes a drag, a release and a wheel without calling the handler or
// the host. Its centre pixel stays black or transparent, because A x (R + G + B) is 0.
TEST(ParameterBox, BoxWithoutParameterDrawsAndSendsNothing)
{
  FakeRig rig;
  const ig::IRECT rect{10.f, 10.f, 60.f, 31.f};
  rig.Attach(new IVParameterControlOv(rect, ig::kNoParameter, BoxText(), kGearing));
  rig.PressAndDrag(rect.MW(), rect.MH(), -30.f);
  rig.mUI->OnMouseUp(rect.MW(), rect.MH(), kLeft);
  rig.mUI->OnMouseWheel(rect.MW(), rect.MH(), {}, 1.f);
  EXPECT_TRUE(rig.mPlugin.mCalls.empty());
  EXPECT_TRUE(rig.mHost.ValuesSent().empty());
  rig.mUI->DrawAll();
  ig::IColor c;
  ASSERT_TRUE(rig.mUI->GetPixel(static_cast<int>(rect.MW()), static_cast<int>(rect.MH()), c));
  EXPECT_EQ(c.A * (c.R + c.G + c.B), 0);
}

// The hidden control has empty bounds, takes the parameter's normalised value on attach (1 for
// "On"), and follows host-style sets.
TEST(ParameterBoxHidden, HasEmptyBoundsAndFollowsItsParameter)
{
  FakeRig rig;
  auto* hidden = rig.Attach(new IVParameterControlHiddenOv(FakePlugin::kTooltipsParam));
  EXPECT_TRUE(hidden->GetRECT().Empty());
  EXPECT_EQ(hidden->GetValue(), 1.0) << "attached with the parameter's value";
  rig.SetParam(FakePlugin::kTooltipsParam, 0.0);
  EXPECT_EQ(hidden->GetValue(), 0.0);
}

// SetStr marks the readout dirty only when the text differs. The bounds stay as given, and the
// readout ignores the mouse.
TEST(TextReadout, SameTextCausesNoRedrawAndANewTextOne)
{
  FakeRig rig;
  auto* readout = rig.Attach(new IVTextControlOv({47.f, 193.f, 174.f, 254.f}, "--- ", BoxText(), ig::COLOR_TRANSPARENT));
  // Cleared first, so the unchanged SetStr below can be seen not to dirty it.
  readout->SetClean();
  readout->SetStr("--- ");
  EXPECT_FALSE(readout->IsDirty());
  readout->SetStr("-23.0");
  EXPECT_TRUE(readout->IsDirty());
  EXPECT_STREQ(readout->GetStr(), "-23.0");
  EXPECT_EQ(readout->GetRECT(), (ig::IRECT{47.f, 193.f, 174.f, 254.f})) << "bounds are not fitted to the text";
  readout->SetClean();
  readout->SetStr("-23.0");
  EXPECT_FALSE(readout->IsDirty());
  EXPECT_TRUE(readout->GetIgnoreMouse());
}
