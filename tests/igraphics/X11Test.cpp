// The X11 back end. These tests need an X display ($DISPLAY, e.g. under xvfb-run) and are
// skipped without one; the no-display case runs everywhere.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/igraphics/GraphicsFixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace vantrel::test;

namespace
{
// Size of the host's top-level window that the editor is opened inside.
constexpr int kParentW = 800;
constexpr int kParentH = 600;
// Pump waits at most 100 × 10 ms, about one second.
constexpr int kPumpTries = 100;
constexpr auto kPumpPause = std::chrono::milliseconds(10);
// Connection retries last at most 50 × 20 ms, about one second.
constexpr int kConnectTries = 50;
constexpr auto kConnectPause = std::chrono::milliseconds(20);

// Sets or clears an environment variable for one scope.
struct ScopedEnv
{
  // Saves the old value, if any, before changing it. A null value unsets the variable.
  ScopedEnv(const char* name, const char* value)
    : mName(name)
  {
    if (const char* old = std::getenv(name))
    {
      mHad = true;
      mOld = old;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Restores the variable exactly: the old value if one existed, otherwise unset.
  ~ScopedEnv()
  {
    if (mHad)
      setenv(mName.c_str(), mOld.c_str(), 1);
    else
      unsetenv(mName.c_str());
  }
  std::string mName;
  std::string mOld;
  bool mHad = false;
};

// A host's top-level window on its own display connection.
struct HostWindow
{
  HostWindow()
  {
    // Without DISPLAY, dpy stays null and the X tests skip.
    if (!std::getenv("DISPLAY"))
      return;
    // An X server resets when its last client leaves (between two tests); connecting during
    // the reset fails for a moment.
    for (int i = 0; i < kConnectTries && !dpy; ++i)
    {
      dpy = XOpenDisplay(nullptr);
      if (!dpy)
        std::this_thread::sleep_for(kConnectPause);
    }
    if (!dpy)
      return;
    // Background and border pixel 0, which reads back as black in the checks.
    window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, kParentW, kParentH, 0, 0, 0);
    XMapWindow(dpy, window);
    // XSync makes the server create and map the window before the editor tries to use it as a
    // parent.
    XSync(dpy, False);
  }
  ~HostWindow()
  {
    if (dpy)
    {
      XDestroyWindow(dpy, window);
      XCloseDisplay(dpy);
    }
  }
  // Colour of a pixel of window w as the X server holds it.
  IColor Pixel(Window w, int x, int y) const
  {
    // Reads a 1 x 1 image. On failure it returns transparent black, which never matches the opaque
    // colours the tests expect.
    XImage* img = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img)
      return {0, 0, 0, 0};
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    // Takes red from bits 16..23, green from 8..15 and blue from 0..7, so pixel 0xFF0000 becomes
    // {255, 255, 0, 0}.
    return {255, static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
  }
  Display* dpy = nullptr;
  Window window = 0;
};

// Processes events until the condition holds or the tries run out. It does not fail by itself;
// callers assert afterwards.
void Pump(IGraphics& g, const std::function<bool()>& until)
{
  for (int i = 0; i < kPumpTries && !until(); ++i)
  {
    g.ProcessEvents();
    std::this_thread::sleep_for(kPumpPause);
  }
}
} // namespace

TEST(IGraphicsX11, WithoutADisplayThereIsNoDrawingContext)
{
  // DISPLAY is unset for this test and restored when noDisplay is destroyed.
  ScopedEnv noDisplay("DISPLAY", nullptr);
  GfxTestPlugin plugin;
  IGraphics x11(plugin, kEditorW, kEditorH, IGraphics::kDefaultFps, 1.f, EBackend::X11);
  EXPECT_FALSE(x11.HasDrawingContext());
  EXPECT_FALSE(x11.OpenWindow(1234));
  EXPECT_FALSE(x11.WindowIsOpen());
  // -1 means there is no connection whose events could be waited on.
  EXPECT_EQ(x11.GetEventFD(), -1);
  x11.ProcessEvents();  // nothing to pump
  IGraphics offscreen(plugin, kEditorW, kEditorH);
  EXPECT_TRUE(offscreen.HasDrawingContext()) << "offscreen needs no display";
}

TEST(IGraphicsX11, ChildWindowShowsTheControlsAndDeliversMouseEvents)
{
  HostWindow host;
  if (!host.dpy)
    GTEST_SKIP() << "no X display";
  GfxTestPlugin plugin;
  IGraphics g(plugin, kEditorW, kEditorH, IGraphics::kDefaultFps, 1.f, EBackend::X11);
  ASSERT_TRUE(g.HasDrawingContext());
  auto* probe = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(IRECT(100, 100, 200, 150))));
  probe->mColor = IColor{255, 255, 0, 0};

  // Window id 0 is rejected as a parent.
  EXPECT_FALSE(g.OpenWindow(0)) << "no parent";
  ASSERT_TRUE(g.OpenWindow(host.window));
  ASSERT_TRUE(g.WindowIsOpen());
  EXPECT_GE(g.GetEventFD(), 0);
  const Window child = g.GetWindowId();
  ASSERT_NE(child, 0u);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  // The tree is queried over the host's own connection, which sees the child the context created
  // on its connection.
  XQueryTree(host.dpy, child, &root, &parent, &children, &n);
  if (children)
    XFree(children);
  EXPECT_EQ(parent, host.window) << "a child of the host's window";

  // Waits until the context has drawn the red probe into the child window.
  Pump(g, [&] { return host.Pixel(child, 150, 125).R == 255; });
  EXPECT_EQ(host.Pixel(child, 150, 125), (IColor{255, 255, 0, 0}));
  EXPECT_EQ(host.Pixel(child, 50, 50), COLOR_BLACK);

  // A press and release sent by the "host" reach the control under the mouse.
  for (int type : {ButtonPress, ButtonRelease})
  {
    // Zero-initialised so unset fields such as state and time are 0. The context accepts events
    // sent with XSendEvent.
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = host.dpy;
    e.xbutton.window = child;
    e.xbutton.x = 150;
    e.xbutton.y = 125;
    e.xbutton.button = Button1;
    e.xbutton.same_screen = True;
    // The mask matches the event type, so the event reaches the child only if it selected that
    // input.
    XSendEvent(host.dpy, child, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  }
  XFlush(host.dpy);
  Pump(g, [&] { return probe->mEvents.size() >= 2; });
  ASSERT_EQ(probe->mEvents.size(), 2u);
  EXPECT_EQ(probe->mEvents[0].mWhat, "down");
  EXPECT_TRUE(probe->mEvents[0].mMod.L);
  EXPECT_EQ(probe->mEvents[1].mWhat, "up");

  // A new draw scale resizes the window.
  int resizedW = 0;
  int resizedH = 0;
  g.SetWindowResizeFunc([&](int w, int h) {
    resizedW = w;
    resizedH = h;
  });
  // Scale 2 doubles the window, and the probe's 100..200 by 100..150 points become 200..400 by
  // 200..300 pixels, so (300, 250) falls inside it.
  g.Resize(kEditorW, kEditorH, 2.f);
  XWindowAttributes attrs{};
  // XSync forces a round trip on the host connection before the child's attributes are read.
  XSync(host.dpy, False);
  XGetWindowAttributes(host.dpy, child, &attrs);
  EXPECT_EQ(attrs.width, 2 * kEditorW);
  EXPECT_EQ(attrs.height, 2 * kEditorH);
  EXPECT_EQ(resizedW, 2 * kEditorW);
  EXPECT_EQ(resizedH, 2 * kEditorH);
  Pump(g, [&] { return host.Pixel(child, 300, 250).R == 255; });
  EXPECT_EQ(host.Pixel(child, 300, 250), (IColor{255, 255, 0, 0})) << "drawn at the new scale";

  g.CloseWindow();
  EXPECT_FALSE(g.WindowIsOpen());
  // Closing resets the window id to 0.
  EXPECT_EQ(g.GetWindowId(), 0u);
}

TEST(IGraphicsX11, AStaleParentWindowFailsWithoutEndingTheProcess)
{
  HostWindow host;
  if (!host.dpy)
    GTEST_SKIP() << "no X display";
  GfxTestPlugin plugin;
  IGraphics g(plugin, kEditorW, kEditorH, IGraphics::kDefaultFps, 1.f, EBackend::X11);
  const Window stale = host.window;
  // The original window is destroyed so its id is stale, then a fresh host window is made.
  XDestroyWindow(host.dpy, host.window);
  XSync(host.dpy, False);
  host.window = XCreateSimpleWindow(host.dpy, DefaultRootWindow(host.dpy), 0, 0, 10, 10, 0, 0, 0);
  XSync(host.dpy, False);
  // Xlib's default error handler ends the process on such an error, so this checks that the
  // context catches it and returns false.
  EXPECT_FALSE(g.OpenWindow(stale));
  EXPECT_FALSE(g.WindowIsOpen());
  // A failed open leaves no state that would block a later open with a valid parent.
  EXPECT_TRUE(g.OpenWindow(host.window)) << "a good parent still works afterwards";
}
