#pragma once
// The state of the editor's open dialog (Dialogs.cpp), kept by its graphics context.
#include <string>
#include <vector>

#include "platform/igraphics/IGraphics.h"
#include "platform/os/ChildProcess.h"

namespace iplug::igraphics
{
// One open dialog: what it asks, the programs still to try and the one running.
struct PendingDialog
{
  enum class EKind
  {
    File,
    Message,
  };
  EKind mKind = EKind::File;
  EFileAction mAction = EFileAction::Open;
  std::string mFolder;
  std::string mExt;
  std::string mText;
  std::string mCaption;
  IGraphics::FileChosenFunc mDone;  // file dialogs only
  std::vector<std::vector<std::string>> mCommands;
  size_t mNextCommand = 0;
  vantrel::os::ChildProcess mChild;
  bool mInEditor = false;  // the editor's own dialog is showing
};
} // namespace iplug::igraphics
