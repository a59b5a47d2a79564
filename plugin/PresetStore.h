#pragma once
#include <atomic>
#include <memory>
#include <vector>

#include "platform/iplug/IPlugStructs.h"
#include "plugin/Config.h"

VANTREL_NAMESPACE_BEGIN
// The plug-in's own presets beside the host-visible slot: factory, user and "Init".
struct PresetStore
{
  std::vector<std::unique_ptr<iplug::IPreset>> mFactoryPresets;
  std::vector<std::unique_ptr<iplug::IPreset>> mUserPresets;
  iplug::IPreset mInitPreset;
  // Set by the preset bar around applying a factory or user preset (partial restore).
  std::atomic<bool> mLoadingPreset{false};
};
VANTREL_NAMESPACE_END
