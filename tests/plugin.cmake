vantrel_add_test(plugin_tests
  LIBS vantrel_plugin_vst3
  SOURCES plugin/ParametersTest.cpp plugin/LifecycleTest.cpp)

vantrel_add_test(harness_tests
  LIBS vantrel_host_harness
  SOURCES host/HarnessTest.cpp)
