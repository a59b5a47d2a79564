#include "platform/igraphics/IPopupMenuControl.h"

#include <algorithm>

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

// Whether target is menu or one of its submenus at any depth.
bool MenuTreeHolds(const IPopupMenu& menu, const IPopupMenu* target)
{
  if (&menu == target)
    return true;
  for (int i = 0; i < menu.NItems(); ++i)
    if (const IPopupMenu* sub = menu.GetItem(i)->GetSubmenu(); sub && MenuTreeHolds(*sub, target))
      return true;
  return false;
}

void ClearChoices(IPopupMenu& menu)
{
  menu.SetChosenItemIdx(-1);
  for (int i = 0; i < menu.NItems(); ++i)
    if (IPopupMenu* sub = menu.GetItem(i)->GetSubmenu())
      ClearChoices(*sub);
}

float TitleHeight(const IPopupMenu& menu)
{
  return menu.GetRootTitle()[0] != '\0' ? IPopupMenuControl::kItemHeight : 0.f;
}

float ItemHeight(const IPopupMenu::Item& item)
{
  return item.GetIsSeparator() ? IPopupMenuControl::kSeparatorHeight : IPopupMenuControl::kItemHeight;
}
} // namespace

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
  mPanels.clear();
  mMenu = &menu;
  ClearChoices(menu);
  OpenPanel(menu, anchor.L, anchor.B);
  Hide(false);
  SetDirty(false);
}

void IPopupMenuControl::OpenPanel(IPopupMenu& menu, float x, float y)
{
  float width = kMinPanelWidth;
  float height = TitleHeight(menu);
  IGraphics* g = GetUI();
  for (int i = 0; i < menu.NItems(); ++i)
  {
    const IPopupMenu::Item& item = *menu.GetItem(i);
    height += ItemHeight(item);
    if (g && !item.GetIsSeparator())
    {
      IRECT r;
      width = std::max(width, g->MeasureText(mText, item.GetText(), r) + 2.f * kTextPad);
    }
  }
  if (g && TitleHeight(menu) > 0.f)
  {
    IRECT r;
    width = std::max(width, g->MeasureText(mText, menu.GetRootTitle(), r) + 2.f * kTextPad);
  }
  if (g)
  {
    // Keep the panel inside the editor where it fits.
    const float w = static_cast<float>(g->Width());
    const float h = static_cast<float>(g->Height());
    if (x + width > w)
      x = std::max(0.f, w - width);
    if (y + height > h)
      y = std::max(0.f, h - height);
  }
  mPanels.push_back({&menu, IRECT(x, y, x + width, y + height), -1});
  IRECT all;
  for (const Panel& p : mPanels)
    all = all.Union(p.mRect);
  SetTargetAndDrawRECTs(all);
}

IRECT IPopupMenuControl::GetItemRect(int depth, int index) const
{
  if (depth < 0 || depth >= static_cast<int>(mPanels.size()))
    return {};
  const Panel& panel = mPanels[static_cast<size_t>(depth)];
  if (index < 0 || index >= panel.mMenu->NItems())
    return {};
  float top = panel.mRect.T + TitleHeight(*panel.mMenu);
  for (int i = 0; i < index; ++i)
    top += ItemHeight(*panel.mMenu->GetItem(i));
  return {panel.mRect.L, top, panel.mRect.R, top + ItemHeight(*panel.mMenu->GetItem(index))};
}

int IPopupMenuControl::HitPanel(float x, float y) const
{
  for (int p = static_cast<int>(mPanels.size()) - 1; p >= 0; --p)
    if (mPanels[static_cast<size_t>(p)].mRect.Contains(x, y))
      return p;
  return -1;
}

int IPopupMenuControl::HitItem(const Panel& panel, float y) const
{
  float top = panel.mRect.T + TitleHeight(*panel.mMenu);
  for (int i = 0; i < panel.mMenu->NItems(); ++i)
  {
    const float bottom = top + ItemHeight(*panel.mMenu->GetItem(i));
    if (y >= top && y < bottom)
      return i;
    top = bottom;
  }
  return -1;
}

