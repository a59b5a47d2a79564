#pragma once
// The VST 3 editor view: an X11 child window of the host's window ("X11EmbedWindowID") showing
// the plug-in's graphics context. The view opens the editor when it is made (so the host can
// ask its size before attaching it) and closes it when the host removes or releases it. While
// it is attached, the host's run loop (reached through the view's frame) drives the graphics
// layer's event pump and the framework's idle ticks, all on the host's UI thread.
#include <atomic>
#include <chrono>
#include <memory>

#include "platform/iplug/vst3/Vst3Abi.h"

namespace iplug
{
class IPlugVST3;
namespace igraphics
{
class IGraphics;
struct IKeyPress;
} // namespace igraphics
} // namespace iplug

namespace iplug::vst3 {

class IPlugVST3View final : public IPlugView, public ITimerHandler, public IEventHandler
{
public:
  // Turns a key of the view into the editor's key press; false leaves the key with the host.
  using KeyFunc = bool (*)(void* context, char16 key, int16 keyCode, int16 modifiers, igraphics::IKeyPress& out);

  // The run loop's timer period; the pump runs at every timer, the idle tick at most every
  // kIdleTimerMs.
  static constexpr TimerInterval kTimerMs = 10;

  // Opens plug's editor for a host window; null when the plug-in has no editor or none can be
  // made. owner (the controller) is kept alive while the view exists.
  static IPlugVST3View* Create(FUnknown* owner, iplug::IPlugVST3& plug, KeyFunc keyFunc, void* keyContext);

  // FUnknown
  tresult queryInterface(const TUID iid, void** obj) noexcept override;
  uint32 addRef() noexcept override;
  uint32 release() noexcept override;

  // IPlugView
  tresult isPlatformTypeSupported(FIDString type) noexcept override;
  tresult attached(void* parent, FIDString type) noexcept override;
  tresult removed() noexcept override;
  tresult onWheel(float distance) noexcept override;
  tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) noexcept override;
  tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) noexcept override;
  tresult getSize(ViewRect* size) noexcept override;
  tresult onSize(ViewRect* newSize) noexcept override;
  tresult onFocus(TBool state) noexcept override;
  tresult setFrame(IPlugFrame* frame) noexcept override;
  tresult canResize() noexcept override;
  tresult checkSizeConstraint(ViewRect* rect) noexcept override;

  // ITimerHandler, IEventHandler
  void onTimer() noexcept override;
  void onFDIsSet(FileDescriptor fd) noexcept override;

  // For tests: the editor's graphics context (null once closed) and whether it is attached.
  igraphics::IGraphics* GetGraphics() const { return mGraphics.get(); }
  bool IsAttached() const { return mRunLoop != nullptr; }

private:
  IPlugVST3View(FUnknown* owner, iplug::IPlugVST3& plug, KeyFunc keyFunc, void* keyContext);
  ~IPlugVST3View();
  bool Open();
  void Close();
  void Detach();
  void Pump();
  tresult Key(bool down, char16 key, int16 keyCode, int16 modifiers);
  void WindowResized(int width, int height);

  FUnknown* mOwner = nullptr;
  iplug::IPlugVST3& mPlug;
  KeyFunc mKeyFunc = nullptr;
  void* mKeyContext = nullptr;
  std::atomic<uint32> mRefCount{1};
  std::unique_ptr<igraphics::IGraphics> mGraphics;
  IPlugFrame* mFrame = nullptr;   // the host's frame; not reference-counted, it outlives the view
  IRunLoop* mRunLoop = nullptr;   // held (addRef) while attached
  bool mEventHandlerRegistered = false;
  std::chrono::steady_clock::time_point mLastIdle{};
};

} // namespace iplug::vst3
