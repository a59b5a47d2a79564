/*
 * Tests the popup menu model and the editor's popup menu, text entry and tooltip behaviour. A menu
 * is built in memory and opened for a ProbeControl with CreatePopupMenu, or through a parameter's
 * PromptUserInput. Mouse and key events are then sent through IGraphics. Each result is read back
 * from the probe's recorded selection, from the popup control's rectangles and highlight, or from
 * the plug-in's parameters and OnParamChange log. Several cases repeat at scales 0.5 and 3 to show
 * that layout holds in device pixels.
 */
#include <gtest/gtest.h>

#include "platform/igraphics/IPopupMenuControl.h"
#include "platform/igraphics/ITextEntryControl.h"
#include "tests/igraphics/GraphicsFixture.h"

using namespace vantrel::test;

namespace
{
// A menu of three items and a separator, the last item carrying a submenu of two.
void BuildMenu(IPopupMenu& menu)
{
  // Clearing first lets a reused menu start empty. The resulting layout is 0 "First", 1 separator,
  // 2 "Third" (checked) and 3 "Scale" with a submenu of two.
  menu.Clear();
  menu.AddItem("First");
  menu.AddSeparator();
  menu.AddItem("Third", -1, IPopupMenu::Item::kChecked);
  // Allocated with new and never deleted here; the test below expects the item holding it to own
  // it.
  auto* sub = new IPopupMenu();
  sub->AddItem("50%");
  sub->AddItem("75%");
  menu.AddItem("Scale", sub);
}

IMouseMod Left()
{
  IMouseMod m;
  m.L = true;
  return m;
}

void ClickAt(IGraphics& g, const IRECT& r)
{
  g.OnMouseDown(r.MW(), r.MH(), Left());
  g.OnMouseUp(r.MW(), r.MH(), Left());
}
} // namespace

TEST(IPopupMenu, ItemsOwnTheirSubmenusAndClearDeletesThem)
{
  IPopupMenu menu("Title");
  BuildMenu(menu);
  ASSERT_EQ(menu.NItems(), 4);
  EXPECT_STREQ(menu.GetItemText(0), "First");
  EXPECT_TRUE(menu.GetItem(1)->GetIsSeparator());
  // A separator reads as empty text, and its flags are exactly kSeparator.
  EXPECT_STREQ(menu.GetItemText(1), "");
  EXPECT_EQ(menu.GetItem(1)->GetFlags(), IPopupMenu::Item::kSeparator);
  EXPECT_TRUE(menu.IsItemChecked(2));
  EXPECT_EQ(menu.GetItem(0)->GetFlags(), IPopupMenu::Item::kNoFlags);
  ASSERT_NE(menu.GetItem(3)->GetSubmenu(), nullptr);
  EXPECT_EQ(menu.GetItem(3)->GetSubmenu()->NItems(), 2);
  EXPECT_EQ(menu.GetItem(0)->GetTag(), -1);
  // Checking item 0 alone must also clear the check on item 2.
  menu.CheckItemAlone(0);
  EXPECT_TRUE(menu.IsItemChecked(0));
  EXPECT_FALSE(menu.IsItemChecked(2));
  menu.SetChosenItemIdx(2);
  menu.Clear();
  EXPECT_EQ(menu.NItems(), 0);
  // Clear also resets the chosen index set just before, back to -1.
  EXPECT_EQ(menu.GetChosenItemIdx(), -1);
  // An index past the end gives null rather than failing.
  EXPECT_EQ(menu.GetItem(0), nullptr);
  EXPECT_STREQ(menu.GetRootTitle(), "Title");
}

