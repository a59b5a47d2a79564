# The editor's control classes, headless on an offscreen graphics context.
vantrel_add_test(editor_controls_tests
  LIBS vantrel_editor_controls vantrel_host_harness vantrel_plugin_vst3 vantrel_os
  SOURCES
    editor/controls/BitmapControlsTest.cpp
    editor/controls/InfoMenuTest.cpp
    editor/controls/ParameterControlsTest.cpp
    editor/controls/PresetMenuTest.cpp)
