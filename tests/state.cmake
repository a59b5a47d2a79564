vantrel_add_test(state_tests LIBS vantrel_plugin_vst3
  SOURCES
    state/PluginPathsTest.cpp
    state/PresetFileTest.cpp
    state/PresetStoreTest.cpp
    state/StateChunkTest.cpp)