TEST(IGraphicsPopupMenu, ChoosingAnItemCallsBackWithTheMenuThatHoldsIt)
{
  struct Case
  {
    const char* what;
    int depth;   // -1: click outside the menu
    int index;
    bool sub;    // the chosen item lies in the submenu
    // -2 matches the probe's logging of a dismissal with a null menu.
    int chosen;  // index reported, or -2 for a dismissed menu
  };
  const Case kCases[] = {
    {"first item", 0, 0, false, 0},
    {"checked item", 0, 2, false, 2},
    {"submenu item", 1, 1, true, 1},
    {"outside", -1, 0, false, -2},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    GfxFixture f;
    IGraphics& g = *f.graphics;
    // Attached explicitly here, whereas the next test relies on CreatePopupMenu attaching one on
    // demand.
    g.AttachPopupMenuControl();
    auto* probe = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(IRECT(20, 20, 60, 40))));
    IPopupMenu menu;
    BuildMenu(menu);
    g.CreatePopupMenu(*probe, menu, probe->GetRECT(), 0);
    IPopupMenuControl* popup = g.GetPopupMenuControl();
    ASSERT_TRUE(popup->IsOpen());
    // Opening alone delivers no selection; it arrives only once an item is chosen or the menu is
    // dismissed.
    EXPECT_EQ(probe->mSelections, 0) << "the choice comes later";
    if (c.depth < 0)
    {
      // A press far from the menu, near the editor's lower right corner, dismisses it.
      g.OnMouseDown(600, 480, Left());
    }
    else
    {
      if (c.depth == 1)
        ClickAt(g, popup->GetItemRect(0, 3));  // opens the submenu
      ClickAt(g, popup->GetItemRect(c.depth, c.index));
    }
    EXPECT_FALSE(popup->IsOpen());
    ASSERT_EQ(probe->mSelections, 1);
    EXPECT_EQ(probe->mSelectedIdx, c.chosen);
    // Only a real choice names a menu. For a submenu item it is the submenu, not the root.
    if (c.chosen >= 0)
      EXPECT_EQ(probe->mSelectedMenu, c.sub ? menu.GetItem(3)->GetSubmenu() : &menu);
    else
      EXPECT_EQ(probe->mSelectedMenu, nullptr);
  }
}

TEST(IGraphicsPopupMenu, SeparatorsAndSubmenuItemsCannotBeChosen)
{
  GfxFixture f;
  IGraphics& g = *f.graphics;
  auto* probe = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(IRECT(20, 20, 60, 40))));
  IPopupMenu menu;
  BuildMenu(menu);
  g.CreatePopupMenu(*probe, menu, probe->GetRECT(), 0);  // attaches a popup control on demand
  IPopupMenuControl* popup = g.GetPopupMenuControl();
  ASSERT_NE(popup, nullptr);
  // Index 1 is the separator and index 3 holds the submenu; neither may be chosen.
  EXPECT_FALSE(popup->ChooseItem(menu, 1));
  EXPECT_FALSE(popup->ChooseItem(menu, 3));
  // Clicking the separator leaves the menu open.
  ClickAt(g, popup->GetItemRect(0, 1));
  EXPECT_TRUE(popup->IsOpen());
  IPopupMenu stranger;
  stranger.AddItem("x");
  EXPECT_FALSE(popup->ChooseItem(stranger, 0)) << "only items of the open menu";
  EXPECT_TRUE(popup->ChooseItem(*menu.GetItem(3)->GetSubmenu(), 0));
  EXPECT_EQ(probe->mSelectedIdx, 0);
  // The popup control attached on demand is not counted; only the probe is.
  EXPECT_EQ(g.NControls(), 1);
}

TEST(IGraphicsPopupMenu, ReopeningAMenuDismissesTheOpenOneFirst)
{
  GfxFixture f;
  IGraphics& g = *f.graphics;
  auto* a = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(IRECT(20, 20, 60, 40))));
  auto* b = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(IRECT(80, 20, 120, 40))));
  IPopupMenu menuA;
  IPopupMenu menuB;
  BuildMenu(menuA);
  BuildMenu(menuB);
  g.CreatePopupMenu(*a, menuA, a->GetRECT());
  g.CreatePopupMenu(*b, menuB, b->GetRECT());
  // Opening b's menu first delivers a dismissal (-2) to a.
  EXPECT_EQ(a->mSelectedIdx, -2) << "dismissed";
  EXPECT_EQ(g.GetPopupMenuControl()->GetMenu(), &menuB);
}

TEST(IGraphicsPrompt, EnumerationPromptOffersItsTextsAndSetsTheChosenValue)
{
  GfxFixture f;
  IGraphics& g = *f.graphics;
  struct PromptControl : IControl
  {
    // Prompting is switched on so PromptUserInput opens the parameter's own prompt.
    explicit PromptControl(int param) : IControl(IRECT(10, 10, 90, 30), param) { DisablePrompt(false); }
    void Draw(IGraphics&) override {}
  };
  auto* c = g.AttachControl(new PromptControl(kParamMode));
  // For an enumeration the prompt is a popup menu titled with the parameter's name, listing its
  // texts.
  c->PromptUserInput(0);
  IPopupMenuControl* popup = g.GetPopupMenuControl();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->IsOpen());
  IPopupMenu* menu = popup->GetMenu();
  EXPECT_STREQ(menu->GetRootTitle(), "Mode");
  ASSERT_EQ(menu->NItems(), 3);
  EXPECT_STREQ(menu->GetItemText(0), "Alpha");
  EXPECT_STREQ(menu->GetItemText(2), "Gamma");
  EXPECT_FALSE(menu->IsItemChecked(0));
  EXPECT_TRUE(menu->IsItemChecked(1)) << "the current value, Beta";
  ClickAt(g, popup->GetItemRect(0, 2));
  // Choosing index 2 ("Gamma") sets the plain value 2.0 and logs one OnParamChange from the UI.
  EXPECT_DOUBLE_EQ(f.plugin.GetParam(kParamMode)->Value(), 2.0);
  ASSERT_EQ(f.plugin.mParamCalls.size(), 1u);
  EXPECT_EQ(f.plugin.mParamCalls[0].mSource, iplug::kSourceUI);

  // A disabled prompt opens nothing.
  c->DisablePrompt(true);
  c->PromptUserInput(0);
  EXPECT_FALSE(popup->IsOpen());
}

