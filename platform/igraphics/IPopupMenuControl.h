#pragma once
// The in-editor popup menu: draws a menu (and an opened submenu beside it) inside the editor
// window. A click on a choosable item chooses it, a click on an item with a submenu opens the
// submenu, a click elsewhere dismisses the menu. The control that asked for the menu then
// receives the (sub)menu of the chosen item, or null.
//
// A menu taller than the editor shows a window of its items between two scroll rows; the
// title stays on top. The mouse wheel over a panel, hovering a scroll row (one step per idle
// tick) and the arrow keys move the window, so every item stays reachable at any size.
#include <vector>

#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IPopupMenu.h"

namespace iplug::igraphics
{
class IPopupMenuControl : public IControl
{
public:
  explicit IPopupMenuControl(const IText& text = DEFAULT_TEXT, const IRECT& bounds = IRECT());

  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  bool OnKeyDown(float x, float y, const IKeyPress& key) override;
  bool IsHit(float x, float y) const override;

  // Opens menu with its top-left at the bottom-left of anchor (kept inside the editor).
  void CreatePopupMenu(IPopupMenu& menu, const IRECT& anchor);
  bool IsOpen() const { return mMenu != nullptr; }
  // The root menu while open, else null.
  IPopupMenu* GetMenu() const { return mMenu; }
  // Chooses item index of menu (the root or one of its submenus, at any depth) and closes.
  // Returns false (and leaves the menu open) for an item that cannot be chosen.
  bool ChooseItem(IPopupMenu& menu, int index);
  // Closes the menu without a choice.
  void Dismiss();
  // Rectangle of item index of the open menu panel at depth (0 root, 1 its open submenu...);
  // empty while the item is scrolled out of view.
  IRECT GetItemRect(int depth, int index) const;
  // The scroll rows of the panel at depth (empty when its items all fit).
  IRECT GetScrollUpRect(int depth) const;
  IRECT GetScrollDownRect(int depth) const;
  // The panel's rectangle at depth (empty when none).
  IRECT GetPanelRect(int depth) const;
  int NPanels() const { return static_cast<int>(mPanels.size()); }
  // The highlighted item of the panel at depth (-1 for none).
  int GetHighlightedItem(int depth) const;
  // One step of the scroll row under the mouse, if any; the graphics context calls it on its
  // idle tick. Returns whether a panel moved.
  bool OnIdleTick();

  static constexpr float kItemHeight = 20.f;
  static constexpr float kSeparatorHeight = 7.f;
  static constexpr float kScrollRowHeight = 14.f;
  static constexpr float kMinPanelWidth = 120.f;
  static constexpr float kTextPad = 20.f;
  // Items moved per wheel notch.
  static constexpr int kWheelItems = 3;

private:
  struct Panel
  {
    IPopupMenu* mMenu = nullptr;
    IRECT mRect;
    int mHoverIdx = -1;
    int mFirst = 0;          // first item shown
    bool mScrolls = false;   // items do not all fit: scroll rows are shown
    int mHoverScroll = 0;    // -1 over the upper scroll row, +1 over the lower one
  };

  void OpenPanel(IPopupMenu& menu, float x, float y);
  void Close(IPopupMenu* chosen);
  int HitPanel(float x, float y) const;
  int HitItem(const Panel& panel, float y) const;
  // Top and bottom of the area that shows items.
  float ItemsTop(const Panel& panel) const;
  float ItemsBottom(const Panel& panel) const;
  // Index after the last item shown from panel.mFirst.
  int EndOfView(const Panel& panel) const;
  // Largest first item that still fills the view.
  int LastFirst(const Panel& panel) const;
  // Moves the view by steps items (negative: up); returns whether it moved.
  bool ScrollBy(Panel& panel, int steps);
  // Moves the view so that item index is shown.
  void ScrollTo(Panel& panel, int index);
  // Highlights the next choosable (or submenu) item from the highlight in direction dir.
  void MoveHighlight(Panel& panel, int dir);
  void OpenSubmenuOf(int depth, int index, bool highlightFirst);

  IPopupMenu* mMenu = nullptr;
  std::vector<Panel> mPanels;
};
} // namespace iplug::igraphics
