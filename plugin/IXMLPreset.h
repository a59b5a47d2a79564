#pragma once
#include <string>

#include "plugin/Config.h"

VANTREL_NAMESPACE_BEGIN
class Vantrel3;

// Foreign plug-in names whose preset files are accepted, ended by an empty entry.
inline constexpr const char* kAcceptedPluginNames[] = {"Vantrel2", ""};

// Preset files: reading, probing and writing.
class IXMLPreset
{
public:
  // Reads the preset file at path. apply: set its values and store the state in the preset
  // slot without OnParamChange; probe: only check it and read its name; neither: load it.
  bool _LoadPresetXML(Vantrel3& plugin, const char* path, std::string* presetNameOut, bool apply, bool probe);
  // Writes a preset file of every parameter's current value.
  bool SavePresetXML(Vantrel3& plugin, const char* path, const char* presetName);
  // Writes folder/default.qxs under the preset name "Init".
  bool SaveDefaultPresetXML(Vantrel3& plugin, const std::string& folder);

  std::string mPluginNameOverride;
  std::string mVersionOverride;
  const int* mParamList = nullptr;
  bool mPartialPresets = false;
  const char* const* mAcceptedNames = nullptr;
  bool mAcceptForeignNames = false;
};
VANTREL_NAMESPACE_END