TEST(IGraphicsPrompt, TextEntryEditsADoubleWithTheParameterParsing)
{
  struct Case
  {
    const char* what;
    std::vector<IKeyPress> keys;
    double expected;
    size_t calls;
  };
  auto key = [](const char* utf8, int vk = kVK_NONE) {
    IKeyPress k;
    k.utf8 = utf8;
    k.VK = vk;
    return k;
  };
  const IKeyPress bs = key("", kVK_BACK);
  // The entry starts as "12.5", so four Backspaces empty it. Typing "-6" then gives -6.0. "12.5x"
  // is not a number, and Return on unchanged text also leaves 12.5 with no call. "999" is clamped
  // to the maximum, 60.
  const Case kCases[] = {
    {"typed value", {bs, bs, bs, bs, key("-"), key("6"), key("", kVK_RETURN)}, -6.0, 1},
    {"escape", {key("9"), key("", kVK_ESCAPE)}, 12.5, 0},
    {"unchanged", {key("", kVK_RETURN)}, 12.5, 0},
    {"not a number", {key("x"), key("", kVK_RETURN)}, 12.5, 0},
    {"clamped", {bs, bs, bs, bs, key("9"), key("9"), key("9"), key("", kVK_RETURN)}, 60.0, 1},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    GfxFixture f;
    IGraphics& g = *f.graphics;
    // Set directly: the escape case, which expects zero calls, shows that this logs no
    // OnParamChange.
    f.plugin.GetParam(kParamLevel)->Set(12.5);
    struct PromptControl : IControl
    {
      PromptControl() : IControl(IRECT(10, 10, 90, 30), kParamLevel) { DisablePrompt(false); }
      void Draw(IGraphics&) override {}
    };
    auto* ctl = g.AttachControl(new PromptControl());
    // A double-click inside the control's bounds (10,10 to 90,30) opens the entry.
    g.OnMouseDblClick(20, 20, {});
    ITextEntryControl* entry = g.GetTextEntryControl();
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->IsActive());
    EXPECT_EQ(entry->GetEditText(), "12.5") << "the value without unit, at the step's decimals";
    EXPECT_EQ(entry->GetRECT(), ctl->GetRECT());
    for (const IKeyPress& k : c.keys)
      EXPECT_TRUE(g.OnKeyDown(20, 20, k));
    EXPECT_FALSE(entry->IsActive());
    EXPECT_DOUBLE_EQ(f.plugin.GetParam(kParamLevel)->Value(), c.expected);
    EXPECT_EQ(f.plugin.mParamCalls.size(), c.calls);
  }
}

TEST(IGraphicsPrompt, AClickOutsideTheEntryCommitsIt)
{
  GfxFixture f;
  IGraphics& g = *f.graphics;
  struct PromptControl : IControl
  {
    PromptControl() : IControl(IRECT(10, 10, 90, 30), kParamCount) { DisablePrompt(false); }
    void Draw(IGraphics&) override {}
  };
  auto* ctl = g.AttachControl(new PromptControl());
  ctl->PromptUserInput(0);
  ITextEntryControl* entry = g.GetTextEntryControl();
  ASSERT_TRUE(entry && entry->IsActive());
  // Count's default is 2, shown without decimals because the parameter is a stepped int.
  EXPECT_EQ(entry->GetEditText(), "2");
  entry->SetEditText("4");
  // (300, 300) lies outside the entry, so the press commits the edited text.
  g.OnMouseDown(300, 300, Left());
  EXPECT_FALSE(entry->IsActive());
  EXPECT_DOUBLE_EQ(f.plugin.GetParam(kParamCount)->Value(), 4.0);
}

