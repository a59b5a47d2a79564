# True-peak limiter; libebur128 only as the independent true-peak measurement.
vantrel_add_bench(bench_limiter
  LIBS vantrel_dsp_limiter ebur128
  SOURCES LimiterBench.cpp
)

# The output's true peak over the ceiling for noise and a driven programme at four rates, as
# libebur128 measures it: bash bench/overshoot or build/bench/vantrel3-limiter-overshoot.
add_executable(vantrel3-limiter-overshoot LimiterOvershoot.cpp)
target_link_libraries(vantrel3-limiter-overshoot PRIVATE vantrel_dsp_limiter vantrel_offline_host ebur128
                      vantrel_warnings)
