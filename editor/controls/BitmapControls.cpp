/*
 * Implements the editor's bitmap controls. Switches and push buttons change their parameter from
 * presses. Static and hover-highlighted pictures draw a frame of their bitmap. The corner resizer
 * turns resize gestures into plug-in commands, and the mode selector answers a press with the
 * parameter's menu. Commands reach the plug-in through SendCommand. Frame choice is shared through
 * HighlightFrameIf and DrawHoverFrame.
 */
#include "editor/controls/BitmapControls.h"

#include "editor/controls/ControlCommands.h"
#include "platform/igraphics/IGraphics.h"
#include "plugin/Params.h"

namespace vantrel
{
namespace
{
// These are frame numbers as handed to DrawBitmap. A single-frame bitmap is always drawn with
// kNormalFrame.
constexpr int kNormalFrame = 1;
constexpr int kHighlightFrame = 2;

// One frame of bitmap placed with its top-left corner at (x, y).
ig::IRECT FrameAt(float x, float y, const ig::IBitmap& bitmap)
{
  return {x, y, x + static_cast<float>(bitmap.FW()), y + static_cast<float>(bitmap.FH())};
}

int HighlightFrameIf(bool highlighted, const ig::IBitmap& bitmap)
{
  // A bitmap with fewer than two frames never asks for frame 2, even when highlighted.
  return highlighted && bitmap.N() >= kHighlightFrame ? kHighlightFrame : kNormalFrame;
}
} // namespace

void DrawHoverFrame(ig::IGraphics& g, const ig::IBitmap& bitmap, const ig::IRECT& bounds, bool hovered,
                    const ig::IBlend& blend)
{
  const ig::IRECT frameRect =
    bounds.GetCentredInside(static_cast<float>(bitmap.FW()), static_cast<float>(bitmap.FH()));
  g.DrawBitmap(bitmap, frameRect, HighlightFrameIf(hovered, bitmap), &blend);
}

// ---- IBSwitchControlOv ----

IBSwitchControlOv::IBSwitchControlOv(float x, float y, const ig::IBitmap& bitmap, int paramIdx)
  : IBSwitchControl(x, y, bitmap, paramIdx)
{
  // A fast second click then steps the value again instead of being lost as a double-click.
  SetDblAsSingleClick(true);
  mPressMods = {};
  mDrawBitmap = true;
}

void IBSwitchControlOv::OnMouseDown(float /*x*/, float /*y*/, const ig::IMouseMod& mod)
{
  mPressMods = mod;
  const int n = mBitmap.N();
  // Each press moves one frame along the 0..1 value range. With 3 frames the step is 0.5, so 0 →
  // 0.5 → 1.0 → 1.5, which is above kWrapThreshold and goes back to 0. A one-frame bitmap steps by
  // 1.
  const double increment = n >= 2 ? 1.0 / static_cast<double>(n - 1) : 1.0;
  SetValue(GetValue(0) + increment, 0);
  if (GetValue(0) > kWrapThreshold)
    SetValue(0.0, 0);
  // true passes the new value on as a user edit, not just a redraw.
  SetDirty(true, ig::kNoValIdx);
}

void IBSwitchControlOv::OnMouseUp(float /*x*/, float /*y*/, const ig::IMouseMod& /*mod*/)
{
  mMouseDown = false;
  mPressMods = {};
  // The release only redraws; the value set by the press stays as it is.
  SetDirty(false, ig::kNoValIdx);
}

void IBSwitchControlOv::Draw(ig::IGraphics& g)
{
  if (mDrawBitmap)
    DrawBitmap(g);
}

// ---- IBPushControlOv ----

IBPushControlOv::IBPushControlOv(float x, float y, const ig::IBitmap& bitmap, int paramIdx)
  : IBSwitchControl(x, y, bitmap, paramIdx)
{
  SetDblAsSingleClick(true);
  mPressMods = {};
}

void IBPushControlOv::OnMouseDown(float /*x*/, float /*y*/, const ig::IMouseMod& mod)
{
  mPressMods = mod;  // before the 1 is sent: the handler sees the press's modifiers
  mMouseDown = true;
  // The 1 is sent by SetDirty(true) below, after mPressMods is already stored.
  SetValue(1.0, 0);
  SetDirty(true, ig::kNoValIdx);
}

void IBPushControlOv::OnMouseUp(float /*x*/, float /*y*/, const ig::IMouseMod& /*mod*/)
{
  mMouseDown = false;
  mPressMods = {};  // before the 0 is sent: the handler sees no modifiers
  SetValue(0.0, 0);
  SetDirty(true, ig::kNoValIdx);
}

// ---- IBBitmapControlOv ----

IBBitmapControlOv::IBBitmapControlOv(const ig::IBitmap& bitmap)
  : IControl(FrameAt(0.f, 0.f, bitmap))
  , IBitmapBase(bitmap)
{
  AttachIControl(this);
}

// ---- IBUpdateControlOv ----

IBUpdateControlOv::IBUpdateControlOv(float x, float y, const ig::IBitmap& bitmap, int command)
  : IControl(FrameAt(x, y, bitmap))
  , IBitmapBase(bitmap)
  , mCommand(command)
{
  AttachIControl(this);
}

void IBUpdateControlOv::OnMouseDown(float /*x*/, float /*y*/, const ig::IMouseMod& /*mod*/)
{
  // SendCommand drops kNoCommand and does nothing while the control is detached.
  SendCommand(*this, mCommand);
}

void IBUpdateControlOv::OnMouseOver(float /*x*/, float /*y*/, const ig::IMouseMod& /*mod*/)
{
  mHovered = true;
  // false means a redraw only; the hover state never changes a value.
  SetDirty(false, ig::kNoValIdx);
}

void IBUpdateControlOv::OnMouseOut()
{
  mHovered = false;
  SetDirty(false, ig::kNoValIdx);
}

void IBUpdateControlOv::Draw(ig::IGraphics& g)
{
  DrawHoverFrame(g, mBitmap, mRECT, mHovered, mBlend);
}

// ---- IBCornerResizerControlOv ----

IBCornerResizerControlOv::IBCornerResizerControlOv(const ig::IRECT& graphicsBounds, float size,
                                                   const ig::IBitmap& bitmap, int sizeRescaleCmd,
                                                   int sizeDblClickCmd, int scaleRescaleCmd, int scaleDblClickCmd,
                                                   int resizerMode)
  : ICornerResizerControl(graphicsBounds, size)
  , IBitmapBase(bitmap)
  , mSizeRescaleCmd(sizeRescaleCmd)
  , mSizeDblClickCmd(sizeDblClickCmd)
  , mScaleRescaleCmd(scaleRescaleCmd)
  , mScaleDblClickCmd(scaleDblClickCmd)
  , mResizerMode(resizerMode)
{
  AttachIControl(this);
}

void IBCornerResizerControlOv::ApplyResizerMode(const ig::IMouseMod& mod)
{
  ig::IGraphics* ui = GetUI();
  if (!ui)
    return;
  switch (mResizerMode)
  {
    // The Ctrl state at this press chooses between scaling and resizing.
    case kModeSizeUnlessCtrl: ui->SetResizerMode(mod.C ? ig::EUIResizerMode::Scale : ig::EUIResizerMode::Size); break;
    case kModeSize: ui->SetResizerMode(ig::EUIResizerMode::Size); break;
    case kModeScale: ui->SetResizerMode(ig::EUIResizerMode::Scale); break;
    default: break;  // an unknown mode leaves the context's mode as it is
  }
}

void IBCornerResizerControlOv::OnMouseDown(float /*x*/, float /*y*/, const ig::IMouseMod& mod)
{
  ApplyResizerMode(mod);
  // The mode is set before the drag starts, so the whole gesture uses it.
  if (GetUI())
    GetUI()->StartDragResize();
}

void IBCornerResizerControlOv::OnMouseDblClick(float /*x*/, float /*y*/, const ig::IMouseMod& mod)
{
  ApplyResizerMode(mod);
  if (!GetUI())
    return;
  // The mode is read back from the context. For an unknown resizer mode this is whatever mode was
  // there before.
  SendCommand(*this, GetUI()->GetResizerMode() == ig::EUIResizerMode::Scale ? mScaleDblClickCmd : mSizeDblClickCmd);
}

void IBCornerResizerControlOv::OnRescale()
{
  if (!GetUI())
    return;
  // A rescale does not apply the mode again; it uses the mode left by the last press or
  // double-click.
  SendCommand(*this, GetUI()->GetResizerMode() == ig::EUIResizerMode::Scale ? mScaleRescaleCmd : mSizeRescaleCmd);
}

void IBCornerResizerControlOv::OnResize()
{
  if (!GetUI())
    return;
  const float width = static_cast<float>(GetUI()->Width());
  const float height = static_cast<float>(GetUI()->Height());
  // The target is a square as wide as the whole bitmap, pinned to the bottom-right corner. With a
  // 624 x 500 editor and a 20-wide bitmap it becomes {604, 480, 624, 500}.
  const float size = static_cast<float>(mBitmap.W());
  SetTargetAndDrawRECTs({width - size, height - size, width, height});
}

void IBCornerResizerControlOv::Draw(ig::IGraphics& g)
{
  // The highlight stays on during a resize even after the mouse leaves the corner.
  const bool highlighted = GetMouseOver() || (GetUI() && GetUI()->GetResizingInProcess());
  g.DrawBitmap(mBitmap, mRECT, HighlightFrameIf(highlighted, mBitmap), &mBlend);  // not centred
}

// ---- IBPopupMenuOv ----

IBPopupMenuOv::IBPopupMenuOv(const ig::IBitmap& bitmap, ig::IActionFunction action)
  : IControl(FrameAt(kX, kY, bitmap), kMeasureMode, std::move(action))
  , IBitmapBase(bitmap)
{
  AttachIControl(this);
  // Prompting must be enabled, or PromptUserInput in OnMouseDown would not show the menu.
  DisablePrompt(false);
  SetDblAsSingleClick(true);
}

void IBPopupMenuOv::OnMouseDown(float /*x*/, float /*y*/, const ig::IMouseMod& /*mod*/)
{
  // Value index 0 is the bound parameter, so the menu lists its value texts.
  PromptUserInput(0);
  SetDirty(false, ig::kNoValIdx);
}

void IBPopupMenuOv::OnMouseOver(float /*x*/, float /*y*/, const ig::IMouseMod& /*mod*/)
{
  // Hover changes only redraw; nothing is sent.
  SetDirty(false, ig::kNoValIdx);
}

void IBPopupMenuOv::OnMouseOut()
{
  SetDirty(false, ig::kNoValIdx);
}
} // namespace vantrel
