/*
 * Implements the X11-embedded editor view. Create opens the plug-in's editor right away, so
 * getSize can answer before the host attaches the view. attached then opens the editor's window
 * inside the host's parent and registers the view with the host's run loop: always for a timer,
 * and for the graphics layer's event descriptor when it offers one. Both run-loop callbacks end in
 * Pump, which handles window events and ticks the plug-in's idle work. removed and the destructor
 * unregister from the run loop before closing the editor. The last release deletes the view.
 */
#include "platform/iplug/vst3/IPlugVST3View.h"

#include <cstdint>
#include <cstring>

#include "platform/igraphics/IGraphics.h"
#include "platform/iplug/IPlugConstants.h"
#include "platform/iplug/IPlugVST3.h"

namespace iplug::vst3 {

IPlugVST3View* IPlugVST3View::Create(FUnknown* owner, iplug::IPlugVST3& plug, KeyFunc keyFunc, void* keyContext)
{
  if (!plug.HasUI())
    return nullptr;
  IPlugVST3View* view = new IPlugVST3View(owner, plug, keyFunc, keyContext);
  // The count starts at 1 and the destructor is private, so a view whose editor fails to open is
  // dropped through release, not delete.
  if (!view->Open())
  {
    view->release();
    return nullptr;
  }
  return view;
}

IPlugVST3View::IPlugVST3View(FUnknown* owner, iplug::IPlugVST3& plug, KeyFunc keyFunc, void* keyContext)
  : mOwner(owner)
  , mPlug(plug)
  , mKeyFunc(keyFunc)
  , mKeyContext(keyContext)
{
  // Balanced by the release in the destructor; a null owner is allowed and simply not held.
  if (mOwner)
    mOwner->addRef();
}

IPlugVST3View::~IPlugVST3View()
{
  // Detach runs before Close, so the run loop stops calling onTimer and onFDIsSet before the
  // graphics context is destroyed.
  Detach();
  Close();
  if (mOwner)
    mOwner->release();
}

bool IPlugVST3View::Open()
{
  // Open returns at once if an editor exists. attached calls it again after Create, so only a view
  // that removed had closed gets a new editor.
  if (mGraphics)
    return true;
  // From here on the idle ticks come from this view's run loop, on the host's UI thread; the
  // one tick here waits for a timer tick that may still be running.
  mPlug.SetEditorDrivesIdle(true);
  mPlug.TickIdle();
  // The windowed flag is raised only around OpenEditor and lowered again whether or not that call
  // succeeds.
  mPlug.SetEditorWindowed(true);
  igraphics::IGraphics* graphics = nullptr;
  // The callers are noexcept host entries, so a throw while building the editor counts as no
  // editor.
  try
  {
    graphics = mPlug.OpenEditor();
  }
  catch (...)
  {
    graphics = nullptr;
  }
  mPlug.SetEditorWindowed(false);
  if (!graphics)
  {
    // Idle ticks are handed back the same way Close does, because no editor is left to drive them.
    mPlug.SetEditorDrivesIdle(false);
    return false;
  }
  mGraphics.reset(graphics);
  // The layout clears the has-editor flag when the context cannot draw (no display).
  if (!mPlug.HasUI() || !mGraphics->HasDrawingContext())
  {
    // Close releases the graphics and clears the idle hand-over.
    Close();
    return false;
  }
  // The callback captures this. Close clears it before the graphics object is released, so it
  // cannot fire after the view is gone.
  mGraphics->SetWindowResizeFunc([this](int width, int height) { WindowResized(width, height); });
  return true;
}

void IPlugVST3View::Close()
{
  if (!mGraphics)
    return;
  mGraphics->SetWindowResizeFunc(nullptr);
  // The plug-in is told the editor is closing while the graphics object still exists.
  mPlug.CloseEditor();
  mGraphics.reset();  // closes its window
  mPlug.SetEditorDrivesIdle(false);
}

void IPlugVST3View::Detach()
{
  // No run loop means the view was never attached or is already detached, so there is nothing to
  // unregister.
  if (!mRunLoop)
    return;
  if (mEventHandlerRegistered)
    mRunLoop->unregisterEventHandler(this);
  mEventHandlerRegistered = false;
  // The timer is registered whenever mRunLoop is set, so it is unregistered unconditionally; the
  // event handler only when its registration succeeded.
  mRunLoop->unregisterTimer(this);
  // Gives back the reference taken by queryInterface in attached.
  mRunLoop->release();
  mRunLoop = nullptr;
}

// --- FUnknown -----------------------------------------------------------------------------------

tresult IPlugVST3View::queryInterface(const TUID iid, void** obj) noexcept
{
  if (!obj)
    return kInvalidArgument;
  *obj = nullptr;
  if (!iid)
    return kInvalidArgument;
  // FUnknown maps to the IPlugView base, so every query for the identity interface returns the
  // same pointer.
  if (kFUnknownIid.Matches(iid) || kIPlugViewIid.Matches(iid))
    *obj = static_cast<IPlugView*>(this);
  else if (kITimerHandlerIid.Matches(iid))
    *obj = static_cast<ITimerHandler*>(this);
  else if (kIEventHandlerIid.Matches(iid))
    *obj = static_cast<IEventHandler*>(this);
  else
    return kNoInterface;
  // Each successful query hands the caller a reference it must release.
  addRef();
  return kResultOk;
}

uint32 IPlugVST3View::addRef() noexcept
{
  return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 IPlugVST3View::release() noexcept
{
  // acq_rel makes other holders' writes visible before the delete. Example: a count of 1 drops to
  // 0 and the view deletes itself.
  const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0)
    delete this;
  return left;
}

// --- IPlugView ----------------------------------------------------------------------------------

tresult IPlugVST3View::isPlatformTypeSupported(FIDString type) noexcept
{
  // Only the X11 embed-window type is accepted; a null type answers false.
  return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult IPlugVST3View::attached(void* parent, FIDString type) noexcept
{
  if (!parent || isPlatformTypeSupported(type) != kResultTrue)
    return kInvalidArgument;
  // A second attached without removed in between is refused.
  if (mRunLoop)
    return kResultFalse;  // already attached
  if (!Open())
    return kResultFalse;  // attached again after removed: a fresh editor
  // The graphics pump needs the host's run loop; without one the window would never update.
  IRunLoop* runLoop = nullptr;
  // The host must have called setFrame first; the run loop is obtained from the frame.
  if (!mFrame || mFrame->queryInterface(kIRunLoopIid.Data(), reinterpret_cast<void**>(&runLoop)) != kResultOk ||
      !runLoop)
    return kResultFalse;
  bool opened = false;
  try
  {
    // The parent is an X11 window id carried in a pointer, turned back into an integer here.
    opened = mGraphics->OpenWindow(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent)));
  }
  catch (...)
  {
    opened = false;
  }
  if (!opened)
  {
    // The run-loop reference from queryInterface is given back because attaching failed.
    runLoop->release();
    return kResultFalse;
  }
  mRunLoop = runLoop;
  mRunLoop->registerTimer(this, kTimerMs);
  const int fd = mGraphics->GetEventFD();
  // Without an event descriptor, window events are still processed by the timer every kTimerMs.
  mEventHandlerRegistered = fd >= 0 && mRunLoop->registerEventHandler(this, fd) == kResultOk;
  // The idle clock starts at attach, so the first idle tick from Pump comes kIdleTimerMs later.
  mLastIdle = std::chrono::steady_clock::now();
  return kResultOk;
}

