# Audio processing, latency hand-over and published meter values, through the harness.
vantrel_add_test(processing_tests
  LIBS vantrel_host_harness vantrel_plugin_vst3 vantrel_plugin_vst2 vantrel_plugin_aax
  SOURCES plugin/ProcessingTest.cpp)
