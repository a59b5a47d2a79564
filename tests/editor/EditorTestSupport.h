#pragma once
// An editor opened on a plug-in instance in process, drawn offscreen, as the framework opens it
// for a host: make-graphics, layout, then OnUIOpen. Closing it runs OnUIClose and destroys the
// context with its controls, as a host window's closing does.
#include <memory>
#include <string>

#include "host/harness/Harness.h"
#include "platform/igraphics/IControls.h"
#include "platform/igraphics/IGraphics.h"
#include "plugin/Vantrel3.h"
#include "tests/editor/NoDisplay.h"

namespace edtest
{
namespace ig = iplug::igraphics;

inline vantrel::Vantrel3& PluginOf(vantrel::host::Harness& h)
{
  return static_cast<vantrel::Vantrel3&>(h.Plugin());
}

struct OpenedEditor
{
  explicit OpenedEditor(vantrel::Vantrel3& p)
    : plugin(p)
    , graphics(p.OpenEditor())
  {
  }
  ~OpenedEditor() { Close(); }
  OpenedEditor(const OpenedEditor&) = delete;
  OpenedEditor& operator=(const OpenedEditor&) = delete;

  void Close()
  {
    if (!graphics)
      return;
    plugin.CloseEditor();
    graphics.reset();
  }
  ig::IGraphics& G() { return *graphics; }
  ig::IControl* Control(int idx) { return graphics->GetControl(idx); }
  // The text and colour of a read-out.
  std::string Text(int idx) { return dynamic_cast<ig::ITextControl&>(*Control(idx)).GetStr(); }
  ig::IColor Color(int idx) { return Control(idx)->GetText().mColor; }

  vantrel::Vantrel3& plugin;
  std::unique_ptr<ig::IGraphics> graphics;
};

} // namespace edtest
