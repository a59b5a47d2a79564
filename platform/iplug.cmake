# Framework stand-in: parameters, presets, state chunks, host traffic, processor, editor hooks.
find_package(Threads REQUIRED)
add_library(vantrel_iplug STATIC
  iplug/IPlugAPIBase.cpp
  iplug/IPlugCore.cpp
  iplug/IPlugEditorDelegate.cpp
  iplug/IPlugParameter.cpp
  iplug/IPlugPluginBase.cpp
  iplug/IPlugProcessor.cpp
  iplug/IPlugStructs.cpp
)
target_include_directories(vantrel_iplug PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_iplug PUBLIC Threads::Threads PRIVATE vantrel_warnings)
