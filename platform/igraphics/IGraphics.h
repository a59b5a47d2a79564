#pragma once
// The graphics context of an editor: owns its controls, dispatches mouse and key events to
// them, draws the dirty ones with cairo into a backing image at the draw scale, and shows
// that image offscreen (tests, screenshots) or in an X11 child window of the host's window.
// Everything here runs on the host's UI thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/igraphics/IBitmap.h"
#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphicsConstants.h"
#include "platform/igraphics/IGraphicsStructs.h"
#include "platform/os/Desktop.h"
#include "platform/igraphics/IPopupMenu.h"

namespace iplug
{
class IEditorDelegate;
class IParam;
class IPlugAPIBase;
} // namespace iplug

namespace iplug::igraphics
{
class ICornerResizerControl;
class IModalDialogControl;
class ITextEntryControl;
class IPopupMenuControl;
class X11Window;
struct ResourceCache;
struct PendingDialog;

// Where the context shows its image.
enum class EBackend
{
  Offscreen = 0,  // an image only: tests and screenshots
  X11 = 1,        // a child window of a host window on the X display ($DISPLAY)
};

class IGraphics
{
public:
  // Opens a file dialog: returns the full path chosen, or empty when cancelled.
  using FileDialogFunc = std::function<std::string(EFileAction action, const std::string& startFolder,
                                                   const std::string& startName, const std::string& ext)>;
  // Shows a message box and returns the button that closed it.
  using MessageBoxFunc =
    std::function<EMsgBoxResult(const std::string& text, const std::string& caption, EMsgBoxType type)>;
  // The host's context menu for a parameter, at (x, y) in points.
  using ParamMenuFunc = std::function<void(int paramIdx, float x, float y)>;
  // The editor's window size in pixels changed (the host's view follows).
  using WindowResizeFunc = std::function<void(int windowWidth, int windowHeight)>;

  // width and height in points at scale 1; fps the highest redraw rate of a window.
  // With EBackend::X11 the display is opened now; without one there is no drawing context.
  IGraphics(IEditorDelegate& delegate, int width, int height, int fps = kDefaultFps, float drawScale = 1.f,
            EBackend backend = EBackend::Offscreen);
  virtual ~IGraphics();
  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  static constexpr int kDefaultFps = 60;
  // Interval of the scroll steps of a hovered scroll row, in milliseconds.
  static constexpr int kScrollTickMs = 60;

  // ---- Context ----
  IEditorDelegate& GetDelegate() const { return mDelegate; }
  // The parameter at idx of the delegate's plug-in, or null.
  IParam* GetParam(int paramIdx) const;
  // Whether the context can draw (its image exists and, for X11, the display is open).
  bool HasDrawingContext() const;
  EBackend GetBackend() const { return mBackend; }
  // Size in points (at scale 1) and in window pixels (points x draw scale, rounded).
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  int WindowWidth() const;
  int WindowHeight() const;
  IRECT GetBounds() const { return {0.f, 0.f, static_cast<float>(mWidth), static_cast<float>(mHeight)}; }
  int FPS() const { return mFPS; }
  float GetDrawScale() const { return mDrawScale; }
  // Screen scale (device pixels per logical pixel): always a whole number, 1 here.
  int GetScreenScale() const { return mScreenScale; }
  // Changes the screen scale; every control's OnRescale runs.
  void SetScreenScale(int scale);

  // ---- Resources ----
  // Registers the embedded font file under name. Returns false when the file is missing or
  // cannot be read.
  bool LoadFont(const char* name, const char* fileName);
  bool HasFont(const char* name) const;
  // Loads the embedded PNG by file name (decoded once per context). targetScale is accepted
  // for compatibility: the double-resolution image serves every scale. Invalid when missing.
  IBitmap LoadBitmap(const char* fileName, int nStates = 1, bool framesAreHorizontal = false, int targetScale = 0);
  // The same bitmap for the current screen scale.
  IBitmap GetScaledBitmap(const IBitmap& bitmap);

