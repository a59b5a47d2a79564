#include "editor/controls/IBPresetMenuOv.h"

#include <filesystem>

#include "editor/controls/ControlCommands.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/iplug/IPlugAPIBase.h"
#include "plugin/Params.h"

namespace vantrel
{
namespace
{
constexpr int kNormalFrame = 1;
constexpr int kPressedFrame = 2;
constexpr int kWhite = 255;

ig::IRECT FrameAt(float x, float y, const ig::IBitmap& bitmap)
{
  return {x, y, x + static_cast<float>(bitmap.FW()), y + static_cast<float>(bitmap.FH())};
}

// The record at idx of presets, or null when there is none.
const iplug::IPreset* PresetAt(const std::vector<std::unique_ptr<iplug::IPreset>>* presets, int idx)
{
  if (!presets || idx < 0 || idx >= static_cast<int>(presets->size()))
    return nullptr;
  return (*presets)[static_cast<size_t>(idx)].get();
}

void DrawButton(ig::IGraphics& g, const ig::IBitmap& bitmap, const ig::IRECT& rect, bool pressed,
                const ig::IBlend& blend)
{
  g.DrawBitmap(bitmap, rect, pressed && bitmap.N() >= kPressedFrame ? kPressedFrame : kNormalFrame, &blend);
}
} // namespace

IBPresetMenuOv::IBPresetMenuOv(PresetBarLink link, const ig::IRECT& bounds, const ig::IRECT& menuRect,
                               const ig::IRECT& nameRect, const ig::IText& text, const ig::IBitmap& prevBitmap,
                               const ig::IBitmap& nextBitmap, const char* folder)
  : IControl(bounds)
  , mDialogFolder(folder ? folder : "")
  , mSavePresetCmd(kCmdSavePreset)
  , mSaveAsDefaultCmd(kCmdSaveAsDefault)
  , mLoadPresetCmd(kCmdLoadPreset)
  , mRescanCmd(kCmdRescanUserPresets)
  , mLink(std::move(link))
  , mMenuRect(menuRect)
  , mNameRect(nameRect)
  , mPrevRect(FrameAt(kPrevX, kButtonY, prevBitmap))
  , mNextRect(FrameAt(kNextX, kButtonY, nextBitmap))
  , mPrevBitmap(prevBitmap)
  , mNextBitmap(nextBitmap)
{
  mText = text;
  SetDblAsSingleClick(true);
}

IBPresetMenuOv::~IBPresetMenuOv() = default;

int IBPresetMenuOv::NFactoryPresets() const
{
  return mLink.mFactoryPresets ? static_cast<int>(mLink.mFactoryPresets->size()) : 0;
}

std::string IBPresetMenuOv::CurrentPresetName() const
{
  const iplug::IPlugAPIBase* plugin = mLink.mPlugin;
  if (!plugin)
    return {};
  const int idx = plugin->GetCurrentPresetIdx();
  if (idx < 0 || idx >= plugin->NPresets())
    return {};
  std::string name = plugin->GetPresetName(idx);
  if (name.size() > kMaxNameBytes)
    name.resize(kMaxNameBytes);
  return name;
}

void IBPresetMenuOv::Draw(ig::IGraphics& g)
{
  DrawButton(g, mPrevBitmap, mPrevRect, mPrevPressed, mBlend);
  DrawButton(g, mNextBitmap, mNextRect, mNextPressed, mBlend);

  const std::string name = CurrentPresetName();
  const std::string shown = EllipsizeMiddle(name, mNameLength);
  ig::IText style = mText;
  if (mHovered)
    style.mColor.R = style.mColor.G = style.mColor.B = kWhite;  // alpha unchanged
  if (!shown.empty())
    g.DrawText(style, shown.c_str(), mNameRect, nullptr);
  SetTooltip((kTooltipPrefix + name).c_str());
}

void IBPresetMenuOv::OnMouseDown(float x, float y, const ig::IMouseMod& /*mod*/)
{
  if (mMenuRect.Contains(x, y))
  {
    SendCommand(*this, mRescanCmd);
    SetDirty(false, ig::kNoValIdx);
    BuildPresetMenu();
    SetDirty(false, ig::kNoValIdx);
  }
  else if (mPrevRect.Contains(x, y))
  {
    StepFactoryPreset(-1);
    mPrevPressed = true;
    SetDirty(false, ig::kNoValIdx);
  }
  else if (mNextRect.Contains(x, y))
  {
    StepFactoryPreset(+1);
    mNextPressed = true;
    SetDirty(false, ig::kNoValIdx);
  }
}

int IBPresetMenuOv::GetFactoryIdx() const
{
  // The preset on display may have come from a state the host restored, or have been applied
  // through an editor since closed: its name says where it stands among the factory presets.
  const int stored = StoredFactoryIdx();
  const std::string shown = CurrentPresetName();
  const iplug::IPreset* atStored = PresetAt(mLink.mFactoryPresets, stored);
  if (atStored && shown == atStored->mName)
    return stored;
  for (int i = 0; i < NFactoryPresets(); ++i)
    if (const iplug::IPreset* preset = PresetAt(mLink.mFactoryPresets, i); preset && shown == preset->mName)
      return i;
  return stored;  // a user preset or a preset file: from the last factory position
}

void IBPresetMenuOv::StepFactoryPreset(int delta)
{
  const int target = GetFactoryIdx() + delta;
  const int n = NFactoryPresets();
  if (target < 0 || target >= n)
    return;  // at either end nothing is applied
  StoredFactoryIdx() = target;
  ApplyStoredPreset(PresetAt(mLink.mFactoryPresets, target));
}

void IBPresetMenuOv::OnMouseUp(float /*x*/, float /*y*/, const ig::IMouseMod& /*mod*/)
{
  mPrevPressed = false;
  mNextPressed = false;
  SetDirty(false, ig::kNoValIdx);
}

void IBPresetMenuOv::OnMouseOver(float /*x*/, float /*y*/, const ig::IMouseMod& /*mod*/)
{
  mHovered = true;
  SetDirty(false, ig::kNoValIdx);
}

void IBPresetMenuOv::OnMouseOut()
{
  mHovered = false;
  SetDirty(false, ig::kNoValIdx);
}

void IBPresetMenuOv::ApplyStoredPreset(const iplug::IPreset* record)
{
  iplug::IPlugAPIBase* plugin = mLink.mPlugin;
  if (!record || !plugin || !mLink.mCopyPresetToFirstSlot)
    return;
  if (mLink.mLoadingPreset)
    mLink.mLoadingPreset->store(true);  // the restore takes only the parameters presets carry
  RestoreRecord(*record);
  if (mLink.mLoadingPreset)
    mLink.mLoadingPreset->store(false);
}

void IBPresetMenuOv::RestoreRecord(const iplug::IPreset& record)
{
  iplug::IPlugAPIBase* plugin = mLink.mPlugin;
  const std::vector<double> before = plugin->GetNormalizedParams();
  mLink.mCopyPresetToFirstSlot(record);
  plugin->RestorePreset(0);
  plugin->InformHostOfAppliedPreset(before);
}

void IBPresetMenuOv::BuildPresetMenu()
{
  mMenu.Clear();  // deletes the submenus of the last build with their items
  mFactoryMenu = nullptr;
  mUserMenu = nullptr;

  const auto lastIdx = [this] { return mMenu.NItems() - 1; };
  mMenu.AddItem(">> Preset menu <<");
  mMenu.AddSeparator();
  mMenu.AddItem("Load preset ...");
  mItemLoad = lastIdx();
  mMenu.AddItem("Reset to default");
  mItemReset = lastIdx();
  mMenu.AddSeparator();
  mMenu.AddItem("Save preset ...");
  mItemSave = lastIdx();
  mMenu.AddItem("Save as default");
  mItemSaveAsDefault = lastIdx();

  const auto addPresetMenu = [this](const std::vector<std::unique_ptr<iplug::IPreset>>* presets,
                                    const char* title) -> ig::IPopupMenu* {
    if (!presets || presets->empty())
      return nullptr;
    mMenu.AddSeparator();
    auto* submenu = new ig::IPopupMenu();
    for (const std::unique_ptr<iplug::IPreset>& preset : *presets)
      submenu->AddItem(preset ? preset->mName : "");
    mMenu.AddItem(title, submenu);
    return submenu;
  };
  mFactoryMenu = addPresetMenu(mLink.mFactoryPresets, "Factory");
  mUserMenu = addPresetMenu(mLink.mUserPresets, "User");

  if (GetUI())
    GetUI()->CreatePopupMenu(*this, mMenu, mRECT, 0);
}

void IBPresetMenuOv::RunFileDialog(ig::EFileAction action, int command)
{
  ig::IGraphics* ui = GetUI();
  if (!ui)
  {
    mChosenPath.clear();
    SendCommand(*this, command);
    return;
  }
  // The dialog runs beside the editor; its answer arrives on a later idle tick (at once from
  // a dialog provider). While another dialog is open the request is ignored.
  if (ui->DialogIsOpen())
    return;
  // A save dialog opens in the data folder: made now if it is missing (the save makes it too).
  if (action == ig::EFileAction::Save && mLink.mMakeDataFolders)
    mLink.mMakeDataFolders();
  mChosenPath.clear();
  ui->PromptForFileAsync(action, mDialogFolder, mExtension.c_str(), [this, command](const std::string& path) {
    mChosenPath = path;
    if (!path.empty())
      mDialogFolder = std::filesystem::path(path).parent_path().string();
    SendCommand(*this, command);  // also after a cancel: an empty path loads or saves nothing
    SetDirty(false, ig::kNoValIdx);
  });
}

void IBPresetMenuOv::OnPresetMenuSelection(ig::IPopupMenu* menu, int /*valIdx*/)
{
  if (!menu)
    return;  // dismissed: not even a redraw

  const int chosen = menu->GetChosenItemIdx();
  if (menu == &mMenu)
  {
    if (chosen == mItemLoad)
    {
      RunFileDialog(ig::EFileAction::Open, mLoadPresetCmd);
    }
    else if (chosen == mItemReset)
    {
      // Every parameter returns to its default: the loading flag stays clear. "Init" is on
      // display, so the buttons step on from the first factory preset.
      if (mLink.mPlugin && mLink.mCopyPresetToFirstSlot && mLink.mInitPreset)
      {
        RestoreRecord(*mLink.mInitPreset);
        StoredFactoryIdx() = 0;
      }
    }
    else if (chosen == mItemSave)
    {
      RunFileDialog(ig::EFileAction::Save, mSavePresetCmd);
    }
    else if (chosen == mItemSaveAsDefault)
    {
      SendCommand(*this, mSaveAsDefaultCmd);
    }
  }
  else if (menu == mFactoryMenu && mFactoryMenu && chosen >= 0)
  {
    StoredFactoryIdx() = chosen;
    ApplyStoredPreset(PresetAt(mLink.mFactoryPresets, chosen));
  }
  else if (menu == mUserMenu && mUserMenu && chosen >= 0)
  {
    StoredFactoryIdx() = 0;
    ApplyStoredPreset(PresetAt(mLink.mUserPresets, chosen));
  }
  SetDirty(false, ig::kNoValIdx);
}
} // namespace vantrel
