# Per-sample cost of each meter, the limiter and the whole plug-in at 44.1, 48 and 96 kHz.
vantrel_add_bench(bench_plugin
  LIBS vantrel_dsp_meter vantrel_dsp_limiter vantrel_dsp_speech vantrel_offline_host vantrel_plugin_vst3
  SOURCES PluginBench.cpp
)
