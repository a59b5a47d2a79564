# Speech detector, RMS meter and dialogue loudness meter.
add_library(vantrel_dsp_speech STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SpeechFeatures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpeechResampler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpeechDetector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RMSMeter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpeechGate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DialogLoudnessMeter.cpp
)
target_include_directories(vantrel_dsp_speech PUBLIC ${PROJECT_SOURCE_DIR})
# The resampler's and the features' float sums are bit-exact only without fused multiply-adds;
# the meter library passes this on too, but the speech code must not depend on that.
target_compile_options(vantrel_dsp_speech PUBLIC -ffp-contract=off)
target_link_libraries(vantrel_dsp_speech PUBLIC vantrel_dsp_meter PRIVATE vantrel_warnings)
target_link_libraries(vantrel_dsp INTERFACE vantrel_dsp_speech)