namespace
{
constexpr int kTallMenuItems = 35;

// A titled menu of 35 items, one of them checked, optionally as the submenu of a short root.
IPopupMenu* BuildTallMenu(IPopupMenu& root, bool asSubmenu, int checked)
{
  root.Clear();
  IPopupMenu* tall = &root;
  if (asSubmenu)
  {
    root.AddItem("Load");
    tall = new IPopupMenu();
    root.AddItem("Factory", tall);
  }
  for (int i = 0; i < kTallMenuItems; ++i)
    tall->AddItem(("Preset " + std::to_string(i)).c_str(), -1,
                  i == checked ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags);
  return tall;
}

IKeyPress Key(int vk)
{
  IKeyPress k;
  k.VK = vk;
  return k;
}
} // namespace

TEST(IGraphicsPopupMenu, EveryItemOfAMenuTallerThanTheEditorIsReachable)
{
  enum class EWay
  {
    Wheel,
    Keys,
    ScrollRow,
  };
  struct Case
  {
    const char* what;
    float scale;
    EWay way;
    bool asSubmenu;
  };
  const Case kCases[] = {
    {"wheel at 0.5", 0.5f, EWay::Wheel, false},         {"wheel at 3.0", 3.f, EWay::Wheel, false},
    {"keys at 0.5", 0.5f, EWay::Keys, false},           {"keys at 3.0", 3.f, EWay::Keys, false},
    {"scroll row at 0.5", 0.5f, EWay::ScrollRow, false}, {"scroll row at 3.0", 3.f, EWay::ScrollRow, false},
    {"submenu by wheel", 3.f, EWay::Wheel, true},       {"submenu by keys", 0.5f, EWay::Keys, true},
  };
  // Item 30 sits well below the first visible rows, so its check mark must follow the scroll.
  constexpr int kChecked = 30;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    GfxFixture f(c.scale);
    IGraphics& g = *f.graphics;
    g.EnableMouseOver(true);
    // The probe sits near the top edge, so the menu has room to open downward.
    auto* probe = new ProbeControl(IRECT(250.f, 8.f, 400.f, 30.f));
    g.AttachControl(probe);
    IPopupMenu root("Presets");
    IPopupMenu* tall = BuildTallMenu(root, c.asSubmenu, kChecked);
    g.CreatePopupMenu(*probe, root, probe->GetRECT());
    IPopupMenuControl& pm = *g.GetPopupMenuControl();
    int depth = 0;
    if (c.asSubmenu)
    {
      if (c.way == EWay::Keys)
      {
        // The first Down highlights "Load" and the second highlights "Factory". Right then opens
        // its submenu.
        g.OnKeyDown(0.f, 0.f, Key(kVK_DOWN));
        g.OnKeyDown(0.f, 0.f, Key(kVK_DOWN));
        g.OnKeyDown(0.f, 0.f, Key(kVK_RIGHT));
      }
      else
      {
        ClickAt(g, pm.GetItemRect(0, 1));
      }
      depth = 1;
      ASSERT_EQ(pm.NPanels(), 2);
    }
    const IRECT panel = pm.GetPanelRect(depth);
    // The panel stays inside the editor and shows only part of its items.
    EXPECT_GE(panel.T, 0.f);
    EXPECT_LE(panel.B, static_cast<float>(g.Height()));
    EXPECT_TRUE(pm.GetItemRect(depth, kTallMenuItems - 1).Empty());
    ASSERT_FALSE(pm.GetScrollDownRect(depth).Empty());
    // The root's title stays on top, above the upper scroll row.
    EXPECT_GE(pm.GetScrollUpRect(depth).T, panel.T + (depth == 0 ? IPopupMenuControl::kItemHeight : 0.f));

    // At most 70 steps bounds a scroll that never advances. The loop stops once item 34 is
    // visible.
    for (int step = 0; step < 2 * kTallMenuItems && pm.GetItemRect(depth, kTallMenuItems - 1).Empty(); ++step)
    {
      const IRECT down = pm.GetScrollDownRect(depth);
      switch (c.way)
      {
        case EWay::Wheel: g.OnMouseWheel(panel.MW(), panel.MH(), IMouseMod(), -1.f); break;
        case EWay::Keys: g.OnKeyDown(0.f, 0.f, Key(kVK_DOWN)); break;
        case EWay::ScrollRow:
          g.OnMouseOver(down.MW(), down.MH(), IMouseMod());
          pm.OnIdleTick();
          break;
      }
    }
    if (c.way == EWay::Keys)  // the highlight walks down to the last item
      for (int step = 0; step < kTallMenuItems && pm.GetHighlightedItem(depth) != kTallMenuItems - 1; ++step)
        g.OnKeyDown(0.f, 0.f, Key(kVK_DOWN));
    const IRECT last = pm.GetItemRect(depth, kTallMenuItems - 1);
    ASSERT_FALSE(last.Empty());
    EXPECT_LE(last.B, pm.GetScrollDownRect(depth).T + 0.01f);
    // Item 0 must have scrolled out of view.
    EXPECT_TRUE(pm.GetItemRect(depth, 0).Empty());
    // The checked item scrolled with the others and still carries its check mark.
    const IRECT checkedRow = pm.GetItemRect(depth, kChecked);
    ASSERT_FALSE(checkedRow.Empty());
    EXPECT_TRUE(tall->IsItemChecked(kChecked));
    g.DrawAll();
    IColor mark;
    bool markFound = false;
    // The mark is searched for near the middle of the left text pad. Points on a half-unit grid
    // around it are scaled to device pixels, and a pixel counts as the mark when its red channel
    // is above 200.
    const float cx = checkedRow.L + IPopupMenuControl::kTextPad * 0.5f;
    for (float dx = -4.f; dx <= 4.f && !markFound; dx += 0.5f)
      for (float dy = -4.f; dy <= 3.f && !markFound; dy += 0.5f)
        if (g.GetPixel(static_cast<int>((cx + dx) * c.scale), static_cast<int>((checkedRow.MH() + dy) * c.scale), mark))
          markFound = mark.R > 200;
    EXPECT_TRUE(markFound);

    // With keys, Return chooses the highlighted item. The other ways click the last row.
    if (c.way == EWay::Keys)
      g.OnKeyDown(0.f, 0.f, Key(kVK_RETURN));
    else
      ClickAt(g, last);
    // The choice names the menu that holds the item, which is the submenu in the submenu cases.
    EXPECT_EQ(probe->mSelectedMenu, tall);
    EXPECT_EQ(probe->mSelectedIdx, kTallMenuItems - 1);
    EXPECT_FALSE(pm.IsOpen());
  }
}

