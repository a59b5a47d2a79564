# In-process host harness: drives a plug-in through the framework's API-side calls.
# vantrel_host_harness_core knows only the framework (for framework tests with their own
# plug-ins); vantrel_host_harness adds the factories of the three plug-in profiles.
add_library(vantrel_host_harness_core STATIC harness/Harness.cpp)
target_include_directories(vantrel_host_harness_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_host_harness_core PUBLIC vantrel_iplug PRIVATE vantrel_warnings)

add_library(vantrel_host_harness STATIC harness/Profiles.cpp)
target_include_directories(vantrel_host_harness PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_host_harness
  PUBLIC vantrel_host_harness_core
  PRIVATE vantrel_plugin_vst3 vantrel_plugin_vst2 vantrel_plugin_aax vantrel_warnings)
