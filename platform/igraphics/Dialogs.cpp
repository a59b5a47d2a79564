// The file dialogs and message boxes of the editor on Linux. The desktop's dialog programs
// (zenity, then kdialog) run as child processes from argument vectors (never through a
// shell); their answer is collected on the editor's idle tick, so the host's UI thread never
// waits for the user. Where neither program exists, or neither could show the dialog, the
// editor draws its own message box or file chooser.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/igraphics/IGraphics.h"
#include "platform/igraphics/IModalDialogControl.h"
#include "platform/igraphics/IPopupMenuControl.h"
#include "platform/igraphics/ITextEntryControl.h"
#include "platform/igraphics/PendingDialog.h"

namespace iplug::igraphics
{
namespace
{
// Exit statuses the dialog programs share: 0 a choice (or OK), 1 a cancel. Anything else
// (no display, an unknown option, a crash) means the program could not show the dialog.
constexpr int kExitChosen = 0;
constexpr int kExitCancelled = 1;

std::string FolderArgument(const std::string& folder)
{
  if (folder.empty())
    return {};
  return folder.back() == '/' ? folder : folder + "/";
}

// The chosen path with ext appended for a Save without an extension.
std::string NormalisedChoice(const std::string& chosen, EFileAction action, const std::string& ext)
{
  if (chosen.empty())
    return {};
  std::filesystem::path path(chosen);
  if (action == EFileAction::Save && !ext.empty() && !path.has_extension())
    path += "." + ext;
  return path.string();
}

// The path a dialog program printed: its whole output but the line end it adds. A file name
// may hold line ends (and end in one) of its own, so nothing else is cut.
std::string ChosenPath(const std::string& output)
{
  if (!output.empty() && output.back() == '\n')
    return output.substr(0, output.size() - 1);
  return output;
}
} // namespace

std::vector<std::vector<std::string>> IGraphics::FileDialogCommands(EFileAction action, const std::string& folder,
                                                                    const std::string& ext)
{
  const bool save = action == EFileAction::Save;
  std::vector<std::string> zenity = {"zenity", "--file-selection"};
  if (save)
  {
    zenity.push_back("--save");
    zenity.push_back("--confirm-overwrite");
  }
  if (!folder.empty())
    zenity.push_back("--filename=" + FolderArgument(folder));
  if (!ext.empty())
    zenity.push_back("--file-filter=*." + ext);

  std::vector<std::string> kdialog = {"kdialog", save ? "--getsavefilename" : "--getopenfilename",
                                      folder.empty() ? std::string(".") : FolderArgument(folder)};
  if (!ext.empty())
    kdialog.push_back("*." + ext);
  return {zenity, kdialog};
}

std::vector<std::vector<std::string>> IGraphics::MessageBoxCommands(const std::string& text,
                                                                    const std::string& caption)
{
  std::vector<std::string> zenity = {"zenity", "--info", "--no-markup", "--text=" + text};
  std::vector<std::string> kdialog = {"kdialog"};
  if (!caption.empty())
  {
    zenity.push_back("--title=" + caption);
    kdialog.push_back("--title");
    kdialog.push_back(caption);
  }
  kdialog.push_back("--msgbox");
  kdialog.push_back(text);
  return {zenity, kdialog};
}

bool IGraphics::DialogIsOpen() const
{
  return mDialog != nullptr;
}

bool IGraphics::ModalDialogOpen() const
{
  return mModalDialogControl && mModalDialogControl->IsOpen();
}

bool IGraphics::PromptForFileAsync(EFileAction action, const std::string& folder, const char* ext,
                                   FileChosenFunc done)
{
  if (DialogIsOpen())
    return false;
  const std::string extension = ext ? ext : "";
  if (mFileDialogFunc)
  {
    const std::string chosen = NormalisedChoice(mFileDialogFunc(action, folder, {}, extension), action, extension);
    if (done)
      done(chosen);
    return true;
  }
  SetTooltip("", 0.f, 0.f);
  mDialog = std::make_unique<PendingDialog>();
  mDialog->mKind = PendingDialog::EKind::File;
  mDialog->mAction = action;
  mDialog->mFolder = folder;
  mDialog->mExt = extension;
  mDialog->mDone = std::move(done);
  mDialog->mCommands = FileDialogCommands(action, folder, extension);
  if (!StartDialogProgram())
    OpenFallbackDialog();
  return true;
}

EMsgBoxResult IGraphics::ShowMessageBox(const char* text, const char* caption, EMsgBoxType type)
{
  const std::string t = text ? text : "";
  const std::string c = caption ? caption : "";
  if (mMessageBoxFunc)
    return mMessageBoxFunc(t, c, type);
  // A question needs its answer now, which only a blocking box could give: none is shown.
  if (type != kMB_OK || DialogIsOpen())
    return kNoResult;
  SetTooltip("", 0.f, 0.f);
  mDialog = std::make_unique<PendingDialog>();
  mDialog->mKind = PendingDialog::EKind::Message;
  mDialog->mText = t;
  mDialog->mCaption = c;
  mDialog->mCommands = MessageBoxCommands(t, c);
  if (!StartDialogProgram())
    OpenFallbackDialog();
  return kNoResult;
}

bool IGraphics::StartDialogProgram()
{
  // Without a display the programs could only fail, and zenity's failure reads like a cancel.
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(x11 && *x11) && !(wayland && *wayland))
    return false;
  while (mDialog->mNextCommand < mDialog->mCommands.size())
    if (mDialog->mChild.Start(mDialog->mCommands[mDialog->mNextCommand++]))
      return true;
  return false;
}

