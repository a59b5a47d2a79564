# The graphics layer: bitmaps and fonts, controls and events, resize, menus, services, the
# offscreen image and (when a display is available) the X11 window.
vantrel_add_test(igraphics_tests
  LIBS vantrel_igraphics vantrel_os
  SOURCES
    igraphics/BitmapTest.cpp
    igraphics/ControlsTest.cpp
    igraphics/MenuTest.cpp
    igraphics/ResizeTest.cpp
    igraphics/ScreenshotTest.cpp)
