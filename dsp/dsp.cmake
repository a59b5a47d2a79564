# Umbrella target for the signal-processing engine. Each area fragment in this folder
# builds its own static library and adds it here.
add_library(vantrel_dsp INTERFACE)
target_include_directories(vantrel_dsp INTERFACE ${PROJECT_SOURCE_DIR})
