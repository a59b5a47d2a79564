# The editor's control classes: parameter boxes and read-outs, bitmap controls, the plug-in
# menu and the preset bar. Built once for every format profile: the controls reach the plug-in
# through the framework (IPlugAPIBase) and, for the preset bar, through PresetBarLink.
add_library(vantrel_editor_controls STATIC
  controls/BitmapControls.cpp
  controls/EllipsizeMiddle.cpp
  controls/IBInfoMenuOv.cpp
  controls/IBPresetMenuOv.cpp
  controls/ParameterControls.cpp)
target_include_directories(vantrel_editor_controls PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_editor_controls PUBLIC vantrel_igraphics vantrel_iplug PRIVATE vantrel_warnings)
