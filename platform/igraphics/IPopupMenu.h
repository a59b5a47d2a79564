#pragma once
// A popup menu: items with a text, flags, an optional owned submenu and a tag; after the user
// chooses, the menu holding the chosen item reports its index.
#include <memory>
#include <string>
#include <vector>

namespace iplug::igraphics
{
class IPopupMenu
{
public:
  class Item
  {
  public:
    enum Flags
    {
      kNoFlags = 0,
      kDisabled = 1 << 0,
      kTitle = 1 << 1,
      kChecked = 1 << 2,
      kSeparator = 1 << 3,
    };

    explicit Item(const char* text, int flags = kNoFlags, int tag = -1);
    // The item takes ownership of submenu (may be null).
    Item(const char* text, IPopupMenu* submenu);

    const char* GetText() const { return mText.c_str(); }
    void SetText(const char* text) { mText = text ? text : ""; }
    int GetFlags() const { return mFlags; }
    void SetFlags(int flags) { mFlags = flags; }
    bool GetEnabled() const { return !(mFlags & kDisabled); }
    bool GetChecked() const { return (mFlags & kChecked) != 0; }
    bool GetIsTitle() const { return (mFlags & kTitle) != 0; }
    bool GetIsSeparator() const { return (mFlags & kSeparator) != 0; }
    // A choosable item: enabled, no title, no separator.
    bool GetIsChoosable() const { return GetEnabled() && !GetIsTitle() && !GetIsSeparator(); }
    void SetChecked(bool checked) { mFlags = checked ? (mFlags | kChecked) : (mFlags & ~kChecked); }
    void SetEnabled(bool enabled) { mFlags = enabled ? (mFlags & ~kDisabled) : (mFlags | kDisabled); }
    int GetTag() const { return mTag; }
    void SetTag(int tag) { mTag = tag; }
    IPopupMenu* GetSubmenu() const { return mSubmenu.get(); }
    // Replaces the submenu; the item owns the new one.
    void SetSubmenu(IPopupMenu* submenu) { mSubmenu.reset(submenu); }

  private:
    std::string mText;
    std::unique_ptr<IPopupMenu> mSubmenu;
    int mFlags = kNoFlags;
    int mTag = -1;
  };

  explicit IPopupMenu(const char* rootTitle = "");
  IPopupMenu(const IPopupMenu&) = delete;
  IPopupMenu& operator=(const IPopupMenu&) = delete;

  // Appends (index -1) or inserts an item; the menu takes ownership. Returns the item.
  Item* AddItem(Item* item, int index = -1);
  Item* AddItem(const char* text, int index = -1, int itemFlags = Item::kNoFlags);
  // An item carrying submenu, which the item then owns.
  Item* AddItem(const char* text, IPopupMenu* submenu, int index = -1);
  // An item with an empty text and the separator flag.
  Item* AddSeparator(int index = -1);
  void RemoveItem(int index);
  // Deletes every item together with its submenu; no item is chosen afterwards.
  void Clear();

  int NItems() const { return static_cast<int>(mItems.size()); }
  // The item at index, or null.
  Item* GetItem(int index) const;
  const char* GetItemText(int index) const;
  // Index of item in this menu, or -1.
  int GetItemIndex(const Item* item) const;

  // The chosen item's index in this menu; -1 for none.
  int GetChosenItemIdx() const { return mChosenItemIdx; }
  void SetChosenItemIdx(int index) { mChosenItemIdx = index; }
  Item* GetChosenItem() const { return GetItem(mChosenItemIdx); }

  void CheckItem(int index, bool checked);
  // Checks index and clears the check mark of every other item.
  void CheckItemAlone(int index);
  bool IsItemChecked(int index) const;

  const char* GetRootTitle() const { return mRootTitle.c_str(); }
  void SetRootTitle(const char* title) { mRootTitle = title ? title : ""; }

private:
  std::vector<std::unique_ptr<Item>> mItems;
  std::string mRootTitle;
  int mChosenItemIdx = -1;
};
} // namespace iplug::igraphics
