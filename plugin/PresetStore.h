#pragma once
#include <atomic>
#include <memory>
#include <vector>

#include "platform/iplug/IPlugStructs.h"
#include "plugin/Config.h"

VANTREL_NAMESPACE_BEGIN
// Marks a value-array entry that no preset pair or file gave; such entries take their
// parameter's default before a preset chunk is written. A file value equal to it counts
// as absent.
inline constexpr double kParamUnset = 9.999e-8;

// The plug-in's own presets beside the host-visible slot: factory presets ("Init" first,
// then the delivery targets), user presets from the data folder's preset files, and the
// "Init" preset that "Reset to default" applies. Every record holds one state chunk
// naming all parameters. The records are owned, so destroying the store releases them.
struct PresetStore
{
  std::vector<std::unique_ptr<iplug::IPreset>> mFactoryPresets;
  std::vector<std::unique_ptr<iplug::IPreset>> mUserPresets;
  iplug::IPreset mInitPreset;
  // Set by the preset bar around applying a factory or user preset (partial restore).
  std::atomic<bool> mLoadingPreset{false};
  // The factory preset from which the preset bar's previous and next buttons last stepped (or
  // that its menu applied), kept here so that it outlives the editor. UI thread only.
  int mFactoryIdx = 0;
};
VANTREL_NAMESPACE_END
