#pragma once
// The editor's bitmap controls: parameter switches, push buttons, the background and caption
// overlays, the update icon, the corner resizer and the measurement-mode selector.
#include "platform/igraphics/IControls.h"

namespace vantrel
{
namespace ig = iplug::igraphics;

// Draws frame 2 of bitmap while hovered (with at least 2 frames), else frame 1, centred in
// bounds with blend. The update icon and the plug-in menu button draw themselves this way.
void DrawHoverFrame(ig::IGraphics& g, const ig::IBitmap& bitmap, const ig::IRECT& bounds, bool hovered,
                    const ig::IBlend& blend);

// A parameter switch: a press steps the value by one frame and wraps; a double-click counts as
// a second press. The press's modifiers are kept until the release.
class IBSwitchControlOv : public ig::IBSwitchControl
{
public:
  IBSwitchControlOv(float x, float y, const ig::IBitmap& bitmap, int paramIdx);

  void OnMouseDown(float x, float y, const ig::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const ig::IMouseMod& mod) override;
  void Draw(ig::IGraphics& g) override;

  const ig::IMouseMod& GetPressMods() const { return mPressMods; }
  void SetDrawBitmap(bool draw) { mDrawBitmap = draw; }
  bool GetDrawBitmap() const { return mDrawBitmap; }

  // A stepped value above this has passed the last frame and wraps to 0.
  static constexpr double kWrapThreshold = 1.001;

private:
  ig::IMouseMod mPressMods;
  bool mDrawBitmap = true;
};

// A push button: 1 while pressed, 0 after the release, each sent as a user edit. The press's
// modifiers are stored before the 1 is sent and cleared before the 0 is sent.
class IBPushControlOv : public ig::IBSwitchControl
{
public:
  IBPushControlOv(float x, float y, const ig::IBitmap& bitmap, int paramIdx);

  void OnMouseDown(float x, float y, const ig::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const ig::IMouseMod& mod) override;

  const ig::IMouseMod& GetPressMods() const { return mPressMods; }
  bool IsPressed() const { return mMouseDown; }

private:
  ig::IMouseMod mPressMods;
};

// A static picture at (0, 0): the background and the caption and unit overlays. Ignores presses.
class IBBitmapControlOv : public ig::IControl, public ig::IBitmapBase
{
public:
  explicit IBBitmapControlOv(const ig::IBitmap& bitmap);

  void OnMouseDown(float /*x*/, float /*y*/, const ig::IMouseMod& /*mod*/) override {}
  void OnMouseDblClick(float /*x*/, float /*y*/, const ig::IMouseMod& /*mod*/) override {}
  void Draw(ig::IGraphics& g) override { DrawBitmap(g); }
};

// The update icon: a press sends its command; shows frame 2 under the mouse. Values set from
// outside are ignored, so only the mouse changes its look.
class IBUpdateControlOv : public ig::IControl, public ig::IBitmapBase
{
public:
  IBUpdateControlOv(float x, float y, const ig::IBitmap& bitmap, int command);

  void OnMouseDown(float x, float y, const ig::IMouseMod& mod) override;
  void OnMouseDblClick(float /*x*/, float /*y*/, const ig::IMouseMod& /*mod*/) override {}
  void OnMouseOver(float x, float y, const ig::IMouseMod& mod) override;
  void OnMouseOut() override;
  void Draw(ig::IGraphics& g) override;
  void SetValue(double /*value*/, int /*valIdx*/ = 0) override {}

  int GetCommand() const { return mCommand; }
  bool GetHovered() const { return mHovered; }

private:
  int mCommand = -1;
  bool mHovered = false;
};

// The corner resizer: a press starts the editor's resize gesture, a double-click sends the
// mode's double-click command, every rescale sends the mode's rescale command. It sits in the
// bottom-right corner of the editor.
class IBCornerResizerControlOv : public ig::ICornerResizerControl, public ig::IBitmapBase
{
public:
  // What a press or double-click puts the context in.
  enum EResizerMode
  {
    kModeSizeUnlessCtrl = 0,  // size, or scale while Ctrl is held
    kModeSize = 1,
    kModeScale = 2,
  };

  IBCornerResizerControlOv(const ig::IRECT& graphicsBounds, float size, const ig::IBitmap& bitmap,
                           int sizeRescaleCmd, int sizeDblClickCmd, int scaleRescaleCmd, int scaleDblClickCmd,
                           int resizerMode);

  void OnMouseDown(float x, float y, const ig::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const ig::IMouseMod& mod) override;
  void OnRescale() override;
  void OnResize() override;
  void Draw(ig::IGraphics& g) override;

  int GetResizerMode() const { return mResizerMode; }

private:
  void ApplyResizerMode(const ig::IMouseMod& mod);

  int mSizeRescaleCmd = -1;
  int mSizeDblClickCmd = -1;
  int mScaleRescaleCmd = -1;
  int mScaleDblClickCmd = -1;
  int mResizerMode = kModeSizeUnlessCtrl;
};

// The measurement-mode selector at (11, 69), bound to "Measurement Mode": a press pops up the
// parameter's value texts as a menu; the wheel does nothing.
class IBPopupMenuOv : public ig::IControl, public ig::IBitmapBase
{
public:
  explicit IBPopupMenuOv(const ig::IBitmap& bitmap, ig::IActionFunction action = nullptr);

  void OnMouseDown(float x, float y, const ig::IMouseMod& mod) override;
  void OnMouseWheel(float /*x*/, float /*y*/, const ig::IMouseMod& /*mod*/, float /*d*/) override {}
  void OnMouseOver(float x, float y, const ig::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnRescale() override { IBitmapBase::OnRescale(); }
  void Draw(ig::IGraphics& g) override { DrawBitmap(g); }

  static constexpr float kX = 11.f;
  static constexpr float kY = 69.f;
};
} // namespace vantrel
