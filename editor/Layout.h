#pragma once
// The plug-in's editor: the make-graphics function and the layout function that the plug-in
// installs into the framework's editor hooks. Both run on the host's UI thread each time the
// editor opens; the layout attaches every control in a fixed order and records in the plug-in
// the indices of the controls it updates later. Compiled with each format profile, since it
// writes the plug-in object's members.
#include "plugin/Config.h"

namespace iplug::igraphics
{
class IGraphics;
}

VANTREL_NAMESPACE_BEGIN
class Vantrel3;

// A new graphics context for plugin's editor: 624 x 500 points at drawScale, redrawn at up to
// 60 frames per second; for a host window when the wrapper asked for one, else offscreen. The
// framework owns it.
iplug::igraphics::IGraphics* MakeEditorGraphics(Vantrel3& plugin, float drawScale);

// Loads fonts and bitmaps and attaches the editor's controls to graphics. Without a drawing
// context it clears the plug-in's has-editor flag and attaches nothing; on a context that
// already holds controls (a resize) it does nothing.
void LayoutUI(Vantrel3& plugin, iplug::igraphics::IGraphics* graphics);
VANTREL_NAMESPACE_END
