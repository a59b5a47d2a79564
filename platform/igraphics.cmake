# The graphics layer: IGraphics on cairo and FreeType (PNG decoding with stb_image), drawing
# offscreen or into an X11 child window, with the editor's embedded bitmaps and fonts.
include(${PROJECT_SOURCE_DIR}/resources/resources.cmake)
pkg_check_modules(VANTREL_GFX REQUIRED IMPORTED_TARGET cairo cairo-ft freetype2 x11)

add_library(vantrel_igraphics STATIC
  igraphics/BitmapDecode.cpp
  igraphics/Dialogs.cpp
  igraphics/IControl.cpp
  igraphics/IControls.cpp
  igraphics/IGraphics.cpp
  igraphics/IModalDialogControl.cpp
  igraphics/IPopupMenu.cpp
  igraphics/IPopupMenuControl.cpp
  igraphics/ITextEntryControl.cpp
  igraphics/X11Window.cpp)
target_include_directories(vantrel_igraphics PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_igraphics
  PUBLIC vantrel_iplug
  PRIVATE vantrel_resources vantrel_os PkgConfig::VANTREL_GFX vantrel_warnings)
