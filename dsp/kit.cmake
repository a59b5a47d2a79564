# The utility kit: processor chain, channel buffers, transforms and windows. It is carried by
# the AAX module, and the offline host's file meter builds its true-peak interpolator from its
# window and sinc; the plug-in's own processing never calls it, so it stays out of the vantrel_dsp
# umbrella.
add_library(vantrel_dsp_kit STATIC
  kit/ChannelBuffers.cpp
  kit/DspChain.cpp
  kit/KitUtilities.cpp
  kit/Transforms.cpp
  kit/Windows.cpp)
target_include_directories(vantrel_dsp_kit PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_dsp_kit PRIVATE vantrel_warnings)
