vantrel_add_test(editor_tests
  LIBS vantrel_editor
  SOURCES editor/ReadoutTest.cpp)

# The layout, read-outs and idle handler on a real plug-in instance, drawn offscreen.
vantrel_add_test(editor_plugin_tests
  LIBS vantrel_host_harness vantrel_plugin_vst3
  SOURCES editor/EditorLayoutTest.cpp editor/EditorReadoutsTest.cpp)
target_compile_definitions(editor_plugin_tests PRIVATE VANTREL_EDITOR_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