tresult IPlugVST3View::removed() noexcept
{
  Detach();
  // After removed the view can be attached again, and attached then opens a fresh editor.
  Close();
  return kResultOk;
}

tresult IPlugVST3View::onWheel(float) noexcept
{
  return kResultFalse;  // the wheel reaches the editor through its own window's events
}

tresult IPlugVST3View::onKeyDown(char16 key, int16 keyCode, int16 modifiers) noexcept
{
  return Key(true, key, keyCode, modifiers);
}

tresult IPlugVST3View::onKeyUp(char16 key, int16 keyCode, int16 modifiers) noexcept
{
  return Key(false, key, keyCode, modifiers);
}

tresult IPlugVST3View::getSize(ViewRect* size) noexcept
{
  if (!size)
    return kInvalidArgument;
  // Before an editor exists, or after it was closed, there is no size to report.
  if (!mGraphics)
    return kResultFalse;
  *size = ViewRect{0, 0, mGraphics->WindowWidth(), mGraphics->WindowHeight()};
  return kResultOk;
}

tresult IPlugVST3View::onSize(ViewRect* newSize) noexcept
{
  // The host may not resize the editor: its size follows the editor's scale alone.
  return newSize ? kResultOk : kInvalidArgument;
}

tresult IPlugVST3View::onFocus(TBool) noexcept
{
  return kResultOk;
}

