# The AAX deliverable: its entry points (loaded with dlopen), its exported symbols (nm -D) and
# what it carries (nm -C).
find_package(Threads REQUIRED)
if(TARGET vantrel_aax_module)
  vantrel_add_test(aax_module_tests LIBS ${CMAKE_DL_LIBS} Threads::Threads SOURCES aax/AcfModuleTest.cpp)
  target_compile_definitions(aax_module_tests PRIVATE
    VANTREL_AAX_MODULE_PATH="$<TARGET_FILE:vantrel_aax_module>")
  add_dependencies(aax_module_tests vantrel_aax_module)

  add_test(NAME aax_module_exports
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DMODULE=$<TARGET_FILE:vantrel_aax_module>
            "-DCARRIES=vantrel::kit::DspChain::Process;vantrel::kit::MakeWindow;vantrel::aax::Vantrel3::ProcessBlock"
            -P ${CMAKE_CURRENT_SOURCE_DIR}/aax/CheckModuleSymbols.cmake)
endif()

# The AAX profile of the plug-in class, driven in process through the harness.
if(TARGET vantrel_host_harness AND TARGET vantrel_plugin_aax)
  vantrel_add_test(aax_profile_tests LIBS vantrel_host_harness vantrel_plugin_aax SOURCES aax/AaxProfileTest.cpp)
  target_compile_definitions(aax_profile_tests PRIVATE VANTREL_API_AAX=1)
endif()
