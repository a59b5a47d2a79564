# The DSP's builds for each instruction set against the DSP built for the baseline x86-64 alone
# (GCC on x86-64 only: elsewhere nothing is chosen at run time; ThreadSanitizer builds take the
# baseline everywhere).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND NOT VANTREL_SANITIZE STREQUAL "thread")
  set(_dsp ${PROJECT_SOURCE_DIR}/dsp)
  add_library(vantrel_dsp_baseline_only STATIC
    ${_dsp}/Biquad.cpp ${_dsp}/EBULoudnessMeter.cpp ${_dsp}/GatedIntegrator.cpp ${_dsp}/LoudnessRangeMeter.cpp
    ${_dsp}/MeanSquareWindow.cpp ${_dsp}/TruePeakDetector.cpp ${_dsp}/LimiterStage.cpp ${_dsp}/TruePeakLimiter.cpp
    ${_dsp}/SpeechFeatures.cpp ${_dsp}/SpeechResampler.cpp ${_dsp}/SpeechDetector.cpp ${_dsp}/RMSMeter.cpp
    ${_dsp}/SpeechGate.cpp ${_dsp}/DialogLoudnessMeter.cpp
  )
  target_include_directories(vantrel_dsp_baseline_only PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(vantrel_dsp_baseline_only PUBLIC VANTREL_BASELINE_ONLY)
  target_compile_options(vantrel_dsp_baseline_only PUBLIC -ffp-contract=off)
  target_link_libraries(vantrel_dsp_baseline_only PRIVATE vantrel_warnings)
  add_executable(dsp_baseline_outputs dsp/InstructionSetOutputsMain.cpp)
  target_link_libraries(dsp_baseline_outputs PRIVATE vantrel_dsp_baseline_only vantrel_warnings)

  vantrel_add_test(dsp_instruction_sets_tests LIBS vantrel_dsp_limiter vantrel_dsp_speech
                   SOURCES dsp/InstructionSetsTest.cpp)
  add_dependencies(dsp_instruction_sets_tests dsp_baseline_outputs)
  target_compile_definitions(dsp_instruction_sets_tests PRIVATE
    VANTREL_BASELINE_OUTPUTS_PATH="$<TARGET_FILE:dsp_baseline_outputs>")
endif()
