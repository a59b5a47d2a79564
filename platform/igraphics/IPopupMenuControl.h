#pragma once
// The in-editor popup menu: draws a menu (and an opened submenu beside it) inside the editor
// window. A click on a choosable item chooses it, a click on an item with a submenu opens the
// submenu, a click elsewhere dismisses the menu. The control that asked for the menu then
// receives the (sub)menu of the chosen item, or null.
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
  // Rectangle of item index of the open menu panel at depth (0 root, 1 its open submenu...).
  IRECT GetItemRect(int depth, int index) const;

  static constexpr float kItemHeight = 20.f;
  static constexpr float kSeparatorHeight = 7.f;
  static constexpr float kMinPanelWidth = 120.f;
  static constexpr float kTextPad = 20.f;

private:
  struct Panel
  {
    IPopupMenu* mMenu = nullptr;
    IRECT mRect;
    int mHoverIdx = -1;
  };

  void OpenPanel(IPopupMenu& menu, float x, float y);
  void Close(IPopupMenu* chosen);
  int HitPanel(float x, float y) const;
  int HitItem(const Panel& panel, float y) const;

  IPopupMenu* mMenu = nullptr;
  std::vector<Panel> mPanels;
};
} // namespace iplug::igraphics
