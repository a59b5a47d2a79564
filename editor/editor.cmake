# The editor: layout, read-outs, controls and menus.
add_library(vantrel_editor STATIC Readout.cpp)
target_include_directories(vantrel_editor PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_editor PUBLIC vantrel_iplug vantrel_igraphics vantrel_editor_controls
  PRIVATE vantrel_warnings)

# The layout writes the plug-in object's members, so it is compiled with each format profile of
# the plug-in class (vantrel_plugin_<profile>, made later by plugin/). Other fragments may add
# profile sources to the same list.
set_property(GLOBAL APPEND PROPERTY VANTREL_PLUGIN_PROFILE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Layout.cpp)
function(vantrel_add_profile_sources)
  get_property(_sources GLOBAL PROPERTY VANTREL_PLUGIN_PROFILE_SOURCES)
  foreach(_profile IN ITEMS vantrel_plugin_vst3 vantrel_plugin_vst2 vantrel_plugin_aax)
    if(TARGET ${_profile})
      target_sources(${_profile} PRIVATE ${_sources})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vantrel_add_profile_sources)
