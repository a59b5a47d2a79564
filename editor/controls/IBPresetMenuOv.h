#pragma once
// The preset bar: shows the current preset's name, steps through the factory presets with a
// previous and a next button, and opens the preset menu (load, save, reset to default, save
// as default, factory and user presets).
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/controls/EllipsizeMiddle.h"
#include "platform/igraphics/IControls.h"
#include "platform/igraphics/IPopupMenu.h"
#include "platform/iplug/IPlugStructs.h"

namespace iplug
{
class IPlugAPIBase;
}

namespace vantrel
{
namespace ig = iplug::igraphics;

// What the bar needs of the plug-in beyond the framework: its own preset lists, the flag that
// makes a restore partial, and the copy of a record into the host-visible slot 0. The lists
// stay the plug-in's; they are read at each use, so a rescan is seen at once.
struct PresetBarLink
{
  iplug::IPlugAPIBase* mPlugin = nullptr;
  const std::vector<std::unique_ptr<iplug::IPreset>>* mFactoryPresets = nullptr;
  const std::vector<std::unique_ptr<iplug::IPreset>>* mUserPresets = nullptr;
  const iplug::IPreset* mInitPreset = nullptr;
  std::atomic<bool>* mLoadingPreset = nullptr;
  // Where the bar keeps the factory position it steps from, so that a reopened editor goes on
  // from there (null: the bar keeps it itself).
  int* mFactoryIdx = nullptr;
  std::function<void(const iplug::IPreset&)> mCopyPresetToFirstSlot;
  // Makes the plug-in's data folders where they are missing, before a save dialog opens in them.
  std::function<void()> mMakeDataFolders;
};

// The link for a plug-in class with CopyPresetToFirstSlot and a preset store with
// mFactoryPresets, mUserPresets, mInitPreset and mLoadingPreset. A template so that the bar
// itself is built once for every format profile.
template <class PluginT, class StoreT>
PresetBarLink MakePresetBarLink(PluginT* plugin, StoreT* store)
{
  PresetBarLink link;
  link.mPlugin = plugin;
  if (store)
  {
    link.mFactoryPresets = &store->mFactoryPresets;
    link.mUserPresets = &store->mUserPresets;
    link.mInitPreset = &store->mInitPreset;
    link.mLoadingPreset = &store->mLoadingPreset;
    link.mFactoryIdx = &store->mFactoryIdx;
  }
  if (plugin)
  {
    link.mCopyPresetToFirstSlot = [plugin](const iplug::IPreset& record) { plugin->CopyPresetToFirstSlot(record); };
    link.mMakeDataFolders = [plugin] { plugin->MakePluginFolders(); };
  }
  return link;
}

class IBPresetMenuOv : public ig::IControl
{
public:
  IBPresetMenuOv(PresetBarLink link, const ig::IRECT& bounds, const ig::IRECT& menuRect, const ig::IRECT& nameRect,
                 const ig::IText& text, const ig::IBitmap& prevBitmap, const ig::IBitmap& nextBitmap,
                 const char* folder);
  // The same for the plug-in object and its preset store.
  template <class PluginT, class StoreT>
  IBPresetMenuOv(PluginT* plugin, const ig::IRECT& bounds, const ig::IRECT& menuRect, const ig::IRECT& nameRect,
                 const ig::IText& text, const ig::IBitmap& prevBitmap, const ig::IBitmap& nextBitmap, StoreT* store,
                 const char* folder)
    : IBPresetMenuOv(MakePresetBarLink(plugin, store), bounds, menuRect, nameRect, text, prevBitmap, nextBitmap,
                     folder)
  {
  }
  ~IBPresetMenuOv() override;

