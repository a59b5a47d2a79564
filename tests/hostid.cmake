# Host identification from the host application's name.
vantrel_add_test(hostid_tests
  LIBS vantrel_plugin_vst3
  SOURCES plugin/HostIdTest.cpp)
