# Loudness measurement core: level helpers, K-weighting sections, windows, gated integration,
# true-peak detection, ballistics, loudness range and the EBU meter.
add_library(vantrel_dsp_meter STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Biquad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EBULoudnessMeter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GatedIntegrator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoudnessRangeMeter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MeanSquareWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TruePeakDetector.cpp
)
target_include_directories(vantrel_dsp_meter PUBLIC ${PROJECT_SOURCE_DIR})
# Meter read-outs are rounded to 0.1 dB and must not depend on the compiler fusing
# multiply-adds, so every user of these headers computes with separate roundings.
target_compile_options(vantrel_dsp_meter PUBLIC -ffp-contract=off)
target_link_libraries(vantrel_dsp_meter PRIVATE vantrel_warnings)
target_link_libraries(vantrel_dsp INTERFACE vantrel_dsp_meter)