tresult IPlugVST3View::setFrame(IPlugFrame* frame) noexcept
{
  mFrame = frame;
  return kResultOk;
}

tresult IPlugVST3View::canResize() noexcept
{
  return kResultFalse;
}

tresult IPlugVST3View::checkSizeConstraint(ViewRect* rect) noexcept
{
  if (!rect)
    return kInvalidArgument;
  if (mGraphics)
  {
    // Any proposed rectangle is forced to the editor's size while keeping its origin. Example:
    // left 10 with a 400-pixel-wide editor gives right 410.
    rect->right = rect->left + mGraphics->WindowWidth();
    rect->bottom = rect->top + mGraphics->WindowHeight();
  }
  return kResultOk;
}

// --- Run loop -----------------------------------------------------------------------------------

void IPlugVST3View::onTimer() noexcept
{
  // The timer and descriptor callbacks share one pump, so events are handled by whichever fires
  // first.
  Pump();
}

void IPlugVST3View::onFDIsSet(FileDescriptor) noexcept
{
  Pump();
}

void IPlugVST3View::Pump()
{
  if (!mGraphics)
    return;
  try
  {
    mGraphics->ProcessEvents();
    const auto now = std::chrono::steady_clock::now();
    // With a 10 ms timer, the idle tick runs on the first pump at or after kIdleTimerMs since the
    // last tick. Descriptor events can also be that pump.
    if (now - mLastIdle >= std::chrono::milliseconds(iplug::kIdleTimerMs))
    {
      mLastIdle = now;
      mPlug.TickIdle();
    }
  }
  catch (...)
  {
  }
}

tresult IPlugVST3View::Key(bool down, char16 key, int16 keyCode, int16 modifiers)
{
  if (!mGraphics || !mKeyFunc)
    return kResultFalse;
  try
  {
    igraphics::IKeyPress press;
    // mKeyFunc fills press from the host's key; returning false means the editor never sees the
    // key.
    if (!mKeyFunc(mKeyContext, key, keyCode, modifiers, press))
      return kResultFalse;  // the key stays with the host
    // Host key events carry no mouse position, so -1 is passed for both coordinates.
    const float kNoPosition = -1.f;
    const bool used = down ? mGraphics->OnKeyDown(kNoPosition, kNoPosition, press)
                           : mGraphics->OnKeyUp(kNoPosition, kNoPosition, press);
    return used ? kResultTrue : kResultFalse;
  }
  catch (...)
  {
    return kResultFalse;
  }
}

void IPlugVST3View::WindowResized(int width, int height)
{
  if (!mFrame)
    return;
  ViewRect rect{0, 0, width, height};
  // Called by the graphics layer when its window changes size. The host is asked to resize its
  // frame to match; without a frame nothing happens.
  mFrame->resizeView(this, &rect);
}

} // namespace iplug::vst3
