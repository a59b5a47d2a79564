/*
 * Implements the stock controls on top of the base control: a bitmap helper that picks a frame
 * from its control's value, a knob base that turns drags and wheel notches into values, a switch
 * base that advances a state on each press, a bitmap switch built from those two, a text label and
 * a corner resizer. The knob and switch bases change values through SetValue followed by
 * SetDirty(true), so every user change is clamped, sent and passed to the action function in one
 * place. IBitmapBase draws only after AttachIControl gives it a control, and the parts that read
 * the graphics context return early until one is attached.
 */
#include "platform/igraphics/IControls.h"

#include <algorithm>

#include "platform/igraphics/IGraphics.h"
#include "platform/iplug/IPlugParameter.h"

namespace iplug::igraphics
{
namespace
{
// Look of the framework's own corner resizer: a triangle in the corner.
constexpr IColor kResizerColor{255, 150, 150, 150};
// Used while the pointer is over the resizer or a resize drag is in progress.
constexpr IColor kResizerHoverColor{255, 220, 220, 220};
// A switch value above this has passed its last state and wraps to 0.
constexpr double kSwitchWrapThreshold = 1.001;
} // namespace

// ---- IBitmapBase ----

void IBitmapBase::DrawBitmap(IGraphics& g) const
{
  if (!mControl || !mBitmap.IsValid())
    return;
  const int n = mBitmap.N();
  int frame = 1;
  // The value is rounded to the nearest of n frames, counted from 1. With n = 5 and value 0.6:
  // int(4 x 0.6 + 0.5) + 1 = frame 3. The clamp guards values outside 0..1.
  if (n >= 2)
    frame = std::clamp(static_cast<int>((n - 1) * mControl->GetValue() + 0.5) + 1, 1, n);
  // The frame is drawn at its own size in points, centred in the control's bounds.
  const IRECT dest = mControl->GetRECT().GetCentredInside(static_cast<float>(mBitmap.FW()),
                                                          static_cast<float>(mBitmap.FH()));
  g.DrawBitmap(mBitmap, dest, frame, &mControl->GetBlend());
}

void IBitmapBase::OnRescale()
{
  // Swaps in the version of the bitmap the context holds for the current scale.
  if (mControl && mControl->GetUI())
    mBitmap = mControl->GetUI()->GetScaledBitmap(mBitmap);
}

// ---- IKnobControlBase ----

IKnobControlBase::IKnobControlBase(const IRECT& bounds, int paramIdx, EDirection direction, double gearing)
  : IControl(bounds, paramIdx)
  , mDirection(direction)
  , mGearing(gearing)
{
}

void IKnobControlBase::OnMouseDown(float x, float y, const IMouseMod& mod)
{
  mMouseDown = true;
  // The drag accumulates in mMouseDragValue, starting from the value at the press. It is kept
  // apart from the stored value, so snapping to steps does not swallow small movements.
  mMouseDragValue = GetValue();
  if (mHideCursorOnDrag && GetUI())
    GetUI()->HideCursor(true, true);
  // Passing the press on keeps the base's right-click prompt.
  IControl::OnMouseDown(x, y, mod);
}

void IKnobControlBase::OnMouseUp(float /*x*/, float /*y*/, const IMouseMod& /*mod*/)
{
  mMouseDown = false;
  if (mHideCursorOnDrag && GetUI())
    GetUI()->HideCursor(false, true);
  SetDirty(false);
}

void IKnobControlBase::OnMouseDrag(float /*x*/, float /*y*/, float dX, float dY, const IMouseMod& mod)
{
  const double gearing = mod.S ? mGearing * kFineFactor : mGearing;
  const IRECT& area = GetTargetRECT();
  // The vertical span is T - B, which is negative, so an upward drag (negative dY) raises the
  // value. With an area 100 high, gearing 1 and dY = -50, the value rises by 0.5. Shift multiplies
  // the gearing by kFineFactor.
  const double span = mDirection == EDirection::Vertical ? static_cast<double>(area.T - area.B)
                                                         : static_cast<double>(area.R - area.L);
  // A zero-size area or zero gearing would divide by zero below.
  if (span == 0.0 || gearing == 0.0)
    return;
  const double delta = (mDirection == EDirection::Vertical ? dY : dX) / span;
  mMouseDragValue = std::clamp(mMouseDragValue + delta / gearing, 0.0, 1.0);
  double v = mMouseDragValue;
  // For a stepped parameter, the value stored and sent is snapped to the nearest step, while the
  // unsnapped drag value goes on accumulating.
  if (const IParam* param = GetParam(); param && param->GetStepped() && param->GetStep() > 0.0)
    v = param->ToNormalized(param->Constrain(param->FromNormalized(v)));
  SetValue(v);
  SetDirty(true);
}

void IKnobControlBase::OnMouseWheel(float /*x*/, float /*y*/, const IMouseMod& mod, float d)
{
  const double step = mod.S ? kWheelStep / kFineFactor : kWheelStep;
  // There is no clamp here: SetDirty clamps the result into 0..1.
  SetValue(GetValue() + step * d);
  SetDirty(true);
}

// ---- ISwitchControlBase ----

ISwitchControlBase::ISwitchControlBase(const IRECT& bounds, int paramIdx, IActionFunction action, int numStates)
  : IControl(bounds, paramIdx, std::move(action))
  , mNumStates(std::max(numStates, 1))
{
  // Double clicks arrive as presses, so each quick click advances the switch.
  mDblAsSingleClick = true;
}

void ISwitchControlBase::OnAttached()
{
  // A switch built without a state count takes it from its enumeration's texts.
  if (mNumStates < 2)
    if (const IParam* param = GetParam(); param && param->NDisplayTexts() > 1)
      mNumStates = param->NDisplayTexts();
}

void ISwitchControlBase::OnMouseDown(float /*x*/, float /*y*/, const IMouseMod& /*mod*/)
{
  if (mNumStates < 2)
  {
    // A switch with fewer than two states always holds 0.
    SetValue(0.0);
  }
  else
  {
    // Each press adds one state's share, 1 / (states - 1), of the normalised range.
    const double value = GetValue() + 1.0 / (mNumStates - 1);
    SetValue(value > kSwitchWrapThreshold ? 0.0 : value);
  }
  mMouseDown = true;
  SetDirty(true);
}

void ISwitchControlBase::OnMouseUp(float /*x*/, float /*y*/, const IMouseMod& /*mod*/)
{
  mMouseDown = false;
  SetDirty(false);
}

// ---- IBSwitchControl ----

IBSwitchControl::IBSwitchControl(float x, float y, const IBitmap& bitmap, int paramIdx)
  : IBSwitchControl(IRECT(x, y, x + static_cast<float>(bitmap.FW()), y + static_cast<float>(bitmap.FH())), bitmap,
                    paramIdx)
{
}

IBSwitchControl::IBSwitchControl(const IRECT& bounds, const IBitmap& bitmap, int paramIdx)
  : ISwitchControlBase(bounds, paramIdx, nullptr, bitmap.N())
  , IBitmapBase(bitmap)
{
  // Binds the bitmap helper to this control, so DrawBitmap reads this control's value, bounds and
  // blend.
  AttachIControl(this);
}

// ---- ITextControl ----

ITextControl::ITextControl(const IRECT& bounds, const char* str, const IText& text, const IColor& bgColor,
                           bool setBoundsBasedOnStr)
  : IControl(bounds)
  , mStr(str ? str : "")
  , mBGColor(bgColor)
  , mSetBoundsBasedOnStr(setBoundsBasedOnStr)
{
  mText = text;
  mIgnoreMouse = true;
}

void ITextControl::Draw(IGraphics& g)
{
  // The background is filled only when it is not fully transparent.
  if (mBGColor.A > 0)
    g.FillRect(mBGColor, mRECT, &mBlend);
  if (!mStr.empty())
    g.DrawText(mText, mStr.c_str(), mRECT, &mBlend);
}

void ITextControl::OnAttached()
{
  if (mSetBoundsBasedOnStr)
    SetBoundsBasedOnStr();
}

void ITextControl::SetStr(const char* str)
{
  mStr = str ? str : "";
  if (mSetBoundsBasedOnStr)
    SetBoundsBasedOnStr();
}

void ITextControl::SetBoundsBasedOnStr()
{
  if (!GetUI())
    return;
  IRECT bounds = mRECT;
  GetUI()->MeasureText(mText, mStr.c_str(), bounds);
  // The measured text bounds, started from the current rectangle, become both the draw and the hit
  // rectangle.
  SetTargetAndDrawRECTs(bounds);
}

// ---- ICornerResizerControl ----

ICornerResizerControl::ICornerResizerControl(const IRECT& graphicsBounds, float size)
  : IControl(IRECT(graphicsBounds.R - size, graphicsBounds.B - size, graphicsBounds.R, graphicsBounds.B))
  , mSize(size)
  , mInitialGraphicsBounds(graphicsBounds)
{
}

void ICornerResizerControl::Draw(IGraphics& g)
{
  // The resizer stays lit during a resize drag, even after the pointer leaves it.
  const bool lit = mMouseOver || (GetUI() && GetUI()->GetResizingInProcess());
  // The corners are bottom-left, bottom-right and top-right, so the lower-right half of the square
  // is filled.
  g.FillTriangle(lit ? kResizerHoverColor : kResizerColor, mRECT.L, mRECT.B, mRECT.R, mRECT.B, mRECT.R, mRECT.T,
                 &mBlend);
}

void ICornerResizerControl::OnMouseDown(float /*x*/, float /*y*/, const IMouseMod& /*mod*/)
{
  if (GetUI())
    GetUI()->StartDragResize();
}

void ICornerResizerControl::OnMouseDblClick(float /*x*/, float /*y*/, const IMouseMod& /*mod*/)
{
  // A double click restores the size given at construction, at scale 1.
  if (GetUI())
    GetUI()->Resize(static_cast<int>(mInitialGraphicsBounds.W()), static_cast<int>(mInitialGraphicsBounds.H()), 1.f);
}

void ICornerResizerControl::OnMouseOver(float x, float y, const IMouseMod& mod)
{
  // The previous cursor is saved only on entry, so repeated mouse-over events do not overwrite it
  // with the resize cursor.
  if (!mMouseOver && GetUI())
    mPrevCursorType = GetUI()->SetMouseCursor(ECursor::SIZENWSE);
  mMouseOver = true;
  IControl::OnMouseOver(x, y, mod);
}

void ICornerResizerControl::OnMouseOut()
{
  if (mMouseOver && GetUI())
    GetUI()->SetMouseCursor(mPrevCursorType);
  mMouseOver = false;
  IControl::OnMouseOut();
}

void ICornerResizerControl::OnResize()
{
  if (!GetUI())
    return;
  const float w = static_cast<float>(GetUI()->Width());
  const float h = static_cast<float>(GetUI()->Height());
  // Re-pins the square to the bottom-right corner of the new size, placed from an origin of (0,
  // 0).
  SetTargetAndDrawRECTs(IRECT(w - mSize, h - mSize, w, h));
}
} // namespace iplug::igraphics
