# The plug-in class, compiled once per format profile from the same sources. Each profile
# selects its format wrapper base and its own inline namespace (plugin/Config.h), so one
# executable can link all three.
file(GLOB VANTREL_PLUGIN_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
list(SORT VANTREL_PLUGIN_SOURCES)

function(vantrel_add_plugin_profile target definition)
  add_library(${target} STATIC ${VANTREL_PLUGIN_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE ${definition}=1)
  target_link_libraries(${target} PUBLIC vantrel_dsp vantrel_iplug vantrel_editor PRIVATE vantrel_warnings)
  target_link_libraries(${target} PUBLIC vantrel_os tinyxml)  # state, presets, folders
endfunction()

vantrel_add_plugin_profile(vantrel_plugin_vst3 VANTREL_API_VST3)
vantrel_add_plugin_profile(vantrel_plugin_vst2 VANTREL_API_VST2)
vantrel_add_plugin_profile(vantrel_plugin_aax VANTREL_API_AAX)
