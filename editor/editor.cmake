# The editor: layout, read-outs, controls and menus.
add_library(vantrel_editor STATIC EditorHooks.cpp Readout.cpp)
target_include_directories(vantrel_editor PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_editor PUBLIC vantrel_iplug PRIVATE vantrel_warnings)
