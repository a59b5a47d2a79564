# True-peak limiter; libebur128 only as the independent true-peak measurement.
vantrel_add_bench(bench_limiter
  LIBS vantrel_dsp_limiter ebur128
  SOURCES LimiterBench.cpp
)
