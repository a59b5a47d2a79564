# Speech detector, RMS meter and dialogue loudness meter.
vantrel_add_test(dsp_speech_tests LIBS vantrel_dsp_speech
  SOURCES dsp/SpeechFeaturesTest.cpp dsp/SpeechResamplerTest.cpp dsp/RMSMeterTest.cpp)
