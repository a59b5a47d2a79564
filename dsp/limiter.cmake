# True-peak limiter: gain computer, cross-fading delays, final clamp and the stereo limiter.
add_library(vantrel_dsp_limiter STATIC
  LimiterStage.cpp
  TruePeakLimiter.cpp
)
target_include_directories(vantrel_dsp_limiter PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_dsp_limiter PUBLIC vantrel_dsp_meter PRIVATE vantrel_warnings)
target_link_libraries(vantrel_dsp INTERFACE vantrel_dsp_limiter)
