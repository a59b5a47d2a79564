/*
 * Wraps one Xlib child window inside a parent window for the IGraphics context. The display
 * connection is opened once. Open creates and maps the child with a cairo surface over it, and
 * Close tears that down while keeping the display for a later Open. ProcessEvents drains queued
 * events for the child, divides pointer coordinates by the draw scale and forwards them as mouse,
 * wheel and key calls; it returns whether an expose came. Present copies a region of a drawn image
 * onto the window, but only after the first expose.
 */
#include "platform/igraphics/X11Window.h"

#include "platform/igraphics/IGraphics.h"
#include "platform/igraphics/ITextEntryControl.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include <cmath>
#include <mutex>

namespace iplug::igraphics
{
namespace
{
constexpr unsigned kButtonLeft = Button1;
constexpr unsigned kButtonRight = Button3;
constexpr unsigned kWheelUp = Button4;
constexpr unsigned kWheelDown = Button5;
constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask;
constexpr int kKeyTextBytes = 32;

Display* Dpy(void* display)
{
  return static_cast<Display*>(display);
}

// Errors of requests we make while creating the window are caught, not fatal: Xlib's default
// handler would end the host's process for a stale parent window id.
std::mutex sErrorMutex;
bool sErrorSeen = false;

// Only records that an error came and returns, so the process keeps running; Open reads sErrorSeen
// after a sync.
int CatchError(Display*, XErrorEvent*)
{
  sErrorSeen = true;
  return 0;
}

// The event's own button counts as pressed along with the held buttons in state, because a press
// event's state shows the buttons before that press.
IMouseMod ModsFromState(unsigned state, unsigned button)
{
  IMouseMod mod;
  mod.L = button == kButtonLeft || (state & Button1Mask);
  mod.R = button == kButtonRight || (state & Button3Mask);
  mod.S = (state & ShiftMask) != 0;
  mod.C = (state & ControlMask) != 0;
  mod.A = (state & Mod1Mask) != 0;
  return mod;
}

int VirtualKey(KeySym sym)
{
  switch (sym)
  {
    case XK_BackSpace: return kVK_BACK;
    case XK_Tab: return kVK_TAB;
    case XK_Return:
    case XK_KP_Enter: return kVK_RETURN;
    case XK_Escape: return kVK_ESCAPE;
    case XK_Left: return kVK_LEFT;
    case XK_Up: return kVK_UP;
    case XK_Right: return kVK_RIGHT;
    case XK_Down: return kVK_DOWN;
    case XK_Delete: return kVK_DELETE;
    default: return kVK_NONE;
  }
}

// ARROW, like any value not listed, gives the plain left pointer.
unsigned ShapeOfCursor(ECursor cursor)
{
  switch (cursor)
  {
    case ECursor::IBEAM: return XC_xterm;
    case ECursor::WAIT:
    case ECursor::APPSTARTING: return XC_watch;
    case ECursor::CROSS: return XC_crosshair;
    case ECursor::UPARROW: return XC_sb_up_arrow;
    case ECursor::SIZENWSE: return XC_bottom_right_corner;
    case ECursor::SIZENESW: return XC_bottom_left_corner;
    case ECursor::SIZEWE: return XC_sb_h_double_arrow;
    case ECursor::SIZENS: return XC_sb_v_double_arrow;
    case ECursor::SIZEALL: return XC_fleur;
    case ECursor::INO: return XC_X_cursor;
    case ECursor::HAND: return XC_hand2;
    case ECursor::HELP: return XC_question_arrow;
    case ECursor::ARROW: break;
  }
  return XC_left_ptr;
}
} // namespace

X11Window::X11Window(IGraphics& graphics)
  : mGraphics(graphics)
{
}

// Close runs first because it needs the display to destroy the window. The blank cursor outlives
// Close and is freed only here.
X11Window::~X11Window()
{
  Close();
  if (mDisplay)
  {
    if (mBlankCursor)
      XFreeCursor(Dpy(mDisplay), mBlankCursor);
    XCloseDisplay(Dpy(mDisplay));
  }
}

bool X11Window::OpenDisplay()
{
  if (!mDisplay)
    mDisplay = XOpenDisplay(nullptr);
  return mDisplay != nullptr;
}

int X11Window::GetFD() const
{
  return mDisplay ? ConnectionNumber(Dpy(mDisplay)) : -1;
}

// Returns false when there is no display, a window is already open, the parent cannot be read, or
// creation fails. The mutex covers the process-wide handler swap and sErrorSeen across instances.
// The first XSync delivers earlier errors before the flag is reset, so they are not counted
// against this parent.
bool X11Window::Open(unsigned long parent)
{
  if (!mDisplay || mWindow)
    return false;
  Display* dpy = Dpy(mDisplay);
  std::lock_guard<std::mutex> lock(sErrorMutex);
  XSync(dpy, False);
  sErrorSeen = false;
  auto* previous = XSetErrorHandler(CatchError);
  XWindowAttributes parentAttrs{};
  const bool parentOk = XGetWindowAttributes(dpy, parent, &parentAttrs) != 0;
  Window window = 0;
  if (parentOk && !sErrorSeen)
  {
    XSetWindowAttributes attrs{};
    attrs.event_mask = kEventMask;
    attrs.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
    window = XCreateWindow(dpy, parent, 0, 0, static_cast<unsigned>(mGraphics.WindowWidth()),
                           static_cast<unsigned>(mGraphics.WindowHeight()), 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWEventMask | CWBackPixel, &attrs);
    // The sync makes the server answer now, so a creation error is caught before the old handler
    // is restored.
    XSync(dpy, False);
  }
  if (sErrorSeen || window == 0)
  {
    if (window != 0)
    {
      // A window created with an error is destroyed and synced while CatchError is still
      // installed, so errors from that cleanup are caught too.
      XDestroyWindow(dpy, window);
      XSync(dpy, False);
    }
    XSetErrorHandler(previous);
    return false;
  }
  XSetErrorHandler(previous);
  mWindow = window;
  XWindowAttributes attrs{};
  XGetWindowAttributes(dpy, window, &attrs);
  // The surface uses the window's own visual and the graphics' window size; Resize keeps its size
  // in step.
  mWindowSurface = cairo_xlib_surface_create(dpy, window, attrs.visual, mGraphics.WindowWidth(),
                                             mGraphics.WindowHeight());
  XMapWindow(dpy, window);
  XFlush(dpy);
  return true;
}

void X11Window::Close()
{
  if (!mDisplay || !mWindow)
    return;
  Display* dpy = Dpy(mDisplay);
  if (mWindowSurface)
  {
    cairo_surface_destroy(mWindowSurface);
    mWindowSurface = nullptr;
  }
  if (mShapeCursor)
  {
    XFreeCursor(dpy, mShapeCursor);
    mShapeCursor = 0;
  }
  XDestroyWindow(dpy, mWindow);
  XSync(dpy, False);
  mWindow = 0;
  // A reopened window starts with no held button and draws nothing until its first Expose.
  mButtonDown = false;
  mExposed = false;
}

void X11Window::Resize(int widthPixels, int heightPixels)
{
  if (!mWindow)
    return;
  Display* dpy = Dpy(mDisplay);
  XResizeWindow(dpy, mWindow, static_cast<unsigned>(widthPixels), static_cast<unsigned>(heightPixels));
  if (mWindowSurface)
    cairo_xlib_surface_set_size(mWindowSurface, widthPixels, heightPixels);
  XFlush(dpy);
}

void X11Window::Present(cairo_surface_t* image, int x, int y, int w, int h)
{
  // Nothing is drawn before the first Expose.
  if (!mWindowSurface || !image || !mExposed)
    return;
  // The image is placed at the window origin and clipped to (x, y, w, h). SOURCE replaces the
  // window pixels there instead of blending over them.
  cairo_t* cr = cairo_create(mWindowSurface);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_set_source_surface(cr, image, 0.0, 0.0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(mWindowSurface);
  XFlush(Dpy(mDisplay));
}

void X11Window::SetCursor(ECursor cursor, bool hidden)
{
  if (!mWindow)
    return;
  Display* dpy = Dpy(mDisplay);
  if (hidden)
  {
    // The blank cursor is built once from a 1x1 bitmap and reused until the destructor.
    if (!mBlankCursor)
    {
      static const char kEmpty[1] = {0};
      Pixmap blank = XCreateBitmapFromData(dpy, mWindow, kEmpty, 1, 1);
      XColor black{};
      mBlankCursor = XCreatePixmapCursor(dpy, blank, blank, &black, &black, 0, 0);
      XFreePixmap(dpy, blank);
    }
    XDefineCursor(dpy, mWindow, mBlankCursor);
  }
  else
  {
    // The previous shape cursor is freed before a new one is made, so at most one is held.
    if (mShapeCursor)
      XFreeCursor(dpy, mShapeCursor);
    mShapeCursor = XCreateFontCursor(dpy, ShapeOfCursor(cursor));
    XDefineCursor(dpy, mWindow, mShapeCursor);
  }
  XFlush(dpy);
}

bool X11Window::ProcessEvents()
{
  if (!mDisplay || !mWindow)
    return false;
  Display* dpy = Dpy(mDisplay);
  bool exposeAll = false;
  // Only events already queued are taken, so the loop never blocks waiting for the server.
  while (mWindow && XPending(dpy) > 0)
  {
    XEvent e;
    XNextEvent(dpy, &e);
    // Events for other windows on the same connection are dropped.
    if (e.xany.window != mWindow)
      continue;
    // Window pixels are divided by the draw scale to get graphics coordinates; at scale 2, pixel
    // 300 becomes 150.
    const float scale = mGraphics.GetDrawScale();
    switch (e.type)
    {
      case Expose:
        exposeAll = true;
        mExposed = true;
        break;
      case ButtonPress:
      {
        const float x = e.xbutton.x / scale;
        const float y = e.xbutton.y / scale;
        const IMouseMod mod = ModsFromState(e.xbutton.state, e.xbutton.button);
        if (e.xbutton.button == kWheelUp || e.xbutton.button == kWheelDown)
        {
          // Each wheel button press is one notch: up gives +1, down -1.
          mGraphics.OnMouseWheel(x, y, mod, e.xbutton.button == kWheelUp ? 1.f : -1.f);
          break;
        }
        if (e.xbutton.button != kButtonLeft && e.xbutton.button != kButtonRight)
          break;
        // A double click needs the same button within kDoubleClickMs, and within
        // kDoubleClickSlopPixels on both axes in unscaled window pixels.
        const bool dbl = e.xbutton.button == mLastPressButton &&
                         e.xbutton.time - mLastPressTime <= static_cast<unsigned long>(kDoubleClickMs) &&
                         std::abs(e.xbutton.x - mLastPressX) <= kDoubleClickSlopPixels &&
                         std::abs(e.xbutton.y - mLastPressY) <= kDoubleClickSlopPixels;
        // After a double click the stored time is 0, so the next press is compared against time 0,
        // not against the second press.
        mLastPressTime = dbl ? 0 : e.xbutton.time;
        mLastPressX = e.xbutton.x;
        mLastPressY = e.xbutton.y;
        mLastPressButton = e.xbutton.button;
        // The next motion event takes its drag deltas from these.
        mLastX = x;
        mLastY = y;
        mButtonDown = true;
        if (dbl)
          mGraphics.OnMouseDblClick(x, y, mod);
        else
          mGraphics.OnMouseDown(x, y, mod);
        // The keyboard stays the host's unless the press opened the text entry.
        if (mWindow && mGraphics.GetTextEntryControl() && mGraphics.GetTextEntryControl()->IsActive())
          XSetInputFocus(dpy, mWindow, RevertToParent, e.xbutton.time);
        break;
      }
      case ButtonRelease:
        if (e.xbutton.button == kButtonLeft || e.xbutton.button == kButtonRight)
        {
          mButtonDown = false;
          mGraphics.OnMouseUp(e.xbutton.x / scale, e.xbutton.y / scale, ModsFromState(e.xbutton.state, e.xbutton.button));
        }
        break;
      case MotionNotify:
      {
        const float x = e.xmotion.x / scale;
        const float y = e.xmotion.y / scale;
        const IMouseMod mod = ModsFromState(e.xmotion.state, 0);
        // While a left or right button is held, motion is a drag with deltas from the last
        // position; otherwise it is a hover.
        if (mButtonDown)
          mGraphics.OnMouseDrag(x, y, x - mLastX, y - mLastY, mod);
        else
          mGraphics.OnMouseOver(x, y, mod);
        mLastX = x;
        mLastY = y;
        break;
      }
      case LeaveNotify:
        // Leaving the window while a button is held sends no mouse-out.
        if (!mButtonDown)
          mGraphics.OnMouseOut();
        break;
      case KeyPress:
      case KeyRelease:
      {
        char text[kKeyTextBytes] = {};
        KeySym sym = NoSymbol;
        // One byte of the buffer is held back so the text stays zero-terminated; only the returned
        // count n becomes key.utf8.
        const int n = XLookupString(&e.xkey, text, sizeof(text) - 1, &sym, nullptr);
        IKeyPress key;
        key.utf8.assign(text, static_cast<size_t>(n > 0 ? n : 0));
        // Keys without a case in VirtualKey arrive as kVK_NONE, carrying only their text.
        key.VK = VirtualKey(sym);
        key.S = (e.xkey.state & ShiftMask) != 0;
        key.C = (e.xkey.state & ControlMask) != 0;
        key.A = (e.xkey.state & Mod1Mask) != 0;
        const float x = e.xkey.x / scale;
        const float y = e.xkey.y / scale;
        if (e.type == KeyPress)
          mGraphics.OnKeyDown(x, y, key);
        else
          mGraphics.OnKeyUp(x, y, key);
        break;
      }
      default:
        break;
    }
  }
  return exposeAll;
}
} // namespace iplug::igraphics
