/*
 * Implements the base control's values and their path to the host. Each control holds one or more
 * slots pairing a parameter index with a normalised value. SetValue stores a value raw.
 * SetValueFromDelegate and SetValueFromUserInput store it only on change and then call SetDirty,
 * which clamps every slot and, when triggering, sends the bound parameters through the graphics
 * context and runs the action function. The mouse, menu and text-entry hooks turn user input into
 * SetValueFromUserInput calls. SetGraphics must run first: until then GetParam returns null and
 * nothing is sent.
 */
#include "platform/igraphics/IControl.h"

#include <algorithm>
#include <cmath>

#include "platform/igraphics/IGraphics.h"
#include "platform/iplug/IPlugParameter.h"

namespace iplug::igraphics
{
IControl::IControl(const IRECT& bounds, int paramIdx, IActionFunction action)
  : mRECT(bounds)
  , mTargetRECT(bounds)
  , mActionFunc(std::move(action))
{
  mVals.push_back({paramIdx, 0.0});
}

IControl::IControl(const IRECT& bounds, const std::vector<int>& params, IActionFunction action)
  : mRECT(bounds)
  , mTargetRECT(bounds)
  , mActionFunc(std::move(action))
{
  for (int paramIdx : params)
    mVals.push_back({paramIdx, 0.0});
  // An empty list still gets one unbound slot. With the other two constructors, this keeps NVals
  // at least 1, so slot 0 always exists.
  if (mVals.empty())
    mVals.push_back({kNoParameter, 0.0});
}

IControl::IControl(const IRECT& bounds, IActionFunction action)
  : IControl(bounds, kNoParameter, std::move(action))
{
}

void IControl::OnMouseDown(float x, float y, const IMouseMod& mod)
{
  // Only a right press prompts; a left press does nothing in the base.
  if (mod.R)
    PromptUserInput(GetValIdxForPos(x, y));
}

void IControl::OnMouseDblClick(float x, float y, const IMouseMod& /*mod*/)
{
  PromptUserInput(GetValIdxForPos(x, y));
}

void IControl::OnMouseOver(float /*x*/, float /*y*/, const IMouseMod& /*mod*/)
{
  const bool wasOver = mMouseIsOver;
  mMouseIsOver = true;
  if (!wasOver)
    SetDirty(false);
}

void IControl::OnMouseOut()
{
  const bool wasOver = mMouseIsOver;
  mMouseIsOver = false;
  if (wasOver)
    SetDirty(false);
}

void IControl::OnPopupMenuSelection(IPopupMenu* menu, int valIdx)
{
  if (!menu || menu->GetChosenItemIdx() < 0)
    return;
  const IParam* param = GetParam(valIdx);
  if (!param)
    return;
  // The chosen item counts steps up from the minimum. With min 0 and step 0.5, item 3 gives plain
  // 1.5, which is normalised before it is stored.
  const double plain = param->GetMin() + menu->GetChosenItemIdx() * param->GetStep();
  SetValueFromUserInput(param->ToNormalized(plain), valIdx);
}

void IControl::OnTextEntryCompletion(const char* str, int valIdx)
{
  const IParam* param = GetParam(valIdx);
  double plain = 0.0;
  // Text the parameter cannot parse leaves the value unchanged and sends nothing.
  if (!param || !str || !param->ParseDisplay(str, plain))
    return;
  SetValueFromUserInput(param->ToNormalized(plain), valIdx);
}

int IControl::GetParamIdx(int valIdx) const
{
  return valIdx >= 0 && valIdx < NVals() ? mVals[static_cast<size_t>(valIdx)].mParamIdx : kNoParameter;
}

void IControl::SetParamIdx(int paramIdx, int valIdx)
{
  if (valIdx >= 0 && valIdx < NVals())
    mVals[static_cast<size_t>(valIdx)].mParamIdx = paramIdx;
}

IParam* IControl::GetParam(int valIdx) const
{
  const int paramIdx = GetParamIdx(valIdx);
  // An index at or below kNoParameter counts as unbound.
  return mGraphics && paramIdx > kNoParameter ? mGraphics->GetParam(paramIdx) : nullptr;
}

double IControl::GetValue(int valIdx) const
{
  return valIdx >= 0 && valIdx < NVals() ? mVals[static_cast<size_t>(valIdx)].mValue : 0.0;
}

void IControl::SetValue(double value, int valIdx)
{
  // kNoValIdx writes every slot; any other out-of-range index is ignored.
  if (valIdx == kNoValIdx)
  {
    for (ParamValue& v : mVals)
      v.mValue = value;
  }
  else if (valIdx >= 0 && valIdx < NVals())
  {
    mVals[static_cast<size_t>(valIdx)].mValue = value;
  }
}

void IControl::SetValueFromDelegate(double value, int valIdx)
{
  // An equal value neither redraws nor sends. The comparison uses the new value before SetDirty
  // clamps it, so 1.5 against a stored 1.0 counts as a change.
  if (GetValue(valIdx) != value)
  {
    SetValue(value, valIdx);
    SetDirty(false);
  }
}

void IControl::SetValueFromUserInput(double value, int valIdx)
{
  if (GetValue(valIdx) != value)
  {
    SetValue(value, valIdx);
    SetDirty(true, valIdx);
  }
}

void IControl::SetValueToDefault(int valIdx)
{
  // Only slots with a bound parameter are reset, but SetDirty below still sends for valIdx even
  // when nothing changed.
  for (int i = 0; i < NVals(); ++i)
  {
    if (valIdx != kNoValIdx && i != valIdx)
      continue;
    if (const IParam* param = GetParam(i))
      SetValue(param->GetDefault(true), i);
  }
  SetDirty(true, valIdx);
}

void IControl::SetDirty(bool triggerAction, int valIdx)
{
  for (ParamValue& v : mVals)
    v.mValue = std::isnan(v.mValue) ? 0.0 : std::clamp(v.mValue, 0.0, 1.0);
  mDirty = true;
  if (!triggerAction)
    return;
  if (mGraphics)
  {
    for (int i = 0; i < NVals(); ++i)
    {
      if (valIdx != kNoValIdx && i != valIdx)
        continue;
      const int paramIdx = GetParamIdx(i);
      // Unbound slots are skipped, but the action function below runs even with no context or no
      // bound parameter.
      if (paramIdx > kNoParameter)
        mGraphics->SendParameterValueFromUI(this, paramIdx, GetValue(i));
    }
  }
  if (mActionFunc)
    mActionFunc(this);
}

void IControl::Hide(bool hide)
{
  if (mHide == hide)
    return;
  mHide = hide;
  // A hidden control drops its mouse-over state, so it is not drawn hovered when shown again.
  if (hide)
    mMouseIsOver = false;
  SetDirty(false);
}

void IControl::SetDisabled(bool disable)
{
  if (mDisabled == disable)
    return;
  mDisabled = disable;
  SetDirty(false);
}

void IControl::PromptUserInput(int valIdx)
{
  PromptUserInput(mRECT, valIdx);
}

void IControl::PromptUserInput(const IRECT& bounds, int valIdx)
{
  // mDisablePrompt starts true, so a control prompts only after DisablePrompt(false). Negative
  // indices and unbound slots are refused.
  if (mDisablePrompt || !mGraphics || valIdx < 0 || GetParamIdx(valIdx) <= kNoParameter)
    return;
  mGraphics->PromptUserInput(*this, bounds, valIdx);
}

void IControl::SetGraphics(IGraphics* graphics)
{
  mGraphics = graphics;
  // The delegate is taken from the context, so both become null together when graphics is null.
  mDelegate = graphics ? &graphics->GetDelegate() : nullptr;
}
} // namespace iplug::igraphics