void IPopupMenuControl::OnMouseDown(float x, float y, const IMouseMod& /*mod*/)
{
  if (!IsOpen())
    return;
  const int p = HitPanel(x, y);
  if (p < 0)
  {
    Dismiss();
    return;
  }
  const Panel panel = mPanels[static_cast<size_t>(p)];
  const int index = HitItem(panel, y);
  IPopupMenu::Item* item = panel.mMenu->GetItem(index);
  if (!item)
    return;
  if (IPopupMenu* sub = item->GetSubmenu())
  {
    mPanels.resize(static_cast<size_t>(p) + 1);
    OpenPanel(*sub, panel.mRect.R, GetItemRect(p, index).T);
    SetDirty(false);
    return;
  }
  ChooseItem(*panel.mMenu, index);
}

void IPopupMenuControl::OnMouseOver(float x, float y, const IMouseMod& mod)
{
  for (size_t p = 0; p < mPanels.size(); ++p)
  {
    Panel& panel = mPanels[p];
    const int hover = panel.mRect.Contains(x, y) ? HitItem(panel, y) : -1;
    if (hover != panel.mHoverIdx)
    {
      panel.mHoverIdx = hover;
      SetDirty(false);
    }
  }
  IControl::OnMouseOver(x, y, mod);
}

bool IPopupMenuControl::OnKeyDown(float /*x*/, float /*y*/, const IKeyPress& key)
{
  if (!IsOpen())
    return false;
  if (key.VK == kVK_ESCAPE)
    Dismiss();
  return true;
}

bool IPopupMenuControl::ChooseItem(IPopupMenu& menu, int index)
{
  if (!mMenu || !MenuTreeHolds(*mMenu, &menu))
    return false;
  const IPopupMenu::Item* item = menu.GetItem(index);
  if (!item || !item->GetIsChoosable() || item->GetSubmenu())
    return false;
  menu.SetChosenItemIdx(index);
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
  mMenu = nullptr;
  mPanels.clear();
  Hide(true);
  if (GetUI())
    GetUI()->SetControlValueAfterPopupMenu(chosen);
}

void IPopupMenuControl::Draw(IGraphics& g)
{
  for (const Panel& panel : mPanels)
  {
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
    for (int i = 0; i < panel.mMenu->NItems(); ++i)
    {
      const IPopupMenu::Item& item = *panel.mMenu->GetItem(i);
      const IRECT r = IRECT(panel.mRect.L, 0.f, panel.mRect.R, 0.f);
      float top = panel.mRect.T + titleH;
      for (int j = 0; j < i; ++j)
        top += ItemHeight(*panel.mMenu->GetItem(j));
      const IRECT row(r.L, top, r.R, top + ItemHeight(item));
      if (item.GetIsSeparator())
      {
        g.DrawLine(kSeparatorColor, row.L + kCheckInset, row.MH(), row.R - kCheckInset, row.MH());
        continue;
      }
      if (i == panel.mHoverIdx && item.GetIsChoosable())
        g.FillRect(kHoverColor, row);
      style.mColor = item.GetEnabled() && !item.GetIsTitle() ? kItemTextColor : kDisabledTextColor;
      g.DrawText(style, item.GetText(), IRECT(row.L + kTextPad, row.T, row.R - kTextPad, row.B));
      if (item.GetChecked())
      {
        const float cx = row.L + kTextPad * 0.5f;
        g.DrawLine(style.mColor, cx - 4.f, row.MH(), cx - 1.f, row.MH() + 3.f, nullptr, 2.f);
        g.DrawLine(style.mColor, cx - 1.f, row.MH() + 3.f, cx + 4.f, row.MH() - 4.f, nullptr, 2.f);
      }
      if (item.GetSubmenu())
      {
        const float ax = row.R - kCheckInset;
        g.FillTriangle(style.mColor, ax - kArrowSize, row.MH() - kArrowSize, ax - kArrowSize,
                       row.MH() + kArrowSize, ax, row.MH());
      }
    }
  }
}
} // namespace iplug::igraphics
