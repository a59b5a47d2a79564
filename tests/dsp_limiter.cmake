# True-peak limiter: gain computer, cross-fading delays, final clamp, stereo limiter.
vantrel_add_test(dsp_limiter_tests LIBS vantrel_dsp_limiter SOURCES
  dsp/CrossfadeDelayTest.cpp
  dsp/LimiterStageTest.cpp
  dsp/SafetyClampTest.cpp
  dsp/TruePeakLimiterEquivalenceTest.cpp
  dsp/TruePeakLimiterTest.cpp
)
