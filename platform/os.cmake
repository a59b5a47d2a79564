# OS services of the plug-in on Linux: data folder, files, text codecs, desktop opener.
add_library(vantrel_os STATIC
  os/ChildProcess.cpp
  os/Desktop.cpp
  os/FileSystem.cpp
  os/TextCodec.cpp)
target_include_directories(vantrel_os PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_os PRIVATE vantrel_warnings)
