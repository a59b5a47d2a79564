vantrel_add_test(editor_tests
  LIBS vantrel_editor
  SOURCES editor/ReadoutTest.cpp)

# The layout, read-outs and idle handler on a real plug-in instance, drawn offscreen.
vantrel_add_test(editor_plugin_tests
  LIBS vantrel_host_harness vantrel_plugin_vst3
  SOURCES editor/EditorLayoutTest.cpp editor/EditorReadoutsTest.cpp editor/EditorConcurrencyTest.cpp
          editor/EditorHostCyclesTest.cpp)
target_compile_definitions(editor_plugin_tests PRIVATE VANTREL_EDITOR_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")

# Preset files through the editor, with the harness and with the VST3 and VST2 wrappers in process.
vantrel_add_test(editor_preset_files_tests
  LIBS vantrel_host_harness vantrel_plugin_vst3 vantrel_plugin_vst2 vantrel_iplug_vst3 vantrel_vst2_dispatch
       ${CMAKE_DL_LIBS}
  SOURCES editor/EditorPresetFilesTest.cpp vst3/TestHost.cpp ../plugin/wrappers/Vantrel3VST3.cpp)
if(VANTREL_SANITIZE STREQUAL "address")
  target_compile_options(editor_preset_files_tests PRIVATE -fno-sanitize=vptr)  # C-style host objects
endif()

# Host automation of the VST2 profile with its editor open, through the wrapper in process.
vantrel_add_test(editor_vst2_automation_tests
  LIBS vantrel_plugin_vst2 vantrel_vst2_dispatch
  SOURCES editor/Vst2AutomationTest.cpp)

# The VST3 deliverable's editor view, through the bundle in our own host. Its window part needs
# an X display: it is skipped without one, and run again on a virtual X server of its own when Xvfb
# is installed (scripts/with-xvfb.sh, which fails the test when the server does not start).
if(TARGET vantrel_vst3_module)
  find_package(X11 REQUIRED)
  vantrel_add_test(editor_vst3_view_tests LIBS ${CMAKE_DL_LIBS} X11::X11
    SOURCES vst3/TestHost.cpp editor/Vst3ViewTest.cpp)
  add_dependencies(editor_vst3_view_tests vantrel_vst3_module)
  target_compile_definitions(editor_vst3_view_tests PRIVATE VANTREL_VST3_BUNDLE="${CMAKE_BINARY_DIR}/vst3/Vantrel3.vst3")
  if(VANTREL_SANITIZE STREQUAL "address")
    target_compile_options(editor_vst3_view_tests PRIVATE -fno-sanitize=vptr)  # C-style host objects
  endif()
  find_program(VANTREL_XVFB Xvfb)
  if(VANTREL_XVFB)
    add_test(NAME editor_vst3_view_xvfb
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/with-xvfb.sh $<TARGET_FILE:editor_vst3_view_tests>)
    set_tests_properties(editor_vst3_view_xvfb PROPERTIES TIMEOUT 120
      ENVIRONMENT "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data-home")
  endif()
endif()

# The VST2 deliverable's editor opcodes, through the module; the window part as above.
if(TARGET vantrel_vst2_module)
  find_package(X11 REQUIRED)
  vantrel_add_test(editor_vst2_tests LIBS ${CMAKE_DL_LIBS} X11::X11 SOURCES editor/Vst2EditorTest.cpp)
  add_dependencies(editor_vst2_tests vantrel_vst2_module)
  target_compile_definitions(editor_vst2_tests PRIVATE VANTREL_VST2_MODULE_PATH="$<TARGET_FILE:vantrel_vst2_module>")
  find_program(VANTREL_XVFB Xvfb)
  if(VANTREL_XVFB)
    add_test(NAME editor_vst2_xvfb
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/with-xvfb.sh $<TARGET_FILE:editor_vst2_tests>)
    set_tests_properties(editor_vst2_xvfb PROPERTIES TIMEOUT 120
      ENVIRONMENT "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data-home")
  endif()
endif()