void IGraphics::OpenFallbackDialog()
{
  if (!mModalDialogControl)
  {
    mModalDialogControl = std::make_unique<IModalDialogControl>();
    PrepareControl(*mModalDialogControl);
  }
  mDialog->mInEditor = true;
  // A menu or text entry under the box would go on taking keys: close them first.
  if (mPopupMenuControl && mPopupMenuControl->IsOpen())
    mPopupMenuControl->Dismiss();
  if (mTextEntryControl && mTextEntryControl->IsActive())
    mTextEntryControl->DismissEdit();
  auto done = [this](const std::string& result) { FinishDialog(result); };
  if (mDialog->mKind == PendingDialog::EKind::Message)
    mModalDialogControl->OpenMessage(mDialog->mCaption, mDialog->mText, done);
  else
    mModalDialogControl->OpenChooser(mDialog->mAction, mDialog->mFolder, mDialog->mExt, done);
}

void IGraphics::FinishDialog(const std::string& result)
{
  if (!mDialog)
    return;
  std::unique_ptr<PendingDialog> dialog = std::move(mDialog);
  if (dialog->mKind == PendingDialog::EKind::File && dialog->mDone)
    dialog->mDone(NormalisedChoice(result, dialog->mAction, dialog->mExt));
}

void IGraphics::CancelDialog()
{
  if (!mDialog)
    return;
  std::unique_ptr<PendingDialog> dialog = std::move(mDialog);
  dialog->mChild.Terminate();
  if (dialog->mInEditor && mModalDialogControl && mModalDialogControl->IsOpen())
  {
    // Closes the box without passing its result on: the request is gone.
    dialog->mDone = nullptr;
    mModalDialogControl->Cancel();
  }
}

void IGraphics::OnIdleTick()
{
  PollPendingOpens();
  if (mDialog && !mDialog->mInEditor && !mDialog->mChild.Poll())
  {
    const int status = mDialog->mChild.ExitStatus();
    if (status == kExitChosen || status == kExitCancelled)
      FinishDialog(status == kExitChosen && mDialog->mKind == PendingDialog::EKind::File
                     ? ChosenPath(mDialog->mChild.Output())
                     : std::string());
    else if (!StartDialogProgram())
      OpenFallbackDialog();
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - mLastScrollTick >= std::chrono::milliseconds(kScrollTickMs))
  {
    mLastScrollTick = now;
    if (mPopupMenuControl && mPopupMenuControl->IsOpen())
      mPopupMenuControl->OnIdleTick();
    if (ModalDialogOpen())
      mModalDialogControl->OnIdleTick();
  }
}
} // namespace iplug::igraphics
