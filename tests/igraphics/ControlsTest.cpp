/*
 * Tests how the graphics context keeps controls and routes values and input, using ProbeControl
 * instances. Probes record their mouse events in mEvents. The fixture plug-in records
 * parameter-change calls in mParamCalls and host notifications in mHost.mCalls. The covered paths
 * are: attach order and tags, values from delegate to control, user edits from control to plug-in
 * and host, mouse capture, right-click menus, double clicks, mouse-over and tooltips. The two
 * stock controls, the bitmap switch and the text control, are also checked.
 */
#include <gtest/gtest.h>

#include "tests/igraphics/GraphicsFixture.h"

using namespace vantrel::test;
using iplug::kSourceUI;

TEST(IGraphicsControls, AttachOrderGivesIndicesAndTagsFindTheFirstMatch)
{
  GfxFixture f;
  IGraphics& g = *f.graphics;
  auto* a = g.AttachControl(new ProbeControl(IRECT(0, 0, 10, 10)));
  // Controls b and c share tag 7, so the lookup below must pick the earlier one.
  auto* b = g.AttachControl(new ProbeControl(IRECT(0, 0, 10, 10)), 7);
  auto* c = g.AttachControl(new ProbeControl(IRECT(0, 0, 10, 10)), 7);
  g.AttachCornerResizer(new ICornerResizerControl(g.GetBounds(), 16.f));
  g.AttachTextEntryControl();
  g.AttachPopupMenuControl();

  // Only the three probes get indices; the resizer, text entry and popup menu are not counted.
  EXPECT_EQ(g.NControls(), 3) << "the resizer, text entry and popup menu are held apart";
  EXPECT_EQ(g.GetControl(0), a);
  EXPECT_EQ(g.GetControl(2), c);
  EXPECT_EQ(g.GetControl(3), nullptr);
  EXPECT_EQ(g.GetControl(-1), nullptr);
  EXPECT_EQ(g.GetControlIdx(b), 1);
  // Because the resizer is kept outside the list, looking up its index gives -1.
  EXPECT_EQ(g.GetControlIdx(g.GetCornerResizer()), -1);
  EXPECT_EQ(g.GetControlWithTag(7), b) << "the first control with the tag";
  EXPECT_EQ(g.GetControlWithTag(3), nullptr);
  EXPECT_EQ(g.GetControlWithTag(kNoTag), nullptr) << "untagged controls are not found by -1";
  EXPECT_EQ(a->GetTag(), kNoTag);
  EXPECT_EQ(a->GetUI(), &g);
  EXPECT_EQ(a->GetDelegate(), &f.plugin);
  // Attaching null returns null and leaves the count unchanged.
  EXPECT_EQ(g.AttachControl(nullptr), nullptr);
  EXPECT_EQ(g.NControls(), 3);
}

TEST(IGraphicsControls, AttachedControlTakesItsParameterValueAndFollowsTheDelegate)
{
  GfxFixture f;
  // As this file's checks show, Level maps -60 to 0, 30 to 0.75 and 60 to 1 when normalised.
  f.plugin.GetParam(kParamLevel)->Set(30.0);  // normalised 0.75
  auto* c = static_cast<ProbeControl*>(f.graphics->AttachControl(new ProbeControl(IRECT(0, 0, 10, 10), kParamLevel)));
  EXPECT_DOUBLE_EQ(c->GetValue(), 0.75);
  IRECT dirty;
  // Drawing first clears the dirty state, so IsDirty below reflects only the delegate's change.
  f.graphics->Draw(f.graphics->GetBounds());
  // The last argument says whether the value is already normalised. Here -60 with false becomes
  // 0.0, and below 0.25 with true is kept as it is.
  f.plugin.SendParameterValueFromDelegate(kParamLevel, -60.0, false);
  EXPECT_DOUBLE_EQ(c->GetValue(), 0.0) << "plain values are normalised";
  EXPECT_TRUE(f.graphics->IsDirty(dirty));
  f.plugin.SendParameterValueFromDelegate(kParamLevel, 0.25, true);
  EXPECT_DOUBLE_EQ(c->GetValue(), 0.25);
  EXPECT_TRUE(f.plugin.mParamCalls.empty()) << "delegate values are not sent on";
  EXPECT_TRUE(f.plugin.mHost.mCalls.empty());
}

