# The offline host: command line, errors, files, JSON, and agreement with libebur128
# (the independent reference measurement; a test-only dependency).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VANTREL_OFFLINE_EBUR128 REQUIRED IMPORTED_TARGET libebur128)
vantrel_add_test(offline_host_tests
  LIBS vantrel_offline_host vantrel_dsp_speech PkgConfig::VANTREL_OFFLINE_EBUR128
  SOURCES offline/OfflineHostTest.cpp offline/OfflineHostFilesTest.cpp offline/OfflineHostConcurrencyTest.cpp
          offline/OfflineHostPipesTest.cpp offline/OutputEncodingsTest.cpp offline/ContainerFactsTest.cpp
          offline/ChunkRingConcurrencyTest.cpp offline/OutputFileConcurrencyTest.cpp
          offline/ReadoutTextTest.cpp offline/GainMatchTest.cpp offline/OfflineHostSignalsTest.cpp offline/FileRolesTest.cpp offline/UserDefaultTest.cpp offline/FileMeterTest.cpp
)
# A library that prints on the C library's standard output, loaded into the host by a test.
add_library(library_print_shim MODULE offline/LibraryPrintShim.cpp)
target_link_libraries(library_print_shim PRIVATE ${CMAKE_DL_LIBS} vantrel_warnings)
add_dependencies(offline_host_tests library_print_shim)
target_compile_definitions(offline_host_tests PRIVATE VANTREL_LIBRARY_PRINT_SHIM="$<TARGET_FILE:library_print_shim>")
# Signals and the standard output need the host as a process of its own.
add_dependencies(offline_host_tests vantrel3-host)
target_compile_definitions(offline_host_tests PRIVATE VANTREL_OFFLINE_HOST_PATH="$<TARGET_FILE:vantrel3-host>")
# The whole-file meter's dialogue test speaks the dialogue meter's fixture.
if(TARGET dsp_speech_fixture)
  add_dependencies(offline_host_tests dsp_speech_fixture)
  target_compile_definitions(offline_host_tests PRIVATE
    VANTREL_SPEECH_FIXTURE="${CMAKE_CURRENT_BINARY_DIR}/data/speech/dialogue.wav")
endif()
