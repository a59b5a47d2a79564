#pragma once
#include <string>

#include "platform/igraphics/IGraphicsStructs.h"
#include "platform/iplug/IPlugEditorDelegate.h"

// The editor's entry points and the text records the plug-in keeps for it. The drawing itself
// arrives with the graphics layer; until then no graphics context can be made.
namespace vantrel
{
// The graphics layer's colour and text records, under the names the plug-in uses.
using IColor = iplug::igraphics::IColor;
using TextAlign = iplug::igraphics::EAlign;
using TextVAlign = iplug::igraphics::EVAlign;
using TextStyle = iplug::igraphics::IText;

// Creates the editor's graphics context for delegate at drawScale; null when none can be made.
iplug::igraphics::IGraphics* MakeEditorGraphics(iplug::IEditorDelegate& delegate, float drawScale);
// Attaches the controls to a new graphics context.
void LayoutUI(iplug::IEditorDelegate& delegate, iplug::igraphics::IGraphics* graphics);
} // namespace vantrel
