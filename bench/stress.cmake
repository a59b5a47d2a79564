# Block times of the whole plug-in under subnormal input against normal input.
vantrel_add_bench(bench_stress
  LIBS vantrel_host_harness vantrel_plugin_vst3
  SOURCES StressBench.cpp
)
