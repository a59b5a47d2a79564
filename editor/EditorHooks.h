#pragma once
// The text and colour records the plug-in keeps for its editor: the graphics layer's own,
// under the names the plug-in uses.
#include "platform/igraphics/IGraphicsStructs.h"

namespace vantrel
{
using IColor = iplug::igraphics::IColor;
using TextStyle = iplug::igraphics::IText;
using TextAlign = iplug::igraphics::EAlign;
using TextVAlign = iplug::igraphics::EVAlign;
} // namespace vantrel

#include "platform/iplug/IPlugEditorDelegate.h"

namespace vantrel
{
// Creates the editor's graphics context for delegate at drawScale; null when none can be made.
iplug::igraphics::IGraphics* MakeEditorGraphics(iplug::IEditorDelegate& delegate, float drawScale);
// Attaches the controls to a new graphics context.
void LayoutUI(iplug::IEditorDelegate& delegate, iplug::igraphics::IGraphics* graphics);
} // namespace vantrel