  // ---- Controls ----
  // Attaches control with tag (kNoTag for none) and takes ownership; the control takes the
  // current value of its bound parameters. Returns the control.
  IControl* AttachControl(IControl* control, int tag = kNoTag);
  int NControls() const { return static_cast<int>(mControls.size()); }
  // The ordinary control at index, or null.
  IControl* GetControl(int index) const;
  // The first ordinary control with tag, or null.
  IControl* GetControlWithTag(int tag) const;
  // Index of control among the ordinary controls, or -1.
  int GetControlIdx(const IControl* control) const;
  // Deletes every control (ordinary and special).
  void RemoveAllControls();
  // Keeps a single corner resizer (a second one replaces the first), sets the resize mode,
  // switches layout-on-resize, then calls the resizer's OnResize and OnRescale once.
  void AttachCornerResizer(ICornerResizerControl* control, EUIResizerMode mode = EUIResizerMode::Scale,
                           bool layoutOnResize = true);
  ICornerResizerControl* GetCornerResizer() const { return mCornerResizer.get(); }
  // The in-editor text entry (attached on demand when a prompt needs it).
  void AttachTextEntryControl();
  ITextEntryControl* GetTextEntryControl() const { return mTextEntryControl.get(); }
  // The in-editor popup-menu control drawing every popup menu of the editor.
  void AttachPopupMenuControl(const IText& text = DEFAULT_TEXT, const IRECT& bounds = IRECT());
  IPopupMenuControl* GetPopupMenuControl() const { return mPopupMenuControl.get(); }
  // Sends a delegate value (normalised when normalized is true) to every control bound to
  // paramIdx, without sending it on.
  void SetControlValueFromDelegate(int paramIdx, double value, bool normalized);
  // Gives every control bound to a parameter that parameter's current value.
  void UpdateControlsFromParams();
  // A control's user edit: the delegate sets the parameter, informs the host and runs
  // OnParamChange(paramIdx, kSourceUI, -1); then the other controls bound to it follow.
  void SendParameterValueFromUI(const IControl* sender, int paramIdx, double normalizedValue);

  // ---- Size and scale ----
  void SetScaleConstraints(float lo, float hi);
  float GetMinScale() const { return mMinScale; }
  float GetMaxScale() const { return mMaxScale; }
  // Limits of the editor's size in points.
  void SetSizeConstraints(int widthLo, int widthHi, int heightLo, int heightHi);
  // Clamps width and height to the size limits and scale to the scale constraints; does
  // nothing when nothing changes. Otherwise: the resizer's OnRescale, the window follows,
  // every control's OnResize, all controls dirty, and the layout function runs again while
  // layout-on-resize is on.
  void Resize(int width, int height, float scale);
  EUIResizerMode GetResizerMode() const { return mResizerMode; }
  void SetResizerMode(EUIResizerMode mode) { mResizerMode = mode; }
  bool GetLayoutOnResize() const { return mLayoutOnResize; }
  void SetLayoutOnResize(bool layoutOnResize) { mLayoutOnResize = layoutOnResize; }
  // The resize gesture of the corner resizer: started by a press on it, ended by the release.
  void StartDragResize() { mResizingInProcess = true; }
  bool GetResizingInProcess() const { return mResizingInProcess; }

  // ---- Switches ----
  void EnableTooltips(bool enable);
  bool TooltipsEnabled() const { return mEnableTooltips; }
  void EnableMouseOver(bool enable) { mEnableMouseOver = enable; }
  bool MouseOverEnabled() const { return mEnableMouseOver; }
  void EnableMultiTouch(bool enable) { mEnableMultiTouch = enable; }
  bool MultiTouchEnabled() const { return mEnableMultiTouch; }
  // Index of the ordinary control under the mouse, or -1.
  int GetMouseOverIdx() const { return mMouseOverIdx; }
  void SetMouseOverIdx(int index) { mMouseOverIdx = index; }
  // Shows cursor type; returns the previous one.
  ECursor SetMouseCursor(ECursor cursor);
  ECursor GetMouseCursor() const { return mCursor; }
  // Hides (or shows) the mouse cursor; with lock it stays in place while hidden.
  void HideCursor(bool hide, bool lock);
  bool CursorHidden() const { return mCursorHidden; }

  // ---- Platform services ----
  // Receives the full path chosen in a file dialog, or empty after a cancel.
  using FileChosenFunc = std::function<void(const std::string& path)>;

