# RMS meter, dialogue loudness meter and speech detector: cost per second of audio.
vantrel_add_bench(bench_speech
  LIBS vantrel_dsp_speech
  SOURCES SpeechBench.cpp
)
