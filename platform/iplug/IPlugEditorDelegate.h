#pragma once
#include <functional>

namespace iplug
{
namespace igraphics
{
class IGraphics;  // the graphics layer's drawing context; opaque to the core
}

// The editor side of a plug-in: the hooks that create and lay out its graphics context, the
// open/close notifications, and the path by which the plug-in updates the editor's controls.
// All of it runs on the host's UI thread.
class IEditorDelegate
{
public:
  using MakeGraphicsFunc = std::function<igraphics::IGraphics*()>;
  using LayoutFunc = std::function<void(igraphics::IGraphics*)>;
  // Receives (paramIdx, value, normalized) for the controls bound to a parameter.
  using ControlValueFunc = std::function<void(int, double, bool)>;

  IEditorDelegate() = default;
  virtual ~IEditorDelegate() = default;
  IEditorDelegate(const IEditorDelegate&) = delete;
  IEditorDelegate& operator=(const IEditorDelegate&) = delete;

  // ---- Methods you implement in your plug-in class ----
  // The editor window with its graphics context and controls exists.
  virtual void OnUIOpen() {}
  // The editor is about to go away.
  virtual void OnUIClose() {}

  // ---- Methods you can call ----
  // Updates the editor's controls bound to paramIdx; the parameter and the host are untouched.
  virtual void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized);
  // The graphics context while an editor exists, otherwise null.
  igraphics::IGraphics* GetUI() const { return mGraphics; }

  MakeGraphicsFunc mMakeGraphicsFunc;
  LayoutFunc mLayoutFunc;

  // ---- Methods called by the API class or the graphics layer ----
  // Runs the make-graphics function, then the layout function, then OnUIOpen. Returns the new
  // context (null when none could be made; OnUIOpen is not called then).
  igraphics::IGraphics* OpenEditor();
  // OnUIClose, then forgets the context (its owner, the window, destroys it).
  void CloseEditor();
  // Lets the graphics layer attach the context it made (and clear it with null).
  void SetUI(igraphics::IGraphics* graphics) { mGraphics = graphics; }
  // Where SendParameterValueFromDelegate delivers; the graphics layer or a test installs it.
  void SetControlValueFunc(ControlValueFunc func) { mControlValueFunc = std::move(func); }
  // Whether the next editor is shown in a window of the host (a format wrapper sets this
  // before OpenEditor) or only drawn into an image (tests and screenshots, the default).
  void SetEditorWindowed(bool windowed) { mEditorWindowed = windowed; }
  bool GetEditorWindowed() const { return mEditorWindowed; }

private:
  igraphics::IGraphics* mGraphics = nullptr;
  bool mEditorWindowed = false;
  ControlValueFunc mControlValueFunc;
};
} // namespace iplug