TEST(IGraphicsControls, SetDirtyWithTriggerSendsTheParameterAsAUserEdit)
{
  GfxFixture f;
  auto* c = f.graphics->AttachControl(new ProbeControl(IRECT(0, 0, 10, 10), kParamLevel));
  auto* peer = f.graphics->AttachControl(new ProbeControl(IRECT(20, 0, 30, 10), kParamLevel));
  int actions = 0;
  c->SetActionFunction([&](IControl*) { ++actions; });

  // SetValue changes only the control's own value; nothing reaches the plug-in until SetDirty.
  c->SetValue(0.75);
  c->SetDirty(false);
  EXPECT_TRUE(f.plugin.mParamCalls.empty()) << "without trigger only a redraw";
  EXPECT_EQ(actions, 0);

  // With trigger set, one call does all of this in order. It sets the parameter, calls the change
  // handler with UI source and offset -1, informs the host of the normalised value, updates the
  // peer control and runs the action function once.
  c->SetDirty(true);
  ASSERT_EQ(f.plugin.mParamCalls.size(), 1u);
  EXPECT_EQ(f.plugin.mParamCalls[0].mParamIdx, kParamLevel);
  EXPECT_EQ(f.plugin.mParamCalls[0].mSource, kSourceUI);
  EXPECT_EQ(f.plugin.mParamCalls[0].mSampleOffset, -1);
  EXPECT_DOUBLE_EQ(f.plugin.mParamCalls[0].mValue, 30.0) << "the parameter is set before OnParamChange";
  ASSERT_EQ(f.plugin.mHost.mCalls.size(), 1u);
  EXPECT_EQ(f.plugin.mHost.mCalls[0].mWhat, "value") << "the host is informed";
  EXPECT_DOUBLE_EQ(f.plugin.mHost.mCalls[0].mValue, 0.75);
  EXPECT_DOUBLE_EQ(peer->GetValue(), 0.75) << "other controls of the parameter follow";
  EXPECT_EQ(actions, 1);

  // Values are clamped into 0..1 before they are sent; an unbound control sends nothing.
  c->SetValue(7.0);
  // The value 7.0 is clamped to 1.0, which sets Level to its plain maximum of 60.
  c->SetDirty(true);
  EXPECT_DOUBLE_EQ(c->GetValue(), 1.0);
  EXPECT_DOUBLE_EQ(f.plugin.GetParam(kParamLevel)->Value(), 60.0);
  auto* unbound = f.graphics->AttachControl(new ProbeControl(IRECT(0, 0, 10, 10)));
  const size_t before = f.plugin.mParamCalls.size();
  // A control with no parameter produces no parameter call even with trigger set.
  unbound->SetDirty(true);
  EXPECT_EQ(f.plugin.mParamCalls.size(), before);
}

TEST(IGraphicsControls, ValueToDefaultAndUserInputSendOnlyChanges)
{
  GfxFixture f;
  f.plugin.GetParam(kParamLevel)->Set(12.0);
  auto* c = f.graphics->AttachControl(new ProbeControl(IRECT(0, 0, 10, 10), kParamLevel));
  // Level was at 12 and its default is 0, so the reset differs and sends exactly one call.
  c->SetValueToDefault(0);
  ASSERT_EQ(f.plugin.mParamCalls.size(), 1u);
  EXPECT_DOUBLE_EQ(f.plugin.mParamCalls[0].mValue, 0.0) << "the default of Level";
  // Sending the current value again is filtered out; only the change to 1.0 adds a second call.
  c->SetValueFromUserInput(c->GetValue());
  EXPECT_EQ(f.plugin.mParamCalls.size(), 1u) << "an unchanged value sends nothing";
  c->SetValueFromUserInput(1.0);
  EXPECT_EQ(f.plugin.mParamCalls.size(), 2u);
}

