#pragma once
// What the offline host asks of the plug-in beyond the framework's generic calls: the
// published meter readings, and the preset actions its editor's preset bar and preset menu
// perform. The plug-in class is compiled once per format profile (each in its own namespace),
// so each profile gets its own small adapter (PluginAccessProfile.cpp, built three times).
#include <memory>
#include <string>
#include <vector>

#include "host/harness/Harness.h"

namespace vantrel::offline
{
// The plug-in's published meter values, as plain numbers.
struct Readings
{
  double mEBUIntegratedLufs = 0.0;    // not rounded
  bool mEBUHasData = false;
  double mEBUShortTermMaxLufs = 0.0;
  bool mEBUShortTermHasBlock = false;
  double mRMSIntegratedDb = 0.0;
  double mRMSShortTermMaxDb = 0.0;
  double mDialogLufs = 0.0;
  bool mDialogHasData = false;
  double mTruePeakHoldL = 0.0;        // linear
  double mTruePeakHoldR = 0.0;
  bool mShowAbsolute = true;          // read-outs show absolute values (not relative to the target)
};

class PluginAccess
{
public:
  virtual ~PluginAccess() = default;
  virtual Readings ReadMeters() const = 0;
  virtual std::vector<std::string> FactoryPresetNames() const = 0;
  // Applies a factory preset as the preset bar does (measurement mode, target and ceiling only);
  // false when no factory preset has that name.
  virtual bool ApplyFactoryPreset(const std::string& name) = 0;
  // The user's default preset file ("default.qxs" in the format folder); empty when the plug-in
  // knows no data folder.
  virtual std::string UserDefaultPresetPath() const = 0;
  // Applies the user's default preset as the plug-in's constructor does in a DAW (the values are
  // set; the host's connection brings them into effect); false when it is missing or refused.
  virtual bool ApplyUserDefaultPreset() = 0;
  // "Load preset ..." of a preset file's bytes, which the host reads itself (a pipe can be
  // read only once): false when the file was refused.
  virtual bool LoadPresetBytes(const std::vector<uint8_t>& bytes) = 0;
  // The preset file "Save preset ..." writes for path (the preset is named after the file).
  virtual std::string PresetFileText(const std::string& path) const = 0;
  // Hands a saved state chunk to the plug-in as a host restoring its project does; false with
  // the reason when the chunk is not the plug-in's or applied nothing.
  virtual bool RestoreState(host::Harness& harness, const std::vector<uint8_t>& bytes, std::string& reason) = 0;
  // The display names of the parameters whose value in the last state or preset file applied
  // was missing or not a finite number; each was left at its default.
  virtual std::vector<std::string> UnreadableValueNames() const = 0;
};

// The adapter for the plug-in a harness of the given format created; null when plugin is not
// that profile's plug-in class.
std::unique_ptr<PluginAccess> MakePluginAccess(host::Format format, iplug::IPlugCore& plugin);

std::unique_ptr<PluginAccess> MakePluginAccessVST3(iplug::IPlugCore& plugin);
std::unique_ptr<PluginAccess> MakePluginAccessVST2(iplug::IPlugCore& plugin);
std::unique_ptr<PluginAccess> MakePluginAccessAAX(iplug::IPlugCore& plugin);
} // namespace vantrel::offline
