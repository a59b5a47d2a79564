vantrel_add_test(state_tests LIBS vantrel_plugin_vst3
  SOURCES state/StateChunkTest.cpp state/PresetStoreTest.cpp state/PresetFileTest.cpp)
