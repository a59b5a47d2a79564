# True-peak limiter: gain computer, cross-fading delays, final clamp.
add_library(vantrel_dsp_limiter STATIC
  LimiterStage.cpp
)
target_include_directories(vantrel_dsp_limiter PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_dsp_limiter PRIVATE vantrel_warnings)
target_link_libraries(vantrel_dsp INTERFACE vantrel_dsp_limiter)