  // Shows a message box through the message-box provider and returns its answer. Without a
  // provider a box of type kMB_OK is shown without waiting for it (see the dialogs below) and
  // kNoResult is returned; other types give kNoResult without a box.
  EMsgBoxResult ShowMessageBox(const char* text, const char* caption, EMsgBoxType type);
  // Opens an address through the desktop, only while the system reports a network
  // connection. On failure shows errMsgOnFailure (when not empty) in a message box. Returns
  // whether the address was handed to the desktop.
  bool OpenURL(const char* url, const char* msgWindowTitle = nullptr, const char* confirmMsg = nullptr,
               const char* errMsgOnFailure = nullptr);
  // Opens an address through the desktop as OpenURL does and says so in a message box (with
  // the caption) when the desktop's opener is missing or cannot be started, or, on a later
  // idle tick, when it ends with a failure; `what` names the thing opened ("the manual").
  // Never waits for the opener. Returns whether it was started.
  bool OpenURLTellingFailure(const char* url, const char* what, const char* caption);
  // A file dialog through the file-dialog provider, answered at once. fileName is the start
  // name and, on return, the full path chosen (empty when cancelled or without a provider);
  // path is the start folder and, after a choice, the chosen file's folder.
  void PromptForFile(std::string& fileName, std::string& path, EFileAction action = EFileAction::Open,
                     const char* ext = "");
  // A file dialog that never blocks: with a provider it is answered at once; otherwise the
  // first dialog program found on PATH (zenity, then kdialog) runs as a child process and its
  // answer is collected on the idle tick; with none, the editor's own chooser opens. done
  // receives the path (a Save gets ext appended when the name has no extension) or empty.
  // Returns false, and does nothing, while another dialog is open.
  bool PromptForFileAsync(EFileAction action, const std::string& folder, const char* ext, FileChosenFunc done);
  // Whether a dialog (a dialog program or the editor's own) is open.
  bool DialogIsOpen() const;
  // Ends an open dialog without an answer (a dialog program is terminated and reaped).
  void CancelDialog();
  IModalDialogControl* GetModalDialogControl() const { return mModalDialogControl.get(); }
  // The argument vectors tried for a file dialog and a message box, in order.
  static std::vector<std::vector<std::string>> FileDialogCommands(EFileAction action, const std::string& folder,
                                                                  const std::string& ext);
  static std::vector<std::vector<std::string>> MessageBoxCommands(const std::string& text, const std::string& caption);
  void SetFileDialogFunc(FileDialogFunc func) { mFileDialogFunc = std::move(func); }
  void SetMessageBoxFunc(MessageBoxFunc func) { mMessageBoxFunc = std::move(func); }
  void SetParamMenuFunc(ParamMenuFunc func) { mParamMenuFunc = std::move(func); }
  void SetWindowResizeFunc(WindowResizeFunc func) { mWindowResizeFunc = std::move(func); }
  // The editor's idle work: collects a dialog program's answer and moves a menu or list
  // whose scroll row is hovered. ProcessEvents runs it; the editor's idle timer may too.
  void OnIdleTick();

  // ---- Menus and prompts ----
  // Pops up menu for control at bounds in the in-editor popup-menu control; when the user
  // chooses or dismisses it, control.OnPopupMenuSelection(chosen (sub)menu or null, valIdx).
  void CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds, int valIdx = 0);
  // The value prompt of control (see IControl::PromptUserInput).
  void PromptUserInput(IControl& control, const IRECT& bounds, int valIdx = 0);
  // Opens the in-editor text entry over bounds with str; on commit control.OnTextEntryCompletion.
  void CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str, int valIdx = 0);
  // Called by the special controls when they close.
  void SetControlValueAfterPopupMenu(IPopupMenu* menu);
  void SetControlValueAfterTextEdit(const char* str);
  void ClearInTextEntryControl() { mInTextEntry = nullptr; }

  // ---- Events (points at the current draw scale; the window back end converts) ----
  void OnMouseDown(float x, float y, const IMouseMod& mod);
  void OnMouseUp(float x, float y, const IMouseMod& mod);
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);
  // Returns whether a control took the double-click.
  bool OnMouseDblClick(float x, float y, const IMouseMod& mod);
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
  // Returns whether the mouse is over a control.
  bool OnMouseOver(float x, float y, const IMouseMod& mod);
  void OnMouseOut();
  // Keys from the host's editor view; returns whether the editor used the key.
  bool OnKeyDown(float x, float y, const IKeyPress& key);
  bool OnKeyUp(float x, float y, const IKeyPress& key);
  // The ordinary control that took the last press until its release, or null.
  IControl* GetCapturedControl() const { return mCapturedControl; }

  // ---- Drawing ----
  void SetAllControlsDirty();
  void SetAllControlsClean();
  // Whether any control needs redrawing; rect receives the area (in points).
  bool IsDirty(IRECT& rect) const;
  // Redraws the controls (hidden ones excepted) that meet rect into the backing image, then
  // marks every control clean.
  void Draw(const IRECT& rect);
  // Redraws the whole editor.
  void DrawAll() { Draw(GetBounds()); }
  // Draws frame (counted from 1) of bitmap into bounds, the frame's top-left at bounds' top-left.
  void DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int frame = 1, const IBlend* blend = nullptr);
  // Draws the part of bitmap starting at (srcX, srcY) points into bounds.
  void DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int srcX, int srcY, const IBlend* blend);
  // Draws str with the text style, aligned inside bounds.
  void DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend = nullptr);
  // Width of str in points; bounds becomes the rectangle the text takes when aligned in it.
  float MeasureText(const IText& text, const char* str, IRECT& bounds);
  void FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr);
  void DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr, float thickness = 1.f);
  void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend = nullptr,
                float thickness = 1.f);
  void FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3,
                    const IBlend* blend = nullptr);

  // ---- Offscreen image ----
  // Redraws what is dirty and writes the image (window pixels) as a PNG. Returns success.
  bool SaveScreenshotPng(const char* path);
  // Colour of the image pixel (px, py) after the last draw; false outside the image.
  bool GetPixel(int px, int py, IColor& color) const;

  // ---- X11 window ----
  // Creates the editor window as a child of the host's window parentWindowId on the display
  // (opened now when the context was made offscreen). Returns success.
  bool OpenWindow(unsigned long parentWindowId);
  void CloseWindow();
  bool WindowIsOpen() const;
  // The window id, 0 without a window.
  unsigned long GetWindowId() const;
  // The display connection's file descriptor (-1 without a display): readable when events wait.
  int GetEventFD() const;
  // The pump the format wrappers drive from the host's run loop: runs the idle tick, then,
  // with a window, handles waiting window events and redraws the dirty controls when a frame
  // interval (1 / fps) has passed since the last frame.
  void ProcessEvents();
  // The tooltip shown at the moment (empty for none).
  const std::string& GetShownTooltip() const { return mShownTooltip; }

