# The VST2 binary-interface layer, with a small plug-in of the test's own.
vantrel_add_test(vst2_wrapper_tests LIBS vantrel_iplug_vst2 SOURCES vst2/Vst2WrapperTest.cpp)
