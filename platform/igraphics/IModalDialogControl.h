#pragma once
// The editor's own dialogs, drawn inside the editor when the desktop offers no dialog
// program: a message box (its text and OK) and a file chooser listing the files of one
// folder with one extension (Open), with a name entry for Save. While open it takes every
// click, wheel turn and key. A list longer than the box scrolls like the menus: the wheel,
// scroll rows at its top and bottom (one step per idle tick while hovered) and the arrow keys.
#include <functional>
#include <string>
#include <vector>

#include "platform/igraphics/IControl.h"

namespace iplug::igraphics
{
class IModalDialogControl : public IControl
{
public:
  enum class EMode
  {
    Message = 0,
    Open,
    Save,
  };
  // Receives the full path chosen (empty for a cancel, and always for a message box).
  using DoneFunc = std::function<void(const std::string& result)>;

  IModalDialogControl();

  void OpenMessage(const std::string& caption, const std::string& text, DoneFunc done);
  // Lists the files of folder ending in "." ext (any letter case), sorted by name.
  void OpenChooser(EFileAction action, const std::string& folder, const std::string& ext, DoneFunc done);
  bool IsOpen() const { return mOpen; }
  EMode GetMode() const { return mMode; }
  // OK (a choice: the selected file, or the typed name in the folder for Save; nothing
  // happens without one) and Cancel (an empty result).
  void Accept();
  void Cancel();

  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  bool OnKeyDown(float x, float y, const IKeyPress& key) override;
  bool IsHit(float /*x*/, float /*y*/) const override { return mOpen; }
  void OnResize() override;
  // One step of the hovered scroll row; returns whether the list moved.
  bool OnIdleTick();

  const std::vector<std::string>& GetFiles() const { return mFiles; }
  const std::vector<std::string>& GetLines() const { return mLines; }
  const std::string& GetCaption() const { return mCaption; }
  int GetSelected() const { return mSelected; }
  int GetFirstShown() const { return mFirst; }
  const std::string& GetName() const { return mName; }
  IRECT GetPanelRect() const { return mPanel; }
  IRECT GetOKRect() const { return mOKRect; }
  IRECT GetCancelRect() const { return mCancelRect; }
  IRECT GetNameRect() const { return mNameRect; }
  // Row of file index; empty while scrolled out of view.
  IRECT GetRowRect(int index) const;
  IRECT GetScrollUpRect() const;
  IRECT GetScrollDownRect() const;

  static constexpr float kRowHeight = 20.f;
  static constexpr float kLineHeight = 16.f;
  static constexpr float kScrollRowHeight = 14.f;
  static constexpr int kWheelRows = 3;
  static constexpr size_t kMaxNameBytes = 255;

private:
  void Layout();
  int RowsShown() const;
  bool Scrolls() const { return static_cast<int>(mFiles.size()) > RowsShown(); }
  bool ScrollBy(int steps);
  void Select(int index);
  void Finish(const std::string& result);

  bool mOpen = false;
  EMode mMode = EMode::Message;
  std::string mCaption;
  std::vector<std::string> mLines;
  std::string mFolder;
  std::string mExt;
  std::vector<std::string> mFiles;
  int mSelected = -1;
  int mFirst = 0;
  int mHoverScroll = 0;
  std::string mName;
  DoneFunc mDone;
  IRECT mPanel;
  IRECT mListRect;  // between the scroll rows when the list scrolls
  IRECT mNameRect;
  IRECT mOKRect;
  IRECT mCancelRect;
};
} // namespace iplug::igraphics