TEST(IGraphicsEvents, PressDragReleaseGoToTheControlThatTookThePress)
{
  GfxFixture f;
  IGraphics& g = *f.graphics;
  auto* below = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(IRECT(0, 0, 100, 100), kParamLevel)));
  auto* above = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(IRECT(50, 50, 150, 150))));
  IMouseMod left;
  left.L = true;

  // The later-attached control lies on top, so it takes the press.
  g.OnMouseDown(60, 60, left);  // both contain the point: the last attached wins
  ASSERT_EQ(above->mEvents.size(), 1u);
  EXPECT_EQ(above->mEvents[0].mWhat, "down");
  EXPECT_TRUE(below->mEvents.empty());
  g.OnMouseDrag(300, 300, 240, 240, left);
  g.OnMouseUp(300, 300, left);  // released far outside: still delivered
  ASSERT_EQ(above->mEvents.size(), 3u);
  EXPECT_EQ(above->mEvents[1].mWhat, "drag");
  EXPECT_EQ(above->mEvents[2].mWhat, "up");
  // Releasing the button clears the capture.
  EXPECT_EQ(g.GetCapturedControl(), nullptr);

  // A press on a bound control is bracketed by the host's edit gesture.
  g.OnMouseDown(10, 10, left);
  g.OnMouseUp(10, 10, left);
  // Exactly two host calls, so this press and release send no value of their own, only the gesture
  // bracket.
  ASSERT_EQ(f.plugin.mHost.mCalls.size(), 2u);
  EXPECT_EQ(f.plugin.mHost.mCalls[0].mWhat, "begin");
  EXPECT_EQ(f.plugin.mHost.mCalls[1].mWhat, "end");

  // Hidden, disabled and mouse-ignoring controls are passed over.
  for (int variant = 0; variant < 3; ++variant)
  {
    SCOPED_TRACE(variant);
    // Each pass sets one of the three flags and clears the other two, so only one condition
    // applies at a time.
    above->Hide(variant == 0);
    above->SetDisabled(variant == 1);
    above->SetIgnoreMouse(variant == 2);
    const size_t aboveEvents = above->mEvents.size();
    const size_t belowEvents = below->mEvents.size();
    g.OnMouseDown(60, 60, left);
    g.OnMouseUp(60, 60, left);
    EXPECT_EQ(above->mEvents.size(), aboveEvents);
    // The lower control receives both the press and the release, hence two more events.
    EXPECT_EQ(below->mEvents.size(), belowEvents + 2);
  }
}

TEST(IGraphicsEvents, RightClickOnABoundControlOpensTheHostMenuInstead)
{
  GfxFixture f;
  IGraphics& g = *f.graphics;
  auto* bound = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(IRECT(0, 0, 50, 50), kParamMode)));
  auto* free = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(IRECT(100, 0, 150, 50))));
  std::vector<int> menus;
  // The menu callback receives the parameter index of the control that was clicked.
  g.SetParamMenuFunc([&](int paramIdx, float, float) { menus.push_back(paramIdx); });
  IMouseMod right;
  right.R = true;
  g.OnMouseDown(10, 10, right);
  g.OnMouseUp(10, 10, right);
  EXPECT_EQ(menus, std::vector<int>{kParamMode});
  // The bound control itself receives no event from the right click.
  EXPECT_TRUE(bound->mEvents.empty());
  g.OnMouseDown(110, 10, right);
  ASSERT_EQ(free->mEvents.size(), 1u) << "a control without a parameter gets the right click";
  EXPECT_TRUE(free->mEvents[0].mMod.R);
}

TEST(IGraphicsEvents, DoubleClickIsASecondPressWhenTheControlAsksForIt)
{
  GfxFixture f;
  IGraphics& g = *f.graphics;
  auto* plain = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(IRECT(0, 0, 50, 50))));
  auto* single = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(IRECT(100, 0, 150, 50))));
  single->SetDblAsSingleClick(true);
  // A double click returns true when it lands on a control and false over an empty area.
  EXPECT_TRUE(g.OnMouseDblClick(10, 10, {}));
  EXPECT_TRUE(g.OnMouseDblClick(110, 10, {}));
  EXPECT_FALSE(g.OnMouseDblClick(300, 300, {}));
  ASSERT_EQ(plain->mEvents.size(), 1u);
  EXPECT_EQ(plain->mEvents[0].mWhat, "dbl");
  ASSERT_EQ(single->mEvents.size(), 1u);
  EXPECT_EQ(single->mEvents[0].mWhat, "down");
}