private:
  friend class X11Window;
  struct Surface;

  IControl* GetMouseControl(float x, float y, bool mouseOver) const;
  IPlugAPIBase* GetAPI() const;
  void ForAllControls(const std::function<void(IControl&)>& func);
  void PrepareControl(IControl& control);
  bool RecreateSurface();
  void DrawControl(IControl& control, const IRECT& clip);
  void UpdateTooltip(float x, float y);
  void PresentToWindow(const IRECT& rect);
  void DrawTooltip();
  void SetTooltip(const std::string& text, float x, float y);
  bool ModalDialogOpen() const;
  bool StartDialogProgram();
  void OpenFallbackDialog();
  void FinishDialog(const std::string& result);
  void EndDragResize();

  IEditorDelegate& mDelegate;
  EBackend mBackend = EBackend::Offscreen;
  int mWidth = 0;
  int mHeight = 0;
  int mFPS = kDefaultFps;
  float mDrawScale = 1.f;
  int mScreenScale = 1;
  float mMinScale = kDefaultMinDrawScale;
  float mMaxScale = kDefaultMaxDrawScale;
  int mMinWidth = 1;
  int mMaxWidth = kMaxEditorPoints;
  int mMinHeight = 1;
  int mMaxHeight = kMaxEditorPoints;
  EUIResizerMode mResizerMode = EUIResizerMode::Scale;
  bool mLayoutOnResize = false;
  bool mResizingInProcess = false;
  bool mEnableTooltips = false;
  bool mEnableMouseOver = false;
  bool mEnableMultiTouch = false;
  bool mCursorHidden = false;
  bool mCursorLocked = false;
  ECursor mCursor = ECursor::ARROW;
  int mMouseOverIdx = -1;
  IControl* mMouseOver = nullptr;
  IControl* mCapturedControl = nullptr;
  IControl* mInPopupMenu = nullptr;   // the control whose popup menu is open
  IControl* mInTextEntry = nullptr;   // the control whose text entry is open
  int mPromptValIdx = 0;
  IPopupMenu mPromptMenu;             // the value menu of PromptUserInput
  std::string mShownTooltip;
  IRECT mTooltipRect;                 // where the shown tooltip is drawn (points)
  bool mTooltipDirty = false;
  IRECT mTooltipDirtyRect;

  std::vector<std::unique_ptr<IControl>> mControls;
  std::unique_ptr<ICornerResizerControl> mCornerResizer;
  std::unique_ptr<ITextEntryControl> mTextEntryControl;
  std::unique_ptr<IPopupMenuControl> mPopupMenuControl;
  std::unique_ptr<IModalDialogControl> mModalDialogControl;
  std::unique_ptr<PendingDialog> mDialog;
  // Openers started by OpenURLTellingFailure, until they end; a failure waits for its message
  // box while another dialog is open.
  struct PendingOpen
  {
    vantrel::os::OpenerWatch mWatch;
    std::string mWhat;
    std::string mURL;
    std::string mCaption;
  };
  std::vector<PendingOpen> mPendingOpens;
  void PollPendingOpens();
  std::chrono::steady_clock::time_point mLastScrollTick{};

  std::unique_ptr<Surface> mSurface;
  std::unique_ptr<ResourceCache> mResources;
  std::unique_ptr<X11Window> mWindow;
  std::chrono::steady_clock::time_point mLastFrame{};

  FileDialogFunc mFileDialogFunc;
  MessageBoxFunc mMessageBoxFunc;
  ParamMenuFunc mParamMenuFunc;
  WindowResizeFunc mWindowResizeFunc;

  static constexpr int kMaxEditorPoints = 16384;
};
} // namespace iplug::igraphics
