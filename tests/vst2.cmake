# The VST2 binary-interface layer, with a small plug-in of the test's own.
vantrel_add_test(vst2_wrapper_tests LIBS vantrel_iplug_vst2 SOURCES vst2/Vst2WrapperTest.cpp)

# The deliverable's dispatcher changes, also on a plug-in of the test's own.
vantrel_add_test(vst2_dispatch_tests LIBS vantrel_vst2_dispatch SOURCES vst2/Vantrel3Vst2DispatchTest.cpp)

# The built deliverable, loaded by a minimal host of the test's own.
if(TARGET vantrel_vst2_module)
  vantrel_add_test(vst2_module_tests LIBS ${CMAKE_DL_LIBS} SOURCES vst2/Vst2ModuleTest.cpp)
  add_dependencies(vst2_module_tests vantrel_vst2_module)
  target_compile_definitions(vst2_module_tests PRIVATE VANTREL_VST2_MODULE_PATH="$<TARGET_FILE:vantrel_vst2_module>")

  # Ardour 7.3 as a real host (scanner and a headless session), where it is installed.
  if(EXISTS /usr/bin/ardour7-lua)
    add_test(NAME vst2_ardour_real_host
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/host/ardour_vst2.sh $<TARGET_FILE:vantrel_vst2_module>)
    set_tests_properties(vst2_ardour_real_host PROPERTIES LABELS real-host TIMEOUT 600)
  endif()
endif()
