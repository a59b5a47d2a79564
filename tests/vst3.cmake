# The wrapper and the plug-in's adaptations around a stand-in plug-in, in process.
vantrel_add_test(vst3_adaptation_tests LIBS vantrel_iplug_vst3
  SOURCES vst3/TestHost.cpp vst3/Vst3AdaptationsTest.cpp ../plugin/wrappers/Vantrel3VST3.cpp)
target_link_libraries(vst3_adaptation_tests PRIVATE ${CMAKE_DL_LIBS})
if(VANTREL_SANITIZE STREQUAL "address")
  target_compile_options(vst3_adaptation_tests PRIVATE -fno-sanitize=vptr)  # C-style host objects
endif()

# The VST3 deliverable, loaded with dlopen by a minimal host of our own.
if(TARGET vantrel_vst3_module)
  vantrel_add_test(vst3_tests LIBS ${CMAKE_DL_LIBS} SOURCES vst3/TestHost.cpp vst3/Vst3BundleTest.cpp)
  add_dependencies(vst3_tests vantrel_vst3_module)
  target_compile_definitions(vst3_tests PRIVATE VANTREL_VST3_BUNDLE="${CMAKE_BINARY_DIR}/vst3/Vantrel3.vst3")

  # Ardour 7 as a real host: its scanner and a headless session (CI installs ardour).
  if(EXISTS /usr/bin/ardour7-lua)
    add_test(NAME vst3_ardour_real_host
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/host/ardour_vst3.sh ${CMAKE_BINARY_DIR}/vst3/Vantrel3.vst3)
    set_tests_properties(vst3_ardour_real_host PROPERTIES LABELS real-host TIMEOUT 600)
  endif()

  # The VST 3 SDK's validator as a second real host: its extensive tests on one instance and with
  # a fresh instance per test. It is test equipment kept outside the project, found beside the
  # source tree by default; the tests are skipped when it is not there.
  get_filename_component(vantrel_default_validator
                         "${CMAKE_SOURCE_DIR}/../shared/tools/vst3-validator/validator" ABSOLUTE)
  set(VANTREL_VST3_VALIDATOR "${vantrel_default_validator}" CACHE FILEPATH "The VST 3 SDK's validator program")
  add_test(NAME vst3_validator_extensive
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/host/vst3_validator.sh ${VANTREL_VST3_VALIDATOR}
                   ${CMAKE_BINARY_DIR}/vst3/Vantrel3.vst3 -e)
  add_test(NAME vst3_validator_instance_per_test
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/host/vst3_validator.sh ${VANTREL_VST3_VALIDATOR}
                   ${CMAKE_BINARY_DIR}/vst3/Vantrel3.vst3 -l -e)
  set_tests_properties(vst3_validator_extensive vst3_validator_instance_per_test
                       PROPERTIES LABELS real-host SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()
