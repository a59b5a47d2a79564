# Speech detector, RMS meter and dialogue loudness meter.
add_library(vantrel_dsp_speech STATIC
  SpeechFeatures.cpp
  SpeechResampler.cpp
  SpeechDetector.cpp
)
target_include_directories(vantrel_dsp_speech PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_dsp_speech PRIVATE vantrel_warnings)
target_link_libraries(vantrel_dsp INTERFACE vantrel_dsp_speech)
