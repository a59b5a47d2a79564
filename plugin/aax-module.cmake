# The AAX deliverable Vantrel3.aaxplugin: a shared library carrying the plug-in's AAX profile
# (engine, plug-in class, editor) and the utility kit, exporting only the seven ACF entry
# points. Nothing calls the kit, so both archives are linked whole: the deliverable carries
# every object of them. Created at the end of this directory, once the profile exists.
function(vantrel_add_aax_module)
  if(NOT TARGET vantrel_plugin_aax OR NOT TARGET vantrel_dsp_kit)
    message(STATUS "AAX module skipped: the AAX plug-in profile or the kit is not defined")
    return()
  endif()
  set(aax_dir ${PROJECT_SOURCE_DIR}/platform/iplug/aax)
  add_library(vantrel_aax_module MODULE ${aax_dir}/AcfModule.cpp)
  set_target_properties(vantrel_aax_module PROPERTIES
    OUTPUT_NAME Vantrel3
    PREFIX ""
    SUFFIX ".aaxplugin"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/aax
    LINK_DEPENDS ${aax_dir}/aaxplugin.version)
  target_include_directories(vantrel_aax_module PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(vantrel_aax_module PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,vantrel_plugin_aax,vantrel_dsp_kit>" vantrel_warnings)
  target_link_options(vantrel_aax_module PRIVATE "LINKER:--version-script=${aax_dir}/aaxplugin.version")
  # As with the VST modules: the editor's libraries keep process-wide state from their own
  # load on, so the module stays loaded once a host has opened it.
  target_link_options(vantrel_aax_module PRIVATE "LINKER:-z,nodelete")
  # Sanitizer runtimes are resolved at load time, so the completeness check is for plain builds.
  if(NOT VANTREL_SANITIZE)
    target_link_options(vantrel_aax_module PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()
cmake_language(DEFER CALL vantrel_add_aax_module)
