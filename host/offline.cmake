# The offline host vantrel3-host, its library (used by the tests) and the generator of the
# bundled demonstration programme, which the build renders into the build folder.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(VANTREL_HOST_SNDFILE REQUIRED IMPORTED_TARGET GLOBAL sndfile)

# One read-out adapter per plug-in profile, from the same source.
foreach(_profile VST3 VST2 AAX)
  string(TOLOWER ${_profile} _lower)
  add_library(vantrel_offline_access_${_lower} STATIC offline/PluginAccessProfile.cpp)
  target_include_directories(vantrel_offline_access_${_lower} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(vantrel_offline_access_${_lower} PRIVATE
    VANTREL_API_${_profile}=1 VANTREL_OFFLINE_ACCESS_FACTORY=MakePluginAccess${_profile})
  target_link_libraries(vantrel_offline_access_${_lower}
    PUBLIC vantrel_host_harness_core PRIVATE vantrel_plugin_${_lower} vantrel_warnings)
endforeach()

add_library(vantrel_offline_host STATIC
  offline/AudioFile.cpp
  offline/AudioReader.cpp
  offline/AudioWriter.cpp
  offline/ChunkRing.cpp
  offline/CommandLine.cpp
  offline/ContainerFacts.cpp
  offline/FileMeter.cpp
  offline/FileRoles.cpp
  offline/GainMatch.cpp
  offline/MeterFeed.cpp
  offline/OutputFormat.cpp
  offline/PipeInput.cpp
  offline/PipeOutput.cpp
  offline/Render.cpp
  offline/Report.cpp
  offline/ShownText.cpp
  offline/OfflineHost.cpp
  offline/OutputFile.cpp
  offline/Programme.cpp
  offline/ReadoutText.cpp)
target_include_directories(vantrel_offline_host PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_offline_host
  PUBLIC vantrel_host_harness PkgConfig::VANTREL_HOST_SNDFILE
         vantrel_offline_access_vst3 vantrel_offline_access_vst2 vantrel_offline_access_aax
  PRIVATE Threads::Threads vantrel_dsp_speech vantrel_dsp_kit vantrel_warnings)

add_executable(vantrel3-host offline/main.cpp)
target_link_libraries(vantrel3-host PRIVATE vantrel_offline_host vantrel_warnings)
set_target_properties(vantrel3-host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

add_executable(vantrel3-programme offline/ProgrammeMain.cpp)
target_link_libraries(vantrel3-programme PRIVATE vantrel_offline_host vantrel_warnings)
set_target_properties(vantrel3-programme PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The bundled programme: 30 s of stereo at 48 kHz, synthesised at build time.
set(VANTREL_PROGRAMME_WAV ${CMAKE_BINARY_DIR}/programme.wav)
add_custom_command(OUTPUT ${VANTREL_PROGRAMME_WAV}
  COMMAND vantrel3-programme ${VANTREL_PROGRAMME_WAV}
  DEPENDS vantrel3-programme
  COMMENT "Synthesising the demonstration programme"
  VERBATIM)
add_custom_target(vantrel_programme ALL DEPENDS ${VANTREL_PROGRAMME_WAV})