TEST(IGraphicsEvents, MouseOverFollowsTheSwitchAndTracksTheIndex)
{
  GfxFixture f;
  IGraphics& g = *f.graphics;
  auto* a = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(IRECT(0, 0, 50, 50))));
  a->SetTooltip("Tip A");
  g.AttachControl(new ProbeControl(IRECT(100, 0, 150, 50)));

  // The hovered index is tracked even while mouse-over events and tooltips are switched off.
  EXPECT_TRUE(g.OnMouseOver(10, 10, {}));
  EXPECT_EQ(g.GetMouseOverIdx(), 0);
  EXPECT_TRUE(a->mEvents.empty()) << "mouse-over events are off by default";
  EXPECT_EQ(g.GetShownTooltip(), "") << "tooltips are off by default";

  g.EnableMouseOver(true);
  g.EnableTooltips(true);
  // After enabling, moving within the same control delivers one event and shows its tooltip.
  g.OnMouseOver(12, 10, {});
  ASSERT_EQ(a->mEvents.size(), 1u);
  EXPECT_TRUE(a->GetMouseIsOver());
  EXPECT_EQ(g.GetShownTooltip(), "Tip A");
  g.OnMouseOver(110, 10, {});
  EXPECT_EQ(a->mEvents.back().mWhat, "out");
  EXPECT_EQ(g.GetMouseOverIdx(), 1);
  EXPECT_EQ(g.GetShownTooltip(), "");
  // An empty area returns false and resets the index to -1.
  EXPECT_FALSE(g.OnMouseOver(300, 300, {}));
  EXPECT_EQ(g.GetMouseOverIdx(), -1);
  g.OnMouseOver(10, 10, {});
  // Turning tooltips off also hides the tooltip that is being shown.
  g.EnableTooltips(false);
  EXPECT_EQ(g.GetShownTooltip(), "");
  // Leaving the window clears both the control's hover flag and the index.
  g.OnMouseOut();
  EXPECT_FALSE(a->GetMouseIsOver());
  EXPECT_EQ(g.GetMouseOverIdx(), -1);
}

TEST(IGraphicsControls, BitmapSwitchStepsThroughItsFramesAndWraps)
{
  GfxFixture f;
  IGraphics& g = *f.graphics;
  // Three frames of 110 / 3 = 36 points each, 82 points wide, give the rectangle 10,20 to 92,56.
  const IBitmap bitmap = g.LoadBitmap("targetmode.png", 3);  // three frames: three states
  auto* sw = static_cast<IBSwitchControl*>(g.AttachControl(new IBSwitchControl(10, 20, bitmap, kParamMode)));
  EXPECT_EQ(sw->GetRECT(), IRECT(10, 20, 92, 56)) << "one frame's size at the position";
  EXPECT_DOUBLE_EQ(sw->GetValue(), 0.5) << "Mode starts at Beta";
  // Each press adds 0.5, one step of three states, and wraps from 1.0 back to 0.0. Mode's plain
  // value is twice the normalised value: 0, 1 or 2.
  const double expected[] = {1.0, 0.0, 0.5, 1.0};
  for (double e : expected)
  {
    g.OnMouseDown(15, 25, {});
    g.OnMouseUp(15, 25, {});
    EXPECT_DOUBLE_EQ(sw->GetValue(), e);
    EXPECT_DOUBLE_EQ(f.plugin.GetParam(kParamMode)->Value(), 2.0 * e);
  }
  // After the loop the value is 1.0, so the double click wraps it to 0.0.
  EXPECT_TRUE(g.OnMouseDblClick(15, 25, {}));
  EXPECT_DOUBLE_EQ(sw->GetValue(), 0.0) << "a double-click is a second press";
}

TEST(IGraphicsControls, TextControlIgnoresTheMouseAndStoresTextWithoutRedraw)
{
  GfxFixture f;
  auto* text = static_cast<ITextControl*>(f.graphics->AttachControl(new ITextControl(IRECT(0, 0, 100, 40), "--- ")));
  f.graphics->DrawAll();
  // The text is stored but not marked for redraw, so IsDirty stays false after the earlier
  // DrawAll.
  text->SetStr("-23.0");
  EXPECT_STREQ(text->GetStr(), "-23.0");
  IRECT dirty;
  EXPECT_FALSE(f.graphics->IsDirty(dirty)) << "the framework's SetStr does not mark for redraw";
  // A text control ignores the mouse without being told to.
  EXPECT_TRUE(text->GetIgnoreMouse());
}
