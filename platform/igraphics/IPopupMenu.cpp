/*
 * Keeps the menu's items in order, each owned through a unique_ptr, and answers lookups with a bad
 * index by null, an empty text or false.
 */
#include "platform/igraphics/IPopupMenu.h"

namespace iplug::igraphics
{
// A null text becomes empty.
IPopupMenu::Item::Item(const char* text, int flags, int tag)
  : mText(text ? text : "")
  , mFlags(flags)
  , mTag(tag)
{
}

IPopupMenu::Item::Item(const char* text, IPopupMenu* submenu)
  : mText(text ? text : "")
  , mSubmenu(submenu)
{
}

IPopupMenu::IPopupMenu(const char* rootTitle)
  : mRootTitle(rootTitle ? rootTitle : "")
{
}

IPopupMenu::Item* IPopupMenu::AddItem(Item* item, int index)
{
  // Ownership is taken at once, so the item is deleted if the insertion throws; a null item adds
  // nothing and returns null.
  std::unique_ptr<Item> owned(item);
  if (!owned)
    return nullptr;
  Item* result = owned.get();
  // Any index outside 0 .. NItems() - 1, NItems() included, appends.
  if (index < 0 || index >= NItems())
    mItems.push_back(std::move(owned));
  else
    mItems.insert(mItems.begin() + index, std::move(owned));
  return result;
}

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, int index, int itemFlags)
{
  return AddItem(new Item(text, itemFlags), index);
}

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, IPopupMenu* submenu, int index)
{
  return AddItem(new Item(text, submenu), index);
}

IPopupMenu::Item* IPopupMenu::AddSeparator(int index)
{
  return AddItem(new Item("", Item::kSeparator), index);
}

void IPopupMenu::RemoveItem(int index)
{
  if (index >= 0 && index < NItems())
    mItems.erase(mItems.begin() + index);
}

void IPopupMenu::Clear()
{
  mItems.clear();
  mChosenItemIdx = -1;
}

IPopupMenu::Item* IPopupMenu::GetItem(int index) const
{
  return index >= 0 && index < NItems() ? mItems[static_cast<size_t>(index)].get() : nullptr;
}

const char* IPopupMenu::GetItemText(int index) const
{
  const Item* item = GetItem(index);
  return item ? item->GetText() : "";
}

int IPopupMenu::GetItemIndex(const Item* item) const
{
  for (int i = 0; i < NItems(); ++i)
    if (mItems[static_cast<size_t>(i)].get() == item)
      return i;
  return -1;
}

void IPopupMenu::CheckItem(int index, bool checked)
{
  if (Item* item = GetItem(index))
    item->SetChecked(checked);
}

void IPopupMenu::CheckItemAlone(int index)
{
  // An index outside the menu clears every check mark.
  for (int i = 0; i < NItems(); ++i)
    mItems[static_cast<size_t>(i)]->SetChecked(i == index);
}

bool IPopupMenu::IsItemChecked(int index) const
{
  const Item* item = GetItem(index);
  return item && item->GetChecked();
}
} // namespace iplug::igraphics
