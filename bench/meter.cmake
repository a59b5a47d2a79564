# Loudness measurement core; libebur128 only as the reference measurement.
vantrel_add_bench(bench_meter
  LIBS vantrel_dsp_meter ebur128
  SOURCES MeterBench.cpp
)
