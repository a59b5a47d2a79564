#pragma once
// Parameters to the preset document inside a state chunk and back. A mixin base of the
// plug-in class without data; its operations take the plug-in as an argument.
#include <vector>

#include "platform/iplug/IPlugAPIBase.h"
#include "platform/iplug/IPlugStructs.h"
#include "plugin/Config.h"

VANTREL_NAMESPACE_BEGIN
// The parameters that presets carry (measurement mode, target level, ceiling), ended
// by -1. Drives the partial restore and the defaults set before a preset file is read.
extern const int PresetParamList[];

// Whether `idx` is one of the entries of `list` before its terminating -1.
bool IsInParamList(const int* list, int idx);

class IXMLParameters
{
public:
  // Appends the length word and the preset document of the parameters' current plain
  // values, named after preset slot 0 (empty without one). True when text was written.
  static bool SerializeParams2XMLString(const iplug::IPluginBase& plugin, iplug::IByteChunk& chunk);

  // The same from values[i] (one per parameter) under the given preset name (null: empty).
  static bool SerializePresetParams2XMLString(const iplug::IPluginBase& plugin, const double* values,
                                              iplug::IByteChunk& chunk, const char* presetName);

  // Reads the length-prefixed document at pos and applies it: preset slot 0 takes the
  // preset name, the named parameters are set (only those in `list` when partial), then
  // every parameter passes through OnParamChange with kSourcePreset. A parameter whose
  // value is absent or not a finite number goes to its default and, when `unreadable` is
  // given, its index is appended there. Returns the position after the text, or 0 when
  // the text is missing, broken, not ours or names none of the parameters.
  static int UnSerializeXMLString2Params(iplug::IPlugAPIBase& plugin, const iplug::IByteChunk& chunk, int pos,
                                         bool partial, const int* list, std::vector<int>* unreadable = nullptr);
};
VANTREL_NAMESPACE_END