TEST(IGraphicsPopupMenu, NoTooltipIsDrawnWhileAMenuOrTextEntryIsOpen)
{
  for (const bool textEntry : {false, true})
  {
    SCOPED_TRACE(textEntry ? "text entry" : "menu");
    GfxFixture f;
    IGraphics& g = *f.graphics;
    g.EnableTooltips(true);
    g.EnableMouseOver(true);
    auto* opener = new ProbeControl(IRECT(100.f, 100.f, 200.f, 130.f), kParamLevel);
    opener->SetTooltip("Target level");
    auto* other = new ProbeControl(IRECT(300.f, 300.f, 400.f, 330.f));
    other->SetTooltip("Other control");
    g.AttachControl(opener);
    g.AttachControl(other);
    // Hovering the opener and drawing shows its tooltip; the assert checks it is set before
    // anything opens.
    g.OnMouseOver(150.f, 115.f, IMouseMod());
    g.DrawAll();
    ASSERT_EQ(g.GetShownTooltip(), "Target level");
    IPopupMenu menu;
    BuildMenu(menu);
    if (textEntry)
      g.CreateTextEntry(*opener, opener->GetText(), opener->GetRECT(), "1.0");
    else
      g.CreatePopupMenu(*opener, menu, opener->GetRECT());
    EXPECT_EQ(g.GetShownTooltip(), "");  // hidden at once, before the mouse moves
    // Moving to the other control and back must not bring any tooltip back while the menu or entry
    // is open.
    g.OnMouseOver(350.f, 315.f, IMouseMod());
    g.OnMouseOver(150.f, 115.f, IMouseMod());
    EXPECT_EQ(g.GetShownTooltip(), "");
    // The tooltip's old place is redrawn: the text entry or menu shows there, not the tip.
    IRECT dirty;
    // IsDirty fills in the region that still needs drawing.
    EXPECT_TRUE(g.IsDirty(dirty));
    g.Draw(dirty);
    IColor c;
    ASSERT_TRUE(g.GetPixel(150 + 12 + 6, 115 + 18 + 4, c));
    EXPECT_FALSE(c.R == 255 && c.G == 255 && c.B == 225);
    if (textEntry)
      g.GetTextEntryControl()->DismissEdit();
    else
      g.GetPopupMenuControl()->Dismiss();
    // Once closed, moving one unit over the opener is enough for its tooltip to show again.
    g.OnMouseOver(150.f, 116.f, IMouseMod());
    EXPECT_EQ(g.GetShownTooltip(), "Target level");  // back once they close
  }
}
