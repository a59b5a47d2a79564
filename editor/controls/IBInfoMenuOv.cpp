/*
 * Builds the plug-in menu behind the info icon and acts on its choices. Each press rebuilds the
 * menu from scratch, records the index of every fixed item and the owner of every submenu, and
 * hands the menu to the graphics context. OnPluginMenuSelection compares the chosen menu and item
 * with those records. It then sends a command, opens an address, or sets a parameter. Manual and
 * data-folder addresses come from the data folder path, with a file scheme chosen by the path's
 * first character.
 */
#include "editor/controls/IBInfoMenuOv.h"

#include "editor/controls/BitmapControls.h"
#include "editor/controls/ControlCommands.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/iplug/IPlugAPIBase.h"
#include "plugin/Params.h"

namespace vantrel
{
namespace
{
using Item = ig::IPopupMenu::Item;

constexpr const char* kManualSuffix = " manual.pdf";
constexpr const char* kFileScheme = "file://";         // followed by an absolute POSIX path
constexpr const char* kFileSchemeDrive = "file:///";   // followed by a drive path
constexpr char kWindowsSeparator = '\\';
constexpr char kPosixSeparator = '/';

// Cuts an address to the longest text the menu hands on.
std::string Bounded(std::string address)
{
  // The cut is by bytes, so the tail of a long path is lost.
  if (address.size() > IBInfoMenuOv::kMaxAddressBytes)
    address.resize(IBInfoMenuOv::kMaxAddressBytes);
  return address;
}

bool IsPosixAbsolute(const std::string& folder)
{
  // Only a leading '/' counts as POSIX. Anything else, such as "C:\Data", gets the drive form.
  return !folder.empty() && folder.front() == kPosixSeparator;
}
} // namespace

std::string ManualAddress(const std::string& dataFolder, const char* pluginName)
{
  // An empty address makes both open helpers do nothing.
  if (dataFolder.empty())
    return {};
  const std::string file = std::string(pluginName ? pluginName : "") + kManualSuffix;
  if (IsPosixAbsolute(dataFolder))
    return Bounded(kFileScheme + dataFolder + kPosixSeparator + file);
  return Bounded(kFileSchemeDrive + dataFolder + kWindowsSeparator + file);
}

std::string FolderAddress(const std::string& dataFolder)
{
  if (dataFolder.empty())
    return {};
  // The same scheme rule as ManualAddress, with no file name added.
  return Bounded((IsPosixAbsolute(dataFolder) ? kFileScheme : kFileSchemeDrive) + dataFolder);
}

IBInfoMenuOv::IBInfoMenuOv(iplug::IPlugAPIBase* plugin, const ig::IBitmap& bitmap, const std::string& dataFolder,
                           const std::string& changelogURL, const std::vector<int>& paramMenuParams,
                           const std::vector<int>& textItemCmds, const std::vector<std::string>& textItems,
                           const std::vector<std::unique_ptr<iplug::IParam>>& extraParams, int firstExtraParamTag)
  : IControl(ig::IRECT(kX, kY, kX + static_cast<float>(bitmap.FW()), kY + static_cast<float>(bitmap.FH())))
  , IBitmapBase(bitmap)
  , mPlugin(plugin)
  , mFolder(dataFolder)
  , mChangelogURL(changelogURL)
  , mAboutCmd(kCmdAbout)
  , mUpdateCheckCmd(kCmdCheckForUpdate)
  , mResetScaleCmd(kCmdResetGUIScale)
  , mMinScaleCmd(kCmdSetMinGUIScale)
  , mTooltipsParam(kTooltips)
  , mFirstExtraParamTag(firstExtraParamTag)
  , mParamMenuParams(paramMenuParams)
  , mTextItems(textItems)
  , mTextItemCmds(textItemCmds)
{
  AttachIControl(this);
  // Only raw pointers are kept. The caller's unique_ptrs keep ownership and must outlive this
  // control.
  for (const std::unique_ptr<iplug::IParam>& param : extraParams)
    mExtraParams.push_back(param.get());
}

void IBInfoMenuOv::OnMouseDown(float /*x*/, float /*y*/, const ig::IMouseMod& /*mod*/)
{
  SetDirty(false, ig::kNoValIdx);
  BuildPluginMenu();
}

void IBInfoMenuOv::OnMouseUp(float /*x*/, float /*y*/, const ig::IMouseMod& /*mod*/)
{
  SetDirty(false, ig::kNoValIdx);
}

void IBInfoMenuOv::OnMouseOver(float /*x*/, float /*y*/, const ig::IMouseMod& /*mod*/)
{
  mHovered = true;
  SetDirty(false, ig::kNoValIdx);
}

void IBInfoMenuOv::OnMouseOut()
{
  mHovered = false;
  SetDirty(false, ig::kNoValIdx);
}

void IBInfoMenuOv::Draw(ig::IGraphics& g)
{
  DrawHoverFrame(g, mBitmap, mRECT, mHovered, mBlend);
}

ig::IPopupMenu* IBInfoMenuOv::MakeValueMenu(const iplug::IParam& param) const
{
  auto* submenu = new ig::IPopupMenu();
  for (int j = 0; j < param.NDisplayTexts(); ++j)
  {
    const char* text = param.GetDisplayText(static_cast<double>(j));
    submenu->AddItem(text ? text : "");
  }
  return submenu;
}

void IBInfoMenuOv::BuildPluginMenu()
{
  // Every record from an earlier opening is dropped, so stale indices or submenu pointers cannot
  // match the new menu.
  mTextItemIdx.clear();
  mParamMenus.clear();
  mExtraParamMenus.clear();
  mExtraParamTags.clear();
  mMenu.Clear();

  // Each index is read right after its AddItem, so it stays correct however many separators come
  // before it.
  const auto lastIdx = [this] { return mMenu.NItems() - 1; };
  mMenu.AddItem(">> Plugin menu <<");
  mMenu.AddSeparator();
  mMenu.AddItem("About ...");
  mItemAbout = lastIdx();
  mMenu.AddSeparator();
  mMenu.AddItem("Open manual ...");
  mItemManual = lastIdx();
  mMenu.AddItem("Changelog ...");
  mItemChangelog = lastIdx();
  mMenu.AddItem("Check for update ...");
  mItemUpdateCheck = lastIdx();
  mMenu.AddSeparator();
  mMenu.AddItem("Open data folder ...");
  mItemDataFolder = lastIdx();
  mMenu.AddSeparator();
  const iplug::IParam* tooltips = mPlugin ? mPlugin->GetParam(mTooltipsParam) : nullptr;
  // The item is checked only when the value truncates to exactly 1.
  const bool tooltipsOn = tooltips && static_cast<int>(tooltips->Value()) == 1;
  mMenu.AddItem("Tooltips", -1, tooltipsOn ? Item::kChecked : Item::kNoFlags);
  mItemTooltips = lastIdx();
  mMenu.AddSeparator();
  mMenu.AddItem("Reset GUI scale");
  mItemResetScale = lastIdx();
  mMenu.AddItem("Set min GUI scale");
  mItemMinScale = lastIdx();

  if (!mParamMenuParams.empty())
  {
    mMenu.AddSeparator();
    for (const int paramIdx : mParamMenuParams)
    {
      const iplug::IParam* param = mPlugin ? mPlugin->GetParam(paramIdx) : nullptr;
      if (!param)
        continue;  // an index the plug-in does not have offers no submenu
      ig::IPopupMenu* submenu = MakeValueMenu(*param);
      // The current value, truncated, picks the one checked entry.
      submenu->CheckItemAlone(static_cast<int>(param->Value()));
      mMenu.AddItem(param->GetName(), submenu);
      mParamMenus.emplace_back(submenu, paramIdx);
    }
  }

  if (!mExtraParams.empty())
  {
    mMenu.AddSeparator();
    for (size_t p = 0; p < mExtraParams.size(); ++p)
    {
      // A null entry is skipped, but p still counts it, so tags keep matching positions. With
      // first tag 100 and entries [a, null, c] the tags are 100 and 102.
      if (!mExtraParams[p])
        continue;
      ig::IPopupMenu* submenu = MakeValueMenu(*mExtraParams[p]);
      mMenu.AddItem(mExtraParams[p]->GetName(), submenu);
      mExtraParamMenus.push_back(submenu);
      mExtraParamTags.push_back(mFirstExtraParamTag + static_cast<int>(p));
    }
  }

  if (!mTextItemCmds.empty())
  {
    mMenu.AddSeparator();
    for (size_t i = 0; i < mTextItemCmds.size(); ++i)
    {
      // A command with no label still gets an empty item and a recorded index.
      mMenu.AddItem(i < mTextItems.size() ? mTextItems[i].c_str() : "");
      mTextItemIdx.push_back(lastIdx());
    }
  }

  if (GetUI())
    GetUI()->CreatePopupMenu(*this, mMenu, mRECT, 0);
}

void IBInfoMenuOv::OpenAddress(const std::string& address)
{
  if (!address.empty() && GetUI())
    GetUI()->OpenURL(address.c_str(), nullptr, nullptr, nullptr);  // the result is ignored
}

void IBInfoMenuOv::OpenAddressTellingFailure(const std::string& address, const char* what)
{
  if (!address.empty() && GetUI())
    GetUI()->OpenURLTellingFailure(address.c_str(), what, mPlugin ? mPlugin->GetPluginName() : "");
}

void IBInfoMenuOv::OnPluginMenuSelection(ig::IPopupMenu* menu, int /*valIdx*/)
{
  // The control returns to value 0 before any choice is handled.
  SetValue(0.0, 0);
  SetDirty(true, ig::kNoValIdx);  // no parameter: only a redraw
  // A null menu means nothing was chosen.
  if (!menu)
    return;

  const int chosen = menu->GetChosenItemIdx();
  if (menu == &mMenu)
  {
    // A negative index from the main menu means no item was picked.
    if (chosen < 0)
      return;
    if (chosen == mItemAbout)
      SendCommand(*this, mAboutCmd);
    else if (chosen == mItemUpdateCheck)
      SendCommand(*this, mUpdateCheckCmd);
    else if (chosen == mItemManual)
      OpenAddressTellingFailure(ManualAddress(mFolder, mPlugin ? mPlugin->GetPluginName() : ""), "the manual");
    else if (chosen == mItemChangelog)
      OpenAddress(mChangelogURL);
    else if (chosen == mItemDataFolder)
      OpenAddressTellingFailure(FolderAddress(mFolder), "the data folder");
    else if (chosen == mItemTooltips)
    {
      const iplug::IParam* tooltips = mPlugin ? mPlugin->GetParam(mTooltipsParam) : nullptr;
      if (tooltips)
        SetMenuParamValue(mTooltipsParam, static_cast<int>(tooltips->Value()) == 1 ? 0.0 : 1.0);
    }
    else if (chosen == mItemResetScale)
      SendCommand(*this, mResetScaleCmd);
    else if (chosen == mItemMinScale)
      SendCommand(*this, mMinScaleCmd);
    else
    {
      // Indices are unique per build, so at most one command is sent. An index beyond the command
      // list is ignored.
      for (size_t i = 0; i < mTextItemIdx.size(); ++i)
        if (chosen == mTextItemIdx[i] && i < mTextItemCmds.size())
          SendCommand(*this, mTextItemCmds[i]);
    }
    return;
  }

  for (const auto& [submenu, paramIdx] : mParamMenus)
  {
    // Submenus are matched by pointer, which works only against the records of the latest build.
    if (menu == submenu)
    {
      SetMenuParamIndex(paramIdx, chosen);
      return;
    }
  }

  for (size_t m = 0; m < mExtraParamMenus.size(); ++m)
  {
    if (menu != mExtraParamMenus[m])
      continue;
    const int tag = mExtraParamTags[m];
    // The position is recovered from the tag, so it inverts the tag = first + position rule in
    // BuildPluginMenu.
    const int position = tag - mFirstExtraParamTag;
    if (position >= 0 && static_cast<size_t>(position) < mExtraParams.size() && mExtraParams[static_cast<size_t>(position)])
      mExtraParams[static_cast<size_t>(position)]->Set(static_cast<double>(chosen));  // rounds and clamps
    // The command goes out after the value is stored, so its handler can already read the new
    // value. It is sent even when no parameter was set.
    SendCommand(*this, tag);
    return;
  }
}

void IBInfoMenuOv::SetMenuParamValue(int paramIdx, double value)
{
  iplug::IParam* param = mPlugin ? mPlugin->GetParam(paramIdx) : nullptr;
  // An unchanged value sends nothing, so reselecting the current entry causes no notification.
  if (!param || param->Value() == value)
    return;
  param->Set(value);
  // false marks the value as plain, not normalized. The UI side is told first, then the normalized
  // value read back after Set goes out as a user edit.
  mPlugin->SendParameterValueFromDelegate(paramIdx, value, false);
  mPlugin->SendParameterValueFromUI(paramIdx, param->GetNormalized());
}

void IBInfoMenuOv::SetMenuParamIndex(int paramIdx, int value)
{
  iplug::IParam* param = mPlugin ? mPlugin->GetParam(paramIdx) : nullptr;
  // The comparison uses the truncated value, so a stored 2.7 counts as index 2.
  if (!param || static_cast<int>(param->Value()) == value)
    return;
  param->Set(static_cast<double>(value));
  mPlugin->SendParameterValueFromDelegate(paramIdx, static_cast<double>(value), false);
  mPlugin->SendParameterValueFromUI(paramIdx, param->GetNormalized());
}
} // namespace vantrel
