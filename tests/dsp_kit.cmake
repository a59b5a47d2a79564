# The utility kit: processor chain, channel buffers, transforms, windows.
vantrel_add_test(dsp_kit_tests LIBS vantrel_dsp_kit SOURCES
  dsp/kit/ChannelBuffersTest.cpp
  dsp/kit/DspChainTest.cpp
  dsp/kit/KitUtilitiesTest.cpp
  dsp/kit/TransformsTest.cpp
  dsp/kit/WindowsTest.cpp)
