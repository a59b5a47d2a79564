#pragma once
#include <X11/Xlib.h>

namespace edtest
{
// A top-level window of the test standing in for the host's editor window; the plug-in's
// editor embeds itself as a child of it. Without a display, `display` stays null.
struct HostWindow
{
  HostWindow(int width, int height)
  {
    display = XOpenDisplay(nullptr);
    if (display)
    {
      window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, 0, 0);
      XSync(display, False);
    }
  }
  ~HostWindow()
  {
    if (display)
    {
      XDestroyWindow(display, window);
      XCloseDisplay(display);
    }
  }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // Number of child windows, -1 when the query fails.
  int Children()
  {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    XSync(display, False);
    if (!XQueryTree(display, window, &root, &parent, &children, &n))
      return -1;
    if (children)
      XFree(children);
    return static_cast<int>(n);
  }

  Display* display = nullptr;
  Window window = 0;
};
} // namespace edtest