  void OnMouseDown(float x, float y, const ig::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const ig::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const ig::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnResize() override { SetDirty(false, ig::kNoValIdx); }
  void OnPopupMenuSelection(ig::IPopupMenu* menu, int valIdx) override { OnPresetMenuSelection(menu, valIdx); }
  void Draw(ig::IGraphics& g) override;

  // Rebuilds the menu and pops it up at the bar.
  void BuildPresetMenu();
  void OnPresetMenuSelection(ig::IPopupMenu* menu, int valIdx);

  // The full path picked in the last load or save dialog (empty after a cancel).
  const std::string& GetChosenPath() const { return mChosenPath; }
  const std::string& GetDialogFolder() const { return mDialogFolder; }
  // The factory preset the previous and next buttons step from: the preset on display when it
  // is a factory preset, else the one last applied from the bar (0 after a user preset).
  int GetFactoryIdx() const;
  bool GetHovered() const { return mHovered; }
  bool GetPrevPressed() const { return mPrevPressed; }
  bool GetNextPressed() const { return mNextPressed; }
  const ig::IRECT& GetMenuRect() const { return mMenuRect; }
  const ig::IRECT& GetNameRect() const { return mNameRect; }
  const ig::IRECT& GetPrevRect() const { return mPrevRect; }
  const ig::IRECT& GetNextRect() const { return mNextRect; }
  ig::IPopupMenu& GetMenu() { return mMenu; }
  ig::IPopupMenu* GetFactoryMenu() const { return mFactoryMenu; }
  ig::IPopupMenu* GetUserMenu() const { return mUserMenu; }

  // Where the previous and next buttons start (top-left corners, points).
  static constexpr float kPrevX = 426.f;
  static constexpr float kNextX = 450.f;
  static constexpr float kButtonY = 7.f;
  // Length of the shown name, in bytes.
  static constexpr int kNameLength = 20;
  // Longest preset name the bar formats, in bytes.
  static constexpr size_t kMaxNameBytes = 255;
  static constexpr const char* kTooltipPrefix = "Preset menu: ";

  // Item indices of the last build.
  int mItemSave = -1;
  int mItemLoad = -1;
  int mItemReset = -1;
  int mItemSaveAsDefault = -1;

private:
  // The current slot's name, or empty when the current index is outside the slot list.
  std::string CurrentPresetName() const;
  // Applies a factory or user preset with only the parameters presets carry (null: nothing).
  void ApplyStoredPreset(const iplug::IPreset* record);
  // Restores record through preset slot 0 and tells the host what changed.
  void RestoreRecord(const iplug::IPreset& record);
  // The position kept in the link's store, or the bar's own.
  int& StoredFactoryIdx() { return mLink.mFactoryIdx ? *mLink.mFactoryIdx : mOwnFactoryIdx; }
  int StoredFactoryIdx() const { return mLink.mFactoryIdx ? *mLink.mFactoryIdx : mOwnFactoryIdx; }
  // Steps the factory position by delta from GetFactoryIdx and applies the preset there; at
  // either end nothing is applied.
  void StepFactoryPreset(int delta);
  // Runs a file dialog; when it closes, its path goes into mChosenPath (empty without an
  // editor or on cancel) and command is sent.
  void RunFileDialog(ig::EFileAction action, int command);
  int NFactoryPresets() const;

  std::string mDialogFolder;
  std::string mChosenPath;
  std::string mExtension = "qxs";
  ig::IPopupMenu mMenu;
  ig::IPopupMenu* mFactoryMenu = nullptr;  // owned by an item of mMenu
  ig::IPopupMenu* mUserMenu = nullptr;     // owned by an item of mMenu
  int mSavePresetCmd = -1;
  int mSaveAsDefaultCmd = -1;
  int mLoadPresetCmd = -1;
  int mRescanCmd = -1;
  PresetBarLink mLink;
  int mNameLength = kNameLength;
  int mOwnFactoryIdx = 0;
  bool mPrevPressed = false;
  bool mNextPressed = false;
  ig::IRECT mMenuRect;
  ig::IRECT mNameRect;
  ig::IRECT mPrevRect;
  ig::IRECT mNextRect;
  ig::IBitmap mPrevBitmap;
  ig::IBitmap mNextBitmap;
  bool mHovered = false;
};
} // namespace vantrel
