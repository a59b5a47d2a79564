vantrel_add_test(iplug_tests
  LIBS vantrel_iplug vantrel_host_harness_core
  SOURCES iplug/ParamTest.cpp iplug/ChunkTest.cpp iplug/PluginBaseTest.cpp iplug/ProcessorTest.cpp)
