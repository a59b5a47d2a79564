# Per-sample cost of each meter, the limiter and the whole plug-in at 44.1, 48 and 96 kHz.
vantrel_add_bench(bench_plugin
  LIBS vantrel_dsp_meter vantrel_dsp_limiter vantrel_dsp_speech vantrel_offline_host vantrel_plugin_vst3
  SOURCES PluginBench.cpp
)

# The reference meter bench/compare runs beside vantrel3-host (libebur128 is bench-only).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VANTREL_BENCH_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(VANTREL_BENCH_EBUR128 REQUIRED IMPORTED_TARGET libebur128)
add_executable(vantrel3-ebur128-ref reference/Ebur128Reference.cpp)
target_link_libraries(vantrel3-ebur128-ref PRIVATE PkgConfig::VANTREL_BENCH_SNDFILE PkgConfig::VANTREL_BENCH_EBUR128
                      vantrel_warnings)
