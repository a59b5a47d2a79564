# The VST3 binary-interface layer and the VST3 deliverable, the bundle
# ${CMAKE_BINARY_DIR}/vst3/Vantrel3.vst3/Contents/x86_64-linux/Vantrel3.so.
add_library(vantrel_iplug_vst3 STATIC
  ${PROJECT_SOURCE_DIR}/platform/iplug/vst3/IPlugVST3Wrapper.cpp
  ${PROJECT_SOURCE_DIR}/platform/iplug/vst3/IPlugVST3View.cpp)
target_include_directories(vantrel_iplug_vst3 PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_iplug_vst3 PUBLIC vantrel_iplug vantrel_igraphics PRIVATE vantrel_warnings)
# Host objects reached through the binary interface are not C++ objects of our interface types
# (the host has its own definitions), so UBSan's dynamic-type check cannot apply to those calls.
if(VANTREL_SANITIZE STREQUAL "address")
  target_compile_options(vantrel_iplug_vst3 PRIVATE -fno-sanitize=vptr)
endif()

if(TARGET vantrel_plugin_vst3)
  set(VANTREL_VST3_BUNDLE ${CMAKE_BINARY_DIR}/vst3/Vantrel3.vst3)
  set(_vst3_version_script ${CMAKE_CURRENT_SOURCE_DIR}/wrappers/vst3.version)
  add_library(vantrel_vst3_module MODULE
    ${CMAKE_CURRENT_SOURCE_DIR}/wrappers/Vantrel3VST3.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/wrappers/Vantrel3VST3Entry.cpp)
  set_target_properties(vantrel_vst3_module PROPERTIES
    OUTPUT_NAME Vantrel3
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${VANTREL_VST3_BUNDLE}/Contents/x86_64-linux
    LINK_DEPENDS ${_vst3_version_script})
  target_compile_definitions(vantrel_vst3_module PRIVATE VANTREL_API_VST3=1)
  if(VANTREL_SANITIZE STREQUAL "address")
    target_compile_options(vantrel_vst3_module PRIVATE -fno-sanitize=vptr)
  endif()
  target_link_libraries(vantrel_vst3_module PRIVATE vantrel_plugin_vst3 vantrel_iplug_vst3 vantrel_warnings)
  target_link_options(vantrel_vst3_module PRIVATE "LINKER:--version-script=${_vst3_version_script}")
  # The editor's libraries (cairo, pixman, X11) keep process-wide state from their own load
  # on; a module that the host unloads would take them along with that state, so it stays.
  target_link_options(vantrel_vst3_module PRIVATE "LINKER:-z,nodelete")
  # Sanitizer runtimes are resolved at load time, so the completeness check is for plain builds.
  if(NOT VANTREL_SANITIZE)
    target_link_options(vantrel_vst3_module PRIVATE "LINKER:--no-undefined")
  endif()
endif()
