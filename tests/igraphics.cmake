# The graphics layer: bitmaps and fonts, controls and events, resize, menus, services, the
# offscreen image and (when a display is available) the X11 window.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VANTREL_TEST_X11 REQUIRED IMPORTED_TARGET x11)
vantrel_add_test(igraphics_tests
  LIBS vantrel_igraphics vantrel_os PkgConfig::VANTREL_TEST_X11
  SOURCES
    igraphics/BitmapTest.cpp
    igraphics/ControlsTest.cpp
    igraphics/DialogTest.cpp
    igraphics/MenuTest.cpp
    igraphics/ResizeTest.cpp
    igraphics/ScreenshotTest.cpp
    igraphics/ServicesTest.cpp
    igraphics/TextTest.cpp
    igraphics/X11Test.cpp)
