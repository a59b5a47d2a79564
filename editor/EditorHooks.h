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
