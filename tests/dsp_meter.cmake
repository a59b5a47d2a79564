# Loudness measurement core.
vantrel_add_test(dsp_meter_tests
  LIBS vantrel_dsp_meter
  SOURCES
    dsp/BiquadTest.cpp
    dsp/EBULoudnessMeterTest.cpp
    dsp/GatedIntegratorTest.cpp
    dsp/LevelsTest.cpp
    dsp/LoudnessRangeMeterTest.cpp
    dsp/MeanSquareWindowTest.cpp
    dsp/PeakBallisticsTest.cpp
    dsp/TruePeakDetectorTest.cpp
    dsp/ValueDelayLineTest.cpp
    dsp/ZeroedBuffersTest.cpp
)
