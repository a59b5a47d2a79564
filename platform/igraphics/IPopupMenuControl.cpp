/*
 * Shows a popup menu tree as a stack of panels drawn inside the editor, root first in mPanels and
 * each opened submenu after it. Each panel keeps its menu, rectangle and highlight. When a panel's
 * items are taller than the editor, it also keeps a scroll window starting at mFirst between two
 * scroll rows. Mouse, wheel, idle ticks and keys change the highlight, scroll a panel or open
 * panels. A choice or a dismissal goes through Close, which empties the panels, hides the control
 * and hands the chosen menu or null to the graphics context. CreatePopupMenu must come first;
 * until then IsOpen is false and input is ignored.
 */
#include "platform/igraphics/IPopupMenuControl.h"

#include <algorithm>
#include <cmath>

#include "platform/igraphics/IGraphics.h"

namespace iplug::igraphics
{
namespace
{
constexpr IColor kPanelColor{255, 45, 45, 48};
constexpr IColor kFrameColor{255, 110, 110, 115};
constexpr IColor kHoverColor{255, 80, 80, 92};
constexpr IColor kItemTextColor{255, 225, 225, 225};
constexpr IColor kDisabledTextColor{255, 120, 120, 120};
constexpr IColor kTitleTextColor{255, 160, 160, 165};
constexpr IColor kSeparatorColor{255, 90, 90, 95};
constexpr float kCheckInset = 6.f;
constexpr float kArrowSize = 4.f;
constexpr IColor kScrollRowColor{255, 55, 55, 60};

// Whether target is menu or one of its submenus at any depth.
bool MenuTreeHolds(const IPopupMenu& menu, const IPopupMenu* target)
{
  // The recursion depth follows the submenu nesting; the root itself counts as held.
  if (&menu == target)
    return true;
  for (int i = 0; i < menu.NItems(); ++i)
    if (const IPopupMenu* sub = menu.GetItem(i)->GetSubmenu(); sub && MenuTreeHolds(*sub, target))
      return true;
  return false;
}

// Resets the chosen index to -1 on the menu and every submenu below it, so no index left from an
// earlier opening is reported as this opening's choice.
void ClearChoices(IPopupMenu& menu)
{
  menu.SetChosenItemIdx(-1);
  for (int i = 0; i < menu.NItems(); ++i)
    if (IPopupMenu* sub = menu.GetItem(i)->GetSubmenu())
      ClearChoices(*sub);
}

// A full item-height title row is reserved only when the menu's title text is not empty.
float TitleHeight(const IPopupMenu& menu)
{
  return menu.GetRootTitle()[0] != '\0' ? IPopupMenuControl::kItemHeight : 0.f;
}

float ItemHeight(const IPopupMenu::Item& item)
{
  return item.GetIsSeparator() ? IPopupMenuControl::kSeparatorHeight : IPopupMenuControl::kItemHeight;
}
} // namespace

// The control starts hidden and only becomes visible through CreatePopupMenu.
IPopupMenuControl::IPopupMenuControl(const IText& text, const IRECT& bounds)
  : IControl(bounds)
{
  mText = text;
  mHide = true;
}

bool IPopupMenuControl::IsHit(float /*x*/, float /*y*/) const
{
  return IsOpen();  // while open the menu takes every click; one outside dismisses it
}

void IPopupMenuControl::CreatePopupMenu(IPopupMenu& menu, const IRECT& anchor)
{
  // Clearing first drops every panel of an earlier menu, so the new root becomes depth 0.
  mPanels.clear();
  mMenu = &menu;
  ClearChoices(menu);
  OpenPanel(menu, anchor.L, anchor.B);
  Hide(false);
  SetDirty(false);
}

// Sizes the panel to its widest text plus padding on both sides, at least kMinPanelWidth, and to
// the title plus the sum of its row heights, then pushes it as the deepest panel. Without a
// graphics context no text is measured and the panel is neither clamped nor made to scroll.
void IPopupMenuControl::OpenPanel(IPopupMenu& menu, float x, float y)
{
  float width = kMinPanelWidth;
  const float titleH = TitleHeight(menu);
  float height = titleH;
  IGraphics* g = GetUI();
  for (int i = 0; i < menu.NItems(); ++i)
  {
    const IPopupMenu::Item& item = *menu.GetItem(i);
    height += ItemHeight(item);
    if (g && !item.GetIsSeparator())
    {
      IRECT r;
      // Example: a text 150 wide needs 150 + 2 * 20 = 190, which beats the 120 minimum.
      width = std::max(width, g->MeasureText(mText, item.GetText(), r) + 2.f * kTextPad);
    }
  }
  if (g && titleH > 0.f)
  {
    IRECT r;
    width = std::max(width, g->MeasureText(mText, menu.GetRootTitle(), r) + 2.f * kTextPad);
  }
  bool scrolls = false;
  if (g)
  {
    // Keep the panel inside the editor; a menu taller than the editor scrolls inside it, with
    // room for at least one item between the scroll rows.
    const float w = static_cast<float>(g->Width());
    const float h = static_cast<float>(g->Height());
    if (height > h)
    {
      scrolls = true;
      // The minimum keeps the title, both scroll rows and one item: with a title that is 20 + 28 +
      // 20 = 68. An editor only 50 high still gets a 68-high panel, which then overhangs its
      // bottom.
      height = std::max(h, titleH + 2.f * kScrollRowHeight + kItemHeight);
    }
    if (x + width > w)
      x = std::max(0.f, w - width);
    if (y + height > h)
      y = std::max(0.f, h - height);
  }
  Panel panel;
  panel.mMenu = &menu;
  panel.mRect = IRECT(x, y, x + width, y + height);
  panel.mScrolls = scrolls;
  mPanels.push_back(panel);
  // The control's rectangles become the union of all open panels, so they cover the root and every
  // submenu beside it.
  IRECT all;
  for (const Panel& p : mPanels)
    all = all.Union(p.mRect);
  SetTargetAndDrawRECTs(all);
}

float IPopupMenuControl::ItemsTop(const Panel& panel) const
{
  // Items start below the title and, when the panel scrolls, below the upper scroll row as well.
  return panel.mRect.T + TitleHeight(*panel.mMenu) + (panel.mScrolls ? kScrollRowHeight : 0.f);
}

float IPopupMenuControl::ItemsBottom(const Panel& panel) const
{
  return panel.mRect.B - (panel.mScrolls ? kScrollRowHeight : 0.f);
}

// Adds item heights from mFirst until they pass the room. The first item is always counted even if
// it alone does not fit, so the view is never empty while items remain. The 0.001 slack keeps an
// exact fit from being cut by rounding. Example: room 60 and four 20-high items from 0: after
// three items used is 60, not above 60.001; the fourth makes 80, so it returns 3.
int IPopupMenuControl::EndOfView(const Panel& panel) const
{
  const float room = ItemsBottom(panel) - ItemsTop(panel);
  float used = 0.f;
  int end = panel.mFirst;
  while (end < panel.mMenu->NItems())
  {
    used += ItemHeight(*panel.mMenu->GetItem(end));
    if (used > room + 0.001f && end > panel.mFirst)
      break;
    ++end;
  }
  return end;
}

// Walks back from the last item while items fit, giving the smallest start at which the last item
// is still shown. The final min keeps the result a valid index, and 0 for an empty menu. Example:
// room 60 and five 20-high items: items 4, 3 and 2 fit, item 1 would make 80, so it returns 2.
int IPopupMenuControl::LastFirst(const Panel& panel) const
{
  const int n = panel.mMenu->NItems();
  const float room = ItemsBottom(panel) - ItemsTop(panel);
  float used = 0.f;
  int first = n;
  while (first > 0)
  {
    const float h = ItemHeight(*panel.mMenu->GetItem(first - 1));
    if (used + h > room + 0.001f && first < n)
      break;
    used += h;
    --first;
  }
  return std::min(first, std::max(n - 1, 0));
}

bool IPopupMenuControl::ScrollBy(Panel& panel, int steps)
{
  if (!panel.mScrolls)
    return false;
  // Clamping lets a step past either end move only as far as the range allows; when the view is
  // already at that end, nothing changes and false is returned.
  const int first = std::clamp(panel.mFirst + steps, 0, LastFirst(panel));
  if (first == panel.mFirst)
    return false;
  panel.mFirst = first;
  SetDirty(false);
  return true;
}

void IPopupMenuControl::ScrollTo(Panel& panel, int index)
{
  if (!panel.mScrolls)
    return;
  // Scrolling up puts the item exactly at the top. Scrolling down goes one item at a time until
  // the item is before EndOfView, and stops when ScrollBy can move no further.
  if (index < panel.mFirst)
    ScrollBy(panel, index - panel.mFirst);
  while (index >= EndOfView(panel) && ScrollBy(panel, 1))
  {
  }
}

IRECT IPopupMenuControl::GetPanelRect(int depth) const
{
  return depth >= 0 && depth < NPanels() ? mPanels[static_cast<size_t>(depth)].mRect : IRECT();
}

IRECT IPopupMenuControl::GetScrollUpRect(int depth) const
{
  if (depth < 0 || depth >= NPanels() || !mPanels[static_cast<size_t>(depth)].mScrolls)
    return {};
  const Panel& panel = mPanels[static_cast<size_t>(depth)];
  // ItemsTop already includes the upper row, so stepping back one row height gives the row between
  // the title and the first item.
  const float top = ItemsTop(panel) - kScrollRowHeight;
  return {panel.mRect.L, top, panel.mRect.R, top + kScrollRowHeight};
}

IRECT IPopupMenuControl::GetScrollDownRect(int depth) const
{
  if (depth < 0 || depth >= NPanels() || !mPanels[static_cast<size_t>(depth)].mScrolls)
    return {};
  const Panel& panel = mPanels[static_cast<size_t>(depth)];
  return {panel.mRect.L, panel.mRect.B - kScrollRowHeight, panel.mRect.R, panel.mRect.B};
}

int IPopupMenuControl::GetHighlightedItem(int depth) const
{
  return depth >= 0 && depth < NPanels() ? mPanels[static_cast<size_t>(depth)].mHoverIdx : -1;
}

IRECT IPopupMenuControl::GetItemRect(int depth, int index) const
{
  if (depth < 0 || depth >= static_cast<int>(mPanels.size()))
    return {};
  const Panel& panel = mPanels[static_cast<size_t>(depth)];
  if (index < panel.mFirst || index >= EndOfView(panel))
    return {};
  // Rows are stacked from ItemsTop by summing the heights of the shown items before index.
  // Example: with mFirst 2, and items 2 and 3 a normal item and a separator, item 4 starts at
  // ItemsTop + 20 + 7.
  float top = ItemsTop(panel);
  for (int i = panel.mFirst; i < index; ++i)
    top += ItemHeight(*panel.mMenu->GetItem(i));
  return {panel.mRect.L, top, panel.mRect.R, top + ItemHeight(*panel.mMenu->GetItem(index))};
}

int IPopupMenuControl::HitPanel(float x, float y) const
{
  // The deepest panel is searched first, so where a submenu overlaps its parent the submenu gets
  // the point.
  for (int p = static_cast<int>(mPanels.size()) - 1; p >= 0; --p)
    if (mPanels[static_cast<size_t>(p)].mRect.Contains(x, y))
      return p;
  return -1;
}

int IPopupMenuControl::HitItem(const Panel& panel, float y) const
{
  // Points on the title or on a scroll row hit no item.
  if (y < ItemsTop(panel) || y >= ItemsBottom(panel))
    return -1;
  float top = ItemsTop(panel);
  const int end = EndOfView(panel);
  for (int i = panel.mFirst; i < end; ++i)
  {
    const float bottom = top + ItemHeight(*panel.mMenu->GetItem(i));
    if (y >= top && y < bottom)
      return i;
    top = bottom;
  }
  return -1;
}

void IPopupMenuControl::OpenSubmenuOf(int depth, int index, bool highlightFirst)
{
  const Panel panel = mPanels[static_cast<size_t>(depth)];
  IPopupMenu* sub = panel.mMenu->GetItem(index)->GetSubmenu();
  if (!sub)
    return;
  // Panels deeper than depth are dropped before the new one is pushed, so only one submenu per
  // level stays open.
  mPanels.resize(static_cast<size_t>(depth) + 1);
  // The submenu opens at the parent's right edge, its top level with the row of the item that
  // opened it. OpenPanel may still move it to stay inside the editor.
  OpenPanel(*sub, panel.mRect.R, GetItemRect(depth, index).T);
  if (highlightFirst)
    MoveHighlight(mPanels.back(), 1);
  SetDirty(false);
}

void IPopupMenuControl::OnMouseDown(float x, float y, const IMouseMod& /*mod*/)
{
  if (!IsOpen())
    return;
  // A click outside every panel dismisses. Inside a panel, the scroll rows are checked before the
  // items because they lie inside the panel rectangle too.
  const int p = HitPanel(x, y);
  if (p < 0)
  {
    Dismiss();
    return;
  }
  Panel& panel = mPanels[static_cast<size_t>(p)];
  if (GetScrollUpRect(p).Contains(x, y))
  {
    ScrollBy(panel, -1);
    return;
  }
  if (GetScrollDownRect(p).Contains(x, y))
  {
    ScrollBy(panel, 1);
    return;
  }
  const int index = HitItem(panel, y);
  IPopupMenu::Item* item = panel.mMenu->GetItem(index);
  if (!item)
    return;
  if (item->GetSubmenu())
  {
    OpenSubmenuOf(p, index, false);
    return;
  }
  // ChooseItem refuses a row that is not choosable, and then the menu stays open.
  ChooseItem(*panel.mMenu, index);
}

void IPopupMenuControl::OnMouseOver(float x, float y, const IMouseMod& mod)
{
  for (size_t p = 0; p < mPanels.size(); ++p)
  {
    Panel& panel = mPanels[p];
    const bool inside = panel.mRect.Contains(x, y);
    // Outside a panel its old highlight is kept. Inside it, a spot without an item, such as the
    // title or a scroll row, gives -1.
    const int hover = inside ? HitItem(panel, y) : panel.mHoverIdx;
    int scroll = 0;
    if (inside && GetScrollUpRect(static_cast<int>(p)).Contains(x, y))
      scroll = -1;
    else if (inside && GetScrollDownRect(static_cast<int>(p)).Contains(x, y))
      scroll = 1;
    // Set again on every move for every panel, so OnIdleTick scrolls only while the pointer rests
    // on a scroll row.
    panel.mHoverScroll = scroll;
    // Leaving a panel keeps its highlight, so the keys go on from where the mouse left.
    if (inside && hover != panel.mHoverIdx)
    {
      panel.mHoverIdx = hover;
      SetDirty(false);
    }
  }
  IControl::OnMouseOver(x, y, mod);
}

void IPopupMenuControl::OnMouseWheel(float x, float y, const IMouseMod& /*mod*/, float d)
{
  const int p = HitPanel(x, y);
  if (p < 0 || d == 0.f)
    return;
  // One notch up (d = 1) gives -3 steps: the view moves three items up. A fraction that rounds to
  // zero still moves one item in its direction.
  const int steps = static_cast<int>(std::lround(-d * kWheelItems));
  Panel& panel = mPanels[static_cast<size_t>(p)];
  if (ScrollBy(panel, steps != 0 ? steps : (d > 0.f ? -1 : 1)))
    panel.mHoverIdx = HitItem(panel, y);  // the highlight stays under the mouse, on the item now there
}

bool IPopupMenuControl::OnIdleTick()
{
  bool moved = false;
  for (Panel& panel : mPanels)
    if (panel.mHoverScroll != 0)
      moved = ScrollBy(panel, panel.mHoverScroll) || moved;
  return moved;
}

void IPopupMenuControl::MoveHighlight(Panel& panel, int dir)
{
  const int n = panel.mMenu->NItems();
  if (n == 0)
    return;
  int i = panel.mHoverIdx;
  for (int step = 0; step < n; ++step)
  {
    // With no highlight, down starts at the first item and up at the last; otherwise it steps by
    // dir. Rows that are neither choosable nor an enabled submenu are skipped. The n-step limit
    // ends the search when no row qualifies.
    i = i < 0 ? (dir > 0 ? 0 : n - 1) : i + dir;
    if (i < 0 || i >= n)
      return;  // stays on the first or last item
    const IPopupMenu::Item& item = *panel.mMenu->GetItem(i);
    if (item.GetIsChoosable() || (item.GetSubmenu() && item.GetEnabled()))
    {
      panel.mHoverIdx = i;
      ScrollTo(panel, i);
      SetDirty(false);
      return;
    }
  }
}

bool IPopupMenuControl::OnKeyDown(float /*x*/, float /*y*/, const IKeyPress& key)
{
  if (!IsOpen() || mPanels.empty())
    return false;
  // Keys act only on the deepest panel; each parent keeps the highlight on the item that opened
  // its child.
  const int depth = NPanels() - 1;
  Panel& panel = mPanels.back();
  const IPopupMenu::Item* item = panel.mMenu->GetItem(panel.mHoverIdx);
  switch (key.VK)
  {
    case kVK_ESCAPE: Dismiss(); break;
    case kVK_UP: MoveHighlight(panel, -1); break;
    case kVK_DOWN: MoveHighlight(panel, 1); break;
    case kVK_LEFT:
      // Left closes only the deepest submenu; at the root it does nothing and never dismisses.
      if (depth > 0)
      {
        mPanels.pop_back();
        SetDirty(false);
      }
      break;
    case kVK_RIGHT:
      if (item && item->GetSubmenu())
        OpenSubmenuOf(depth, panel.mHoverIdx, true);
      break;
    case kVK_RETURN:
      if (item && item->GetSubmenu())
        OpenSubmenuOf(depth, panel.mHoverIdx, true);
      else if (item)
        ChooseItem(*panel.mMenu, panel.mHoverIdx);
      break;
    default: break;
  }
  // Any key reports handled while the menu is open, including keys with no action here.
  return true;
}

bool IPopupMenuControl::ChooseItem(IPopupMenu& menu, int index)
{
  // A menu outside the open tree is refused, so a menu from an earlier opening cannot close this
  // one.
  if (!mMenu || !MenuTreeHolds(*mMenu, &menu))
    return false;
  const IPopupMenu::Item* item = menu.GetItem(index);
  if (!item || !item->GetIsChoosable() || item->GetSubmenu())
    return false;
  menu.SetChosenItemIdx(index);
  // Close gets the menu that holds the item, which may be a submenu rather than the root.
  Close(&menu);
  return true;
}

void IPopupMenuControl::Dismiss()
{
  if (IsOpen())
    Close(nullptr);
}

void IPopupMenuControl::Close(IPopupMenu* chosen)
{
  // State is cleared before the graphics context is told, so IsOpen is already false when the
  // choice is handed on.
  mMenu = nullptr;
  mPanels.clear();
  Hide(true);
  if (GetUI())
    GetUI()->SetControlValueAfterPopupMenu(chosen);
}

void IPopupMenuControl::Draw(IGraphics& g)
{
  // Panels are drawn root first, so a submenu covers its parent where they overlap. This matches
  // the deepest-first search in HitPanel.
  for (size_t p = 0; p < mPanels.size(); ++p)
  {
    const Panel& panel = mPanels[p];
    g.FillRect(kPanelColor, panel.mRect);
    g.DrawRect(kFrameColor, panel.mRect);
    IText style = mText;
    style.mAlign = EAlign::kNear;
    style.mVAlign = EVAlign::kMiddle;
    const float titleH = TitleHeight(*panel.mMenu);
    if (titleH > 0.f)
    {
      style.mColor = kTitleTextColor;
      g.DrawText(style, panel.mMenu->GetRootTitle(),
                 IRECT(panel.mRect.L + kTextPad, panel.mRect.T, panel.mRect.R, panel.mRect.T + titleH));
    }
    if (panel.mScrolls)
    {
      // Each scroll row shows an arrow only while there is something to scroll to.
      const IRECT up = GetScrollUpRect(static_cast<int>(p));
      const IRECT down = GetScrollDownRect(static_cast<int>(p));
      g.FillRect(kScrollRowColor, up);
      g.FillRect(kScrollRowColor, down);
      const float s = kArrowSize;
      if (panel.mFirst > 0)
        g.FillTriangle(kItemTextColor, up.MW() - s, up.MH() + s * 0.5f, up.MW() + s, up.MH() + s * 0.5f, up.MW(),
                       up.MH() - s * 0.5f);
      if (EndOfView(panel) < panel.mMenu->NItems())
        g.FillTriangle(kItemTextColor, down.MW() - s, down.MH() - s * 0.5f, down.MW() + s, down.MH() - s * 0.5f,
                       down.MW(), down.MH() + s * 0.5f);
    }
    const int end = EndOfView(panel);
    for (int i = panel.mFirst; i < end; ++i)
    {
      const IPopupMenu::Item& item = *panel.mMenu->GetItem(i);
      const IRECT row = GetItemRect(static_cast<int>(p), i);
      if (item.GetIsSeparator())
      {
        g.DrawLine(kSeparatorColor, row.L + kCheckInset, row.MH(), row.R - kCheckInset, row.MH());
        continue;
      }
      // mHoverIdx can rest on any row the mouse is over, but the highlight is painted only on rows
      // that can be acted on.
      if (i == panel.mHoverIdx && (item.GetIsChoosable() || item.GetSubmenu()))
        g.FillRect(kHoverColor, row);
      style.mColor = item.GetEnabled() && !item.GetIsTitle() ? kItemTextColor : kDisabledTextColor;
      g.DrawText(style, item.GetText(), IRECT(row.L + kTextPad, row.T, row.R - kTextPad, row.B));
      if (item.GetChecked())
      {
        // The check mark sits inside the left text padding, centred kTextPad / 2 = 10 in from the
        // row edge.
        const float cx = row.L + kTextPad * 0.5f;
        g.DrawLine(style.mColor, cx - 4.f, row.MH(), cx - 1.f, row.MH() + 3.f, nullptr, 2.f);
        g.DrawLine(style.mColor, cx - 1.f, row.MH() + 3.f, cx + 4.f, row.MH() - 4.f, nullptr, 2.f);
      }
      if (item.GetSubmenu())
      {
        // The submenu arrow points right, with its tip kCheckInset in from the row's right edge.
        const float ax = row.R - kCheckInset;
        g.FillTriangle(style.mColor, ax - kArrowSize, row.MH() - kArrowSize, ax - kArrowSize,
                       row.MH() + kArrowSize, ax, row.MH());
      }
    }
  }
}
} // namespace iplug::igraphics
