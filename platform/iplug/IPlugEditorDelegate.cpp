/*
 * Forwards control updates to the installed callback, and opens or closes the editor by running
 * the make, layout and notification hooks in order.
 */
#include "platform/iplug/IPlugEditorDelegate.h"

namespace iplug
{
void IEditorDelegate::SendParameterValueFromDelegate(int paramIdx, double value, bool normalized)
{
  if (mControlValueFunc)
    mControlValueFunc(paramIdx, value, normalized);
}

igraphics::IGraphics* IEditorDelegate::OpenEditor()
{
  igraphics::IGraphics* graphics = mMakeGraphicsFunc ? mMakeGraphicsFunc() : nullptr;
  if (!graphics)
    return nullptr;
  // Stored before layout, so GetUI already returns the new context inside the layout function and
  // OnUIOpen.
  mGraphics = graphics;
  if (mLayoutFunc)
    mLayoutFunc(graphics);
  OnUIOpen();
  return graphics;
}

void IEditorDelegate::CloseEditor()
{
  if (!mGraphics)
    return;
  OnUIClose();
  mGraphics = nullptr;
}
} // namespace iplug
