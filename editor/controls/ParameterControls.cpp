#include "editor/controls/ParameterControls.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/igraphics/IGraphics.h"
#include "platform/iplug/IPlugParameter.h"

namespace vantrel
{
namespace
{
// A stepped parameter that the box snaps: a step above 0 and a range above 0.
bool SnapsToStep(const iplug::IParam* param)
{
  return param && param->GetStepped() && param->GetStep() > 0.0 && param->GetRange() > 0.0;
}
} // namespace

// ---- IVParameterControlOv ----

IVParameterControlOv::IVParameterControlOv(const ig::IRECT& bounds, int paramIdx, const ig::IText& text,
                                           double gearing)
  : IKnobControlBase(bounds, paramIdx, ig::EDirection::Vertical, gearing)
{
  mText = text;
  mHideCursorOnDrag = true;
  mMouseDown = false;
  DisablePrompt(false);
}

void IVParameterControlOv::OnMouseDown(float x, float y, const ig::IMouseMod& mod)
{
  mMouseDown = true;
  mMouseDragValue = GetValue(0);
  if (mHideCursorOnDrag && GetUI())
    GetUI()->HideCursor(true, true);
  if (mod.C)
    SetValueToDefault(GetValIdxForPos(x, y));
}

void IVParameterControlOv::OnMouseUp(float /*x*/, float /*y*/, const ig::IMouseMod& /*mod*/)
{
  mMouseDown = false;
  if (mHideCursorOnDrag && GetUI())
    GetUI()->HideCursor(false, true);
}

void IVParameterControlOv::OnMouseDrag(float /*x*/, float /*y*/, float dX, float dY, const ig::IMouseMod& mod)
{
  if (mod.C)
    return;  // a Ctrl-click resets and never drags
  const double gearing = mod.S ? kFineDragFactor * mGearing : mGearing;
  // The edges' difference in single precision, the division in double. The height top - bottom
  // is negative, so moving the mouse up raises the value.
  double delta = 0.0;
  if (mDirection == ig::EDirection::Vertical)
  {
    const float extent = mTargetRECT.T - mTargetRECT.B;
    delta = static_cast<double>(dY) / static_cast<double>(extent);
  }
  else
  {
    const float extent = mTargetRECT.R - mTargetRECT.L;
    delta = static_cast<double>(dX) / static_cast<double>(extent);
  }
  mMouseDragValue = std::clamp(mMouseDragValue + delta / gearing, 0.0, 1.0);

  double v = mMouseDragValue;
  const iplug::IParam* param = GetParam(0);
  if (SnapsToStep(param))
  {
    // Truncates towards zero to a multiple of the step counted from 0, not from the minimum.
    const double min = param->GetMin();
    const double range = param->GetMax() - min;
    const double p = v * range + min;
    v = (p - std::fmod(p, param->GetStep()) - min) / range;
  }
  SetValue(v, 0);
  SetDirty(true, ig::kNoValIdx);
}

void IVParameterControlOv::OnMouseDblClick(float /*x*/, float /*y*/, const ig::IMouseMod& /*mod*/)
{
  if (GetPromptDisabled() || !GetUI())
    return;
  mSavedMouseOverIdx = GetUI()->GetMouseOverIdx();
  GetUI()->PromptUserInput(*this, mRECT, 0);
}

void IVParameterControlOv::SetValueFromUserInput(double value, int valIdx)
{
  ig::IGraphics* ui = GetUI();
  const int currentMouseOver = ui ? ui->GetMouseOverIdx() : -1;
  if (ui)
    ui->SetMouseOverIdx(mSavedMouseOverIdx);
  if (!(value == GetValue(valIdx)))  // exact; a NaN counts as different
  {
    SetValue(value, valIdx);
    SetDirty(true, valIdx);
  }
  if (ui)
    ui->SetMouseOverIdx(currentMouseOver);
}

void IVParameterControlOv::OnMouseWheel(float /*x*/, float /*y*/, const ig::IMouseMod& mod, float d)
{
  double step = kWheelStep;
  if (mod.C)
    step = kWheelStepCoarse;  // Ctrl wins over Shift
  else if (mod.S)
    step = kWheelStepFine;
  const double current = GetValue(0);
  double v = current + static_cast<double>(d) * step;

  const iplug::IParam* param = GetParam(0);
  if (SnapsToStep(param) && d != 0.f)
  {
    // Exactly one step per wheel event, whatever d and the modifiers.
    const double min = param->GetMin();
    const double max = param->GetMax();
    const double range = max - min;
    double p = current * range + min + (d > 0.f ? param->GetStep() : -param->GetStep());
    p = std::clamp(p, min, max);
    p = std::round(p * kWheelRounding) / kWheelRounding;
    v = (p - min) / range;
  }
  SetValue(v, 0);
  SetDirty(true, ig::kNoValIdx);  // clamps v into 0..1 before it is sent
}

void IVParameterControlOv::Draw(ig::IGraphics& g)
{
  const iplug::IParam* param = GetParam(0);
  if (!param)
    return;
  const std::string str = param->GetDisplay();
  ig::IText style = mText;
  if (IsDisabled())
    style.mColor.A /= 2;
  if (!str.empty())
    g.DrawText(style, str.c_str(), mRECT, nullptr);
}

// ---- IVParameterControlHiddenOv ----

IVParameterControlHiddenOv::IVParameterControlHiddenOv(int paramIdx)
  : IControl(ig::IRECT(), paramIdx)
{
}

// ---- IVTextControlOv ----

IVTextControlOv::IVTextControlOv(const ig::IRECT& bounds, const char* str, const ig::IText& text,
                                 const ig::IColor& bgColor, bool setBoundsBasedOnStr)
  : ITextControl(bounds, str, text, bgColor, setBoundsBasedOnStr)
{
}

void IVTextControlOv::SetStr(const char* str)
{
  const char* text = str ? str : "";
  if (mStr == text)
    return;  // unchanged: not even a redraw
  mStr = text;
  if (mSetBoundsBasedOnStr)
    SetBoundsBasedOnStr();
  SetDirty(true, ig::kNoValIdx);
}
} // namespace vantrel
