#include "editor/EditorHooks.h"

namespace vantrel
{
iplug::igraphics::IGraphics* MakeEditorGraphics(iplug::IEditorDelegate& /*delegate*/, float /*drawScale*/)
{
  return nullptr;  // no graphics layer yet: the host is offered no editor window
}

void LayoutUI(iplug::IEditorDelegate& /*delegate*/, iplug::igraphics::IGraphics* /*graphics*/) {}
} // namespace vantrel
