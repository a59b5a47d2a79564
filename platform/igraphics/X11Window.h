#pragma once
// The X11 back end of IGraphics (private to the graphics layer): a child window of a host
// window on its own display connection, showing the context's backing image and turning
// X events into the context's mouse and key events.
#include <chrono>

#include <cairo.h>

#include "platform/igraphics/IGraphicsConstants.h"
#include "platform/igraphics/IGraphicsStructs.h"

namespace iplug::igraphics
{
class IGraphics;

class X11Window
{
public:
  explicit X11Window(IGraphics& graphics);
  ~X11Window();
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  // Opens the connection to $DISPLAY; false when there is none.
  bool OpenDisplay();
  bool HasDisplay() const { return mDisplay != nullptr; }
  // Creates and maps the child window of parent at the context's window size.
  bool Open(unsigned long parent);
  void Close();
  bool IsOpen() const { return mWindow != 0; }
  unsigned long GetId() const { return mWindow; }
  int GetFD() const;
  void Resize(int widthPixels, int heightPixels);
  // Copies the pixel rectangle (x, y, w, h) of image to the window.
  void Present(cairo_surface_t* image, int x, int y, int w, int h);
  // Handles every waiting event; returns whether the whole window must be shown again.
  bool ProcessEvents();
  void SetCursor(ECursor cursor, bool hidden);

private:
  IGraphics& mGraphics;
  void* mDisplay = nullptr;      // Display*
  unsigned long mWindow = 0;     // Window
  cairo_surface_t* mWindowSurface = nullptr;
  unsigned long mBlankCursor = 0;
  unsigned long mShapeCursor = 0;
  // Press bookkeeping for double-clicks and drags.
  unsigned long mLastPressTime = 0;
  int mLastPressX = 0;
  int mLastPressY = 0;
  unsigned int mLastPressButton = 0;
  float mLastX = 0.f;
  float mLastY = 0.f;
  bool mButtonDown = false;
  bool mExposed = false;  // the server has shown the window: drawing into it is seen
};
} // namespace iplug::igraphics
