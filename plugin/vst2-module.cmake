# The VST2 binary-interface layer and the VST2 deliverable Vantrel3.so.
add_library(vantrel_iplug_vst2 STATIC ${PROJECT_SOURCE_DIR}/platform/iplug/vst2/Vst2Wrapper.cpp)
target_include_directories(vantrel_iplug_vst2 PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_iplug_vst2 PUBLIC vantrel_iplug vantrel_igraphics PRIVATE vantrel_warnings)

# The deliverable's dispatcher changes (format-level; the host ids come from the VST2 profile).
add_library(vantrel_vst2_dispatch STATIC ${CMAKE_CURRENT_SOURCE_DIR}/wrappers/Vantrel3VST2.cpp)
target_include_directories(vantrel_vst2_dispatch PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(vantrel_vst2_dispatch PRIVATE VANTREL_API_VST2=1)
target_link_libraries(vantrel_vst2_dispatch PUBLIC vantrel_iplug_vst2 PRIVATE vantrel_warnings)

# The deliverable: the plug-in's VST2 profile behind the deliverable's dispatcher, exporting
# only VSTPluginMain. Built into ${CMAKE_BINARY_DIR}/vst2 where the tests find it.
if(TARGET vantrel_plugin_vst2)
  set(VANTREL_VST2_MODULE_DIR ${CMAKE_BINARY_DIR}/vst2)
  set(VANTREL_VST2_MODULE ${VANTREL_VST2_MODULE_DIR}/Vantrel3.so)
  set(_vst2_version_script ${CMAKE_CURRENT_SOURCE_DIR}/wrappers/vst2.version)
  add_library(vantrel_vst2_module MODULE ${CMAKE_CURRENT_SOURCE_DIR}/wrappers/Vantrel3VST2Entry.cpp)
  set_target_properties(vantrel_vst2_module PROPERTIES
    OUTPUT_NAME Vantrel3
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${VANTREL_VST2_MODULE_DIR}
    LINK_DEPENDS ${_vst2_version_script})
  # The editor window exists only with the graphics layer; without it the host is told so.
  if(TARGET vantrel_igraphics)
    target_compile_definitions(vantrel_vst2_module PRIVATE VANTREL_API_VST2=1 VANTREL_VST2_EDITOR=1)
  else()
    target_compile_definitions(vantrel_vst2_module PRIVATE VANTREL_API_VST2=1 VANTREL_VST2_EDITOR=0)
  endif()
  target_link_libraries(vantrel_vst2_module PRIVATE vantrel_plugin_vst2 vantrel_vst2_dispatch vantrel_warnings)
  target_link_options(vantrel_vst2_module PRIVATE "LINKER:--version-script=${_vst2_version_script}")
  # The editor's libraries (cairo, pixman, X11) keep process-wide state from their own load
  # on; a module that the host unloads would take them along with that state, so it stays.
  target_link_options(vantrel_vst2_module PRIVATE "LINKER:-z,nodelete")
  # Sanitizer runtimes are resolved at load time, so the completeness check is for plain builds.
  if(NOT VANTREL_SANITIZE)
    target_link_options(vantrel_vst2_module PRIVATE "LINKER:--no-undefined")
  endif()
endif()
