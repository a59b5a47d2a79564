# Speech detector, RMS meter and dialogue loudness meter.
vantrel_add_test(dsp_speech_tests LIBS vantrel_dsp_speech
  SOURCES
    dsp/SpeechFeaturesTest.cpp
    dsp/SpeechResamplerTest.cpp
    dsp/SpeechDetectorTest.cpp
    dsp/SpeechGateTest.cpp
    dsp/DialogLoudnessMeterTest.cpp
    dsp/RMSMeterTest.cpp)

# Read-outs read on another thread while the audio thread measures (run under TSan in CI).
vantrel_add_test(dsp_speech_concurrency_tests LIBS vantrel_dsp_speech
  SOURCES dsp/SpeechMetersConcurrencyTest.cpp)

# The spoken fixture is generated at build time with espeak-ng (a Debian package that
# tools/install-deps installs) and read with libsndfile; nothing recorded is committed.
find_program(VANTREL_ESPEAK_NG espeak-ng)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(VANTREL_SPEECH_SNDFILE IMPORTED_TARGET sndfile)
endif()
if(VANTREL_ESPEAK_NG AND TARGET PkgConfig::VANTREL_SPEECH_SNDFILE)
  set(_speech_dir ${CMAKE_CURRENT_BINARY_DIR}/data/speech)
  set(_speech_text ${CMAKE_CURRENT_SOURCE_DIR}/data/speech/dialogue.txt)
  add_custom_command(OUTPUT ${_speech_dir}/dialogue.wav
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_speech_dir}
    COMMAND ${VANTREL_ESPEAK_NG} -v en -s 150 -f ${_speech_text} -w ${_speech_dir}/dialogue.wav
    DEPENDS ${_speech_text}
    COMMENT "Speaking the dialogue fixture"
    VERBATIM)
  add_custom_target(dsp_speech_fixture DEPENDS ${_speech_dir}/dialogue.wav)
  add_dependencies(dsp_speech_tests dsp_speech_fixture)
  target_link_libraries(dsp_speech_tests PRIVATE PkgConfig::VANTREL_SPEECH_SNDFILE)
  target_compile_definitions(dsp_speech_tests PRIVATE VANTREL_SPEECH_FIXTURE="${_speech_dir}/dialogue.wav")
else()
  message(STATUS "espeak-ng or libsndfile not found: the spoken speech fixture is skipped")
endif()

# libebur128 is the independent loudness reference of the dialogue meter's test.
if(PkgConfig_FOUND)
  pkg_check_modules(VANTREL_SPEECH_EBUR128 IMPORTED_TARGET libebur128)
endif()
if(TARGET PkgConfig::VANTREL_SPEECH_EBUR128)
  target_link_libraries(dsp_speech_tests PRIVATE PkgConfig::VANTREL_SPEECH_EBUR128)
  target_compile_definitions(dsp_speech_tests PRIVATE VANTREL_HAVE_EBUR128)
endif()
