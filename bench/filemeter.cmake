# The offline host's whole-file meter.
vantrel_add_bench(bench_filemeter
  LIBS vantrel_offline_host
  SOURCES FileMeterBench.cpp
)
