#pragma once
// The plug-in menu button: opens a menu of the plug-in's services (about box, manual,
// change-log page, version check, data folder, tooltip switch, GUI-scale actions).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/igraphics/IControls.h"
#include "platform/igraphics/IPopupMenu.h"

namespace iplug
{
class IPlugAPIBase;
}

namespace vantrel
{
namespace ig = iplug::igraphics;

// The address that opens the manual "<plug-in name> manual.pdf" in dataFolder. A folder given
// with backslashes keeps them and is joined with a backslash ("file:///C:\...\Vantrel3 manual.pdf");
// an absolute POSIX folder gives a proper file address. Empty for an empty folder.
std::string ManualAddress(const std::string& dataFolder, const char* pluginName);
// The address that opens dataFolder itself; empty for an empty folder.
std::string FolderAddress(const std::string& dataFolder);

class IBInfoMenuOv : public ig::IControl, public ig::IBitmapBase
{
public:
  IBInfoMenuOv(iplug::IPlugAPIBase* plugin, const ig::IBitmap& bitmap, const std::string& dataFolder,
               const std::string& changelogURL, const std::vector<int>& paramMenuParams,
               const std::vector<int>& textItemCmds, const std::vector<std::string>& textItems,
               const std::vector<std::unique_ptr<iplug::IParam>>& extraParams, int firstExtraParamTag);

  void OnMouseDown(float x, float y, const ig::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const ig::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const ig::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnPopupMenuSelection(ig::IPopupMenu* menu, int valIdx) override { OnPluginMenuSelection(menu, valIdx); }
  void Draw(ig::IGraphics& g) override;

  // Rebuilds the menu and pops it up at the button.
  void BuildPluginMenu();
  void OnPluginMenuSelection(ig::IPopupMenu* menu, int valIdx);
  // Sets a parameter from the menu: nothing when it already holds the value; otherwise the
  // parameter is set, the editor's controls follow, the host is told and OnParamChange runs.
  void SetMenuParamValue(int paramIdx, double value);
  void SetMenuParamIndex(int paramIdx, int value);

  ig::IPopupMenu& GetMenu() { return mMenu; }
  bool GetHovered() const { return mHovered; }

  // Where the class places the button.
  static constexpr float kX = 221.f;
  static constexpr float kY = 8.f;
  // Longest address the menu hands to the desktop, in bytes.
  static constexpr size_t kMaxAddressBytes = 4096;

  // Remembered item indices of the last build.
  int mItemAbout = -1;
  int mItemManual = -1;
  int mItemChangelog = -1;
  int mItemUpdateCheck = -1;
  int mItemDataFolder = -1;
  int mItemTooltips = -1;
  int mItemResetScale = -1;
  int mItemMinScale = -1;

private:
  // Opens address through the graphics context; no title, confirmation or error text.
  void OpenAddress(const std::string& address);
  // Opens address the same way, and the editor says so in its message box (captioned with the
  // plug-in's name) when the desktop's opener is missing or fails; `what` names the thing.
  void OpenAddressTellingFailure(const std::string& address, const char* what);
  // Items for j = 0 .. number of display texts - 1: the text of value j, or empty.
  ig::IPopupMenu* MakeValueMenu(const iplug::IParam& param) const;

  iplug::IPlugAPIBase* mPlugin = nullptr;
  std::string mFolder;
  std::string mChangelogURL;
  ig::IPopupMenu mMenu;
  int mAboutCmd = -1;
  int mUpdateCheckCmd = -1;
  int mResetScaleCmd = -1;
  int mMinScaleCmd = -1;
  int mTooltipsParam = -1;
  std::vector<iplug::IParam*> mExtraParams;  // the plug-in's UI-only parameters (not owned)
  int mFirstExtraParamTag = -1;
  std::vector<ig::IPopupMenu*> mExtraParamMenus;  // owned by the items of mMenu
  std::vector<int> mExtraParamTags;
  std::vector<int> mParamMenuParams;
  std::vector<std::pair<ig::IPopupMenu*, int>> mParamMenus;  // submenu and its parameter index
  std::vector<std::string> mTextItems;
  std::vector<int> mTextItemCmds;
  std::vector<int> mTextItemIdx;
  bool mHovered = false;
};
} // namespace vantrel
