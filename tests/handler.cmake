# The parameter and command handler, through the harness.
vantrel_add_test(handler_tests
  LIBS vantrel_host_harness vantrel_plugin_vst3 vantrel_plugin_vst2 vantrel_plugin_aax
  SOURCES plugin/ParamHandlerTest.cpp)
# Dialogue-mode Gain Match uses the spoken fixture when it is generated.
if(TARGET dsp_speech_fixture AND TARGET PkgConfig::VANTREL_SPEECH_SNDFILE)
  add_dependencies(handler_tests dsp_speech_fixture)
  target_link_libraries(handler_tests PRIVATE PkgConfig::VANTREL_SPEECH_SNDFILE)
  target_compile_definitions(handler_tests PRIVATE
    VANTREL_SPEECH_FIXTURE="${CMAKE_CURRENT_BINARY_DIR}/data/speech/dialogue.wav")
endif()

# Audio and editor threads at once (CI runs it under ThreadSanitizer).
vantrel_add_test(processing_concurrency_tests
  LIBS vantrel_host_harness vantrel_plugin_vst3 vantrel_plugin_vst2 vantrel_plugin_aax
  SOURCES plugin/ProcessingConcurrencyTest.cpp)
# A host's value reaching the VST3 controller and the process call: the plug-in in its wrapper
# under our test host. Both ways at once (CI runs those under ThreadSanitizer), and one press of a
# button acting once whichever order its two copies come in.
vantrel_add_test(host_paths_tests
  LIBS vantrel_plugin_vst3 vantrel_iplug_vst3 ${CMAKE_DL_LIBS}
  SOURCES plugin/HostValueConcurrencyTest.cpp plugin/HostPressTest.cpp vst3/TestHost.cpp ../plugin/wrappers/Vantrel3VST3.cpp)
if(VANTREL_SANITIZE STREQUAL "address")
  target_compile_options(host_paths_tests PRIVATE -fno-sanitize=vptr)  # C-style host objects
endif()
